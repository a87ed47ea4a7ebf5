// The parabola value of the eyelid fits.
#pragma once

namespace Corvane {

// The parabola y = a*x^2 + b*x + c in image pixels; a plain copyable value.
struct CCurveCoefficients {
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
};

}  // namespace Corvane
