/*
 * Turns 32-bit Mersenne Twister draws into uniform values and, by Box-Muller, into standard normal
 * values, with all the arithmetic fixed here so that one seed gives the same sequence under any
 * standard library.
 */
#include "platform/capture/seeded_random.h"

#include <cmath>

namespace Platform {
namespace Capture {

double UniformOpen01(std::mt19937& rng)
{
    // (k + 0.5) / 2^32 is never 0 or 1, so log() in Box-Muller stays finite.
    return (static_cast<double>(rng()) + 0.5) / 4294967296.0;
}

double UniformIn(std::mt19937& rng, double lo, double hi) { return lo + (hi - lo) * UniformOpen01(rng); }

double GaussianSource::Next()
{
    if (m_hasSpare) {
        m_hasSpare = false;
        return m_spare;
    }
    constexpr double kTwoPi = 6.28318530717958647692;
    const double u1 = UniformOpen01(m_rng);
    const double u2 = UniformOpen01(m_rng);
    const double radius = std::sqrt(-2.0 * std::log(u1));
    // The sine half is kept for the next call, so each pair of uniform draws yields two normals.
    m_spare = radius * std::sin(kTwoPi * u2);
    m_hasSpare = true;
    return radius * std::cos(kTwoPi * u2);
}

}  // namespace Capture
}  // namespace Platform
