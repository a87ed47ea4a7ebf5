// The template commands of iris-offline: enrol one eye image into a Ticket and Receipt, compare an enrolment
// image with a probe image, and compare every ordered pair of the eye images in a folder, through the same
// entries the capture engine uses (slot 10 and the split for enrolment, slot 9 for the probe, and the
// comparison behind Vextor3_Compare).
#pragma once

#include <ostream>
#include <string>

#include "tools/tool_output.h"

namespace Corvane {
namespace Offline {

// What a result code of the template entries means, in a few words ("unknown code" for others).
const char* ResultCodeText(int rc);

// The result codes the template commands can print, one "  CODE  meaning" line each, for the help text.
std::string ResultCodeHelp();

// Each command first checks the template cipher settings (CheckTemplateSettings) and stops with
// kExitRefusedSettings when they were refused, before any image is read.

// `enrol IMAGE`: prints {"rc":..,"ticket":"..","receipt":".."} with the Ticket and Receipt in upper-case hex
// (both empty when rc is not 0, and then a "reason" field follows). Returns kExitDone when enrolled,
// kExitNotDone when not, and kExitBadInput, after an error line on `err`, for an unusable image.
int EnrolCommand(const std::string& imagePath, std::ostream& out, std::ostream& err);

// `compare ENROL_IMAGE PROBE_IMAGE`: prints {"rc":..,"matched":..,"score":..,"distance":..,"masked":..},
// followed by a "reason" field when the images did not match. rc is the comparison's code, or the code of
// the enrolment or probe step that failed (the result then keeps the comparison's preset values). Returns
// kExitDone when matched, kExitNotDone when not, and kExitBadInput, after an error line per unusable image
// on `err`.
int CompareCommand(const std::string& enrolPath, const std::string& probePath, std::ostream& out,
                   std::ostream& err);

// `pairs DIR`: prints the CSV header enrol,probe,rc,matched,score,distance,masked and one row per ordered
// pair of distinct usable images of the folder, each row written and flushed as soon as it is known (rows
// come in no fixed order). Regular files that are not usable 640 x 480 images are skipped with an error
// line each on `err`; other entries (folders, FIFOs, devices) are passed over. Every image is enrolled
// once; its probe is made when its comparisons start and made again whenever it grows older than a
// minute, so no result depends on how long the run takes. `workers` threads do the work (0: one per
// processor). Returns kExitDone when the table was written, kExitBadInput when the folder cannot be listed.
int PairsCommand(const std::string& folder, std::ostream& out, std::ostream& err, unsigned workers = 0);

}  // namespace Offline
}  // namespace Corvane
