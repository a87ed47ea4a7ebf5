// iris-offline: runs the engine's image steps on still eye images, for developers and CI checks.
// `iris-offline --help` (kUsage and kDetails below) describes the commands, their output and the exit statuses.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "imaging/image_file.h"
#include "platform/os/file_io.h"
#include "segmentation/fourier_contour.h"
#include "segmentation/segmentation_entry.h"
#include "tools/offline_template_commands.h"
#include "tools/tool_arguments.h"
#include "tools/tool_settings.h"
#include "tools/tool_output.h"

namespace {

using namespace Corvane;
using namespace Corvane::Offline;

const char kUsage[] = R"(usage: iris-offline segment IMAGE [--path default|device1|kind3] [--overlay OUT.png] [--strip OUT]
       iris-offline enrol IMAGE [--settings FILE | --test-key]
       iris-offline compare ENROL_IMAGE PROBE_IMAGE [--settings FILE | --test-key]
       iris-offline pairs FOLDER [--settings FILE | --test-key]
       iris-offline -h | --help | --version
)";

const char kDetails[] = R"(Runs the engine's image steps on still eye images. An image is a 640 x 480 PNG (any bit depth; colour
becomes grey) or binary PGM (P5) file; other formats, sizes, special files and damaged files are refused.

Commands:
  segment IMAGE    finds the pupil, the iris and the eyelids and unwraps the iris; prints one line,
                   {"ok":true,"pupil":{"x":..,"y":..,"r":..},"iris":{"x":..,"y":..,"r":..},"usable":..}
                   (centres and mean radii in pixels; usable: the percentage of the iris ring that is
                   neither covered nor too bright), or {"ok":false,"reason":".."}.
    --path P       the segmentation path: default (the engine's own), device1 (the glint locator for
                   640 x 480 images) or kind3 (the camera-kind-3 path)
    --overlay OUT  writes the image as a colour PNG with what was found drawn on it, also when
                   segmentation fails: pupil red, iris green, upper eyelid yellow, lower eyelid cyan
    --strip OUT    writes the 512 x 72 unwrapped iris (PNG or PGM by the name), only when segmented
  enrol IMAGE      enrols the image as registration does; prints
                   {"rc":..,"ticket":"HEX","receipt":"HEX"} (the Ticket and Receipt in upper-case hex)
  compare ENROL_IMAGE PROBE_IMAGE
                   enrols the first image, makes a match template of the second and compares them as the
                   logon does; prints {"rc":..,"matched":0|1,"score":..,"distance":..,"masked":..}
  pairs FOLDER     compare for every ordered pair of distinct usable images of the folder, on every
                   processor; prints the CSV header enrol,probe,rc,matched,score,distance,masked, then
                   each row as soon as it is known (rows come in no fixed order: sort them if needed).
                   Files that are not usable images are skipped with an error line each.
  A line of enrol or compare that is not a success ends with "reason":".." saying why.

@SETTINGS@
Results of a comparison:
  distance  Hamming distance of the two iris codes at the rotation where they agree best: 0 for
            identical codes, growing as the codes differ; 2 when a step failed
  masked    percentage of the code bits that cannot be used (covered or too bright in either image);
            1000 when a step failed
  score     the distance corrected for the number of usable bits when matched; the distance when the
            templates are identical (rc -301); distance + 2 when not matched; 2 when a step failed
  matched   1 when rc is 0, the distance and the corrected distance are both below 0.148 and at most
            40 % of the bits are masked

Result codes (rc):
@CODES@
Output files are written to a temporary file in the same folder and renamed; never over the input image.

Exit status (the same for every command):
  0  segmented, enrolled or matched; for pairs, the table was written
  1  not segmented, not enrolled or not matched (the JSON line says why)
  2  bad arguments (one line and the usage on standard error), or an image or output file that cannot
     be used, or refused settings (one line "iris-offline: FILE: reason" on standard error)
)";

