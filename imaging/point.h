// Integer and real 2-D points. x grows to the right, y downwards.
#pragma once

#include <cstdint>

namespace Corvane {

// Two signed 32-bit integers: an image position, or a (low, high) pair where x is low and y is high.
struct Point2i {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// A real point, in image pixels.
struct Point2d {
    double x = 0.0;
    double y = 0.0;
};

}  // namespace Corvane
