// make-eye: writes one synthetic eye image (the test generator's standard eye of a seed).
// `make-eye --help` (kHelp below) describes the options and the exit statuses.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "imaging/image_file.h"
#include "platform/capture/synthetic_eye.h"
#include "tools/tool_arguments.h"
#include "tools/tool_output.h"

namespace {

using namespace Corvane;
using namespace Platform::Capture;
using Corvane::Offline::ParseCount;
using Corvane::Offline::ReportError;

constexpr char kTool[] = "make-eye";

const char kHelp[] = R"(usage: make-eye OUT [--seed N] [--capture K] [--eyelids] [--no-highlight]
       make-eye -h | --help | --version

Writes one synthetic 640 x 480 near-infrared eye image to OUT, a PNG or PGM file by its name (.png or
.pgm). The file is written to a temporary file in the same folder and renamed, so a failed write leaves
no file behind and an existing OUT is replaced only by a complete image.

  --seed N        the person: the iris texture (0 to 4294967295; default 1)
  --capture K     capture K of that eye: shifted by 1 to 3 px, turned by up to 5 degrees, the pupil up
                  to 2 px wider or narrower, the iris tissue lying its own way, fresh noise
                  (default: the eye as generated, no capture changes)
  --eyelids       adds the standard upper and lower eyelids
  --no-highlight  leaves out the bright spot in the pupil

Exit status: 0 written; 2 bad arguments or the file could not be written (one line
"make-eye: OUT: reason" on standard error says why).
)";

int Usage(const std::string& problem)
{
    return ReportError(std::cerr, "", problem + " (see make-eye --help)", kTool);
}

// What the command line asks for.
struct EyeRequest {
    std::string out;
    std::uint32_t seed = 1;
    std::optional<std::uint32_t> capture;
    bool eyelids = false;
    bool highlight = true;
};

// Answers -h, --help and --version wherever they stand; false when neither is asked for.
bool AnswerHelpOrVersion(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::cout << kHelp;
            return true;
        }
        if (arg == "--version") {
            std::cout << kTool << " " << IRIS_VERSION << "\n";
            return true;
        }
    }
    return false;
}

// Reads the options and the one output file into `request`; returns the problem, or an empty text.
std::string ParseRequest(int argc, char** argv, EyeRequest& request)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seed" || arg == "--capture") {
            const auto value = ParseCount(i + 1 < argc ? argv[i + 1] : nullptr);
            if (!value) return arg + " needs a whole number from 0 to 4294967295";
            if (arg == "--seed")
                request.seed = *value;
            else
                request.capture = *value;
            ++i;
        } else if (arg == "--eyelids") {
            request.eyelids = true;
        } else if (arg == "--no-highlight") {
            request.highlight = false;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return "unknown option " + arg;
        } else if (request.out.empty()) {
            request.out = arg;
        } else {
            return "more than one output file";
        }
    }
    return request.out.empty() ? "no output file" : "";
}

}  // namespace

int main(int argc, char** argv)
{
    if (AnswerHelpOrVersion(argc, argv)) return Offline::kExitDone;
    EyeRequest request;
    const std::string problem = ParseRequest(argc, argv, request);
    if (!problem.empty()) return Usage(problem);
    std::string reason;
    if (!CheckImageFileName(request.out, 1, &reason)) return ReportError(std::cerr, request.out, reason, kTool);

    SyntheticEyeParams params = request.capture ? CaptureOf(request.seed, *request.capture) : EyeOf(request.seed);
    if (request.eyelids) {
        params.upperLid = StandardUpperLid(params.irisRadius);
        params.lowerLid = StandardLowerLid(params.irisRadius);
    }
    if (!request.highlight) params.highlights.clear();

    if (!WriteImageFile(request.out, MakeSyntheticEye(params), &reason))
        return ReportError(std::cerr, request.out, reason, kTool);
    return Offline::kExitDone;
}
