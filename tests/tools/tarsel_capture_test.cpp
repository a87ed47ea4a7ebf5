// tarsel-capture drives libtarsel.so as the bridge does: enrol, match, compare, over the camera the
// settings choose (here the simulated one). It runs from a folder staged as an installation holds it: the
// engine library beside it reads camera.cfg and template-cipher.cfg there.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/capture/v4l2_port.h"
#include "staged_folder.h"
#include "testsupport/file_bytes.h"
#include "testsupport/scoped_environment_value.h"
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

// tarsel-capture beside the engine library, camera.cfg, development.cfg and template-cipher.cfg.
class CaptureFolder : public StagedFolder {
public:
    CaptureFolder() : StagedFolder({TARSEL_CAPTURE, TARSEL_LIBRARY, CAMERA_CFG}) {}
    // Its runs wait at most 30 s per capture (their --timeout), two captures at most: one that runs on past
    // that is ended well before CTest's timeout.
    ToolRun Run(const std::vector<std::string>& args) const
    {
        return RunTool(File("tarsel-capture"), args, {"", {}, std::chrono::seconds(120)});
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
    const CaptureFolder folder;
    const std::string image = folder.File("selected.pgm");
    const ToolRun run = folder.Run({"--timeout", "30", "--image", image});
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
    const CaptureFolder folder;
    {
        CaptureSettings settings("none", "synthetic:5");  // no camera attached
        const ToolRun run = folder.Run({"--timeout", "5"});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(HasLine(run.out, "enrolment: Vextor3_Start failed (-402)")) << run.out;
    }
    const struct {
        std::vector<std::string> args;
        std::string refusal;
    } cases[] = {
        {{"--camera-type", "7"}, "--camera-type takes 0 to 6"},
        {{"--timeout", "0"}, "--timeout takes 1 to 3600 seconds"},
        {{"--timeout", "-5"}, "--timeout takes 1 to 3600 seconds"},
        {{"--image"}, "--image needs a value"},
        {{"--image", "selected.bmp"}, "--image selected.bmp: the file name must end in .png or .pgm"},
        {{"--timeout", "5", "--timeout", "6"}, "--timeout given more than once"},
        {{"5"}, "unknown argument 5"},
    };
    for (const auto& c : cases) {
        const ToolRun run = folder.Run(c.args);
        EXPECT_EQ(run.status, 2) << c.refusal;
        EXPECT_EQ(run.out, "") << c.refusal;
        EXPECT_EQ(run.err.rfind("tarsel-capture: " + c.refusal + "\nusage: tarsel-capture", 0), 0u) << run.err;
    }
}

// With no camera attached and the real camera chosen, the engine says so in one line on standard error
// whether or not the trace is on, and the failed start is explained in words.
TEST(TarselCapture, WithoutACameraTheEngineAndTheToolSaySo)
{
    if (!Platform::Capture::CV4l2CapturePort().Devices().empty()) GTEST_SKIP() << "a V4L2 camera is attached";
    const CaptureFolder folder;
    const std::string notice = "capture: no camera found (no V4L2 video capture device)";
    for (const char* trace : {"0", "1"}) {
        SCOPED_TRACE(std::string("IRIS_TRACE=") + trace);
        Corvane::testsupport::ScopedEnvironmentValue camera("IRIS_CAMERA", "v4l2");
        Corvane::testsupport::ScopedEnvironmentValue traced("IRIS_TRACE", trace);
        const ToolRun run = folder.Run({"--timeout", "5"});
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_TRUE(HasLine(run.out, "enrolment: Vextor3_Start failed (-402): no camera, or a camera that could not be "
                                     "opened or run"))
            << run.out;
        std::size_t notices = 0;
        for (const std::string& line : Lines(run.err)) notices += line.rfind(notice, 0) == 0;
        EXPECT_EQ(notices, 1u) << run.err;
    }
}

// A user other than root cannot read the installation's settings: the options name others, and the engine
// library takes them (nothing lies in the staged folder's state folder).
TEST(TarselCapture, TheEngineTakesTheSettingsTheOptionsName)
{
    CaptureSettings settings("mirel2", "synthetic:5");
    const CaptureFolder folder;
    std::filesystem::remove(folder.File("template-cipher.cfg"));
    Corvane::testsupport::TempFolder own("tarsel-capture-settings");
    const std::string mine = own.File("mine.cfg"), open = own.File("open.cfg");
    ToolTest::WriteTemplateSettings(mine);
    ToolTest::WriteWithMode(open, ToolTest::kTestTemplateSettings,
                            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                std::filesystem::perms::others_read);
    const std::string testKey = "tarsel-capture: the built-in test key is in use (--test-key): templates made now suit tests only\n";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;  // the start of standard error
    } cases[] = {
        {{}, 2, "tarsel-capture: " + folder.File("template-cipher.cfg") + ": template cipher settings refused: no such file\n"},
        {{"--settings", mine}, 0, ""},
        {{"--test-key"}, 0, testKey},
        {{"--settings", open}, 2, "tarsel-capture: " + open + ": template cipher settings refused: open to group or others"},
        {{"--settings", mine, "--test-key"}, 2, "tarsel-capture: --settings and --test-key exclude each other\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--timeout", "30"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = folder.Run(args);
        SCOPED_TRACE(c.err);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
        if (c.status == 0) {
            EXPECT_TRUE(HasLine(run.out, "compare: MATCH")) << run.out;
            EXPECT_EQ(run.err, c.err) << "no refusal from the engine";
        } else {
            EXPECT_FALSE(HasLine(run.out, "enrolment: look into the camera")) << "refused before the camera opens";
        }
    }
}

// Settings the engine refuses although they passed the tool's own check (here an engine library that reads
// another state folder, where they are open to group) end the run at its start: the engine's start refuses
// the capture (-401), which the tool says in one line, the engine's line stands once, nothing is made or
// changed in that state folder, and the status is 1.
TEST(TarselCapture, SettingsTheEngineRefusesEndTheRunAtItsStart)
{
    CaptureSettings settings("mirel2", "synthetic:5");
    const CaptureFolder folder;
    const StagedFolder engine({TARSEL_LIBRARY, CAMERA_CFG});
    const std::string refused = engine.File("template-cipher.cfg");
    std::filesystem::permissions(refused, std::filesystem::perms(0640), std::filesystem::perm_options::replace);
    const auto before = Corvane::testsupport::FolderContents(engine.Path().string());
    Corvane::testsupport::ScopedEnvironmentValue library("LD_LIBRARY_PATH", engine.Path().string().c_str());
    const ToolRun run = folder.Run({"--timeout", "30"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::vector<std::string> out = Lines(run.out);
    ASSERT_FALSE(out.empty()) << run.err;
    EXPECT_EQ(out.back(),
              "enrolment: Vextor3_Start failed (-401): the engine refuses its template cipher settings (it says why on "
              "standard error)")
        << run.out;
    EXPECT_FALSE(HasLine(run.out, "enrolment: look into the camera")) << run.out;
    EXPECT_EQ(run.err,
              "template cipher settings " + refused + " refused: open to group or others (mode 0640; must be owner-only, "
              "e.g. 0600)\n")
        << "once";
    EXPECT_EQ(Corvane::testsupport::FolderContents(engine.Path().string()), before);
}

TEST(TarselCapture, AnImageTargetThatIsNoRegularFileIsRefusedNotWaitedOn)
{
    CaptureSettings settings("mirel2", "synthetic:5");
    const CaptureFolder folder;
    const std::string fifo = folder.File("selected.pgm");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const ToolRun run = folder.Run({"--timeout", "30", "--image", fifo});
    EXPECT_EQ(run.status, 0) << "the capture itself matched\n" << run.out << run.err;
    EXPECT_TRUE(HasLine(run.out, "could not write " + fifo + ": ")) << run.out;
    struct stat status {};
    ASSERT_EQ(::lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the FIFO is left as it was";
}

}  // namespace