// The device and kind words of one segmentation path.
struct SegmentationPath {
    const char* name;
    std::int32_t deviceWord;
    std::int32_t kindWord;
};

// Indexed by --path: FindPath takes the entry whose name matches, and the first entry is the
// default that SegmentArgs starts from when --path is absent. The device and kind words go
// unchanged to SegmentAndNormalise.
constexpr SegmentationPath kPaths[] = {
    {"default", kDeviceDefault, kCameraKindNone},
    {"device1", kDevice640x480, kCameraKindNone},
    {"kind3", kDeviceDefault, kCameraKind3},
};

// Filled by ReadSegmentArgs; an empty overlay or strip name means that file is not written at all.
struct SegmentArgs {
    std::string image;
    std::string overlay;
    std::string strip;
    SegmentationPath path = kPaths[0];
};

// The path of that name; false when there is none.
bool FindPath(const std::string& name, SegmentationPath& path)
{
    // A linear search by exact, case-sensitive name; on no match `path` is left as it was, so the
    // caller's default survives.
    for (const SegmentationPath& p : kPaths)
        if (name == p.name) {
            path = p;
            return true;
        }
    return false;
}

// Two names of one file, whether or not it exists yet.
bool SameFile(const std::string& a, const std::string& b)
{
    // IsSameFile settles names of files that exist. weakly_canonical also resolves names whose
    // last parts do not exist yet, such as an output file still to be made, so out.png and
    // ./out.png compare equal. If either resolution reports an error, the names count as
    // different.
    if (Platform::IsSameFile(a, b)) return true;
    std::error_code ea, eb;
    const std::filesystem::path pa = std::filesystem::weakly_canonical(a, ea);
    const std::filesystem::path pb = std::filesystem::weakly_canonical(b, eb);
    return !ea && !eb && pa == pb;
}

// Why an output file cannot be used, or "" when it can: it must be named for its format, must not be the
// input image, must be in an existing folder and, when it exists, must be a regular file (a FIFO would
// block; a device would swallow the image). Checked before any work, so that nothing is printed for it.
std::string OutputProblem(const std::string& path, int channels, const std::string& input)
{
    std::string reason;
    // CheckImageFileName ties the name to the channel count: the overlay is checked with 3
    // channels and the strip with 1.
    if (!CheckImageFileName(path, channels, &reason)) return reason;
    if (SameFile(path, input)) return "is the input image";
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code error;
    // An empty parent means a bare file name in the current folder, which needs no folder check.
    if (!folder.empty() && !std::filesystem::is_directory(folder, error)) return "no such folder";
    struct stat st {};
    // A failed stat means the file does not exist yet, which is allowed; only an existing file
    // that is not regular is refused.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? "is a folder" : "not a regular file";
    return "";
}

// Formats a value for the JSON lines with at most three decimals and no trailing zeros.
std::string Number(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", v);
    std::string s = text;
    // Trim trailing zeros so that 320.000 reads 320 and 41.500 reads 41.5.
    while (!s.empty() && s.back() == '0') s.pop_back();
    // The loop stops at the point, so 100.000 keeps its integer zeros: it trims to 100. and then
    // to 100.
    if (!s.empty() && s.back() == '.') s.pop_back();
    // A small negative such as -0.0004 prints as -0.000 and trims to -0, which is returned as 0.
    return s == "-0" ? "0" : s;
}

std::string Circle(double x, double y, double r)
{
    // For example, Circle(320, 240.5, 41.25) gives {"x":320,"y":240.5,"r":41.25}.
    return "{\"x\":" + Number(x) + ",\"y\":" + Number(y) + ",\"r\":" + Number(r) + "}";
}

