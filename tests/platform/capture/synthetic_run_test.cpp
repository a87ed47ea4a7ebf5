// Runs of the simulated camera on a synthetic eye: two runs look into the camera differently (another
// capture to start with, noise of their own), yet every capture a run shows is one the eye population test
// compares, and the fixing setting gives the very same frames again.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "capture_test_support.h"
#include "platform/capture/port_selection.h"
#include "platform/capture/simulated_port.h"
#include "platform/capture/synthetic_frame_source.h"
#include "platform/os/trace.h"
#include "testsupport/image_io.h"

using namespace CaptureTest;

namespace {

// The geometry of a capture without its noise: what the population test compared.
bool SameLook(const SyntheticEyeParams& a, const SyntheticEyeParams& b)
{
    return a.textureSeed == b.textureSeed && a.shiftX == b.shiftX && a.shiftY == b.shiftY &&
           a.rotationDeg == b.rotationDeg && a.pupilRadius == b.pupilRadius && a.pupilDilation == b.pupilDilation &&
           a.tissueWarp == b.tissueWarp && a.tissueWarpSeed == b.tissueWarpSeed;
}

// The first frame of a simulated camera made from `settings`, as one run of a program sees it.
std::vector<std::uint8_t> FirstFrameOfARun(const CaptureSettings& settings)
{
    auto port = std::dynamic_pointer_cast<CSimulatedCapturePort>(MakeCapturePortFromSettings(settings));
    if (!port || port->Devices().empty()) {
        ADD_FAILURE() << "no simulated camera";
        return {};
    }
    auto device = port->Devices().front();
    device->SetManualPump();
    RecordingCallback callback;
    callback.keepFirstFrame = true;
    Chain chain = BuildChain(*port, FirstDevice(*port), &callback, nullptr);
    EXPECT_EQ(chain.control->Run(), kOk);
    EXPECT_TRUE(device->Pump(1, std::chrono::seconds(30)));
    chain.control->Stop();
    return callback.firstFrame;
}

}  // namespace

TEST(SyntheticRun, ShowsOnlyTheSurveyedCapturesAndNeverTheSameNoiseTwice)
{
    constexpr std::uint32_t kEye = 5;
    constexpr std::uint64_t kFrames = 3 * kSyntheticCaptures;  // three rounds through the range
    const struct {
        const char* name;
        SyntheticRun run;
    } runs[] = {
        {"the default run", SyntheticRun{}},
        {"a fixed run from the last capture", FixedSyntheticRun(kSyntheticCaptures - 1)},
        {"a fixed run from the next", FixedSyntheticRun(1)},
        {"a run with a noise key", SyntheticRun{2, 0x9e3779b97f4a7c15u}},
        {"a run with a key that differs in its high word", SyntheticRun{2, 0x9e3779b87f4a7c15u}},
        {"a random run", RandomSyntheticRun()},
    };
    std::set<std::uint32_t> noiseSeeds;
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        ASSERT_LT(r.run.firstCapture, kSyntheticCaptures);
        for (std::uint64_t frame = 0; frame < kFrames; ++frame) {
            const SyntheticEyeParams shown = SyntheticFrameParams(kEye, r.run, frame);
            const auto capture = static_cast<std::uint32_t>((r.run.firstCapture + frame) % kSyntheticCaptures);
            EXPECT_TRUE(SameLook(shown, CaptureOf(kEye, capture))) << "frame " << frame;
            EXPECT_TRUE(noiseSeeds.insert(shown.noiseSeed).second) << "frame " << frame << ": noise shown before";
            const bool ownNoise = shown.noiseSeed == CaptureOf(kEye, capture).noiseSeed;
            EXPECT_EQ(ownNoise, r.run.noiseKey == 0 && frame < kSyntheticCaptures) << "frame " << frame;
        }
    }
    EXPECT_EQ(FixedSyntheticRun(kSyntheticCaptures + 1).firstCapture, 1u);
}

TEST(SyntheticRun, TheFrameSourceDrawsWhatTheRunShows)
{
    const SyntheticRun run{3, 42};
    FrameSource source = FrameSourceFromSetting("synthetic:5", run);
    for (std::uint64_t frame : {0u, 1u}) {
        SourceImage image;
        ASSERT_TRUE(source(frame, image));
        EXPECT_EQ(image.width, 640);
        EXPECT_EQ(image.height, 480);
        EXPECT_EQ(image.channels, 1);
        EXPECT_EQ(image.pixels, MakeSyntheticEye(SyntheticFrameParams(5, run, frame)).pixels) << "frame " << frame;
    }
}

// Two runs of a program on one synthetic eye never select the very same image (two identical templates
// would even be refused as a replay); IRIS_SIM_OFFSET makes a run repeatable where a test needs that.
TEST(SyntheticRun, TwoRunsOfTheCameraDifferAndTheFixingSettingRepeatsThem)
{
    DevelopmentEnvironmentForTest allowed(true);
    CaptureSettings settings;
    settings.camera = "sim";
    settings.simFrames = "synthetic:5";
    std::vector<std::string> lines;
    Platform::SetTraceSink([&](const std::string& line) { lines.push_back(line); });
    const std::vector<std::uint8_t> first = FirstFrameOfARun(settings);
    const std::vector<std::uint8_t> second = FirstFrameOfARun(settings);
    settings.simOffset = "2";
    const std::vector<std::uint8_t> fixed = FirstFrameOfARun(settings);
    const std::vector<std::uint8_t> fixedAgain = FirstFrameOfARun(settings);
    Platform::SetTraceSink({});

    ASSERT_EQ(first.size(), 640u * 480 * 3);
    EXPECT_NE(first, second) << "two runs gave the same image";
    EXPECT_EQ(fixed, fixedAgain);
    const SyntheticEyeParams fixedFirst = SyntheticFrameParams(5, FixedSyntheticRun(2), 0);
    EXPECT_EQ(fixed, Corvane::testsupport::ToBottomUpBgr24(MakeSyntheticEye(fixedFirst)));
    // Each run says in the trace which capture it started at.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("synthetic eye 5 from capture "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("noise of this run"), std::string::npos) << lines[0];
    EXPECT_NE(lines[2].find("synthetic eye 5 from capture 2 of 0..3, repeatable noise"), std::string::npos) << lines[2];
}
