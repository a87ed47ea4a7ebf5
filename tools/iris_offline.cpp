// iris-offline: runs the engine's image steps on still images, for developers and CI checks.
//
//   iris-offline segment IMAGE [--path default|device1|kind3] [--overlay OUT.png] [--strip OUT.png]
//   iris-offline enrol IMAGE
//   iris-offline compare ENROL_IMAGE PROBE_IMAGE
//   iris-offline pairs DIR
//
// segment: segments a 640 x 480 eye image on one segmentation path and prints one JSON line,
//   {"ok":true,"pupil":{"x":..,"y":..,"r":..},"iris":{"x":..,"y":..,"r":..},"usable":..}
// with the centres and mean radii of the found boundaries and the usable-iris percentage, or {"ok":false}
// when segmentation fails. --path chooses the path: default (the engine's: the whole-image segmenter,
// device and kind word 0), device1 (the glint locator for 640 x 480 images, device word 1) or kind3 (the
// camera-kind-3 path with its grey marks, kind word 3). --overlay writes the image with both boundaries and the eyelid curves drawn
// on it (colour PNG), --strip the 512 x 72 normalised strip.
// Exit status: 0 segmented, 1 not segmented, 2 bad arguments or an image that is missing, unreadable or
// not 640 x 480, or an output file that cannot be written.
//
// enrol: enrols the image as the engine does and prints {"rc":..,"ticket":"..","receipt":".."} with the
// Ticket and Receipt in upper-case hex.
// compare: enrols the first image, makes a match template of the second and compares them as the logon does;
// prints {"rc":..,"matched":..,"score":..,"distance":..,"masked":..}.
// pairs: the same for every ordered pair of distinct 640 x 480 images of a folder, as CSV with the header
// enrol,probe,rc,matched,score,distance,masked.
// Exit status of these three: 0 when the result was printed (the engine's outcome is in it), 2 for bad
// arguments, an image that is missing, unreadable or not 640 x 480, or a folder that cannot be listed.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <vigra/impex.hxx>
#include <vigra/stdimage.hxx>

#include "segmentation/fourier_contour.h"
#include "segmentation/segmentation_entry.h"
#include "testsupport/image_io.h"
#include "tools/offline_template_commands.h"

namespace {

using namespace Corvane;
using namespace Corvane::testsupport;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kExitSegmented = 0;
constexpr int kExitNotSegmented = 1;
constexpr int kExitBadInput = 2;

int Usage(const std::string& problem)
{
    std::cerr << "iris-offline: " << problem << "\n"
              << "usage: iris-offline segment IMAGE [--path default|device1|kind3] [--overlay OUT.png] [--strip OUT.png]\n"
              << "       iris-offline enrol IMAGE\n"
              << "       iris-offline compare ENROL_IMAGE PROBE_IMAGE\n"
              << "       iris-offline pairs DIR\n";
    return kExitBadInput;
}

// The device and kind words of one segmentation path.
struct SegmentationPath {
    const char* name;
    std::int32_t deviceWord;
    std::int32_t kindWord;
};

constexpr SegmentationPath kPaths[] = {
    {"default", 0, 0},
    {"device1", 1, 0},
    {"kind3", 0, 3},
};

struct SegmentArgs {
    std::string image;
    std::string overlay;
    std::string strip;
    SegmentationPath path = kPaths[0];
};

// The path of that name; false when there is none.
bool FindPath(const std::string& name, SegmentationPath& path)
{
    for (const SegmentationPath& p : kPaths)
        if (name == p.name) {
            path = p;
            return true;
        }
    return false;
}

// Parses the arguments after "segment"; returns false with a message for anything else.
bool ParseSegmentArgs(int argc, char** argv, SegmentArgs& args, std::string& problem)
{
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--overlay" || arg == "--strip") {
            if (i + 1 >= argc) {
                problem = arg + " needs a file name";
                return false;
            }
            (arg == "--overlay" ? args.overlay : args.strip) = argv[++i];
        } else if (arg == "--path") {
            if (i + 1 >= argc || !FindPath(argv[i + 1], args.path)) {
                problem = "--path needs one of default, device1, kind3";
                return false;
            }
            ++i;
        } else if (!arg.empty() && arg[0] == '-') {
            problem = "unknown option " + arg;
            return false;
        } else if (args.image.empty()) {
            args.image = arg;
        } else {
            problem = "more than one image given";
            return false;
        }
    }
    if (args.image.empty()) {
        problem = "no image given";
        return false;
    }
    return true;
}