// Why a segmentation that produced no strip failed, from what it found.
std::string FailureReason(const CSegmentationResult& r, const std::string& refusal)
{
    // Checked in order: an exception message from segmentation wins, then the first boundary that
    // was not found. A missing pupil is therefore reported even when the iris was also missed.
    if (!refusal.empty()) return "segmentation refused the image: " + refusal;
    if (!r.pupilFound) return "no pupil found";
    if (!r.irisFound) return "no iris boundary found";
    return "the iris could not be unwrapped into the strip";
}

// An RGB picture to draw the overlay on, rows top-down without gaps.
struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

struct Colour {
    std::uint8_t r, g, b;
};

// Rounds to the nearest pixel with halves going up (x 2.5 goes to 3, -0.4 goes to 0). It drops
// points that are not finite or that fall outside the canvas, so contours and curves may run off
// the image edge.
void Plot(Canvas& canvas, double x, double y, Colour colour)
{
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    const double px = std::floor(x + 0.5), py = std::floor(y + 0.5);
    if (px < 0 || py < 0 || px >= canvas.width || py >= canvas.height) return;
    // Three bytes per pixel in rows of width pixels: pixel (px, py) starts at byte (py * width +
    // px) * 3.
    std::uint8_t* p = &canvas.rgb[(static_cast<std::size_t>(py) * canvas.width + static_cast<std::size_t>(px)) * 3];
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
}

void DrawContour(Canvas& canvas, const CFourierContour& contour, double cx, double cy, Colour colour)
{
    // 2048 points around the contour, placed about the given centre and plotted one by one without
    // joining them.
    const CPointArray points = contour.ToPoints(2048, Point2d{cx, cy});
    for (const Point2d& p : points.points) Plot(canvas, p.x, p.y, colour);
}

// The parabola y = a x^2 + b x + c across the image, its steep parts joined column to column.
void DrawCurve(Canvas& canvas, const CCurveCoefficients& c, Colour colour)
{
    double previous = 0.0;
    for (int x = 0; x < canvas.width; ++x) {
        const double y = c.a * x * x + c.b * x + c.c;
        // When y moves more than a pixel between columns, points are interpolated between them so
        // a steep flank stays unbroken. For example, previous 10 and y 14 give 4 steps, plotting y
        // 11, 12 and 13 before y 14. The cap of twice the height bounds the work when the parabola
        // is nearly vertical or y is infinite.
        if (x > 0 && std::fabs(y - previous) > 1.0) {
            const int steps = static_cast<int>(std::min(std::fabs(y - previous), 2.0 * canvas.height));
            for (int s = 1; s < steps; ++s)
                Plot(canvas, x - 1 + double(s) / steps, previous + (y - previous) * s / steps, colour);
        }
        Plot(canvas, x, y, colour);
        previous = y;
    }
}

// The image in colour with every boundary the segmentation found drawn on it, whether or not it succeeded.
bool WriteOverlay(const GreyImage& grey, const CSegmentationResult& r, const std::string& path)
{
    // Each grey value is copied into all three channels; the canvas is sized from grey.pixels,
    // which the row arithmetic in Plot takes as width x height bytes.
    Canvas canvas{grey.width, grey.height, std::vector<std::uint8_t>(grey.pixels.size() * 3)};
    for (std::size_t i = 0; i < grey.pixels.size(); ++i)
        canvas.rgb[3 * i] = canvas.rgb[3 * i + 1] = canvas.rgb[3 * i + 2] = grey.pixels[i];
    // Drawn in this order, so where boundaries cross, the later colour covers the earlier one. A
    // part that was not found is left out, which lets a failed segmentation still show what it did
    // find.
    if (r.pupilFound) DrawContour(canvas, r.pupilContour, r.pupilCentreX, r.pupilCentreY, {255, 64, 64});
    if (r.irisFound) DrawContour(canvas, r.irisContour, r.irisCentreX, r.irisCentreY, {64, 255, 64});
    if (r.upperEyelidFound) DrawCurve(canvas, r.upperEyelid, {255, 255, 0});
    if (r.lowerEyelidFound) DrawCurve(canvas, r.lowerEyelid, {0, 224, 255});
    std::string reason;
    if (WriteImageFile(path, ImagePixels{canvas.rgb.data(), canvas.width, canvas.height, 3}, &reason)) return true;
    ReportError(std::cerr, path, reason);
    return false;
}

