// The circle value shared by the fits, the circle-search grid and the boundary finders.
#pragma once

namespace Corvane {

// Centre x, centre y and radius in image pixels; a plain copyable value.
struct CCircleRecord {
    double x = 0.0;
    double y = 0.0;
    double r = 0.0;
};

}  // namespace Corvane
