// Seeded random values coded here rather than taken from std:: distributions, whose results differ between
// standard libraries: the synthetic eyes must come out the same everywhere.
#pragma once

#include <cstdint>
#include <random>

namespace Platform {
namespace Capture {

// Uniform in the open interval (0, 1), from one 32-bit draw.
double UniformOpen01(std::mt19937& rng);
// Uniform in the open interval (lo, hi), from one draw.
double UniformIn(std::mt19937& rng, double lo, double hi);

// Standard normal values by the Box-Muller transform, using both values of each pair.
class GaussianSource {
public:
    explicit GaussianSource(std::uint32_t seed) : m_rng(seed) {}
    double Next();

private:
    std::mt19937 m_rng;
    double m_spare = 0;
    bool m_hasSpare = false;
};

}  // namespace Capture
}  // namespace Platform