bool WriteStrip(const vigra::BImage& strip, const std::string& path)
{
    std::string reason;
    if (WriteImageFile(path, ImagePixels{strip.data(), static_cast<int>(strip.width()), static_cast<int>(strip.height()), 1}, &reason)) return true;
    ReportError(std::cerr, path, reason);
    return false;
}

int Segment(const SegmentArgs& args)
{
    std::string problem;
    // Output names are checked before the image is read, so a refused output stops the run before
    // any JSON line is printed.
    if (!args.overlay.empty() && !args.strip.empty() && SameFile(args.overlay, args.strip))
        return ReportError(std::cerr, args.strip, "--overlay and --strip name the same file");
    for (const auto& [path, channels] : {std::pair{args.overlay, 3}, std::pair{args.strip, 1}}) {
        if (path.empty()) continue;
        problem = OutputProblem(path, channels, args.image);
        if (!problem.empty()) return ReportError(std::cerr, path, problem);
    }

    GreyImage image;
    // A refused image also returns here, before segmentation and before any JSON line.
    if (!ReadGreyImageFile(args.image, kEyeImageSize, image, &problem))
        return ReportError(std::cerr, args.image, problem);

    vigra::BImage strip;
    CSegmentationResult result;
    result.mode = 0;
    // Stays -1 when segmentation fails; it is printed only on success.
    double usable = -1.0;
    bool ok = false;
    std::string refusal;
    // An exception from segmentation counts as a failure with its message as the reason, so the
    // JSON line and the overlay are still written.
    try {
        ok = SegmentAndNormalise(strip, result, &usable, CImageView(image.pixels.data(), image.width, image.height),
                                 args.path.deviceWord, args.path.kindWord, CSegmentationRegion{});
    } catch (const std::exception& e) {
        refusal = e.what();
        ok = false;
    }

    // The printed radius is the contour's zeroth harmonic, which the help text calls the mean
    // radius.
    if (ok)
        std::cout << "{\"ok\":true,\"pupil\":"
                  << Circle(result.pupilCentreX, result.pupilCentreY, result.pupilContour.FindHarmonic(0))
                  << ",\"iris\":" << Circle(result.irisCentreX, result.irisCentreY, result.irisContour.FindHarmonic(0))
                  << ",\"usable\":" << Number(usable) << "}" << std::endl;
    else
        std::cout << "{\"ok\":false,\"reason\":" << JsonString(FailureReason(result, refusal)) << "}" << std::endl;

    bool written = true;
    // Each write is called before `&& written`, so both files are attempted even when the first
    // one fails. The overlay is written on failure too; the strip is written only on success.
    if (!args.overlay.empty()) written = WriteOverlay(image, result, args.overlay) && written;
    if (!args.strip.empty() && ok) written = WriteStrip(strip, args.strip) && written;
    // A failed write gives the bad-input status even after a successful segmentation whose JSON
    // line is already out.
    if (!written) return kExitBadInput;
    return ok ? kExitDone : kExitNotDone;
}

// The command line of iris-offline: every command's options are read at once, and each command then takes
// only its own.
ToolSyntax Syntax(const std::string& details)
{
    // All of segment's options and the shared settings options are declared here. main later
    // refuses any option that the chosen command does not list in kCommands.
    return ToolSyntax{kToolName, kUsage, details.c_str(), IRIS_VERSION,
                      {{"--path", true}, {"--overlay", true}, {"--strip", true}, kSettingsOption, kTestKeyOption}};
}

