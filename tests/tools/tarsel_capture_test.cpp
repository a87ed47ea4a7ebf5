// tarsel-capture drives libtarsel.so as the bridge does: enrol, match, compare, over the camera the
// settings choose (here the simulated one).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/temp_folder.h"
#include "tool_run.h"

using namespace ToolTest;

namespace {

// Sets the capture settings for the child processes of one test.
class CaptureSettings {
public:
    CaptureSettings(const char* device, const char* frames)
    {
        setenv("IRIS_CAMERA", "sim", 1);
        setenv("IRIS_SIM_DEVICE", device, 1);
        setenv("IRIS_SIM_FRAMES", frames, 1);
        setenv("IRIS_SIM_FPS", "0", 1);
    }
    ~CaptureSettings()
    {
        for (const char* name : {"IRIS_CAMERA", "IRIS_SIM_DEVICE", "IRIS_SIM_FRAMES", "IRIS_SIM_FPS"}) unsetenv(name);
    }
};

bool HasLine(const std::string& text, const std::string& line)
{
    for (const std::string& l : Lines(text))
        if (l.rfind(line, 0) == 0) return true;
    return false;
}

TEST(TarselCapture, EnrolsAndMatchesAnEyeThroughTheLibrary)
{
    CaptureSettings settings("mirel2", "synthetic:5");
    Corvane::testsupport::TempFolder folder("iris-tarsel-capture");
    const std::string image = folder.File("selected.pgm");
    const ToolRun run = RunTool(TARSEL_CAPTURE, {"--timeout", "30", "--image", image});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(HasLine(run.out, "enrolment: ticket 304 bytes, receipt 320 bytes")) << run.out;
    EXPECT_TRUE(HasLine(run.out, "match: template 7536 bytes")) << run.out;
    EXPECT_TRUE(HasLine(run.out, "compare: MATCH")) << run.out;
    const std::string pgm = ReadFileBytes(image);
    EXPECT_EQ(pgm.rfind("P5\n640 480\n255\n", 0), 0u);
    EXPECT_EQ(pgm.size(), 15u + 640u * 480u);
}

TEST(TarselCapture, ReportsAFailedStartAndBadArguments)
{
    {
        CaptureSettings settings("none", "synthetic:5");  // no camera attached
        const ToolRun run = RunTool(TARSEL_CAPTURE, {"--timeout", "5"});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(HasLine(run.out, "enrolment: Vextor3_Start failed (-402)")) << run.out;
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--camera-type", "7"}, {"--timeout", "0"}, {"--image"}, {"--bogus"},
          {"--image", "selected.bmp"}}) {
        const ToolRun run = RunTool(TARSEL_CAPTURE, args);
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_NE(run.err.find("usage: tarsel-capture"), std::string::npos);
    }
}

TEST(TarselCapture, AnImageTargetThatIsNoRegularFileIsRefusedNotWaitedOn)
{
    CaptureSettings settings("mirel2", "synthetic:5");
    Corvane::testsupport::TempFolder folder("iris-tarsel-capture");
    const std::string fifo = folder.File("selected.pgm");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const ToolRun run = RunTool(TARSEL_CAPTURE, {"--timeout", "30", "--image", fifo});
    EXPECT_EQ(run.status, 0) << "the capture itself matched\n" << run.out << run.err;
    EXPECT_TRUE(HasLine(run.out, "could not write " + fifo + ": ")) << run.out;
    struct stat status {};
    ASSERT_EQ(::lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the FIFO is left as it was";
}

}  // namespace
