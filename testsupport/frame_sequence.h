// Camera frame sequences for tests: 640 x 480 24-bit bottom-up frames made from synthetic eyes (with a
// chosen focus blur) or from image files, and a player that hands them to a callback on a thread of its
// own, paced like a camera or as fast as the callback returns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/thread.h"
#include "testsupport/image_io.h"
#include "testsupport/synthetic_eye.h"

namespace Corvane {
namespace testsupport {

constexpr int kCameraWidth = 640;
constexpr int kCameraHeight = 480;
constexpr std::size_t kCameraFrameBytes = static_cast<std::size_t>(kCameraWidth) * kCameraHeight * 3;

using CameraFrame = std::vector<std::uint8_t>;

// One synthetic frame: the eye (position, radii, highlights, eyelids, texture and noise are its
// parameters) and a Gaussian blur of the whole picture that stands for the camera's focus.
struct EyeFrameSettings {
    SyntheticEyeParams eye;
    double focusBlur = 0.0;  // standard deviation in pixels; 0 leaves the picture sharp
};

// A grey picture blurred with a Gaussian of `sigma` pixels (reflecting borders); sigma 0 returns it as it
// is. Raises std::invalid_argument for a negative or non-finite sigma.
GreyImage BlurredImage(const GreyImage& image, double sigma);

// The camera frame of the eye described (MakeSyntheticEye, then BlurredImage). Raises as they do, and
// std::invalid_argument unless the eye is 640 x 480.
CameraFrame MakeEyeFrame(const EyeFrameSettings& settings);

// The camera frame of a 640 x 480 grey picture. Raises std::invalid_argument for another size.
CameraFrame MakeGreyFrame(const GreyImage& image);

// The camera frame of an image file (LoadGreyImage). Raises ImageFileError when it cannot be read and
// std::invalid_argument when it is not 640 x 480.
CameraFrame MakeFileFrame(const std::string& path);

// An ordered list of frames. A frame listed several times is stored once.
class FrameSequence {
public:
    // Appends `frame` `repeat` times (nothing for repeat below 1). Raises std::invalid_argument unless
    // the frame has kCameraFrameBytes bytes.
    FrameSequence& Add(CameraFrame frame, int repeat = 1);
    FrameSequence& AddEye(const EyeFrameSettings& settings, int repeat = 1);
    FrameSequence& AddFile(const std::string& path, int repeat = 1);
    // Appends another sequence.
    FrameSequence& Append(const FrameSequence& other);

    std::size_t size() const { return m_frames.size(); }
    bool empty() const { return m_frames.empty(); }
    const CameraFrame& operator[](std::size_t i) const { return *m_frames.at(i); }

private:
    std::vector<std::shared_ptr<const CameraFrame>> m_frames;
};

// From blurred to sharp: for each blur in `blurs`, `framesPerStep` frames of capture (firstCapture + step)
// of `eye` (CaptureOf: the same iris slightly moved, turned and with fresh noise).
FrameSequence FocusRamp(const SyntheticEyeParams& eye, const std::vector<double>& blurs, int framesPerStep,
                        std::uint32_t firstCapture = 1);

// Plays a sequence into a callback on its own thread.
class FramePlayer {
public:
    struct Options {
        double framesPerSecond = 30.0;  // 0 or below: unpaced
        int loops = 1;                  // passes through the sequence; 0: until stopped
    };

    // Called once per frame on the player's thread with a fresh copy of the frame (the callee may write
    // into it, as a camera driver's client may), its length and the frame's index from 0. Returning
    // false stops the playing.
    using Callback = std::function<bool(std::uint8_t* frame, std::size_t length, std::uint64_t index)>;

    FramePlayer() = default;
    // Stops a sequence still playing.
    ~FramePlayer();
    FramePlayer(const FramePlayer&) = delete;
    FramePlayer& operator=(const FramePlayer&) = delete;

    // Starts playing. False when a sequence is playing already, the sequence is empty, the callback is
    // empty or the thread cannot start.
    bool Start(FrameSequence sequence, Callback callback, Options options);
    bool Start(FrameSequence sequence, Callback callback) { return Start(std::move(sequence), std::move(callback), Options()); }

    // Waits up to `timeoutMs` for the playing to end by itself (all loops played, or the callback said
    // stop). True when it ended.
    bool WaitUntilDone(std::uint32_t timeoutMs);

    // Stops the playing (between two frames) and waits for the thread. Nothing when not playing. Not
    // from the callback (which returns false instead).
    void Stop();

    // Frames handed to the callback so far.
    std::uint64_t FramesPlayed() const { return m_played.load(); }

private:
    void Play();

    Platform::CThread m_thread;
    FrameSequence m_sequence;
    Callback m_callback;
    Options m_options;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::atomic<std::uint64_t> m_played{0};
};

}  // namespace testsupport
}  // namespace Corvane
