// The boundary search core of the limbus search: side profiles, edge estimates, consensus and histogram
// scoring on a 512-column polar image.
#include "segmentation/limbus_search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "imaging/exceptions.h"
#include "imaging/math_constants.h"
#include "imaging/median_of.h"
#include "imaging/round.h"
#include "segmentation/image_view_checks.h"

namespace Corvane {

namespace {

constexpr int kColumns = 512;
constexpr int kProfileStep = 5;       // rows between the two samples of the radial difference
constexpr int kEdgeGuardWidth = 640;  // image width the edge guard assumes
constexpr int kAcceptedSideDifference = 20;
constexpr int kTableColumns = 60;
constexpr int kMaxTableRows = 256;
constexpr double kScoreAccept = 0.5;

// Window columns of the histogram scoring: right 502..511 then 0..49, left 206..265.
std::vector<int> ScoringColumns(bool rightSide)
{
    std::vector<int> cols;
    if (rightSide) {
        for (int k = 502; k < 512; ++k) cols.push_back(k);
        for (int k = 0; k < 50; ++k) cols.push_back(k);
    } else {
        for (int k = 206; k < 266; ++k) cols.push_back(k);
    }
    return cols;
}

// Radial gradient profile of one side: per band row, the median of the weighted 5-row differences.
std::vector<double> RadialGradientMedianProfile(const CImageView& polar, int b0, int h, const CSectorWeights& sectors,
                                                const std::vector<int>& columns)
{
    std::vector<double> profile;
    if (h - kProfileStep < 1) return profile;
    profile.resize(static_cast<std::size_t>(h - kProfileStep));
    std::vector<double> g(columns.size());
    for (int y = 0; y + kProfileStep < h; ++y) {
        const unsigned char* top = polar.pixels + static_cast<std::size_t>(b0 + y) * polar.stride;
        const unsigned char* bottom = polar.pixels + static_cast<std::size_t>(b0 + y + kProfileStep) * polar.stride;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const int k = columns[i];
            g[i] = sectors.weights[k] * (double(bottom[k]) - double(top[k]));
        }
        profile[y] = MedianOf(g);
    }
    return profile;
}

// Histogram scoring of one side: the first candidate with the best score above 0.
void ScoreSide(const CImageView& polar, const std::vector<int>& candidates, bool rightSide, int r, int o, int m0, int b1,
               int& bestCandidate, double& bestScore)
{
    bestCandidate = 0;
    bestScore = 0.0;
    const std::vector<int> cols = ScoringColumns(rightSide);
    for (int R : candidates) {
        if (R < m0) continue;
        const int half = static_cast<int>(std::ceil((R - r) / 2.0));
        const int lo = std::max(R - half, o);
        const int hi = std::min(R + half + 1, b1);
        const int rows = std::min(hi - lo, kMaxTableRows);
        int est = 0;
        if (rows > 0) {
            std::vector<std::uint8_t> table(static_cast<std::size_t>(rows) * kTableColumns);
            for (int y = 0; y < rows; ++y) {
                const unsigned char* src = polar.pixels + static_cast<std::size_t>(lo + y) * polar.stride;
                for (int c = 0; c < kTableColumns; ++c) table[static_cast<std::size_t>(y) * kTableColumns + c] = src[cols[c]];
            }
            const int t = HistogramThresholdRadius(table, rows);
            est = t != 0 ? t + lo : 0;
        }
        const double score = 1.0 - std::abs(R - est) / double(std::max(R + 1, est + 1));
        if (score > bestScore) {
            bestScore = score;
            bestCandidate = R;
        }
    }
}

}  // namespace

// ---- Core steps ----

CSectorWeights BuildSectorWeights512()
{
    CSectorWeights s;
    for (int k = 0; k < 512; ++k) {
        double w = 0.0;
        if (k < 30)
            w = 1.0;
        else if (k < 60)
            w = 1.0 - (k - 30) / 30.0;
        else if (k < 196)
            w = 0.0;
        else if (k < 226)
            w = (k - 195) / 30.0;
        else if (k < 276)
            w = 1.0;
        else if (k < 492)
            w = 0.0;
        else
            w = 1.0;
        s.weights[k] = w;
    }
    for (int k = 0; k < 60; ++k) s.rightColumns.push_back(k);
    for (int k = 492; k < 512; ++k) s.rightColumns.push_back(k);
    for (int k = 196; k < 276; ++k) s.leftColumns.push_back(k);
    return s;
}

