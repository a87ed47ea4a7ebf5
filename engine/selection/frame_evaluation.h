// Per-frame work on the streaming thread: grey conversion, reduction, focus score and the quick eye
// test, submission of a passing frame to the selector, collection of a finished result, and the choice of
// the current delivery candidate.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/selection/convolution_3x3.h"
#include "engine/selection/eye_image_selector.h"
#include "engine/selection/image_value.h"
#include "engine/selection/pupil_candidate_search.h"
#include "template/algorithm_table.h"

namespace Corvane {

// Pixel formats of a frame descriptor.
constexpr std::int32_t kPixelFormatGrey8 = 1;  // one byte a pixel, rows bottom-up
constexpr std::int32_t kPixelFormatBgr24 = 3;  // three bytes a pixel, grey in byte 0, rows bottom-up

// Status word of a frame whose focus is below the threshold.
constexpr std::int32_t kStatusFocusTooLow = -1001;

// One camera frame as the engine hands it over.
struct FrameDescriptor {
    const std::uint8_t* frame = nullptr;
    std::size_t length = 0;  // bytes readable at `frame`
    std::int32_t format = kPixelFormatBgr24;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 640;
    std::int32_t height = 480;
    CImage640x480* grey = nullptr;  // optional grey buffer (format 1): exchanged with the context's
    std::int32_t flip = 0;          // 1: rows in order instead of bottom-up
};

// Null when the frame can be evaluated; otherwise a one-line reason. A 24-bit frame must be exactly
// 921,600 bytes, an 8-bit one without a grey buffer exactly 307,200.
const char* FrameRefusal(const FrameDescriptor& frame);

// {current value, record of the latest frame's evaluation}; both always exist.
struct CImageValuePair {
    CImageValue* current = nullptr;
    CImageValue* best = nullptr;
};

// Everything the selection keeps for one eye.
class CEyeContext {
public:
    // `table` (may be null) sizes the templates of the current and next values and serves the workers.
    explicit CEyeContext(const AlgorithmTable* table);
    ~CEyeContext();
    CEyeContext(const CEyeContext&) = delete;
    CEyeContext& operator=(const CEyeContext&) = delete;

    // True when every buffer of the context, its values and its filters was allocated.
    bool HasAllBuffers() const;

    CImage640x480 grey;
    CImage320x240 half;  // the down-sampler's 8-bit averages
    CImage320x240u16 pairAverages;
    CImage320x240u16 pairSums;
    bool ssse3 = CpuHasSsse3();
    CEyeCandidateFinder finder;
    CLoG_3x3_320x240 focus;  // its 8-bit output is the frame's edge image
    CEyeImageSelector selector;
    CImageValue* current;  // the delivery candidate
    CImageValue* next;     // overwritten by every frame
    CImageValue* best;     // the record of the latest frame's evaluation (fields only)
    std::int32_t distanceStatus = 0;
    std::int32_t status = kStatusSelected;  // or kStatusNoHighlight, kStatusFocusTooLow
    CImageValuePair pair;

private:
    CImageValue m_first;
    CImageValue m_second;
    CImageValue m_record;
};

// Counts the frame, converts it to grey, evaluates it quickly, records the evaluation in the best value
// and, when an eye candidate was selected, hands the frame's buffers to the next value and submits it
// (OnImage); otherwise only collects. True when a finished result was collected into the next value.
// Precondition: FrameRefusal(frame) is null.
bool EvaluateFrame(CEyeContext& context, const FrameDescriptor& frame, std::int32_t matchFlag, std::int32_t modeCode);

// Reduces the grey image, scores its focus and, when the score reaches the gate threshold, searches for
// an eye candidate. True when one was selected; sets the context's status word.
bool QuickEvaluation(CEyeContext& context, bool enrolment);

// Keeps the better of the current and next values as the current one (an invalid current gives way to
// a valid next; between two valid ones IsBetterValue decides).
void PickBetterValue(CEyeContext& context);

}  // namespace Corvane
