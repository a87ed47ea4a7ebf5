// The selection's mode table: per camera mode, how long results stay current, the focus thresholds, the
// iris and pupil radius limits for enrolment and for match capture, and the fake-iris limits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Corvane {

// Mode codes with this bit set would choose the two-eye pipeline, which this engine does not offer.
constexpr std::int32_t kTwoEyeModeBit = 0x800000;

// No mode chosen yet (a value not yet stamped, a pipeline not set up).
constexpr std::int32_t kNoModeCode = -1;

// The mode of the Tarsel model, whose row is current until a set-up selects another.
constexpr std::int32_t kDefaultModeCode = 6;

// Limits of one kind of capture. Radii in pixels of the 640 x 480 frame; an iris radius must lie
// strictly between its bounds, a pupil radius within its limits (inclusive).
struct SelectionLimits {
    double focusThreshold;
    std::int32_t irisRadiusLower;
    std::int32_t irisRadiusUpper;
    std::int32_t pupilRadiusMin;
    std::int32_t pupilRadiusMax;
};

// The limits of the fake-iris filter.
struct FakeIrisLimits {
    double edgeRatioMin;
    double edgeRatioMax;
    double irisBoxEdgeDensity;
    double ringEdgeDensity;
    double pupilDarkness;
};

// One row of SelectionTable.
struct SelectionParams {
    std::int32_t modeCode;
    std::int32_t enrolHold;  // frames a selected value stays current; also the enrolment pairing window
    std::int32_t matchHold;
    SelectionLimits enrol;
    SelectionLimits match;
    double secondaryFocusThreshold;  // 0.0: none
    std::int32_t irisLocation[4];    // only for a capture-thread iris location, which is not built: 0
    std::int32_t liveness;           // 1: fixed bright level 220 and fake-iris tests; 0: histogram levels
    FakeIrisLimits fake;
};

constexpr std::size_t kSelectionTableRows = 14;

// The 14 rows. Modes 1, 2 and 3 share the first row (its mode field is 1); look rows up with
// FindSelectionParams, never by the mode field.
extern const SelectionParams SelectionTable[kSelectionTableRows];

// The row of a mode code, or null for a code the table does not list.
const SelectionParams* FindSelectionParams(std::int32_t modeCode);

// Makes the row of `modeCode` the current one. False, changing nothing, for an unlisted code.
bool SelectParameterTable(std::int32_t modeCode);

// The current row: the row of kDefaultModeCode until a set-up selects another. Never null.
const SelectionParams& CurrentSelectionParams();

// The limits of a value's kind.
inline const SelectionLimits& LimitsFor(const SelectionParams& row, bool enrolment)
{
    return enrolment ? row.enrol : row.match;
}

// The hold of a value's kind, in frames.
inline std::int32_t HoldFor(const SelectionParams& row, bool enrolment)
{
    return enrolment ? row.enrolHold : row.matchHold;
}

// The threshold that the quick evaluation gates on: the secondary one when above 0, else the kind's own.
inline double GateThreshold(const SelectionParams& row, bool enrolment)
{
    return row.secondaryFocusThreshold > 0.0 ? row.secondaryFocusThreshold : LimitsFor(row, enrolment).focusThreshold;
}

}  // namespace Corvane