std::vector<double> MovingAverage(const std::vector<double>& values, int width)
{
    const int n = static_cast<int>(values.size());
    const int half = std::max(width, 1) / 2;
    std::vector<double> out(values.size());
    for (int k = 0; k < n; ++k) {
        const int hw = std::min({half, k, n - 1 - k});
        double sum = 0.0;
        for (int j = k - hw; j <= k + hw; ++j) sum += values[j];
        out[k] = sum / (2 * hw + 1);
    }
    return out;
}

namespace {

// The k strongest positions of the profile, strongest first (partial exchange sort: of equal values the
// earlier position keeps its place).
std::vector<int> StrongestPositions(const std::vector<double>& P, int k)
{
    const int n = static_cast<int>(P.size());
    std::vector<int> idx(n);
    for (int i = 0; i < n; ++i) idx[i] = i;
    for (int i = 0; i < k; ++i)
        for (int j = i + 1; j < n; ++j)
            if (P[idx[j]] > P[idx[i]]) std::swap(idx[i], idx[j]);
    return std::vector<int>(idx.begin(), idx.begin() + k);
}

// The candidate whose surroundings look most like an edge: the profile should rise towards it and fall
// after it, within 5 positions; the cost sums the steps against that shape. The first lowest cost wins.
int BestShapedPosition(const std::vector<double>& P, const std::vector<int>& candidates)
{
    const int n = static_cast<int>(P.size());
    int bestShaped = candidates[0];
    double bestCost = 0.0;
    for (std::size_t ci = 0; ci < candidates.size(); ++ci) {
        const int c = candidates[ci];
        double cost = 0.0;
        for (int t = std::max(c - 5, 0); t <= c - 1; ++t)
            if (P[t + 1] < P[t]) cost += std::fabs(P[t + 1] - P[t]);
        for (int t = c; t <= std::min(c + 5, n - 1) - 1; ++t)
            if (P[t + 1] > P[t]) cost += std::fabs(P[t + 1] - P[t]);
        if (ci == 0 || cost < bestCost) {
            bestCost = cost;
            bestShaped = c;
        }
    }
    return bestShaped;
}

// Centre of the fullest of min(n, maxBins) equal bins spanning the values (a single value gets one unit
// per bin around it); the first bin starts `firstBinSlack` below the smallest value, the fullest bin is
// the first of the largest count. Needs at least one value.
double FullestBinCentre(const std::vector<int>& values, int maxBins, double firstBinSlack)
{
    double lo = *std::min_element(values.begin(), values.end());
    double hi = *std::max_element(values.begin(), values.end());
    const int bins = std::min(static_cast<int>(values.size()), maxBins);
    if (lo == hi) {
        lo = lo - std::floor(bins / 2.0) - 0.5;
        hi = hi + std::ceil(bins / 2.0) - 0.5;
    }
    const double w = (hi - lo) / bins;
    const auto binStart = [&](int i) { return i == 0 ? lo - firstBinSlack : lo + i * w; };
    std::vector<int> counts(bins, 0);
    for (int v : values)
        for (int i = 0; i < bins; ++i) {
            const double end = i == bins - 1 ? hi : lo + (i + 1) * w;
            if (v > binStart(i) && v <= end) {
                ++counts[i];
                break;
            }
        }
    int fullest = 0;
    for (int i = 1; i < bins; ++i)
        if (counts[i] > counts[fullest]) fullest = i;
    return binStart(fullest) + w / 2.0;
}

// The candidate nearest the fullest bin of the positive candidates' positions, replaced by an earlier
// (stronger) candidate within 10 % of it; -1 when no candidate is positive.
int ClusteredPosition(const std::vector<double>& P, const std::vector<int>& candidates)
{
    std::vector<int> positive;
    for (int c : candidates)
        if (P[c] > 0.0) positive.push_back(c);
    if (positive.empty()) return -1;
    const double C = FullestBinCentre(positive, 5, 0.0001);
    std::size_t nearest = 0;
    for (std::size_t ci = 1; ci < candidates.size(); ++ci)
        if (std::fabs(candidates[ci] - C) < std::fabs(candidates[nearest] - C)) nearest = ci;
    const int chosen = candidates[nearest];
    for (std::size_t ci = 0; ci < nearest; ++ci) {
        const int e = candidates[ci];
        if (std::abs(e - chosen) / double(std::max(chosen + 1, e + 1)) <= 0.1) return e;
    }
    return chosen;
}

}  // namespace

