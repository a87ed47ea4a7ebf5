// The core of the pupil search: threshold an edge map at a series of levels, trace and merge the closed
// contours, keep the dark, even, well covered circles and rank them (darker, larger, better covered first).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <vigra/stdimage.hxx>

#include "segmentation/boundary_values.h"
#include "segmentation/segmentation_presets.h"

namespace Corvane {

// Ranked candidate shapes: ascending score, equal scores in insertion order.
using CPupilRanking = std::multimap<double, CBoundaryShape>;

// The core search on image I: edge map, dark threshold, bright mask, edge levels, and per level the
// traced, merged and checked circles; appends one point list per ranked shape to candidates, best first.
void LocatePupilByThreshold(CPupilSearchSettings& settings, std::vector<CPointArray>& candidates,
                            const vigra::BImage& image);
// The same with de-duplicated levels, levels skipped by CheckMaskCoverage, and an early stop once more
// than 10 shapes are ranked.
void LocatePupilByThreshold2(CPupilSearchSettings& settings, std::vector<CPointArray>& candidates,
                             const vigra::BImage& image);

// Dark threshold T from the image's smallest and largest grey: Round(mn + (mx - mn) f (1 - mn / 255)),
// raised to mn + thresholdOffset, then clamped to [thresholdLow, thresholdHigh].
double DarkThreshold(const CSegmentationPreset& preset, int mn, int mx);

// 1 where the image is at least mn + Round(0.3 (mx - mn)), else 0.
void BuildBrightMask(vigra::BImage& mask, const vigra::BImage& image, int mn, int mx);

// Levels Round(ratio * m), capped at 255, for each level ratio in order; m is the mean edge strength
// over the pixels in [5, 245] (0 when there is none).
std::vector<std::uint8_t> ComputeEdgeLevels(const CPupilSearchSettings& settings, const vigra::BImage& edges);
// The same without a level equal to the one just before it.
std::vector<std::uint8_t> ComputeEdgeLevels2(const CPupilSearchSettings& settings, const vigra::BImage& edges);

// Level map M = 1 where edges >= level. Returns -1 (skip the level) when fewer than minContourPoints or
// more than area - floor(area / 3) pixels are set, else 0.
int CheckMaskCoverage(const CPupilSearchSettings& settings, vigra::BImage& levelMap, const vigra::BImage& edges,
                      std::uint8_t level);

// Traces the level map, merges, checks each circle and inserts the accepted ones with the score
// q^3 / (coverage * R), q being the mean grey of the circle's dark pixels.
void EvaluatePupilCandidates(CPupilSearchSettings& settings, CPupilRanking& ranking, const vigra::BImage& levelMap,
                             const vigra::BImage& image, const vigra::BImage& brightMask, double darkThreshold);

// The traced shapes followed by a merged shape for every pair of well covered, near-identical circles
// whose joint circle fit is good enough.
std::vector<CBoundaryShape> MergeCircleCandidates(const CPupilSearchSettings& settings,
                                                  const std::vector<CBoundaryShape>& traced);

// What MeasureCandidateRegion finds in a candidate disc.
struct CCandidateRegionStats {
    double mean = 0.0;
    double deviation = 0.0;
    double brightPercent = 100.0;
    int darkPixels = 0;
};
// Mean, population standard deviation and count of the disc's dark pixels (in the disc, not in the bright
// mask) and the bright share of the disc in percent, over the box [X - R - 2, X + R + 2) clipped to the
// image without its last column and row. A disc without dark pixels reports darkPixels 0 and bright 100.
// The scratch images of settings are resized to the image when they differ; only the box is cleared.
CCandidateRegionStats MeasureCandidateRegion(CPupilSearchSettings& settings, const vigra::BImage& image,
                                             const vigra::BImage& brightMask, const CIntCircle& circle);

// Coverage band test by radius, then the dark-region test (q <= T, deviation <= maxDarkDeviation, bright
// share <= maxBrightPercent). On acceptance q receives the mean dark grey.
bool CheckCandidateLimits(CPupilSearchSettings& settings, const vigra::BImage& image, const vigra::BImage& brightMask,
                          const CIntCircle& circle, double darkThreshold, int coverage, double& q);

}  // namespace Corvane
