// Eyelid search: finds the upper and lower eyelid as parabolas y = a x^2 + b x + c above and below the
// iris, after bright reflections in and around the iris have been replaced by local medians.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "segmentation/boundary_values.h"
#include "segmentation/segmentation_result.h"

namespace Corvane {

// Grey-level look-up table v -> (v / 255)^gamma * 255; the eyelid search lifts dark skin and lashes with it.
class CGamma {
public:
    // Builds the table and the description "Gamma: %4.2f".
    explicit CGamma(float gamma);

    const std::string& Name() const { return m_name; }
    const std::string& Description() const { return m_description; }
    float Value() const { return m_gamma; }
    float Map(std::uint8_t v) const { return m_table[v]; }

private:
    std::string m_name;
    std::string m_description;
    float m_gamma;
    std::array<float, 256> m_table;
};

// The pupil and iris circles (centre and mean radius) the eyelid search starts from.
struct CEyelidCircles {
    CCircleRecord pupil;
    CCircleRecord iris;
};

// Which eyelid FindEyelid looks for.
enum EEyelidSide { kUpperEyelidSide = 0, kLowerEyelidSide = 1 };

// The constants of one side of the search. Lengths marked "times R" are multiples of the reference radius.
struct CEyelidSideConstants {
    double windowFromX, windowToX;  // window x around the centre, times R
    double windowFromY, windowToY;  // window y around the centre, times R
    double curvature;               // k of the straightening curvature a = k / R
    int rankWidth, rankHeight;      // rank filter window
    int rankPercentile;
    double derivativeScale;         // f of sigma = f R / 100
    double ringMargin;              // margin factor of the ring around the reference circle
    double discMargin;              // margin factor of the disc around the second circle
    int energyPercentile;
    double energyFloor;
    double thetaMin, thetaMax;      // range of the line normal's angle, radians
    double angleCentre;             // centre of the angle weights
    bool taperedOffsetWeights;      // upper: 32 / tapering / 20; lower: 16 everywhere
    int angleWeightLow, angleWeightHigh;
    double acceptance;              // best vote per window pixel needed to accept
};

// Constants of side 0 (upper) and side 1 (lower).
const CEyelidSideConstants& EyelidSideConstants(int side);

// Finds both eyelids. The upper search takes the iris as reference circle and the pupil as second circle;
// the lower search does the same (with the pupil as reference the lower window would lie inside the
// excluded iris disc). A side's record is overwritten only when its search succeeds; otherwise it keeps
// what it held. image: rows without gaps. Raises EyelidFinder::CEyelidFinderError for a view without
// pixels, smaller than 2 x 2 or shorter than its size, and for a circle value that is not finite.
void FitEyelidCurves(const CEyelidCircles& circles, CCurveCoefficients& upper, CCurveCoefficients& lower,
                     const CImageView& image);

// The working image of the search: a copy of the image in which the bright spots (above
// lo + floor(0.85 (hi - lo)) over the whole image) inside the window iris +-1.4 r by +-1.2 r, widened by a
// 5 x 5 disc, take the median of their 21 x 21 neighbourhood. output is resized to width * height.
// Preconditions as FitEyelidCurves (not checked here).
void SuppressReflections(std::vector<std::uint8_t>& output, const std::uint8_t* image, int width, int height,
                         const CCircleRecord& iris);

// Searches one eyelid in the width x height working image (width, height >= 2). Returns true with the
// parabola y = a x^2 + b x + c of the eyelid, or false with a = b = 0 and c = -1 (upper) or height + 1
// (lower), a line just outside the image. Raises EyelidFinder::CEyelidFinderError for an unknown side, a
// too small image or circles that are not finite.
bool FindEyelid(const std::uint8_t* image, int width, int height, const CGamma& gamma, const CCircleRecord& reference,
                const CCircleRecord& second, int side, double& a, double& b, double& c);

// Rank-order filter: inside the region [x0, x1] x [y0, y1] (inclusive), clamped to
// [kx/2, W - kx/2 - 1] x [ky/2, H - ky/2 - 1], every pixel whose mask is non-zero (or every pixel when mask
// is null) takes the value of rank floor(kx ky percentile / 100), counted from 0, among its kx x ky
// neighbourhood; all other pixels are copies of the source. output holds width * height bytes and must not
// be the source. Raises std::runtime_error("rankfilter: null pointer") for a null source or output, and
// EyelidFinder::CEyelidFinderError for an even or non-positive window or a percentile outside 0..99.
void RankFilter(const std::uint8_t* source, const std::uint8_t* mask, std::uint8_t* output, int width, int height,
                int x0, int y0, int x1, int y1, int kx, int ky, int percentile);

// The 2h + 1 taps (x = -h .. h) of the Gaussian kernel of scale s and order 0, 1 or 2 (order 2 made
// zero-mean), each divided by the sum of the order-0 taps. Raises CEyelidFinderError for h < 0, s <= 0 or
// another order.
std::vector<double> EyelidKernel(int order, double scale, int halfWidth);

// The value of rank floor(p / 100 (n - 1) + 0.5) (from 0) among the values. Raises CEyelidFinderError for
// an empty list.
float RegionPercentile(std::vector<float> values, double percentile);

}  // namespace Corvane
