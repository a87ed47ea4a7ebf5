// Frames of the seeded synthetic eye (synthetic_eye.h) for the simulated camera.
//
// A run of the camera shows the captures of one eye from a bounded range only, so that every pair of
// captures a test can enrol and match is one the eye population test and eye-survey have compared; two
// runs still differ as two looks into a real camera do: each starts at a capture of its own and draws its
// pixel noise from a key of its own, so no two runs deliver the same image.
#pragma once

#include <cstdint>
#include <string>

#include "platform/capture/frame_source.h"
#include "platform/capture/synthetic_eye.h"

namespace Platform {
namespace Capture {

// Captures 0 .. kSyntheticCaptures - 1 of an eye are all a run ever shows.
constexpr std::uint32_t kSyntheticCaptures = 4;

// How one run of the simulated camera shows its eye: the capture of its first frame and the key of its
// pixel noise. Runs with the same values show the same frames; the default run is FixedSyntheticRun(0),
// whose first round through the range shows captures 0 .. kSyntheticCaptures - 1 exactly as CaptureOf
// draws them.
struct SyntheticRun {
    std::uint32_t firstCapture = 0;  // taken modulo kSyntheticCaptures
    std::uint64_t noiseKey = 0;
};

// A run as a look into a camera: the first capture and a noise key (never one of a fixed run) drawn at
// random.
SyntheticRun RandomSyntheticRun();

// The repeatable run that starts at capture `firstCapture` mod kSyntheticCaptures, with that number as its
// noise key: fixed runs from different captures never show the same image either.
SyntheticRun FixedSyntheticRun(std::uint32_t firstCapture);

// What frame `frameIndex` of `run` shows of the standard eye of `eyeSeed`: capture
// (firstCapture + frameIndex) mod kSyntheticCaptures (CaptureOf), with a noise seed drawn from that
// capture's own, the run's noise key and the round through the range (on the first round of key 0, the
// capture's own).
SyntheticEyeParams SyntheticFrameParams(std::uint32_t eyeSeed, const SyntheticRun& run, std::uint64_t frameIndex);

// Frame i shows SyntheticFrameParams(eyeSeed, run, i), drawn when it is asked for (the eye's iris pattern
// is made once): no two frames of a run, nor of two runs with different noise keys, are the same image.
FrameSource MakeSyntheticEyeFrameSource(std::uint32_t eyeSeed, const SyntheticRun& run = {});

// One line that says which run shows which eye, for the trace.
std::string DescribeSyntheticRun(std::uint32_t eyeSeed, const SyntheticRun& run);

}  // namespace Capture
}  // namespace Platform
