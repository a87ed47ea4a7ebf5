/*
 * Runs the iris-offline and make-eye programs, plus the watermark-table script and the demo
 * script, as child processes and checks their exit status, standard output and standard error
 * against fixed texts. Each test builds eye images with the synthetic eye generator in a temporary
 * folder, runs a tool through IrisOffline or MakeEye, and then either reads numbers back from the
 * one-line JSON result with Field or checks the shape of a failure with ExpectRefusal or
 * ExpectOneErrorLine. The only state shared between tests is the settings file that SettingsFile
 * writes once per process and IrisOffline appends to every enrol, compare and pairs command.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "imaging/image_file.h"
#include "testsupport/crafted_image_files.h"
#include "testsupport/image_io.h"
#include "testsupport/synthetic_eye.h"
#include "testsupport/temp_folder.h"
#include "staged_folder.h"
#include "tool_run.h"

using namespace Corvane::testsupport;
using ToolTest::Lines;
using ToolTest::ReadFileBytes;
using ToolTest::RunTool;
using ToolTest::ToolRun;

namespace {

// A template-cipher.cfg of the tests' own, for the commands that encipher templates.
const std::string& SettingsFile()
{
    // A function-local static: the folder is created on the first call and kept until the process
    // ends, so every test in this binary reuses the same settings file.
    static const TempFolder folder("iris-offline-settings");
    // The lambda writes the file before its path is returned, so no caller ever gets a path whose
    // file does not exist yet.
    static const std::string file = [] {
        ToolTest::WriteTemplateSettings(folder.File("template-cipher.cfg"));
        return folder.File("template-cipher.cfg");
    }();
    return file;
}

// iris-offline with `args`; enrol, compare and pairs get the tests' settings file.
ToolRun IrisOffline(std::vector<std::string> args)
{
    // The option pair goes after the caller's own arguments. For example, {"enrol", flat,
    // "--test-key"} reaches the tool with both --test-key and --settings, which is why that
    // refusal case expects "--settings and --test-key exclude each other". Likewise {"enrol"}
    // still has no image and is refused as "enrol takes one image".
    if (!args.empty() && (args[0] == "enrol" || args[0] == "compare" || args[0] == "pairs"))
        args.insert(args.end(), {"--settings", SettingsFile()});
    // IRIS_OFFLINE is the program path passed to RunTool; segment and option-only command lines go
    // through unchanged.
    return RunTool(IRIS_OFFLINE, args);
}
ToolRun MakeEye(const std::vector<std::string>& args) { return RunTool(MAKE_EYE, args); }

// Reads one number from the tool's single-line JSON by searching the text rather than parsing it.
// It returns -1e9 when the field is absent, a value far enough off that any EXPECT_NEAR on it
// fails.
double Field(const std::string& json, const std::string& path)
{
    // path "pupil.x" or "usable"
    const auto dot = path.find('.');
    std::string scope = json;
    std::string key = path;
    if (dot != std::string::npos) {
        // The nested object is found by the literal text "name":{ with no space, which matches the
        // compact output the segment tests expect.
        const auto at = json.find("\"" + path.substr(0, dot) + "\":{");
        if (at == std::string::npos) return -1e9;
        // Narrows the search to the text up to the object's first closing brace. For "iris.x" the
        // scope starts at "iris":{, so the x found is the iris centre and not the pupil centre
        // that comes earlier in the line.
        scope = json.substr(at, json.find('}', at) - at);
        key = path.substr(dot + 1);
    }
    std::smatch m;
    // The key is placed into the regex unescaped, so only plain names work. The number pattern
    // takes digits, dots and an optional leading minus, with no exponent, and the first match in
    // scope is used.
    if (!std::regex_search(scope, m, std::regex("\"" + key + "\":(-?[0-9.]+)"))) return -1e9;
    return std::stod(m[1]);
}

// The run failed with exit status 2, printed nothing, and wrote the refusal line `tool: problem` followed by
// the tool's usage.
void ExpectRefusal(const ToolRun& run, const std::string& line, const std::string& what)
{
    // A refusal prints nothing on standard output and exits with status 2, the same status that
    // file errors use.
    EXPECT_EQ(run.status, 2) << what;
    EXPECT_EQ(run.out, "") << what;
    const std::vector<std::string> lines = Lines(run.err);
    // Takes both the refusal line and the usage line. An ASSERT failure here returns from this
    // helper only, not from the calling test.
    ASSERT_GE(lines.size(), 2u) << what << ": " << run.err;
    EXPECT_EQ(lines[0], line) << what;
    // The tool name is the text before the first colon, so this same check serves both
    // iris-offline and make-eye refusals.
    const std::string tool = line.substr(0, line.find(':'));
    // rfind(prefix, 0) == 0 is a starts-with test: the second line must begin with the usage text
    // of that same tool.
    EXPECT_EQ(lines[1].rfind("usage: " + tool, 0), 0u) << what << ": " << run.err;
}

// The run failed with exit status 2, printed nothing, and wrote exactly the error line `tool: subject...`.
void ExpectOneErrorLine(const ToolRun& run, const std::string& start, const std::string& what)
{
    EXPECT_EQ(run.status, 2) << what;
    EXPECT_EQ(run.out, "") << what;
    const std::vector<std::string> lines = Lines(run.err);
    // Exactly one line is allowed, so usage text or any extra diagnostic after the error makes the
    // check fail.
    ASSERT_EQ(lines.size(), 1u) << what << ": " << run.err;
    // Only the start of the line is compared, so a caller can pin a prefix and leave
    // system-dependent detail after it unchecked.
    EXPECT_EQ(lines[0].rfind(start, 0), 0u) << what << ": " << lines[0];
    // The error text must end with a newline.
    EXPECT_EQ(run.err.back(), '\n') << what;
}

bool IsFifo(const std::string& path)
{
    struct stat st {};
    // lstat does not follow symbolic links, so this reports the path itself. The tests use it to
    // confirm that a refused tool left the FIFO in place and did not replace it with a regular
    // file.
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// An eye whose iris is as bright as the sclera: the pupil is found, the iris boundary is not.
GreyImage EyeWithoutIrisEdge()
{
    SyntheticEyeParams p;
    // Giving the iris and the sclera the same grey removes the contrast at the iris edge, while
    // the pupil stays detectable.
    p.irisGrey = 150;
    p.scleraGrey = 150;
    // Texture and noise are switched off so that no chance pattern can pass for an iris boundary.
    p.textureAmplitude = 0;
    p.noiseSigma = 0;
    return MakeSyntheticEye(p);
}

}  // namespace

TEST(IrisOffline, SegmentsSyntheticEyeAndWritesFiles)
{
    TempFolder folder;
    SyntheticEyeParams p = EyeOf(81);
    // Moves the eye 25 px left of centre, so the expected centre is 320 - 25 = 295 for x and 240
    // (half of 480) for y.
    p.shiftX = -25;
    const std::string eye = folder.File("eye.png"), overlay = folder.File("overlay.png"), strip = folder.File("strip.pgm");
    SaveGreyImage(MakeSyntheticEye(p), eye);
    const ToolRun run = IrisOffline({"segment", eye, "--overlay", overlay, "--strip", strip});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    // regex_match must cover the whole output: one line with a fixed key order, a trailing newline
    // and nothing more.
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
    // The strip size is independent of the eye size: 512 x 72 against the 640 x 480 overlay.
    EXPECT_EQ(s.width, 512);
    EXPECT_EQ(s.height, 72);
    // The .pgm extension selects binary PGM, whose header must read P5, 512 72 and a maximum of
    // 255.
    EXPECT_EQ(ReadFileBytes(strip).rfind("P5\n512 72\n255\n", 0), 0u);
}

TEST(IrisOffline, SegmentsFixture)
{
    const std::string path = std::string(IRIS_FIXTURE_DIR) + "/eye-nir-640x480.png";
    // The fixture may be absent from a checkout, and then the test is skipped instead of failed.
    if (!std::ifstream(path).good()) GTEST_SKIP() << "no fixture at " << path;
    const ToolRun run = IrisOffline({"segment", path});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NEAR(Field(run.out, "pupil.x"), 328, 3.0);
    EXPECT_NEAR(Field(run.out, "pupil.r"), 62, 3.0);
    EXPECT_NEAR(Field(run.out, "iris.x"), 324, 3.0);
    EXPECT_NEAR(Field(run.out, "iris.r"), 122, 5.0);
}

// Not segmented: exit 1, the reason in the JSON line, and the overlay shows what was found (the pupil).
TEST(IrisOffline, FailedSegmentationSaysWhyAndDrawsWhatWasFound)
{
    TempFolder folder;
    const std::string flat = folder.File("flat.png"), noIris = folder.File("no-iris.png");
    const std::string overlay = folder.File("overlay.png"), strip = folder.File("strip.png");
    // A uniform grey image has no dark disc, so segmentation stops at the pupil stage.
    SaveGreyImage(GreyImage(640, 480, 128), flat);
    SaveGreyImage(EyeWithoutIrisEdge(), noIris);

    ToolRun run = IrisOffline({"segment", flat});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "{\"ok\":false,\"reason\":\"no pupil found\"}\n");
    EXPECT_EQ(run.err, "");

    run = IrisOffline({"segment", noIris, "--overlay", overlay, "--strip", strip});
    // Exit 1 means the image was read but not segmented, as distinct from exit 2 for unusable
    // input.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "{\"ok\":false,\"reason\":\"no iris boundary found\"}\n");
    // The strip needs both boundaries, so none is written when only the pupil is known; the
    // overlay is still drawn.
    EXPECT_FALSE(std::ifstream(strip).good()) << "no strip without a segmentation";
    GreyImage drawn;
    std::string reason;
    ASSERT_TRUE(Corvane::ReadGreyImageFile(overlay, Corvane::kEyeImageSize, drawn, &reason)) << reason;
    // The pupil's outline (red, grey 109 by luminance) lies on the pupil edge, about 42 px from the centre.
    int outline = 0;
    // The 100 x 100 window around (320, 240) covers the pupil circle of radius 42, which spans x
    // 278 to 362. A full outline has about 2π × 42 ≈ 264 pixels, so the threshold of 100 tolerates
    // a broken or thin line. Pixels are counted only when they are exactly equal to the outline
    // colour's grey.
    for (int y = 190; y < 290; ++y)
        for (int x = 270; x < 370; ++x) outline += drawn.at(x, y) == Corvane::LuminanceOf(255, 64, 64);
    EXPECT_GT(outline, 100);
}

TEST(IrisOffline, PathOptionChoosesTheSegmentationPath)
{
    TempFolder folder;
    const std::string eye = folder.File("path_eye.png");
    SaveGreyImage(MakeSyntheticEye(SyntheticEyeParams{}), eye);
    // The glint locator finds the standard eye as the default path does. The kind-3 path needs the grey
    // marks of its camera: without them (and with an iris far smaller than the circle it votes on a
    // 640 x 480 image, radius 180 to 252) its check refuses the eye.
    const struct {
        const char* path;
        int status;
    } cases[] = {{"default", 0}, {"device1", 0}, {"kind3", 1}};
    for (const auto& c : cases) {
        const ToolRun run = IrisOffline({"segment", eye, "--path", c.path});
        EXPECT_EQ(run.status, c.status) << c.path << ": " << run.out;
        // The failing path is checked only for the start of a refusal; the reason text itself is
        // not pinned.
        if (c.status != 0) {
            EXPECT_EQ(run.out.rfind("{\"ok\":false,\"reason\":\"", 0), 0u) << c.path << ": " << run.out;
            continue;
        }
        EXPECT_NEAR(Field(run.out, "pupil.x"), 320, 2.0) << c.path;
        EXPECT_NEAR(Field(run.out, "pupil.r"), 42, 3.0) << c.path;
        EXPECT_NEAR(Field(run.out, "iris.r"), 125, 4.0) << c.path;
    }
}

TEST(IrisOffline, HelpAndVersionDescribeEverything)
{
    // All three ways of asking for help must print the same full text to standard output and exit
    // 0.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"-h"}, {"segment", "--help"}}) {
        const ToolRun run = IrisOffline(args);
        EXPECT_EQ(run.status, 0) << args[0];
        EXPECT_EQ(run.err, "");
        // Each fragment, including the literal numbers and padded exit codes, must appear
        // somewhere in the help text; their order is not checked.
        for (const char* needed : {"usage: iris-offline", "segment IMAGE", "--path", "default", "device1", "kind3",
                                   "--overlay", "--strip", "enrol IMAGE", "compare ENROL_IMAGE PROBE_IMAGE",
                                   "pairs FOLDER", "\"reason\"", "distance", "masked", "score", "usable", "0.148",
                                   "40 %", "    -201  ", "    -301  ", "    -303  ", "Exit status", "  0  ", "  1  ",
                                   "  2  ", "--version", "PNG", "PGM"})
            EXPECT_NE(run.out.find(needed), std::string::npos) << needed;
    }
    const ToolRun version = IrisOffline({"--version"});
    EXPECT_EQ(version.status, 0);
    // The version line is the tool name followed by three dotted whole numbers and a newline.
    EXPECT_TRUE(std::regex_match(version.out, std::regex("iris-offline [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.out;

    const ToolRun help = MakeEye({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* needed : {"usage: make-eye OUT", "--seed", "--capture", "--eyelids", "--no-highlight", ".png",
                               ".pgm", "Exit status", "--version"})
        EXPECT_NE(help.out.find(needed), std::string::npos) << needed;
    const ToolRun eyeVersion = MakeEye({"--version"});
    EXPECT_EQ(eyeVersion.status, 0);
    EXPECT_TRUE(std::regex_match(eyeVersion.out, std::regex("make-eye [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << eyeVersion.out;
}

TEST(IrisOffline, EveryBadArgumentGivesOneErrorLineAndExitTwo)
{
    TempFolder folder;
    const std::string flat = folder.File("flat.png"), small = folder.File("small.png");
    SaveGreyImage(GreyImage(640, 480, 128), flat);
    // A valid PNG of the wrong size, used to check that the tool insists on 640 x 480.
    SaveGreyImage(GreyImage(320, 240, 128), small);
    const std::string missing = folder.File("absent.png");
    // Command lines that cannot be run: the refusal and the usage.
    const struct {
        std::vector<std::string> args;
        std::string line;
    } refused[] = {
        {{}, "iris-offline: no command given"},
        {{"segment"}, "iris-offline: segment takes one image"},
        {{"frobnicate", flat}, "iris-offline: unknown command frobnicate"},
        {{"--frobnicate"}, "iris-offline: unknown option --frobnicate"},
        {{"segment", flat, "--overlay"}, "iris-offline: --overlay needs a value"},
        {{"segment", flat, "--bogus"}, "iris-offline: unknown option --bogus"},
        {{"segment", flat, flat}, "iris-offline: segment takes one image"},
        {{"segment", flat, "--path"}, "iris-offline: --path needs a value"},
        {{"segment", flat, "--path", "DEFAULT"}, "iris-offline: --path needs one of default, device1, kind3"},
        {{"segment", flat, "--test-key"}, "iris-offline: segment takes no --test-key"},
        {{"enrol"}, "iris-offline: enrol takes one image"},
        {{"enrol", flat, "--strip", "s.png"}, "iris-offline: enrol takes no --strip"},
        {{"compare", flat}, "iris-offline: compare takes an enrolment image and a probe image"},
        {{"pairs", "--all", flat}, "iris-offline: unknown option --all"},
        {{"enrol", flat, "--test-key"}, "iris-offline: --settings and --test-key exclude each other"},
    };
    // The argument list joined with spaces labels each failure; the empty command line gives an
    // empty label.
    for (const auto& c : refused) {
        std::string what;
        for (const std::string& a : c.args) what += a + " ";
        ExpectRefusal(IrisOffline(c.args), c.line, what);
    }
    // Files that cannot be used: one line naming the file.
    const struct {
        std::vector<std::string> args;
        std::string line;  // the start of the error line
    } cases[] = {
        {{"segment", missing}, "iris-offline: " + missing + ": no such file"},
        {{"segment", small}, "iris-offline: " + small + ": the image is 320 x 240, not 640 x 480"},
        {{"segment", folder.Path().string()}, "iris-offline: " + folder.Path().string() + ": is a folder"},
        {{"segment", "/dev/zero"}, "iris-offline: /dev/zero: not a regular file"},
        {{"segment", flat, "--overlay", folder.File("o.jpg")}, "iris-offline: " + folder.File("o.jpg") + ": the file name must end in .png"},
        {{"segment", flat, "--strip", folder.File("s.bmp")}, "iris-offline: " + folder.File("s.bmp") + ": the file name must end in .png or .pgm"},
        {{"segment", flat, "--overlay", folder.File("x.png"), "--strip", folder.File("x.png")},
         "iris-offline: " + folder.File("x.png") + ": --overlay and --strip name the same file"},
        {{"segment", flat, "--strip", folder.File("none/s.png")}, "iris-offline: " + folder.File("none/s.png") + ": no such folder"},
        {{"enrol", missing}, "iris-offline: " + missing + ": no such file"},
        {{"pairs", missing}, "iris-offline: " + missing + ": not a folder"},
    };
    // Each case is a file that exists or was named but cannot be used: one line that starts with
    // the file name, exit 2, and no usage text.
    for (const auto& c : cases) {
        std::string what;
        for (const std::string& a : c.args) what += a + " ";
        ExpectOneErrorLine(IrisOffline(c.args), c.line, what);
    }
    // Both unusable images of a comparison are named, one line each.
    const ToolRun both = IrisOffline({"compare", missing, small});
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(Lines(both.err).size(), 2u) << both.err;
}

// Files made against image decoders get exit 2 and one error line from every command, and are skipped by
// pairs; none may crash, hang or allocate what its header claims.
TEST(IrisOffline, CraftedImageFilesAreRefused)
{
    TempFolder folder;
    std::string eyePng, eyePgm;
    // Two valid eyes with the same seed and different captures, one PNG and one PGM, serve as the
    // good partner for each crafted file in compare.
    ASSERT_TRUE(Corvane::EncodePng(Corvane::ImagePixels{MakeSyntheticEye(CaptureOf(1, 1)).pixels.data(), 640, 480, 1},
                                   eyePng));
    const GreyImage second = MakeSyntheticEye(CaptureOf(1, 2));
    ASSERT_TRUE(Corvane::EncodePgm(Corvane::ImagePixels{second.pixels.data(), 640, 480, 1}, eyePgm));
    const std::string a = folder.Write("a-eye.png", eyePng), b = folder.Write("b-eye.pgm", eyePgm);
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } crafted[] = {
        {"rle8.bmp", BmpWithRle8DeltasOutside(), "BMP image: only PNG and binary PGM (P5) images are accepted"},
        {"lzw13.gif", GifWithLzwCodeSize13(), "GIF image: only PNG and binary PGM (P5) images are accepted"},
        {"huge.png", PngClaimingSize(100000, 100000), "the image is 100000 x 100000, not 640 x 480"},
        {"huge.pgm", PgmHeaderClaimingHugeSize(), "the image is 30000 x 30000, not 640 x 480"},
        {"cut.png", eyePng.substr(0, eyePng.size() - 100), "damaged PNG"},
        {"cut.pgm", eyePgm.substr(0, eyePgm.size() - 100), "the file ends early"},
    };
    for (const auto& c : crafted) {
        const std::string file = folder.Write(c.name, c.bytes);
        const std::string line = "iris-offline: " + file + ": " + c.reason;
        // Every crafted file is tried alone, as the probe and as the enrolment image, so each
        // decoding route meets it.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"segment", file}, {"enrol", file}, {"compare", a, file}, {"compare", file, b}}) {
            const ToolRun run = IrisOffline(args);
            ExpectOneErrorLine(run, line, args[0] + " " + c.name);
        }
    }
    // The folder now holds the two valid eyes and the six crafted files. Pairs must still exit 0,
    // print a header and two data rows from the valid eyes, and report each crafted file on its
    // own skipped line.
    const ToolRun pairs = IrisOffline({"pairs", folder.Path().string()});
    EXPECT_EQ(pairs.status, 0) << pairs.err;
    const std::vector<std::string> rows = Lines(pairs.out);
    ASSERT_EQ(rows.size(), 3u) << pairs.out;
    EXPECT_EQ(rows[0], "enrol,probe,rc,matched,score,distance,masked");
    const std::vector<std::string> errors = Lines(pairs.err);
    EXPECT_EQ(errors.size(), std::size(crafted)) << pairs.err;
    for (const std::string& error : errors) EXPECT_NE(error.find(" (skipped)"), std::string::npos) << error;
}

// Special files never block a tool, outputs never replace the input, and a failed write leaves nothing.
TEST(IrisOffline, SpecialFilesAndOutputsAreRefusedWithoutBlocking)
{
    TempFolder folder;
    const std::string eye = folder.File("eye.png");
    SaveGreyImage(MakeSyntheticEye(SyntheticEyeParams{}), eye);
    const std::string eyeBytes = ReadFileBytes(eye);
    const std::string fifo = folder.File("fifo.png");
    // A FIFO with no writer blocks any open for reading, and one with no reader blocks an open for
    // writing, so a tool that opened it would hang instead of reporting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    ExpectOneErrorLine(IrisOffline({"segment", fifo}), "iris-offline: " + fifo + ": not a regular file", "fifo in");
    ExpectOneErrorLine(IrisOffline({"enrol", fifo}), "iris-offline: " + fifo + ": not a regular file", "fifo enrol");
    ExpectOneErrorLine(IrisOffline({"segment", eye, "--overlay", fifo}), "iris-offline: " + fifo + ": not a regular file",
                       "fifo overlay");
    ExpectOneErrorLine(IrisOffline({"segment", eye, "--strip", fifo}), "iris-offline: " + fifo + ": not a regular file",
                       "fifo strip");
    // The overlay path equal to the input path is refused before anything is written.
    ExpectOneErrorLine(IrisOffline({"segment", eye, "--overlay", eye}), "iris-offline: " + eye + ": is the input image",
                       "overlay over input");
    const std::string link = folder.File("link.png");
    // The link reaches the input under another name, so this refusal requires the tool to compare
    // the files themselves and not only their path strings.
    ASSERT_EQ(::symlink(eye.c_str(), link.c_str()), 0);
    ExpectOneErrorLine(IrisOffline({"segment", eye, "--strip", link}), "iris-offline: " + link + ": is the input image",
                       "strip over input through a link");
    // After all the refusals above, the FIFO is still a FIFO and the input's bytes are unchanged.
    EXPECT_TRUE(IsFifo(fifo));
    EXPECT_EQ(ReadFileBytes(eye), eyeBytes) << "the input image is untouched";

    ExpectOneErrorLine(MakeEye({fifo}), "make-eye: " + fifo + ": not a regular file", "make-eye fifo");
    EXPECT_TRUE(IsFifo(fifo));
    // Only the prefix up to the file name is pinned; the reason after it is left unchecked.
    ExpectOneErrorLine(MakeEye({folder.File("none/eye.png")}), "make-eye: " + folder.File("none/eye.png") + ": ",
                       "make-eye missing folder");
    ExpectOneErrorLine(MakeEye({folder.File("eye.jpg")}), "make-eye: " + folder.File("eye.jpg") + ": the file name must end in .png or .pgm",
                       "make-eye jpg");
    ExpectRefusal(MakeEye({}), "make-eye: no output file", "make-eye no output");
    // -1 lies outside 0 to 4294967295, the full range of an unsigned 32-bit value.
    ExpectRefusal(MakeEye({folder.File("e.png"), "--seed", "-1"}),
                  "make-eye: --seed needs a whole number from 0 to 4294967295", "make-eye bad seed");
    // Nothing but the files made above: no temporary file left behind by a refused write.
    std::vector<std::string> names;
    // Listed and sorted before made.pgm is created, so any temporary file left by a refused write
    // would appear as an extra name.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"eye.png", "fifo.png", "link.png"}));

    const std::string made = folder.File("made.pgm");
    // The tool's PGM output must match, pixel for pixel, the same seed, capture and standard lids
    // generated in this process, which ties make-eye's options to the library parameters.
    const ToolRun run = MakeEye({made, "--seed", "7", "--capture", "2", "--eyelids"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LoadGreyImage(made).pixels, [] {
        SyntheticEyeParams p = CaptureOf(7, 2);
        p.upperLid = StandardUpperLid(p.irisRadius);
        p.lowerLid = StandardLowerLid(p.irisRadius);
        return MakeSyntheticEye(p).pixels;
    }());
}

// The generator of the watermark tables refuses unknown arguments instead of rewriting the tables.
TEST(GenWatermark, RefusesUnknownArgumentsAndLeavesTheTablesAlone)
{
#ifndef IRIS_PYTHON
    // The script test depends on a Python interpreter found at configure time, and is skipped
    // without one.
    GTEST_SKIP() << "no Python 3 interpreter found";
#else
    const std::string script = std::string(IRIS_SOURCE_DIR) + "/tools/gen_watermark.py";
    const std::string tables = std::string(IRIS_SOURCE_DIR) + "/engine/api/watermark_tables.inc";
    struct stat before {};
    ASSERT_EQ(::stat(tables.c_str(), &before), 0);
    // A misspelled option and a stray positional argument must both end with exit 2 and no "wrote"
    // message.
    for (const char* bad : {"--chek", "out.inc"}) {
        const ToolRun run = RunTool(IRIS_PYTHON, {script, bad});
        EXPECT_EQ(run.status, 2) << bad << ": " << run.out << run.err;
        EXPECT_EQ(run.out.find("wrote"), std::string::npos) << bad;
    }
    struct stat after {};
    ASSERT_EQ(::stat(tables.c_str(), &after), 0);
    // The modification time is compared down to the nanosecond, so any rewrite of the tables, even
    // with identical content, fails the test.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // With a valid option the script only compares and reports, which also confirms that the
    // tables match what it would generate.
    const ToolRun check = RunTool(IRIS_PYTHON, {script, "--check"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.out, "up to date\n");
#endif
}

// The demo runs the tools as a newcomer would, and must read a "not matched" exit status as a result.
TEST(Demo, ShowsAMatchAndANoMatch)
{
    // A second of work, some more under the sanitizers: bounded well below CTest's timeout.
    const ToolRun run = RunTool("/bin/bash", {std::string(IRIS_SOURCE_DIR) + "/tools/demo.sh", IRIS_BUILD_DIR},
                                {"", {}, std::chrono::seconds(60)});
    // The 60-second limit is passed to RunTool, and timedOut records whether the script was cut
    // off at that limit.
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The demo must show both outcomes, a match for the same eye and no match for the other eye,
    // and still exit 0.
    EXPECT_NE(run.out.find("(same eye):  MATCH"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("(other eye): NO MATCH"), std::string::npos) << run.out;
}

// The commands that encipher templates use the settings file they are told, or the built-in test key when
// asked and then say so; never the built-in key because a file is missing.
TEST(IrisOffline, TheTemplateCommandsTakeTheSettingsTheyAreGiven)
{
    TempFolder folder;
    const std::string eye = folder.File("eye.png");
    SaveGreyImage(MakeSyntheticEye(CaptureOf(3, 1)), eye);
    const std::string open = folder.File("open.cfg");
    // The settings text is valid, but the file is group-writable; the loop below expects it to be
    // refused together with a missing file.
    ToolTest::WriteWithMode(open, ToolTest::kTestTemplateSettings,
                            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                std::filesystem::perms::group_write);

    // RunTool is called directly so that exactly these options reach the tool, without the
    // settings that IrisOffline would add.
    ToolRun run = RunTool(IRIS_OFFLINE, {"enrol", eye, "--settings", SettingsFile()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    run = RunTool(IRIS_OFFLINE, {"enrol", eye, "--test-key"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The test key works, but every use announces itself on standard error.
    EXPECT_EQ(run.err, "iris-offline: the built-in test key is in use (--test-key): templates made now suit tests only\n");

    // Neither a refused file nor an absent one falls back to the built-in key; both end with one
    // error line naming the file.
    for (const std::string& file : {open, folder.File("absent.cfg")}) {
        run = RunTool(IRIS_OFFLINE, {"compare", eye, eye, "--settings", file});
        ExpectOneErrorLine(run, "iris-offline: " + file + ": template cipher settings refused: ", file);
    }

    // No state folder named beside the program, or nothing in the one named, and nothing named on the
    // command line: refused, not the built-in key.
    const std::string lone = folder.File("iris-offline");
    // A copy of the program with nothing beside it. With no --settings, it looks for
    // template-cipher.cfg and is refused because state-folder.cfg next to the copy is missing.
    std::filesystem::copy_file(IRIS_OFFLINE, lone);
    run = RunTool(lone, {"enrol", eye});
    ExpectOneErrorLine(run, "iris-offline: template-cipher.cfg: template cipher settings refused: " +
                                folder.File("state-folder.cfg") + ": missing", "no state folder");
    // Once a state folder is named in the temporary folder, the refusal moves on to
    // template-cipher.cfg in that folder, which this test never writes.
    Corvane::testsupport::NameStateFolderIn(folder.Path());
    run = RunTool(lone, {"enrol", eye});
    ExpectOneErrorLine(run, "iris-offline: " + folder.File("template-cipher.cfg") + ": template cipher settings refused: ",
                       "no settings file");
}
