// make-eye: writes one synthetic eye image (the test generator's standard eye of a seed).
// `make-eye --help` (kUsage and kDetails below) describes the options and the exit statuses.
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

const char kUsage[] = R"(usage: make-eye OUT [--seed N] [--capture K] [--eyelids] [--no-highlight]
       make-eye -h | --help | --version
)";

const char kDetails[] = R"(Writes one synthetic 640 x 480 near-infrared eye image to OUT, a PNG or PGM file by its name (.png or
.pgm). The file is written to a temporary file in the same folder and renamed, so a failed write leaves
no file behind and an existing OUT is replaced only by a complete image.

  --seed N        the person: the iris texture (0 to 4294967295; default 1)
  --capture K     capture K of that eye: shifted by 1 to 3 px, turned by up to 5 degrees, the pupil up
                  to 2 px wider or narrower, the iris tissue lying its own way, fresh noise
                  (default: the eye as generated, no capture changes)
  --eyelids       adds the standard upper and lower eyelids
  --no-highlight  leaves out the bright spot in the pupil

Exit status:
  0  the image was written
  2  bad arguments (one line and the usage on standard error), or the file could not be written (one
     line "make-eye: OUT: reason" on standard error says why)
)";

// The true/false beside each option marks whether it takes a value: --seed and --capture take one,
// the two flags take none.
const Offline::ToolSyntax kSyntax{kTool, kUsage, kDetails, IRIS_VERSION,
                                  {{"--seed", true}, {"--capture", true}, {"--eyelids", false}, {"--no-highlight", false}}};

// What the command line asks for.
struct EyeRequest {
    std::string out;
    std::uint32_t seed = 1;
    // Kept as an optional so that an absent --capture means the eye as generated, while --capture
    // 0 is still a real capture.
    std::optional<std::uint32_t> capture;
    bool eyelids = false;
    bool highlight = true;
};

// The request the options and the one output file make; the problem, or an empty text.
std::string ReadRequest(const Offline::ToolArguments& args, EyeRequest& request)
{
    // Both valued options go through the same parse. The conditional picks the field to set: seed
    // directly, or capture by emplacing it, so any accepted --capture value switches the request
    // to a capture.
    for (const char* option : {"--seed", "--capture"}) {
        const std::string* text = args.Value(option);
        if (!text) continue;
        const auto value = ParseCount(text->c_str());
        // An empty result from ParseCount ends the request with a message naming the option; the
        // values read so far are discarded because main refuses the arguments.
        if (!value) return std::string(option) + " needs a whole number from 0 to 4294967295";
        (option == std::string("--seed") ? request.seed : request.capture.emplace()) = *value;
    }
    request.eyelids = args.Has("--eyelids");
    request.highlight = !args.Has("--no-highlight");
    // Exactly one plain argument must remain after the options, and it becomes the output path.
    if (args.plain.empty()) return "no output file";
    if (args.plain.size() > 1) return "more than one output file";
    request.out = args.plain[0];
    return "";
}

}  // namespace

int main(int argc, char** argv)
{
    Offline::ToolArguments args;
    // When argument reading yields a status of its own, the run ends with it before any request is
    // built.
    if (const std::optional<int> status = Offline::ReadToolArguments(argc, argv, kSyntax, args, std::cout, std::cerr))
        return *status;
    EyeRequest request;
    const std::string problem = ReadRequest(args, request);
    if (!problem.empty()) return Offline::RefuseArguments(kSyntax, problem, std::cerr);
    std::string reason;
    // The output name is checked before an eye is generated, so a bad name fails without making
    // the image.
    if (!CheckImageFileName(request.out, 1, &reason)) return ReportError(std::cerr, request.out, reason, kTool);

    // A set capture, even 0, goes through CaptureOf; only an absent one uses EyeOf.
    SyntheticEyeParams params = request.capture ? CaptureOf(request.seed, *request.capture) : EyeOf(request.seed);
    if (request.eyelids) {
        // The lids are sized from the iris radius of the parameters just chosen, so this must
        // follow that choice.
        params.upperLid = StandardUpperLid(params.irisRadius);
        params.lowerLid = StandardLowerLid(params.irisRadius);
    }
    if (!request.highlight) params.highlights.clear();

    // A failed write ends with ReportError's status and the one-line reason on standard error.
    if (!WriteImageFile(request.out, MakeSyntheticEye(params), &reason))
        return ReportError(std::cerr, request.out, reason, kTool);
    return Offline::kExitDone;
}
