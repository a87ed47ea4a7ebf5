// Mathematical constants shared by the image library and the searches built on it.
#pragma once

namespace Corvane {

// Pi to double precision; every angle, circle area and circularity of the project derives from it.
constexpr double kPi = 3.14159265358979323846;

}  // namespace Corvane
