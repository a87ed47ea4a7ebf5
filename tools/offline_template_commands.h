// The template commands of iris-offline: enrol one eye image into a Ticket and Receipt, compare an enrolment
// image with a probe image, and compare every ordered pair of the eye images in a folder, through the same
// entries the capture engine uses (slot 10 and the split for enrolment, slot 9 for the probe, and the
// comparison behind Vextor3_Compare).
#pragma once

#include <ostream>
#include <string>

namespace Corvane {
namespace Offline {

// Exit codes of the commands.
constexpr int kExitDone = 0;      // the result line(s) were printed, whatever the engine codes in them
constexpr int kExitBadInput = 2;  // a missing, unreadable or wrong-size image, or a missing folder
// The template cipher settings were refused: one line on `err` names the file and the reason.
constexpr int kExitRefusedSettings = 2;

// The only image size the engine takes.
constexpr int kOfflineImageWidth = 640;
constexpr int kOfflineImageHeight = 480;

// Each command first checks the template cipher settings (CheckTemplateSettings) and stops with
// kExitRefusedSettings when they were refused, before any image is read.

// `enrol IMAGE`: prints {"rc":..,"ticket":"..","receipt":".."} with the Ticket and Receipt in upper-case hex
// (both empty when rc is not 0). Bad input: a message on `err` and kExitBadInput.
int EnrolCommand(const std::string& imagePath, std::ostream& out, std::ostream& err);

// `compare ENROL_IMAGE PROBE_IMAGE`: prints {"rc":..,"matched":..,"score":..,"distance":..,"masked":..}.
// rc is the comparison's code, or the code of the enrolment or probe step that failed (the result then
// keeps the comparison's preset values). matched is 1 or 0. Bad input: a message on `err` and
// kExitBadInput.
int CompareCommand(const std::string& enrolPath, const std::string& probePath, std::ostream& out,
                   std::ostream& err);

// `pairs DIR`: enrols and probes every 640 x 480 image of the folder once (files that are not such images
// are skipped with a note on `err`), then prints CSV: the header enrol,probe,rc,matched,score,distance,masked
// and one row per ordered pair of distinct images, in file-name order. A folder that cannot be listed
// gives a message and kExitBadInput.
int PairsCommand(const std::string& folder, std::ostream& out, std::ostream& err);

}  // namespace Offline
}  // namespace Corvane
