// Camera frames from synthetic eyes and files, sequences, and the frame player.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "testsupport/frame_sequence.h"
#include "testsupport/temp_folder.h"
#include "testsupport/wait_bound.h"

using namespace Corvane::testsupport;

namespace {

// Sum of absolute Laplacians: the picture's fine detail.
long Detail(const GreyImage& g)
{
    // The sum uses long because it covers every interior pixel; border rows and columns are
    // skipped, since their Laplacian would need pixels outside the picture.
    long sum = 0;
    for (int y = 1; y < g.height - 1; ++y)
        for (int x = 1; x < g.width - 1; ++x)
            sum += std::abs(4 * g.at(x, y) - g.at(x - 1, y) - g.at(x + 1, y) - g.at(x, y - 1) - g.at(x, y + 1));
    return sum;
}

FrameSequence Numbered(int n)
{
    FrameSequence s;
    // Frame i is filled with the byte i, which wraps after 255, so a frame's content shows its
    // place in the sequence.
    for (int i = 0; i < n; ++i) s.Add(CameraFrame(kCameraFrameBytes, static_cast<std::uint8_t>(i)));
    return s;
}

}  // namespace

TEST(CameraFrames, SyntheticEyeFramesAreBottomUpGreyAndBlurAsAsked)
{
    const SyntheticEyeParams eye = EyeOf(3);
    const GreyImage sharp = MakeSyntheticEye(eye);
    const CameraFrame frame = MakeEyeFrame({eye, 0.0});
    ASSERT_EQ(frame.size(), kCameraFrameBytes);
    // Converting the bottom-up 640 x 480 frame back gives the sharp picture exactly, so a blur of
    // 0.0 changes nothing.
    EXPECT_EQ(FromBottomUpBgr24(frame.data(), frame.size(), 640, 480).pixels, sharp.pixels);
    // The first bytes are the picture's last row, in three equal channels.
    EXPECT_EQ(frame[0], sharp.at(0, 479));
    EXPECT_EQ(frame[1], frame[0]);
    EXPECT_EQ(frame[2], frame[0]);

    // Each larger sigma must leave strictly less fine detail than the one before, starting from
    // the sharp picture.
    long previous = Detail(sharp);
    for (double sigma : {0.5, 1.0, 2.0}) {
        const long detail = Detail(BlurredImage(sharp, sigma));
        EXPECT_LT(detail, previous) << sigma;
        previous = detail;
    }
    EXPECT_EQ(BlurredImage(sharp, 0.0).pixels, sharp.pixels);
    EXPECT_THROW(BlurredImage(sharp, -1.0), std::invalid_argument);

    SyntheticEyeParams small = eye;
    small.width = 320;
    // A picture narrower than the camera frame, and a frame whose size is not kCameraFrameBytes,
    // are refused.
    EXPECT_THROW(MakeEyeFrame({small, 0.0}), std::invalid_argument);
    EXPECT_THROW(FrameSequence().Add(CameraFrame(100)), std::invalid_argument);
}

TEST(CameraFrames, FileFrames)
{
    const TempFolder folder;
    GreyImage picture(640, 480, 50);
    picture.at(10, 20) = 200;
    const std::string path = folder.File("frame.png");
    SaveGreyImage(picture, path);
    // A PNG saved and read back gives the same frame as the grey picture it holds.
    EXPECT_EQ(MakeFileFrame(path), MakeGreyFrame(picture));

    const std::string smallPath = folder.File("small.png");
    SaveGreyImage(GreyImage(64, 48, 10), smallPath);
    EXPECT_THROW(MakeFileFrame(smallPath), std::invalid_argument);
    EXPECT_THROW(MakeFileFrame(folder.File("missing.png")), ImageFileError);
}

TEST(CameraFrames, SequencesShareRepeatedFrames)
{
    FrameSequence s;
    // A count of 0 adds nothing, and the equal addresses show that the three copies of the first
    // frame are one shared object.
    s.Add(CameraFrame(kCameraFrameBytes, 1), 3).Add(CameraFrame(kCameraFrameBytes, 2), 0);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(&s[0], &s[2]);
    FrameSequence t = Numbered(2);
    t.Append(s);
    EXPECT_EQ(t.size(), 5u);
    EXPECT_EQ(t[4][0], 1);

    // The ramp has two blur levels of 3 frames each; frames within a level are shared, and the two
    // levels differ.
    const FrameSequence ramp = FocusRamp(EyeOf(1), {2.0, 0.0}, 3);
    ASSERT_EQ(ramp.size(), 6u);
    EXPECT_EQ(&ramp[0], &ramp[2]);
    EXPECT_NE(ramp[0], ramp[3]);
}

TEST(FramePlayer, PlaysInOrderWithAFreshCopyEachTime)
{
    FramePlayer player;
    std::vector<int> seen;
    std::vector<std::uint64_t> indices;
    const auto callback = [&](std::uint8_t* frame, std::size_t length, std::uint64_t index) {
        EXPECT_EQ(length, kCameraFrameBytes);
        seen.push_back(frame[100]);
        indices.push_back(index);
        frame[100] = 0xEE;  // as the engine's watermark writes into its frame
        return true;
    };
    EXPECT_FALSE(player.Start(FrameSequence(), callback));
    // The options {0.0, 2} play the 3 frames twice, and the indices keep counting across the
    // passes.
    ASSERT_TRUE(player.Start(Numbered(3), callback, {0.0, 2}));
    ASSERT_TRUE(player.WaitUntilDone(5000));
    player.Stop();
    // The callback writes 0xEE into byte 100, yet every play sees the original value, so each
    // frame is handed over as a new copy.
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(indices, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(player.FramesPlayed(), 6u);
}

TEST(FramePlayer, CallbackStopsAndStopInterruptsPacing)
{
    FramePlayer player;
    ASSERT_TRUE(player.Start(Numbered(10), [](std::uint8_t*, std::size_t, std::uint64_t index) { return index < 3; },
                             {0.0, 1}));
    ASSERT_TRUE(player.WaitUntilDone(5000));
    // The callback returns false at index 3, and that frame still counts, so 4 frames are played.
    EXPECT_EQ(player.FramesPlayed(), 4u);

    // Paced at 100 frames a second, ten frames take at least nine periods.
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(player.Start(Numbered(10), [](std::uint8_t*, std::size_t, std::uint64_t) { return true; }, {100.0, 1}));
    // A second Start while the player is still playing is refused.
    EXPECT_FALSE(player.Start(Numbered(1), [](std::uint8_t*, std::size_t, std::uint64_t) { return true; }));
    ASSERT_TRUE(player.WaitUntilDone(5000));
    // At 100 frames a second, ten frames span nine 10 ms periods, so the bound is 89 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(89));
    player.Stop();

    // An endless slow sequence ends at Stop: it does not wait out the minute to its next frame.
    const auto always = [](std::uint8_t*, std::size_t, std::uint64_t) { return true; };
    // At one frame a minute with 0 passes the sequence runs without end; Stop must return within
    // the bound that WaitBound gives for 20 seconds, and at most the first frame may have played.
    ASSERT_TRUE(player.Start(Numbered(2), always, {1.0 / 60, 0}));
    const auto stopping = std::chrono::steady_clock::now();
    player.Stop();
    const auto stopped = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - stopping);
    EXPECT_LT(stopped.count(), Corvane::testsupport::WaitBound(std::chrono::seconds(20)).count()) << "seconds to stop";
    EXPECT_LE(player.FramesPlayed(), 1u);
}
