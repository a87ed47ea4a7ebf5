// The image-quality selection pipeline's entry points, as the engine object uses them.
//
// The pipeline is process-wide and built for one camera mode (SetupImagePipeline, once per engine
// creation). Each capture start resets it (ResetImagePipeline) and sets the quality threshold
// (SetQualityThreshold). The streaming thread hands every evaluated frame to OnFrame, which returns the
// current delivery candidate and the record of the frame's evaluation:
//   - when `current->valid` is set (and, in an enrolment run, `current->pairCount >= 1`), the engine
//     copies what it delivers (`grey`, `enrolTemplate`, `matchTemplate`, the iris circle) and then calls
//     `current->Reset()`;
//   - `best->candidateFound` tells whether the frame showed an eye candidate; the engine resets `best`
//     after reading it.
// Both values belong to the pipeline and stay valid until the next OnFrame, ResetImagePipeline or
// ReleaseImagePipeline. ReleaseImagePipeline stops the worker threads when the engine is closed.
//
// Set-up, reset, threshold and release run on the caller's threads while capture is stopped; OnFrame runs
// on the streaming thread. All of them are serialised by one lock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/selection/frame_evaluation.h"
#include "engine/selection/image_value.h"
#include "template/algorithm_table.h"

namespace Corvane {

// The quality settings of a capture run.
struct QualitySettings {
    std::int32_t matchFlag = 1;  // 1: match capture, 0: enrolment
    double threshold = 0.0;      // usable-iris percentage; 0.0 or below: the default of the kind
};

// Builds the pipeline for `modeCode` (a camera mode of the mode table) and starts its "GoodImage" and
// "CheckDistance" threads. `engineFolder` (may be null) is kept, cut to 1023 characters. A second set-up
// with the same mode rebuilds the pipeline. Returns false, changing nothing, for a mode with bit 23 set
// (the two-eye pipeline is not offered), for a mode the table does not list, or when a pipeline for
// another mode exists; returns false, with a trace line and no pipeline left, when a buffer could not
// be allocated or a worker thread could not start.
bool SetupImagePipeline(const char* engineFolder, std::int32_t modeCode);

// Flushes both worker threads, gives every finished value back to the pool, restarts the frame count
// and resets the current, latest and next values. Nothing without a pipeline.
void ResetImagePipeline();

// Stores the settings. The threshold (0.0 or below: 100.0 in match capture, 70.0 in enrolment) becomes
// the usable-iris percentage that enrolment extractions must reach when it is above 40.0; otherwise the
// pipeline keeps its threshold (60.0 after set-up).
void SetQualityThreshold(const QualitySettings& settings);

// Stops the worker threads, frees every value and forgets the pipeline; the camera mode becomes -1. A
// worker that does not end within its stop time is left running and the pipeline is kept alive for it
// (traced).
void ReleaseImagePipeline();

// Evaluates one frame (see frame_evaluation.h) and returns {current, latest}. `matchFlag` is the
// quality settings' match flag; `engine` is the calling engine object (not used). A frame that
// FrameRefusal refuses is not evaluated (a trace line says why) and the pair is returned as it was.
// Without a pipeline, returns a pair of values that are never valid. Never null.
CImageValuePair* OnFrame(const FrameDescriptor* frame, std::int32_t matchFlag, void* engine);

// The mode the pipeline was built for, or -1.
std::int32_t ImagePipelineMode();

// The settings last given to SetQualityThreshold ({1, 0.0} before any).
QualitySettings GetQualitySettings();

// The folder text kept by the last set-up.
std::string ImagePipelineFolder();

// The pipeline's context, or null without a pipeline (inspection and tests; valid until the next
// set-up or release).
CEyeContext* ImagePipelineContext();

// The algorithm table later set-ups use; null restores the real one (GetAlgorithmTable()). Tests
// install a scripted table this way.
void SetImagePipelineAlgorithmTable(const AlgorithmTable* table);

}  // namespace Corvane
