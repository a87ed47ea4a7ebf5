/*
 * Builds 640 x 480 camera frames from grey pictures, synthetic eyes or image files, and plays them
 * to a callback on a thread of the player's own. Each Make*Frame checks the picture size and
 * converts it with ToBottomUpBgr24. FrameSequence stores each added frame once behind a shared
 * pointer and lists that pointer repeat times. FramePlayer::Start moves the sequence, callback and
 * options into members that Play then reads on the player thread. Stop sets m_stop under m_mutex
 * and wakes m_wake so Play leaves before its next frame, then joins the thread.
 */
#include "testsupport/frame_sequence.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include <vigra/convolution.hxx>

#include "platform/os/event.h"

namespace Corvane {
namespace testsupport {

namespace {

// `what` only labels the message, for example the file path when MakeFileFrame calls it.
void RequireCameraSize(const GreyImage& image, const char* what)
{
    if (image.width != kCameraWidth || image.height != kCameraHeight)
        throw std::invalid_argument(std::string(what) + ": a camera frame is 640 x 480, not " +
                                    std::to_string(image.width) + " x " + std::to_string(image.height));
}

}  // namespace

GreyImage BlurredImage(const GreyImage& image, double sigma)
{
    if (!std::isfinite(sigma) || sigma < 0) throw std::invalid_argument("blur: sigma must be finite and not negative");
    // Sigma 0 skips VIGRA and returns an unchanged copy.
    if (sigma == 0) return image;
    const vigra::BImage source = ToVigraImage(image);
    vigra::FImage smoothed(source.size());
    // Smoothing into a float image means the only rounding happens once, in the loop below.
    vigra::gaussianSmoothing(vigra::srcImageRange(source), vigra::destImage(smoothed), sigma);
    GreyImage out(image.width, image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            out.at(x, y) = static_cast<std::uint8_t>(std::lround(std::min(255.0f, std::max(0.0f, smoothed(x, y)))));
    return out;
}

CameraFrame MakeGreyFrame(const GreyImage& image)
{
    RequireCameraSize(image, "grey frame");
    return ToBottomUpBgr24(image);
}

CameraFrame MakeEyeFrame(const EyeFrameSettings& settings)
{
    const GreyImage eye = MakeSyntheticEye(settings.eye);
    // The size is checked on the generated picture, before the blur is spent on it.
    RequireCameraSize(eye, "eye frame");
    return ToBottomUpBgr24(BlurredImage(eye, settings.focusBlur));
}

CameraFrame MakeFileFrame(const std::string& path)
{
    const GreyImage image = LoadGreyImage(path);
    RequireCameraSize(image, path.c_str());
    return ToBottomUpBgr24(image);
}

FrameSequence& FrameSequence::Add(CameraFrame frame, int repeat)
{
    // Checked before storing, so every frame Play hands out has the length the callback is told.
    if (frame.size() != kCameraFrameBytes) throw std::invalid_argument("frame sequence: a frame has 921600 bytes");
    // One shared copy serves all repeats. With repeat below 1 it is built and dropped, and nothing
    // is added.
    const auto shared = std::make_shared<const CameraFrame>(std::move(frame));
    for (int i = 0; i < repeat; ++i) m_frames.push_back(shared);
    return *this;
}

FrameSequence& FrameSequence::AddEye(const EyeFrameSettings& settings, int repeat) { return Add(MakeEyeFrame(settings), repeat); }

FrameSequence& FrameSequence::AddFile(const std::string& path, int repeat) { return Add(MakeFileFrame(path), repeat); }

FrameSequence& FrameSequence::Append(const FrameSequence& other)
{
    // Only pointers are copied, so both sequences share the same frame data.
    m_frames.insert(m_frames.end(), other.m_frames.begin(), other.m_frames.end());
    return *this;
}

FrameSequence FocusRamp(const SyntheticEyeParams& eye, const std::vector<double>& blurs, int framesPerStep,
                        std::uint32_t firstCapture)
{
    FrameSequence sequence;
    std::uint32_t capture = firstCapture;
    // Each step takes the next capture number: with firstCapture 1 and blurs {3, 1, 0}, captures
    // 1, 2 and 3 each give framesPerStep frames.
    for (double blur : blurs) sequence.AddEye(EyeFrameSettings{CaptureOf(eye, capture++), blur}, framesPerStep);
    return sequence;
}

FramePlayer::~FramePlayer() { Stop(); }

bool FramePlayer::Start(FrameSequence sequence, Callback callback, Options options)
{
    // A thread that ended by itself still counts as started. Joining it here lets a new run begin
    // without calling Stop first.
    if (m_thread.IsStarted() && m_thread.HasEnded()) m_thread.Join(Platform::kInfinite);  // a finished run
    // Refuses while a run is in progress, so the members Play reads are not replaced under it.
    if (m_thread.IsStarted() || sequence.empty() || !callback) return false;
    m_sequence = std::move(sequence);
    m_callback = std::move(callback);
    m_options = options;
    m_stop = false;
    m_played = 0;
    return m_thread.Start([this] { Play(); }, "frame player");
}

void FramePlayer::Play()
{
    using Clock = std::chrono::steady_clock;
    const bool paced = m_options.framesPerSecond > 0;
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(paced ? 1.0 / m_options.framesPerSecond : 0.0));
    const auto start = Clock::now();
    CameraFrame scratch(kCameraFrameBytes);
    std::uint64_t index = 0;
    // With loops of 0 or below, the sequence repeats until it is stopped or the callback returns
    // false.
    for (int loop = 0; m_options.loops <= 0 || loop < m_options.loops; ++loop) {
        for (std::size_t i = 0; i < m_sequence.size(); ++i, ++index) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // Frame `index` is due at start + index * period, counted across loops, so a slow
                // callback does not push later deadlines back. The wait ends early once Stop sets
                // m_stop.
                if (paced) m_wake.wait_until(lock, start + period * static_cast<long>(index), [this] { return m_stop; });
                if (m_stop) return;
            }
            // A fresh copy each time: the callee may write into the frame it is given.
            scratch = m_sequence[i];
            // Counted before the call, so FramesPlayed already includes a frame whose callback is
            // still running.
            ++m_played;
            if (!m_callback(scratch.data(), scratch.size(), index)) return;
        }
    }
}

bool FramePlayer::WaitUntilDone(std::uint32_t timeoutMs) { return m_thread.WaitForEnd(timeoutMs); }

void FramePlayer::Stop()
{
    // With no thread ever started there is nothing to stop. A thread that has ended is still
    // joined.
    if (!m_thread.IsStarted()) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.Join(Platform::kInfinite);
}

}  // namespace testsupport
}  // namespace Corvane
