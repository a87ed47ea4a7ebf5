// The seeded iris texture of a synthetic eye (stroma, radial fibres, crypts and the collarette, laid out in
// polar coordinates about the iris centre) and the way the tissue lies in one image.
#pragma once

#include <cstdint>
#include <vector>

namespace Platform {
namespace Capture {

// One person's iris pattern. Positions are given in the tissue's own polar frame: `t` runs from 0 at the
// pupil margin to 1 at the limbus, `angle` in radians; the pattern closes on itself around the angle.
//
// Built from random fields rather than a few waves, so that different seeds share no structure that the
// iris code could pick up:
// - stroma: band-limited noise in broad patches (about 10 px around, 6 px along the radius) and smaller
//   blobs (3 by 2.5 px) that lean dark, as the fine detail of a near-infrared iris does. Averaged over
//   10 px blocks it varies about as much as a real iris (block means spread by about 5 grey at the default
//   amplitude, neighbouring blocks correlate at about 0.55). Fine detail carries the iris code apart
//   between people but gives the eyelid search edges to line up, more so when it is bright: the mix keeps
//   lid-free eyes well below that search's acceptance;
// - fibres: noise less than a pixel wide around the eye and 8 px long along the radius;
// - the collarette: a wavy ring about a third of the way out that makes the pupillary zone lighter or
//   darker;
// - crypts: 18 to 36 dark lenses stretched along the radius, most just outside the collarette.
// Sizes are in pixels of an eye with the given radii, so a larger eye shows the same pattern larger.
// Everything comes from the seed through std::mt19937 and arithmetic coded here.
class IrisTexture {
public:
    // The pattern of `seed` on a ring from pupilRadius to irisRadius (any finite values; a ring narrower
    // than 1 px is taken as 1 px wide).
    IrisTexture(std::uint32_t seed, double pupilRadius, double irisRadius);

    // The pattern at tissue position (t, angle): strictly inside (-1, 1), mean about 0 and standard
    // deviation about a third over the ring. Positions outside the ring continue its edge rows radially.
    double At(double t, double angle) const;

private:
    std::vector<float> m_grid;  // rows of t, columns of angle
};

// Where the tissue lies in one image: the ring from pupilRadius to irisRadius (at least 1 px wide), evenly
// stretched, and displaced along the radius by `warp` px (root mean square around the eye) half-way out,
// tapering to nothing at both margins, in a smooth shape around the eye (the first four harmonics, drawn
// from warpSeed). `warp` is finite and not negative.
class TissueLayout {
public:
    TissueLayout(double pupilRadius, double irisRadius, double warp, std::uint32_t warpSeed);

    // Tissue position t of the image point at distance r from the iris centre in direction (cosA, sinA)
    // (a unit vector). The displacement never folds the tissue: t grows with r.
    double PositionAt(double r, double cosA, double sinA) const;

private:
    static constexpr int kHarmonics = 4;
    double m_pupilRadius;
    double m_width;
    double m_cos[kHarmonics] = {}, m_sin[kHarmonics] = {};  // scaled to a displacement in t
};

}  // namespace Capture
}  // namespace Platform