std::array<int, 3> EstimateEdgePositions(std::vector<double>& profile)
{
    std::array<int, 3> out{0, 0, 0};
    if (profile.empty()) return out;
    profile = MovingAverage(profile, 3);
    const std::vector<double>& P = profile;
    const std::vector<int> candidates = StrongestPositions(P, std::min(static_cast<int>(P.size()), 15));

    const int strongest = candidates[0];
    const int bestShaped = BestShapedPosition(P, candidates);
    // A flat or falling profile has no meaningful ratio: keep the strongest.
    if (bestShaped == strongest || P[strongest] <= 0.0 || (P[strongest] - P[bestShaped]) / P[strongest] >= 0.5)
        out[0] = strongest;
    else
        out[0] = bestShaped;
    out[1] = strongest;
    const int clustered = ClusteredPosition(P, candidates);
    if (clustered >= 0) out[2] = clustered;
    return out;
}

namespace {

// Local maxima of the smoothed histogram (bins where the slope's sign falls) that are the highest within
// 7 bins.
std::vector<bool> HighestLocalMaxima(const std::vector<double>& S)
{
    int slope[256];
    for (int i = 0; i < 255; ++i) slope[i] = (S[i + 1] > S[i]) - (S[i + 1] < S[i]);
    slope[255] = 0;
    std::vector<bool> maxima(256, false);
    for (int i = 0; i < 255; ++i)
        if (slope[i + 1] < slope[i]) maxima[i + 1] = true;

    std::vector<bool> keep = maxima;
    for (int i = 0; i <= 254; ++i) {
        if (!maxima[i]) continue;
        for (int j = std::max(i - 7, 0); j <= std::min(i + 7, 255); ++j)
            if (S[j] > S[i]) {
                keep[i] = false;
                break;
            }
    }
    return keep;
}

// Drops each peak that lies less than 20 bins after the previous peak of `keep` and differs from it by less
// than 5.0 (a dropped peak still counts as the previous one for the next).
std::vector<bool> WithoutNearSimilarPeaks(const std::vector<double>& S, const std::vector<bool>& keep)
{
    int previous = -1;
    std::vector<bool> walked = keep;
    for (int i = 0; i <= 254; ++i) {
        if (!keep[i]) continue;
        if (previous >= 0 && std::fabs(S[i] - S[previous]) < 5.0 && i - previous < 20) walked[i] = false;
        previous = i;
    }
    return walked;
}

// Drops the peaks at most a tenth of the strongest peak below bin 251.
void DropWeakPeaks(const std::vector<double>& S, std::vector<bool>& peaks)
{
    double M = 0.0;
    bool haveM = false;
    for (int i = 0; i < 251; ++i)
        if (peaks[i] && (!haveM || S[i] > M)) {
            M = S[i];
            haveM = true;
        }
    for (int i = 0; i < 256; ++i)
        if (peaks[i] && S[i] <= 0.1 * M) peaks[i] = false;
}

}  // namespace

CHistogramPeaks FindHistogramPeaks(const std::vector<double>& S)
{
    CHistogramPeaks result;
    if (S.size() < 256) return result;
    std::vector<bool> peaks = WithoutNearSimilarPeaks(S, HighestLocalMaxima(S));
    DropWeakPeaks(S, peaks);
    for (int i = 10; i < 256; ++i) {
        if (!peaks[i]) continue;
        if (result.count == 0) result.first = i;
        if (result.count == 1) result.second = i;
        ++result.count;
    }
    return result;
}

