// Frame sources of the simulated camera: a function asked for the picture of each frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/capture/frame_convert.h"

namespace Platform {
namespace Capture {

struct SyntheticRun;

// Fills `image` with the picture of frame `frameIndex` (counting from 0 for each device).
// Returns false when there is no picture for this frame (nothing is delivered then).
// Called on the streaming thread.
using FrameSource = std::function<bool(std::uint64_t frameIndex, SourceImage& image)>;

// Every frame the same flat grey.
FrameSource MakeConstantFrameSource(std::uint8_t grey);

// Frames from image files (PNG or binary PGM of at most 4096 x 4096, read as grey by the image library's
// reader), each shown for `holdFrames` frames, in a loop. The files are read at once and must be regular
// files; raises std::runtime_error "FILE: reason" for the first file that is refused or when the images
// together exceed 256 MiB, and std::invalid_argument for an empty list or holdFrames below 1.
FrameSource MakeImageFileFrameSource(const std::vector<std::string>& files, int holdFrames = 1);

// The image files a setting names: a folder (its regular files with an image name extension, in name
// order; other image formats than PNG and PGM are listed so that reading them says why they are refused)
// or a list of files separated by ':'. Raises std::runtime_error when a folder cannot be read.
std::vector<std::string> ImageFilesFromSetting(const std::string& setting);

// The frame source a setting (IRIS_SIM_FRAMES) asks for: empty gives flat grey 128, "synthetic" or
// "synthetic:<seed>" the synthetic eye of that seed (1 when none is given) as `run` shows it (see
// synthetic_frame_source.h; the run is traced), anything else ImageFilesFromSetting. Raises as the functions
// above, and std::invalid_argument for a seed that is not a whole number from 0 to 2^32 - 1 written in
// digits only.
FrameSource FrameSourceFromSetting(const std::string& setting, const SyntheticRun& run);
// The same with the repeatable run.
FrameSource FrameSourceFromSetting(const std::string& setting);

}  // namespace Capture
}  // namespace Platform
