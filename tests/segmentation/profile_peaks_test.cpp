/*
 * Checks FindProfilePeaks on small hand-made profiles. The table pins the rules for equal maxima
 * within 19 samples, greater values within two samples, plateaus, the fraction-of-top cut, the
 * last sample, all-negative and flat input. Each call starts with output vectors pre-filled with
 * 99. The check that they end equal to the expected lists shows the call replaces their contents.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imaging/exceptions.h"
#include "segmentation/profile_peaks.h"

using namespace Corvane;

namespace {

struct PeakCase {
    const char* name;
    std::vector<double> profile;
    // Peaks whose value is at most this fraction of the top are dropped. With fraction 0.1 and top
    // 10, a peak must exceed 1.
    double fraction;
    std::vector<int> positions;
};

// Returns 40 zeros with 10 at sample 5 and at sample 5 + distance. The distance must stay below 35
// to keep the index in range.
std::vector<double> TwoEqualMaxima(int distance)
{
    std::vector<double> v(40, 0.0);
    v[5] = 10.0;
    v[static_cast<std::size_t>(5 + distance)] = 10.0;
    return v;
}

}  // namespace

TEST(ProfilePeaks, Table)
{
    const PeakCase cases[] = {
        {"single peak", {0, 1, 5, 2, 0}, 0.1, {2}},
        {"equal maxima 19 apart keep the first", TwoEqualMaxima(19), 0.1, {5}},
        {"equal maxima 20 apart keep both", TwoEqualMaxima(20), 0.1, {5, 25}},
        {"maxima 19 apart that differ by 1.0 keep both", [] {
             auto v = TwoEqualMaxima(19);
             v[24] = 11.0;
             return v;
         }(), 0.1, {5, 24}},
        {"a greater value two samples away drops a peak", {0, 5, 4, 6, 0, 0}, 0.1, {3}},
        {"a greater value three samples away does not", {0, 5, 4, 4, 6, 0, 0}, 0.1, {1, 4}},
        {"a plateau gives one peak at its start", {0, 3, 7, 7, 7, 2, 0}, 0.1, {2}},
        {"values at most the fraction of the top are dropped", {0, 1, 0, 0, 0, 0, 10, 0}, 0.1, {6}},
        {"just above the fraction is kept", {0, 1.01, 0, 0, 0, 0, 10, 0}, 0.1, {1, 6}},
        {"a rising end is a peak at the last sample", {0, 1, 2, 3, 8}, 0.1, {4}},
        {"the end peak escapes the twin rule", {0, 8, 0, 0, 8}, 0.1, {1, 4}},
        {"all negative values: the top floors at 0 and drops everything", {-5, -1, -5, -2, -5}, 0.1, {}},
        {"a flat profile has no peak", {3, 3, 3, 3}, 0.1, {}},
        {"one sample has no peak", {5}, 0.1, {}},
    };
    for (const auto& c : cases) {
        std::vector<int> positions{99};
        std::vector<double> values{99.0};
        // The values vector must end the same length as positions.
        FindProfilePeaks(c.profile.data(), static_cast<int>(c.profile.size()), positions, values, c.fraction);
        EXPECT_EQ(positions, c.positions) << c.name;
        ASSERT_EQ(values.size(), positions.size()) << c.name;
        // Each reported value must be the profile sample at its position.
        for (std::size_t i = 0; i < positions.size(); ++i)
            EXPECT_EQ(values[i], c.profile[static_cast<std::size_t>(positions[i])]) << c.name;
    }
}

TEST(ProfilePeaks, NullProfileIsRefused)
{
    std::vector<int> positions;
    std::vector<double> values;
    // A null profile is refused when the length is positive, but a length of 0 is accepted and
    // yields no peaks.
    EXPECT_THROW(FindProfilePeaks(nullptr, 3, positions, values, 0.1), Utils::CUtilsError);
    EXPECT_NO_THROW(FindProfilePeaks(nullptr, 0, positions, values, 0.1));
    EXPECT_TRUE(positions.empty());
}