int EstimateRadiusFromProfile(const std::vector<int>& values)
{
    std::vector<int> kept;
    for (int v : values)
        if (v > 0) kept.push_back(v);
    if (kept.empty()) return 0;
    const double C = FullestBinCentre(kept, 10, 0.0);
    int best = kept[0];
    for (int v : kept)
        if (std::fabs(v - C) < std::fabs(best - C)) best = v;
    return best;
}

namespace {

// The two main peaks of a table's grey histogram H (bin 128 replaced by the mean of its neighbours),
// smoothing more until at most two remain; S receives the histogram the peaks were found on.
CHistogramPeaks TwoMainPeaks(const std::vector<double>& H, std::vector<double>& S)
{
    std::vector<double> U = H;
    auto shifted = [](std::vector<double> v) {
        for (int i = 0; i < 255; ++i) v[i] = v[i + 1];
        v[255] = 0.0;
        return v;
    };
    S = shifted(MovingAverage(H, 15));
    CHistogramPeaks peaks = FindHistogramPeaks(S);
    if (peaks.count < 2) {
        S = shifted(MovingAverage(U, 7));
        peaks = FindHistogramPeaks(U);
    }
    if (peaks.count <= 2) return peaks;
    int w = 1;
    while (peaks.count > 2 && w < 50) {
        w += 2;
        S = MovingAverage(U, w);
        peaks = FindHistogramPeaks(S);
    }
    if (peaks.count < 2) {
        if (w < 5) {
            peaks.count = 0;
        } else {
            U = MovingAverage(U, w - 2);
            S = U;
            peaks = FindHistogramPeaks(S);
        }
    }
    return peaks;
}

// The grey threshold of a table: the darkest bin of S between its two main peaks (the first of equal
// bins), or 0 when the second peak does not lie after the first; false without two peaks.
bool TableThreshold(const std::vector<std::uint8_t>& table, int rows, int& T)
{
    std::vector<double> H(256, 0.0);
    for (std::size_t i = 0; i < static_cast<std::size_t>(rows) * kTableColumns; ++i) H[table[i]] += 1.0;
    H[128] = (H[127] + H[129]) / 2.0;
    std::vector<double> S;
    const CHistogramPeaks peaks = TwoMainPeaks(H, S);
    if (peaks.count < 2) return false;
    T = 0;
    if (peaks.first < peaks.second) {
        T = peaks.first;
        for (int i = peaks.first; i < peaks.second; ++i)
            if (S[i] < S[T]) T = i;
    }
    return true;
}

// Per column 1..58, the row after the first dark-to-bright transition below the top row (0 for none).
std::vector<int> FirstTransitions(const std::vector<std::uint8_t>& table, int rows, int T)
{
    std::vector<int> transitions(58, 0);
    for (int c = 1; c <= 58; ++c)
        for (int r = 1; r <= rows - 3; ++r) {
            const bool bright = table[static_cast<std::size_t>(r) * kTableColumns + c] > T;
            const bool nextBright = table[static_cast<std::size_t>(r + 1) * kTableColumns + c] > T;
            if (!bright && nextBright) {
                transitions[c - 1] = r + 1;
                break;
            }
        }
    return transitions;
}

}  // namespace

int HistogramThresholdRadius(const std::vector<std::uint8_t>& table, int rows)
{
    if (rows < 1 || table.size() < static_cast<std::size_t>(rows) * kTableColumns) return 0;
    int T = 0;
    if (!TableThreshold(table, rows, T)) return 0;
    const std::vector<int> transitions = FirstTransitions(table, rows, T);
    const int m = EstimateRadiusFromProfile(transitions);
    const double low = std::ceil(0.8 * m), high = std::ceil(1.2 * m);
    std::vector<int> near;
    for (int v : transitions)
        if (v > low && v < high) near.push_back(v);
    return near.empty() ? 0 : EstimateRadiusFromProfile(near);
}