std::string Number(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", v);
    std::string s = text;
    // Trim trailing zeros so that 320.000 reads 320 and 41.500 reads 41.5.
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

std::string Circle(double x, double y, double r)
{
    return "{\"x\":" + Number(x) + ",\"y\":" + Number(y) + ",\"r\":" + Number(r) + "}";
}

void Plot(vigra::BRGBImage& image, double x, double y, const vigra::RGBValue<vigra::UInt8>& colour)
{
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    const double px = std::floor(x + 0.5), py = std::floor(y + 0.5);
    if (px < 0 || py < 0 || px >= image.width() || py >= image.height()) return;
    image(static_cast<int>(px), static_cast<int>(py)) = colour;
}

void DrawContour(vigra::BRGBImage& image, const CFourierContour& contour, double cx, double cy,
                 const vigra::RGBValue<vigra::UInt8>& colour)
{
    const CPointArray points = contour.ToPoints(2048, Point2d{cx, cy});
    for (const Point2d& p : points.points) Plot(image, p.x, p.y, colour);
}

// The parabola y = a x^2 + b x + c across the image, its steep parts joined column to column.
void DrawCurve(vigra::BRGBImage& image, const CCurveCoefficients& c, const vigra::RGBValue<vigra::UInt8>& colour)
{
    double previous = 0.0;
    for (int x = 0; x < image.width(); ++x) {
        const double y = c.a * x * x + c.b * x + c.c;
        if (x > 0 && std::fabs(y - previous) > 1.0) {
            const int steps = static_cast<int>(std::min(std::fabs(y - previous), 2.0 * image.height()));
            for (int s = 1; s < steps; ++s) Plot(image, x - 1 + double(s) / steps, previous + (y - previous) * s / steps, colour);
        }
        Plot(image, x, y, colour);
        previous = y;
    }
}

bool WriteOverlay(const GreyImage& grey, const CSegmentationResult& r, const std::string& path)
{
    vigra::BRGBImage image(grey.width, grey.height);
    for (int y = 0; y < grey.height; ++y)
        for (int x = 0; x < grey.width; ++x) {
            const vigra::UInt8 v = grey.at(x, y);
            image(x, y) = vigra::RGBValue<vigra::UInt8>(v, v, v);
        }
    if (r.pupilFound) DrawContour(image, r.pupilContour, r.pupilCentreX, r.pupilCentreY, {255, 64, 64});
    if (r.irisFound) DrawContour(image, r.irisContour, r.irisCentreX, r.irisCentreY, {64, 255, 64});
    if (r.upperEyelidFound) DrawCurve(image, r.upperEyelid, {255, 255, 0});
    if (r.lowerEyelidFound) DrawCurve(image, r.lowerEyelid, {0, 224, 255});
    try {
        vigra::exportImage(vigra::srcImageRange(image), vigra::ImageExportInfo(path.c_str()));
        return true;
    } catch (const std::exception& e) {
        std::cerr << "iris-offline: cannot write " << path << ": " << e.what() << "\n";
        return false;
    }
}

bool WriteStrip(const vigra::BImage& strip, const std::string& path)
{
    try {
        SaveGreyImage(FromVigraImage(strip), path);
        return true;
    } catch (const std::exception& e) {
        std::cerr << "iris-offline: cannot write " << path << ": " << e.what() << "\n";
        return false;
    }
}

int Segment(int argc, char** argv)
{
    SegmentArgs args;
    std::string problem;
    if (!ParseSegmentArgs(argc, argv, args, problem)) return Usage(problem);

    GreyImage image;
    try {
        image = LoadGreyImage(args.image);
    } catch (const std::exception& e) {
        std::cerr << "iris-offline: cannot read " << args.image << ": " << e.what() << "\n";
        return kExitBadInput;
    }
    if (image.width != kWidth || image.height != kHeight) {
        std::cerr << "iris-offline: " << args.image << " is " << image.width << " x " << image.height
                  << ", expected 640 x 480\n";
        return kExitBadInput;
    }

    vigra::BImage strip;
    CSegmentationResult result;
    result.mode = 0;
    double usable = -1.0;
    bool ok = false;
    try {
        ok = SegmentAndNormalise(strip, result, &usable, CImageView(image.pixels.data(), image.width, image.height),
                                 args.path.deviceWord, args.path.kindWord, CSegmentationRegion{});
    } catch (const std::exception& e) {
        std::cerr << "iris-offline: segmentation refused the image: " << e.what() << "\n";
        ok = false;
    }

    if (ok)
        std::cout << "{\"ok\":true,\"pupil\":"
                  << Circle(result.pupilCentreX, result.pupilCentreY, result.pupilContour.FindHarmonic(0))
                  << ",\"iris\":" << Circle(result.irisCentreX, result.irisCentreY, result.irisContour.FindHarmonic(0))
                  << ",\"usable\":" << Number(usable) << "}" << std::endl;
    else
        std::cout << "{\"ok\":false}" << std::endl;

    bool written = true;
    if (!args.overlay.empty()) written = WriteOverlay(image, result, args.overlay) && written;
    if (!args.strip.empty()) {
        if (ok)
            written = WriteStrip(strip, args.strip) && written;
        else
            std::cerr << "iris-offline: no strip to write: segmentation failed\n";
    }
    if (!written) return kExitBadInput;
    return ok ? kExitSegmented : kExitNotSegmented;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return Usage("no command given");
    const std::string command = argv[1];
    if (command == "segment") return Segment(argc, argv);
    // The template commands take plain arguments only.
    const std::vector<std::string> args(argv + 2, argv + argc);
    for (const std::string& arg : args)
        if (arg.size() > 1 && arg[0] == '-') return Usage("unknown option " + arg);
    if (command == "enrol") {
        if (args.size() != 1) return Usage("enrol takes one image");
        return Offline::EnrolCommand(args[0], std::cout, std::cerr);
    }
    if (command == "compare") {
        if (args.size() != 2) return Usage("compare takes an enrolment image and a probe image");
        return Offline::CompareCommand(args[0], args[1], std::cout, std::cerr);
    }
    if (command == "pairs") {
        if (args.size() != 1) return Usage("pairs takes one folder");
        return Offline::PairsCommand(args[0], std::cout, std::cerr);
    }
    return Usage("unknown command " + command);
}