std::string Details()
{
    std::string text = kDetails;
    for (const auto& [mark, replacement] : {std::pair<std::string, std::string>{"@CODES@\n", ResultCodeHelp()},
                                            {"@SETTINGS@\n", kSettingsHelp}})
        text.replace(text.find(mark), mark.size(), replacement);
    return text;
}

// What each command takes: how many plain arguments (and what to say otherwise) and which options.
struct CommandRow {
    const char* name;
    std::size_t plainCount;
    const char* plainProblem;
    std::vector<std::string> options;
};

// plainCount excludes the command word itself. main requires given.plain to hold plainCount + 1
// entries; for example, compare needs three: the command word, the enrolment image and the probe
// image.
const CommandRow kCommands[] = {
    {"segment", 1, "segment takes one image", {"--path", "--overlay", "--strip"}},
    {"enrol", 1, "enrol takes one image", {kSettingsOption.name, kTestKeyOption.name}},
    {"compare", 2, "compare takes an enrolment image and a probe image", {kSettingsOption.name, kTestKeyOption.name}},
    {"pairs", 1, "pairs takes one folder", {kSettingsOption.name, kTestKeyOption.name}},
};

// The segment command's arguments; false with `problem` for a --path that names no path.
bool ReadSegmentArgs(const ToolArguments& given, SegmentArgs& args, std::string& problem)
{
    // plain[1] exists because main has already checked the argument count for segment.
    args.image = given.plain[1];
    if (const std::string* overlay = given.Value("--overlay")) args.overlay = *overlay;
    if (const std::string* strip = given.Value("--strip")) args.strip = *strip;
    const std::string* path = given.Value("--path");
    if (path && !FindPath(*path, args.path)) {
        problem = "--path needs one of default, device1, kind3";
        return false;
    }
    return true;
}

int RunCommand(const CommandRow& command, const ToolArguments& given, const ToolSyntax& syntax)
{
    // images drops the command word, so images[0] is the first argument after it.
    const std::vector<std::string> images(given.plain.begin() + 1, given.plain.end());
    if (command.name == std::string("segment")) {
        SegmentArgs args;
        std::string problem;
        if (!ReadSegmentArgs(given, args, problem)) return RefuseArguments(syntax, problem, std::cerr);
        return Segment(args);
    }
    // segment has returned above, so template settings are read only for enrol, compare and pairs.
    // A refusal returns its status without running the command.
    if (const std::optional<int> refused = UseTemplateSettings(given, syntax, std::cerr)) return *refused;
    if (command.name == std::string("enrol")) return EnrolCommand(images[0], std::cout, std::cerr);
    if (command.name == std::string("compare")) return CompareCommand(images[0], images[1], std::cout, std::cerr);
    // Only pairs reaches this line, since main calls RunCommand only for a name found in
    // kCommands.
    return PairsCommand(images[0], std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv)
{
    // Built in main before syntax and kept alive beside it, because Syntax passes its text on
    // through c_str().
    const std::string details = Details();
    const ToolSyntax syntax = Syntax(details);
    ToolArguments given;
    // A status from ReadToolArguments ends the run at once, before any command is looked up.
    if (const std::optional<int> status = ReadToolArguments(argc, argv, syntax, given, std::cout, std::cerr))
        return *status;
    if (given.plain.empty()) return RefuseArguments(syntax, "no command given", std::cerr);
    const std::string& name = given.plain[0];
    for (const CommandRow& command : kCommands) {
        if (name != command.name) continue;
        // Every given option must be one the command lists. This is checked before the argument
        // count, so a wrong option is reported first.
        for (const auto& [option, value] : given.options)
            if (std::find(command.options.begin(), command.options.end(), option) == command.options.end())
                return RefuseArguments(syntax, name + " takes no " + option, std::cerr);
        if (given.plain.size() != command.plainCount + 1) return RefuseArguments(syntax, command.plainProblem, std::cerr);
        return RunCommand(command, given, syntax);
    }
    return RefuseArguments(syntax, "unknown command " + name, std::cerr);
}
