#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "testsupport/image_io.h"
#include "testsupport/synthetic_eye.h"

using namespace Corvane::testsupport;

namespace {

struct ToolRun {
    int status = -1;
    std::string out;
};

// Runs iris-offline with the arguments (already quoted); standard error is dropped.
ToolRun IrisOffline(const std::string& args)
{
    ToolRun run;
    const std::string command = std::string("'") + IRIS_OFFLINE + "' " + args + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.out += buffer;
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A scratch folder of this test program.
std::string Scratch(const std::string& name)
{
    const std::string dir = testing::TempDir() + "iris_offline_test_" + std::to_string(::getpid());
    std::system(("mkdir -p '" + dir + "'").c_str());
    return dir + "/" + name;
}

double Field(const std::string& json, const std::string& path)
{
    // path "pupil.x" or "usable"
    const auto dot = path.find('.');
    std::string scope = json;
    std::string key = path;
    if (dot != std::string::npos) {
        const auto at = json.find("\"" + path.substr(0, dot) + "\":{");
        if (at == std::string::npos) return -1e9;
        scope = json.substr(at, json.find('}', at) - at);
        key = path.substr(dot + 1);
    }
    std::smatch m;
    if (!std::regex_search(scope, m, std::regex("\"" + key + "\":(-?[0-9.]+)"))) return -1e9;
    return std::stod(m[1]);
}

}  // namespace

TEST(IrisOffline, SegmentsSyntheticEyeAndWritesFiles)
{
    SyntheticEyeParams p = EyeOf(81);
    p.shiftX = -25;
    const std::string eye = Scratch("eye.png"), overlay = Scratch("overlay.png"), strip = Scratch("strip.png");
    SaveGreyImage(MakeSyntheticEye(p), eye);
    const ToolRun run = IrisOffline("segment '" + eye + "' --overlay '" + overlay + "' --strip '" + strip + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(std::regex_match(run.out, std::regex("\\{\"ok\":true,\"pupil\":\\{\"x\":[-0-9.]+,\"y\":[-0-9.]+,\"r\":[0-9.]+\\},"
                                                     "\"iris\":\\{\"x\":[-0-9.]+,\"y\":[-0-9.]+,\"r\":[0-9.]+\\},"
                                                     "\"usable\":[0-9.]+\\}\n")))
        << run.out;
    EXPECT_NEAR(Field(run.out, "pupil.x"), 295, 2.0);
    EXPECT_NEAR(Field(run.out, "pupil.y"), 240, 2.0);
    EXPECT_NEAR(Field(run.out, "pupil.r"), 42, 3.0);
    EXPECT_NEAR(Field(run.out, "iris.x"), 295, 2.0);
    EXPECT_NEAR(Field(run.out, "iris.r"), 125, 3.0);
    EXPECT_GE(Field(run.out, "usable"), 95.0);
    const GreyImage o = LoadGreyImage(overlay), s = LoadGreyImage(strip);
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 480);
    EXPECT_EQ(s.width, 512);
    EXPECT_EQ(s.height, 72);
}

TEST(IrisOffline, SegmentsFixture)
{
    const std::string path = std::string(IRIS_FIXTURE_DIR) + "/eye-nir-640x480.png";
    if (!std::ifstream(path).good()) GTEST_SKIP() << "no fixture at " << path;
    const ToolRun run = IrisOffline("segment '" + path + "'");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NEAR(Field(run.out, "pupil.x"), 328, 3.0);
    EXPECT_NEAR(Field(run.out, "pupil.r"), 62, 3.0);
    EXPECT_NEAR(Field(run.out, "iris.x"), 324, 3.0);
    EXPECT_NEAR(Field(run.out, "iris.r"), 122, 5.0);
}

TEST(IrisOffline, FailuresAndBadInput)
{
    const std::string flat = Scratch("flat.png"), small = Scratch("small.png");
    SaveGreyImage(GreyImage(640, 480, 128), flat);
    SaveGreyImage(GreyImage(320, 240, 128), small);
    ToolRun run = IrisOffline("segment '" + flat + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "{\"ok\":false}\n");

    const char* bad[] = {"", "segment", "frobnicate x.png", "segment '/no/such/file.png'", "segment 'SMALL'",
                         "segment 'FLAT' --overlay", "segment 'FLAT' --bogus", "segment 'FLAT' 'FLAT'"};
    for (std::string args : bad) {
        const auto put = [&](const std::string& tag, const std::string& file) {
            const auto at = args.find(tag);
            if (at != std::string::npos) args.replace(at, tag.size(), file);
        };
        put("SMALL", small);
        put("FLAT", flat);
        put("FLAT", flat);
        run = IrisOffline(args);
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_EQ(run.out, "") << args;
    }
}

TEST(IrisOffline, PathOptionChoosesTheSegmentationPath)
{
    const std::string eye = Scratch("path_eye.png");
    SaveGreyImage(MakeSyntheticEye(SyntheticEyeParams{}), eye);
    // The glint locator finds the standard eye as the default path does. The kind-3 path needs the grey
    // marks of its camera: without them (and with an iris far smaller than the circle it votes on a
    // 640 x 480 image, radius 180 to 252) its check refuses the eye.
    const struct {
        const char* path;
        int status;
    } cases[] = {{"default", 0}, {"device1", 0}, {"kind3", 1}};
    for (const auto& c : cases) {
        const ToolRun run = IrisOffline("segment '" + eye + "' --path " + c.path);
        EXPECT_EQ(run.status, c.status) << c.path << ": " << run.out;
        if (c.status != 0) {
            EXPECT_EQ(run.out, "{\"ok\":false}\n") << c.path;
            continue;
        }
        EXPECT_NEAR(Field(run.out, "pupil.x"), 320, 2.0) << c.path;
        EXPECT_NEAR(Field(run.out, "pupil.r"), 42, 3.0) << c.path;
        EXPECT_NEAR(Field(run.out, "iris.r"), 125, 4.0) << c.path;
    }
    for (const char* bad : {"--path", "--path glint", "--path DEFAULT"}) {
        const ToolRun run = IrisOffline("segment '" + eye + "' " + bad);
        EXPECT_EQ(run.status, 2) << bad;
        EXPECT_EQ(run.out, "") << bad;
    }
}
