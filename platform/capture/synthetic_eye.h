// A seeded synthetic near-infrared eye: pupil, textured iris, sclera, highlights, optional eyelids and noise.
//
// Every random choice comes from std::mt19937 through the distributions of seeded_random.h, so an image
// depends only on its parameters, on every standard library. Regions meet in linear ramps of `edgeRamp` pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "imaging/owned_grey_image.h"
#include "platform/capture/iris_texture.h"
#include "platform/capture/seeded_random.h"

namespace Platform {
namespace Capture {

// A bright specular spot, placed relative to the pupil centre.
struct Highlight {
    double dx = 10;
    double dy = -12;
    double radius = 5;
    int grey = 255;
};

// A parabolic eyelid: its edge is y = eyeY + apexY + curvature * (x - eyeX)^2 (shifted with the eye).
// An upper lid covers the rows above its edge (apexY < 0, curvature > 0); a lower lid the rows below it
// (apexY > 0, curvature < 0).
struct Eyelid {
    double apexY = 0;
    double curvature = 0;  // per pixel
    int grey = 70;
    // Dark streaks from the lid edge into the eye, drawn from their own seed.
    int lashCount = 0;
    int lashGrey = 45;
    double lashLength = 18;  // mean length in px
    std::uint32_t lashSeed = 1;
};

// Every placement parameter of one synthetic eye. Defaults give the project's standard eye.
struct SyntheticEyeParams {
    int width = 640;
    int height = 480;
    double eyeX = 320;  // iris centre
    double eyeY = 240;
    double pupilRadius = 42;
    int pupilGrey = 22;
    double pupilOffsetX = 0;  // pupil centre relative to the iris centre
    double pupilOffsetY = 0;
    std::vector<Highlight> highlights = std::vector<Highlight>(1);  // one standard highlight
    double irisRadius = 125;
    int irisGrey = 105;
    std::uint32_t textureSeed = 1;
    double textureAmplitude = 20;  // the texture stays strictly within +- this; its deviation is about a third
                                   // (the pattern itself: see IrisTexture)
    int scleraGrey = 170;
    double noiseSigma = 6;  // Gaussian pixel noise outside the pupil
    std::uint32_t noiseSeed = 1;
    double edgeRamp = 2;  // width of every region edge in px; 0 gives hard steps
    std::optional<Eyelid> upperLid;
    std::optional<Eyelid> lowerLid;
    // How the iris tissue lies in this image. The texture was laid on a pupil pupilDilation px narrower than
    // the one drawn (negative: wider) and stretches evenly to the drawn ring, so it keeps its pattern. On top
    // of that the tissue is displaced along the radius by tissueWarp px (root mean square around the eye)
    // half-way out, tapering to none at the pupil margin and the limbus, in a smooth shape around the eye
    // drawn from tissueWarpSeed: a real iris never lies quite the same way twice.
    double pupilDilation = 0;
    double tissueWarp = 0;
    std::uint32_t tissueWarpSeed = 1;
    double rotationDeg = 0;  // turns the iris texture about the iris centre, towards +y
    double shiftX = 0;       // moves the whole eye (all regions, lids and highlights)
    double shiftY = 0;
};

// Darkest and brightest grey of the iris ring; only highlights may exceed kMaxNonHighlightGrey.
constexpr int kIrisGreyMin = 40;
constexpr int kIrisGreyMax = 220;
constexpr int kMaxNonHighlightGrey = 240;

// Draws the eye. Raises std::invalid_argument for a size outside 1..32768, a negative or non-finite
// radius, sigma, ramp, amplitude or tissue warp, a non-finite position or dilation, a grey outside 0..255,
// or an iris grey whose base +- amplitude leaves kIrisGreyMin..kIrisGreyMax.
Corvane::GreyImage MakeSyntheticEye(const SyntheticEyeParams& params);

// The same with the eye's iris pattern made beforehand: IrisTexture(textureSeed, pupilRadius - pupilDilation,
// irisRadius), which every capture of one eye shares (CaptureOf keeps that difference), so that a camera
// drawing many captures makes the pattern once.
Corvane::GreyImage MakeSyntheticEye(const SyntheticEyeParams& params, const IrisTexture& texture);

// The standard eye of person `eyeSeed`: default geometry, texture seed eyeSeed, noise seed eyeSeed.
// Different seeds give different eyes (unrelated textures) of the same geometry.
SyntheticEyeParams EyeOf(std::uint32_t eyeSeed);

// Capture `captureIndex` of the given eye: same texture, the whole eye shifted by 1 to 3 px in a random
// direction, the texture turned by up to +-5 degrees, fresh noise, the pupil up to 2 px wider or narrower
// (pupilDilation follows) and the tissue warped its own way by 3.5 px (a new tissueWarpSeed); other
// settings, lids included, are kept. Deterministic per eye and capture index; no two captures of one eye
// are the same image. On the template road two captures of one eye come out about 0.004 to 0.07 apart,
// as separate captures of a real eye do, and captures of different eyes far beyond the match limit.
SyntheticEyeParams CaptureOf(const SyntheticEyeParams& eye, std::uint32_t captureIndex);
// Capture `captureIndex` of EyeOf(eyeSeed).
SyntheticEyeParams CaptureOf(std::uint32_t eyeSeed, std::uint32_t captureIndex);

// Lids that the eyelid search accepts for an iris of radius `irisRadius`: the upper edge 0.75 R above the
// centre with curvature 0.17 / R, the lower edge 0.8 R below with curvature -0.15 / R.
Eyelid StandardUpperLid(double irisRadius);
Eyelid StandardLowerLid(double irisRadius);

}  // namespace Capture
}  // namespace Platform