CSideConsensus MedianConsensus(const std::array<int, 3>& values, int floor, int maxRadius)
{
    CSideConsensus side;
    int rejected = 0;
    for (int v : values) {
        if (v == 0 || v > maxRadius) continue;
        if (v <= floor) {
            ++rejected;
            continue;
        }
        side.candidates.push_back(v);
    }
    if (side.candidates.size() == 1 && rejected == 0) {
        side.median = side.candidates[0];
    } else if (side.candidates.size() >= 2) {
        const int m = MedianOf(side.candidates);
        const bool close =
            std::all_of(side.candidates.begin(), side.candidates.end(), [m](int v) { return std::abs(v - m) <= 2; });
        side.median = close ? m : 0;
    }
    return side;
}

void KeepValuesAtLeast(std::vector<int>& values, int minimum)
{
    values.erase(std::remove_if(values.begin(), values.end(), [minimum](int v) { return v < minimum; }), values.end());
}

bool FindClosestPair(const std::vector<int>& right, const std::vector<int>& left, int& a, int& b)
{
    bool found = false;
    for (int x : right)
        for (int y : left)
            if (!found || std::abs(x - y) < std::abs(a - b)) {
                a = x;
                b = y;
                found = true;
            }
    return found;
}

namespace {

// The three edge estimates of one side's radial profile, as radii (0 stays 0 for no estimate).
std::array<int, 3> SideEdgeRadii(const CImageView& polar, int b0, int h, const CSectorWeights& sectors,
                                 const std::vector<int>& columns, int o)
{
    std::vector<double> profile = RadialGradientMedianProfile(polar, b0, h, sectors, columns);
    std::array<int, 3> values = EstimateEdgePositions(profile);
    for (int& v : values)
        if (v != 0) v += o + 1;
    return values;
}

// The histogram scores of both sides' candidate lists: each side's best candidate and its score.
struct CSideScores {
    int rightBest = 0;
    int leftBest = 0;
    double rightScore = 0.0;
    double leftScore = 0.0;
};

// The search band of the limbus: the pupil radius r, the offset o = trunc(1.2 r) of the band's first row
// b0, its end b1 and the floor m0 of accepted radii.
struct CLimbusBand {
    int r, o, b0, b1, m0;
};

// Both radii from the two sides' medians when they agree within the gap; otherwise from the histogram
// scores of the candidate lists, a side without an accepted score taking the other side's best.
void RadiiFromMediansOrScores(const CRadiusSearchLimits& L, const CImageView& polar, const CLimbusBand& band,
                              const CSideConsensus& rightSide, const CSideConsensus& leftSide,
                              const std::vector<int>& rightList, const std::vector<int>& leftList, CSideScores& scores,
                              int& right, int& left)
{
    if (rightSide.median != 0 && leftSide.median != 0 && std::abs(rightSide.median - leftSide.median) < L.maxSideGap) {
        right = rightSide.median + 1;
        left = leftSide.median + 1;
        return;
    }
    ScoreSide(polar, rightList, true, band.r, band.o, band.m0, band.b1, scores.rightBest, scores.rightScore);
    ScoreSide(polar, leftList, false, band.r, band.o, band.m0, band.b1, scores.leftBest, scores.leftScore);
    right = (scores.rightScore > kScoreAccept ? scores.rightBest : scores.leftBest) + 1;
    left = (scores.leftScore > kScoreAccept ? scores.leftBest : scores.rightBest) + 1;
}

// Two radii in range that differ by more than 20: the closest pair of the candidates from m0 on when it
// lies within the gap, else one radius for both sides from the clearly better score; false when none.
bool ReconcileSides(const CRadiusSearchLimits& L, int m0, std::vector<int> rightList, std::vector<int> leftList,
                    const CSideScores& scores, int& right, int& left)
{
    KeepValuesAtLeast(rightList, m0);
    KeepValuesAtLeast(leftList, m0);
    int a = 0, b = 0;
    if (FindClosestPair(rightList, leftList, a, b) && std::abs(a - b) < L.maxSideGap) {
        right = a;
        left = b;
        return true;
    }
    int bothRadius = 0;
    if (scores.rightScore > kScoreAccept && scores.rightScore > scores.leftScore)
        bothRadius = scores.rightBest + 1;
    else if (scores.leftScore > kScoreAccept && scores.leftScore > scores.rightScore)
        bothRadius = scores.leftBest + 1;
    right = left = bothRadius;
    return bothRadius != 0;
}

}  // namespace

