/*
 * Compares two payloads by the masked Hamming distance of their packed code planes.
 * MatchWithShifts parses both headers leniently and takes the middle row of the payload with fewer
 * rows. It searches every row of the other payload for the lowest plane-2 disagreement, then
 * scores that row on all four planes. MatchTemplates wraps this in return codes without
 * exceptions, and DecideMatch turns the scores into a verdict. Bits are counted in 64-bit words,
 * then byte by byte for the tail.
 */
#include "template/template_matcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/exceptions.h"
#include "template/template_payload.h"

namespace Corvane {

namespace {

// 115 / 8 gives 14 whole words (112 bytes). Each counting loop handles the remaining 3 bytes one
// at a time.
constexpr std::size_t kWordsPerPlane = kIrisCodePlaneBytes / 8;  // 14 words and a 3-byte tail

inline std::uint64_t LoadWord(const std::uint8_t* p)
{
    // memcpy reads 8 bytes at any alignment. Only one-bits are counted, so the host's byte order
    // does not change the result.
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// One-bits of the 115-byte mask M = maskA AND maskB.
inline int CountCommonMask(const std::uint8_t* maskA, const std::uint8_t* maskB)
{
    int n = 0;
    for (std::size_t w = 0; w < kWordsPerPlane; ++w)
        n += __builtin_popcountll(LoadWord(maskA + 8 * w) & LoadWord(maskB + 8 * w));
    for (std::size_t i = 8 * kWordsPerPlane; i < kIrisCodePlaneBytes; ++i)
        n += __builtin_popcount(static_cast<unsigned>(maskA[i] & maskB[i]));
    return n;
}

// One-bits of (codeA XOR codeB) AND maskA AND maskB over one plane.
inline int CountMaskedDisagreement(const std::uint8_t* codeA, const std::uint8_t* codeB,
                                   const std::uint8_t* maskA, const std::uint8_t* maskB)
{
    int d = 0;
    for (std::size_t w = 0; w < kWordsPerPlane; ++w) {
        const std::size_t o = 8 * w;
        d += __builtin_popcountll((LoadWord(codeA + o) ^ LoadWord(codeB + o)) & LoadWord(maskA + o) &
                                  LoadWord(maskB + o));
    }
    for (std::size_t i = 8 * kWordsPerPlane; i < kIrisCodePlaneBytes; ++i)
        d += __builtin_popcount(static_cast<unsigned>((codeA[i] ^ codeB[i]) & maskA[i] & maskB[i]));
    return d;
}

inline const std::uint8_t* Row(const std::uint8_t* payload, int r)
{
    return payload + kTemplateHeaderBytes + static_cast<std::size_t>(r) * kIrisCodeRowBytes;
}

}  // namespace

MatchWithShiftsResult MatchWithShifts(const std::uint8_t* a, std::size_t lengthA, const std::uint8_t* b,
                                      std::size_t lengthB)
{
    MatchWithShiftsResult result;
    // A null payload throws, whereas short or invalid payloads give the default result.
    if (!a || !b) throw Template::CTemplateError();
    // A header is parsed only from a payload that holds one.
    if (lengthA < kTemplateHeaderBytes || lengthB < kTemplateHeaderBytes) return result;
    const ParsedTemplateHeader ha = ParseTemplateHeader(a);
    const ParsedTemplateHeader hb = ParseTemplateHeader(b);
    if (!ha.valid || !hb.valid) return result;
    // Rows are read only when the buffer holds every row its header announces.
    if (ha.size > lengthA || hb.size > lengthB) return result;

    // On equal row counts A supplies the single row. The middle row (rows - 1) / 2 is row 0 for
    // type 1 and row 6 for type 13.
    const bool aIsSingle = ha.rows <= hb.rows;
    const std::uint8_t* single = aIsSingle ? Row(a, (ha.rows - 1) / 2) : Row(b, (hb.rows - 1) / 2);
    const std::uint8_t* set = aIsSingle ? b : a;
    const int setRows = aIsSingle ? hb.rows : ha.rows;

    const std::uint8_t* singleMask = single + kMaskPlaneOffset;
    const std::size_t plane2 = 2 * kIrisCodePlaneBytes;
    // Only a strictly lower ratio replaces best, so ties keep the earliest row. If no row has a
    // common mask, or every ratio is 1.0, bestRow stays 0.
    double best = 1.0;
    int bestRow = 0;
    for (int j = 0; j < setRows; ++j) {
        const std::uint8_t* row = Row(set, j);
        const int n = CountCommonMask(singleMask, row + kMaskPlaneOffset);
        if (n == 0) continue;  // no number; never the best
        const int d2 = CountMaskedDisagreement(single + plane2, row + plane2, singleMask, row + kMaskPlaneOffset);
        const double ratio = static_cast<double>(d2) / static_cast<double>(n);
        if (ratio < best) {
            best = ratio;
            bestRow = j;
        }
    }

    const std::uint8_t* row = Row(set, bestRow);
    // The best row is counted again, so when the search found no usable row, row 0 is re-measured
    // and a count of 0 gives no result.
    const double n = CountCommonMask(singleMask, row + kMaskPlaneOffset);
    const int usable = static_cast<int>(n);
    if (usable <= 0) return result;
    double product = 1.0;
    for (std::size_t k = 0; k < kIrisCodeCodePlanes; ++k) {
        const std::size_t o = k * kIrisCodePlaneBytes;
        const int d = CountMaskedDisagreement(single + o, row + o, singleMask, row + kMaskPlaneOffset);
        product *= static_cast<double>(d);
    }
    // HD is 8 times the product of the four plane ratios d / n, capped at 1. Example: n = 800 and
    // d = 80 on every plane gives 0.1^4 x 8 = 0.0008.
    const double hd = std::min(product / (n * n * n * n) * 8.0, 1.0);
    result.matched = 1;
    result.bestRow = bestRow;
    result.distance = hd;
    // 920 is the number of selected bits per plane. Example: 690 usable positions give 25 percent
    // masked.
    result.maskedPercentage = (920.0 - usable) / 920.0 * 100.0;
    // Fewer usable bits pull the score toward 0.5. Example: 230 usable gives sqrt(0.25) = 0.5, so
    // HD 0.1 becomes 0.5 - 0.5 x 0.4 = 0.3. With all 920 usable, the normalised HD equals HD.
    result.normalisedDistance = 0.5 - std::sqrt(usable / 920.0) * (0.5 - hd);
    return result;
}

MatchDecision DecideMatch(double distance, double maskedPercentage, double normalisedDistance)
{
    // An accepted score is always below 0.148, and a rejected one is at least 2.0, so every
    // rejection ranks after every acceptance.
    if (distance >= kMatchDistanceLimit || maskedPercentage > kMaxMaskedPercentage ||
        normalisedDistance >= kMatchDistanceLimit)
        return {MatchVerdict::Rejected, distance + 2.0};
    // This check comes after the rejection checks, so an identical result is reported only for an
    // otherwise acceptable pair.
    if (distance <= kIdenticalDistance) return {MatchVerdict::Identical, distance};
    return {MatchVerdict::Matched, normalisedDistance};
}

int MatchTemplates(MatchScores* scores, const std::uint8_t* enrolPayload, std::size_t enrolLength,
                   const std::uint8_t* matchPayload, std::size_t matchLength)
{
    if (!scores || !enrolPayload || !matchPayload) return kTemplateMissingArgument;
    *scores = MatchScores{};
    try {
        const MatchWithShiftsResult r = MatchWithShifts(enrolPayload, enrolLength, matchPayload, matchLength);
        if (r.matched != 1) return kTemplateFailed;
        scores->maskedPercentage = r.maskedPercentage;
        scores->distance = r.distance;
        scores->normalisedDistance = r.normalisedDistance;
        return kTemplateOk;
    } catch (...) {
        return kTemplateFailed;
    }
}

}  // namespace Corvane
