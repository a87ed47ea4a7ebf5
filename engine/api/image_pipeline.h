// The engine's road into the frame-selection pipeline: the four set-up calls, the per-frame evaluation and
// what the engine reads of the values it returns. The engine object drives the pipeline only through this
// interface; SelectionPipeline() is the real one.
#pragma once

#include <cstdint>

#include "imaging/image_buffer.h"

namespace Corvane {

// The engine's view of one value of the pipeline (a selected frame's result, or a frame's evaluation).
// Pointers are valid until the next call into the pipeline.
struct SelectionValue {
    bool valid = false;           // a finished result of delivery quality
    bool candidateFound = false;  // the frame showed an eye candidate
    std::int32_t pairCount = 0;   // enrolment: how many earlier results this one agreed with
    const CByteBlock* enrolTemplate = nullptr;
    const CByteBlock* matchTemplate = nullptr;
    const CImage640x480* grey = nullptr;  // top row first
    std::int32_t irisX = 0;
    std::int32_t irisY = 0;
    std::int32_t irisRadius = 0;
};

// The pair OnFrame returns: the delivery candidate and the record of this frame's evaluation.
struct FrameEvaluation {
    SelectionValue current;
    SelectionValue best;
};

class IImagePipeline {
public:
    virtual ~IImagePipeline() = default;
    // Builds the pipeline for `modeCode` (the camera model code); false for an unknown mode or when a
    // pipeline of another mode exists.
    virtual bool SetupImagePipeline(const char* folder, int modeCode) = 0;
    // Before a capture run: flushes the workers, returns their values and restarts the frame counter.
    virtual void ResetImagePipeline() = 0;
    // The capture kind of the run and its quality threshold (0.0: the kind's default).
    virtual void SetQualityThreshold(bool matchCapture, double threshold) = 0;
    // Stops the workers and frees the pipeline.
    virtual void ReleaseImagePipeline() = 0;
    // The capture kind last set: true for match capture.
    virtual bool MatchFlag() = 0;
    // Streaming thread, under the engine's state lock: evaluates one 640 x 480 BGR24 frame, rows bottom-up.
    virtual FrameEvaluation OnFrame(const std::uint8_t* frame, bool matchFlag, void* engine) = 0;
    // The current value has been delivered: it no longer counts as valid.
    virtual void ResetCurrent() = 0;
    // The frame's evaluation record has been used.
    virtual void ResetBest() = 0;
};

// The process-wide selection pipeline of engine/selection.
IImagePipeline& SelectionPipeline();

}  // namespace Corvane