bool EdgeIrisFinder::SearchBoundaryCore(const CRadiusSearchLimits& L, const CImageView& polar, const CIntCircle& pupil,
                                        int& right, int& left)
{
    RequireStridedView(polar);
    if (polar.width != kColumns) throw Segmentation::CSegmentationError("EdgeIrisFinder: polar image not 512 wide");
    const CSectorWeights sectors = BuildSectorWeights512();
    CLimbusBand band{};
    band.r = pupil.r;
    band.o = static_cast<int>(std::trunc(1.2 * band.r));
    band.b0 = std::max(std::min(band.o, polar.height), 0);
    band.b1 = std::max(std::min(static_cast<int>(std::trunc(9.5 * band.r)), polar.height), 0);
    if (band.b1 <= band.b0 + 5) return false;
    const int h = band.b1 - band.b0;
    band.m0 = band.o + L.minRadius + 1;

    const std::array<int, 3> rightValues = SideEdgeRadii(polar, band.b0, h, sectors, sectors.rightColumns, band.o);
    const std::array<int, 3> leftValues = SideEdgeRadii(polar, band.b0, h, sectors, sectors.leftColumns, band.o);
    CSideConsensus rightSide = MedianConsensus(rightValues, band.m0, L.maxRadius);
    CSideConsensus leftSide = MedianConsensus(leftValues, band.m0, L.maxRadius);
    if (rightSide.candidates.empty() && leftSide.candidates.empty()) return false;
    if (leftSide.median == 0 && leftSide.candidates.empty()) leftSide = rightSide;
    if (rightSide.median == 0 && rightSide.candidates.empty()) rightSide = leftSide;

    // A pupil near an image edge has no sclera on that side: score both sides from the other one.
    const int r = band.r;
    const bool nearRight = 0.5 * r > double(kEdgeGuardWidth - pupil.x) - r;
    const bool nearLeft = 0.5 * r > double(pupil.x) - r;
    const std::vector<int>& rightList = nearRight ? leftSide.candidates : rightSide.candidates;
    const std::vector<int>& leftList = nearLeft ? rightSide.candidates : leftSide.candidates;

    CSideScores scores;
    RadiiFromMediansOrScores(L, polar, band, rightSide, leftSide, rightList, leftList, scores, right, left);
    if (right < L.minRadius || right > L.maxRadius || left < L.minRadius || left > L.maxRadius) return false;
    if (std::abs(right - left) <= kAcceptedSideDifference) return true;
    return ReconcileSides(L, band.m0, rightList, leftList, scores, right, left);
}

CPointArray BuildBoundaryPolygon512(int a, int b, int cx, int cy, Point2d& centre)
{
    CPointArray polygon;
    polygon.points.resize(kColumns);
    double minX = 0.0, maxX = 0.0;
    for (int i = 0; i < kColumns; ++i) {
        double radius;
        if (i < 60)
            radius = a;
        else if (i < 196)
            radius = Round(a + (i - 60) * double(b - a) / 135.0);
        else if (i < 276)
            radius = b;
        else if (i < 492)
            radius = Round(b + (i - 276) * double(a - b) / 215.0);
        else
            radius = a;
        const double angle = 2.0 * kPi * i / kColumns;
        Point2d& p = polygon.points[i];
        p.x = cx + radius * std::cos(angle);
        p.y = cy + radius * std::sin(angle);
        if (i == 0 || p.x < minX) minX = p.x;
        if (i == 0 || p.x > maxX) maxX = p.x;
    }
    centre.x = (minX + maxX) / 2.0;
    centre.y = cy;
    return polygon;
}

}  // namespace Corvane
