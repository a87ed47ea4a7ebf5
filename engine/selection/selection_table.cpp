#include "engine/selection/selection_table.h"

#include <atomic>

namespace Corvane {

namespace {

// Fake-iris limit sets shared by several rows.
constexpr FakeIrisLimits kFakeA = {0.35, 1.0, 0.15, 0.2, 3.0};
constexpr FakeIrisLimits kFakeB = {0.9, 1.5, 0.25, 0.25, 7.0};
constexpr FakeIrisLimits kFakeC = {0.01, 0.5, 0.1, 0.14, 8.0};
constexpr FakeIrisLimits kFakeD = {0.01, 0.5, 0.09, 0.09, 4.0};

}  // namespace

// mode, hold E / M, enrolment {focus, iris lower, iris upper, pupil min, pupil max}, match {...},
// secondary focus, iris-location words, liveness, fake-iris limits.
const SelectionParams SelectionTable[kSelectionTableRows] = {
    {1, 300, 300, {9.5, 90, 130, 10, 90}, {9.0, 90, 130, 10, 90}, 5.5, {0, 0, 0, 0}, 1, kFakeA},
    {4, 150, 60, {9.5, 100, 130, 10, 90}, {9.5, 90, 130, 10, 90}, 5.0, {0, 0, 0, 0}, 1, kFakeA},
    {5, 150, 60, {9.5, 100, 130, 10, 90}, {9.5, 90, 130, 10, 90}, 5.5, {0, 0, 0, 0}, 1, kFakeA},
    {6, 300, 300, {19.0, 95, 140, 10, 90}, {18.0, 90, 140, 10, 90}, 15.0, {0, 0, 0, 0}, 1, kFakeB},
    {7, 3000, 3000, {20.0, 110, 150, 20, 120}, {20.0, 110, 150, 20, 120}, 20.0, {0, 0, 0, 0}, 1, kFakeB},
    {4097, 60, 90, {9.5, 150, 158, 10, 130}, {9.5, 150, 158, 10, 130}, 5.5, {0, 0, 0, 0}, 1, kFakeA},
    {4098, 60, 90, {9.5, 150, 167, 10, 120}, {9.5, 150, 167, 10, 120}, 5.5, {0, 0, 0, 0}, 1, kFakeA},
    {0x800001, 300, 300, {15.0, 140, 160, 20, 120}, {15.0, 130, 170, 20, 120}, 5.0, {0, 0, 0, 0}, 1, kFakeC},
    {0x800002, 15, 15, {9.0, 110, 150, 10, 90}, {9.0, 110, 150, 10, 90}, 5.0, {0, 0, 0, 0}, 1, kFakeD},
    {0x800065, 90, 30, {30.0, 100, 140, 10, 130}, {30.0, 100, 150, 10, 130}, 0.0, {0, 0, 0, 0}, 1, kFakeD},
    {0x800066, 90, 30, {32.0, 100, 140, 10, 130}, {32.0, 100, 150, 10, 130}, 0.0, {0, 0, 0, 0}, 1, kFakeD},
    {0x800067, 90, 30, {27.0, 100, 140, 10, 130}, {27.0, 100, 150, 10, 130}, 0.0, {0, 0, 0, 0}, 1, kFakeD},
    {0x800068, 90, 30, {20.0, 100, 140, 10, 130}, {20.0, 100, 150, 10, 130}, 0.0, {0, 0, 0, 0}, 0, kFakeD},
    {0x8F0000, 60, 120, {1.0, 90, 130, 10, 80}, {1.0, 90, 130, 10, 80}, 0.0, {0, 0, 0, 0}, 1, kFakeA},
};

namespace {

// Which row serves a mode code; modes 1, 2 and 3 share the first.
struct ModeRow {
    std::int32_t modeCode;
    std::size_t row;
};

constexpr ModeRow kModeRows[] = {
    {1, 0},         {2, 0},         {3, 0},         {4, 1},          {5, 2},         {6, 3},
    {7, 4},         {4097, 5},      {4098, 6},      {0x800001, 7},   {0x800002, 8},  {0x800065, 9},
    {0x800066, 10}, {0x800067, 11}, {0x800068, 12}, {0x8F0000, 13},
};

// The row of `modeCode`, or kSelectionTableRows for a code the table does not list.
constexpr std::size_t RowOf(std::int32_t modeCode)
{
    for (const ModeRow& m : kModeRows)
        if (m.modeCode == modeCode) return m.row;
    return kSelectionTableRows;
}

constexpr std::size_t kRowOfDefaultMode = RowOf(kDefaultModeCode);
static_assert(kRowOfDefaultMode < kSelectionTableRows, "the default mode has a row");

// Read by the worker threads while the caller's thread may select another row.
std::atomic<const SelectionParams*> g_currentRow{&SelectionTable[kRowOfDefaultMode]};

}  // namespace

const SelectionParams* FindSelectionParams(std::int32_t modeCode)
{
    const std::size_t row = RowOf(modeCode);
    return row < kSelectionTableRows ? &SelectionTable[row] : nullptr;
}

bool SelectParameterTable(std::int32_t modeCode)
{
    const SelectionParams* row = FindSelectionParams(modeCode);
    if (!row) return false;
    g_currentRow.store(row);
    return true;
}

const SelectionParams& CurrentSelectionParams() { return *g_currentRow.load(); }

}  // namespace Corvane
