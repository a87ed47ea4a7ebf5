/*
 * Keeps the four fixed pupil-search presets and hands out copies of them by slot; it also
 * validates and stores the region of a region-of-interest descriptor. SegmentationPreset returns
 * by value, so the segmenters can alter their copies without touching the shared table.
 */
#include "segmentation/segmentation_presets.h"

#include <array>

#include "imaging/exceptions.h"
#include "platform/os/never_destroyed.h"

namespace Corvane {

namespace {

// One preset per slot, fields in record order. Never destroyed: the selection threads read them, and a
// thread left running may still do so while the process exits.
Platform::NeverDestroyed<const std::array<CSegmentationPreset, 4>> kPresets{std::array<CSegmentationPreset, 4>{{
    // Slot A
    {4, 5.0, 25.5, 7, 0.133, 35.0, 25.0, 24.0, 110.0, 0.8, 75, 1, 38.0, 16, 0.94,
     {219, 209, 180, 159, 130},
     {6.0, 7.5, 11.5, 14.0},
     {3.85, 3.5862, 3.4, 2.625, 2.5, 2.25, 2.15, 2.0, 1.75, 1.5, 1.275, 1.175, 1.0, 0.9685, 0.9128, 0.675, 0.5896,
      0.46, 0.4299, 0.34},
     15.0, 30, 7.0, 0.85, 13.0, 0.5, 14.0, 0.85},
    // Slot B
    {2, 7.7, 72.0, 5, 0.17, 56.0, 25.0, 25.0, 115.0, 0.7, 500, 2, 58.0, 16, 1.75,
     {185, 179, 160, 130, 99},
     {8.0, 10.0, 18.0, 32.5},
     {5.0, 4.0, 3.55, 3.5, 3.0, 2.6, 2.5, 2.25, 2.0, 1.875, 1.8242, 1.75, 1.5825, 1.54, 1.5, 1.25, 1.125, 1.0, 0.925,
      0.75, 0.575, 0.5, 0.4401, 0.36125},
     10.0, 30, 8.0, 1.09, 18.0, 0.6, 12.5, 0.85},
    // Slot C
    {1, 10.0, 144.0, 7, 0.3, 67.0, 20.0, 43.0, 125.0, 0.7, 2500, 2, 70.0, 30, 1.83,
     {175, 149, 141, 125, 109},
     {13.0, 22.0, 32.0, 50.0},
     {5.0, 3.5, 2.85, 2.5, 2.25, 2.12, 2.0, 1.95, 1.875, 1.75, 1.625, 1.5, 1.4, 1.3, 1.25, 1.2, 1.1, 1.05, 1.0, 0.95,
      0.9, 0.8, 0.7, 0.6, 0.5, 0.25},
     20.0, 30, 14.0, 1.1, 17.0, 0.75, 16.0, 0.5},
    // Slot D: slot C with a shorter level list
    {1, 10.0, 144.0, 7, 0.3, 67.0, 20.0, 43.0, 125.0, 0.7, 2500, 2, 70.0, 30, 1.83,
     {175, 149, 141, 125, 109},
     {13.0, 22.0, 32.0, 50.0},
     {2.0, 1.75, 1.5, 1.3, 1.2, 1.0, 0.7, 0.5, 0.25},
     20.0, 30, 14.0, 1.1, 17.0, 0.75, 16.0, 0.5},
}}};

}  // namespace

CSegmentationPreset SegmentationPreset(EPresetSlot slot)
{
    const int index = static_cast<int>(slot);
    // The cast accepts any value held in the enum, so the range is checked before indexing the
    // four-entry table.
    if (index < 0 || index > 3) throw Segmentation::CSegmentationError("unknown preset slot");
    return (*kPresets)[index];
}

CRoiDescriptor::CRoiDescriptor(std::int32_t rx0, std::int32_t ry0, std::int32_t rx1, std::int32_t ry1)
{
    SetRoi(rx0, ry0, rx1, ry1);
}

void CRoiDescriptor::SetRoi(std::int32_t rx0, std::int32_t ry0, std::int32_t rx1, std::int32_t ry1)
{
    // Only equal bounds and negatives are refused; x1 < x0 passes, so (50, 10, 20, 40) is stored
    // as given.
    if (rx1 == rx0 || ry1 == ry0 || rx0 < 0 || ry0 < 0 || rx1 < 0 || ry1 < 0)
        throw Segmentation::CSegmentationError("degenerate or negative region");
    x0 = rx0;
    y0 = ry0;
    x1 = rx1;
    y1 = ry1;
    // Resets the kind and the pupil limit, so a reused descriptor starts as a fresh
    // template-extraction search; the preset keeps whatever it held.
    kind = kSearchExtraction;
    maxPupilRadiusFull = 0.0;
}

}  // namespace Corvane
