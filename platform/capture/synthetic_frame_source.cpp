/*
 * Turns a run (first capture and noise key) and a frame index into the parameters of one synthetic
 * eye image, and wraps that in a frame source. Random runs take both values from
 * std::random_device, or from the clocks when no device is available. Fixed runs use their capture
 * number as the key. SyntheticFrameParams walks the captures cyclically and reseeds the noise from
 * the capture's own seed, the key and the round, so the source's lambda only has to draw each
 * index against one shared iris texture.
 */
#include "platform/capture/synthetic_frame_source.h"

#include <chrono>
#include <memory>
#include <random>

namespace Platform {
namespace Capture {

namespace {

// Distinguishes this use of the seed sequence from the others (CaptureOf).
constexpr std::uint32_t kRunNoiseTag = 0x52756e4eu;

// Builds 64 bits from two 32-bit draws. std::random_device may throw when it has no source, hence
// the fallback that mixes two clocks.
std::uint64_t RandomWord()
{
    try {
        std::random_device device;
        return (std::uint64_t{device()} << 32) ^ device();
    } catch (const std::exception&) {
        // No random device: the clock still tells two runs apart, which is all a test camera needs.
        return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) << 17);
    }
}

std::uint32_t Low(std::uint64_t value) { return static_cast<std::uint32_t>(value); }
std::uint32_t High(std::uint64_t value) { return static_cast<std::uint32_t>(value >> 32); }

}  // namespace

SyntheticRun RandomSyntheticRun()
{
    SyntheticRun run;
    run.firstCapture = static_cast<std::uint32_t>(RandomWord() % kSyntheticCaptures);
    // Keys below kSyntheticCaptures (0 to 3) are the ones FixedSyntheticRun gives out, so they are
    // drawn again. A random run therefore never repeats a fixed run's noise, and
    // DescribeSyntheticRun can tell the two kinds apart by the key alone.
    do {
        run.noiseKey = RandomWord();
    } while (run.noiseKey < kSyntheticCaptures);
    return run;
}

SyntheticRun FixedSyntheticRun(std::uint32_t firstCapture)
{
    SyntheticRun run;
    // For example, FixedSyntheticRun(6) gives firstCapture 2 and noiseKey 2.
    run.firstCapture = firstCapture % kSyntheticCaptures;
    run.noiseKey = run.firstCapture;
    return run;
}

SyntheticEyeParams SyntheticFrameParams(std::uint32_t eyeSeed, const SyntheticRun& run, std::uint64_t frameIndex)
{
    // firstCapture is reduced again because SyntheticRun's fields can be set directly. Example:
    // firstCapture 3 and frameIndex 6 give position 9, capture 1 and round 2.
    const std::uint64_t position = run.firstCapture % kSyntheticCaptures + frameIndex;
    const auto capture = static_cast<std::uint32_t>(position % kSyntheticCaptures);
    const std::uint64_t round = position / kSyntheticCaptures;
    SyntheticEyeParams params = CaptureOf(eyeSeed, capture);
    // Only key 0 on its first round keeps CaptureOf's own noise seed, which is what makes the
    // default run's first four frames equal CaptureOf's captures.
    if (run.noiseKey == 0 && round == 0) return params;
    // The 64-bit key and round are split into 32-bit halves because std::seed_seq keeps only 32
    // bits of each value; splitting keeps the high halves in play.
    std::seed_seq seq{params.noiseSeed, Low(run.noiseKey), High(run.noiseKey), Low(round), High(round), kRunNoiseTag};
    std::mt19937 rng(seq);
    params.noiseSeed = static_cast<std::uint32_t>(rng());
    return params;
}

FrameSource MakeSyntheticEyeFrameSource(std::uint32_t eyeSeed, const SyntheticRun& run)
{
    const SyntheticEyeParams eye = EyeOf(eyeSeed);
    // The texture is made once for the eye's undilated pupil radius and shared by every copy of
    // the lambda through the shared_ptr.
    auto texture = std::make_shared<const IrisTexture>(eye.textureSeed, eye.pupilRadius - eye.pupilDilation,
                                                       eye.irisRadius);
    return [texture, eyeSeed, run](std::uint64_t index, SourceImage& image) {
        Corvane::GreyImage drawn = MakeSyntheticEye(SyntheticFrameParams(eyeSeed, run, index), *texture);
        image.width = drawn.width;
        image.height = drawn.height;
        image.channels = 1;
        // The drawn image is single-channel and its pixels are moved into the frame; drawing never
        // reports failure.
        image.pixels = std::move(drawn.pixels);
        return true;
    };
}

std::string DescribeSyntheticRun(std::uint32_t eyeSeed, const SyntheticRun& run)
{
    return "synthetic eye " + std::to_string(eyeSeed) + " from capture " +
           std::to_string(run.firstCapture % kSyntheticCaptures) + " of 0.." + std::to_string(kSyntheticCaptures - 1) +
           (run.noiseKey < kSyntheticCaptures ? ", repeatable noise" : ", noise of this run");
}

}  // namespace Capture
}  // namespace Platform
