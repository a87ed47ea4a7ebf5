// tarsel-capture: enrols an eye and matches it again through libtarsel.so, as the bridge does, over the
// camera the capture settings choose (a real UVC camera through V4L2, or the simulated one).
//
//   tarsel-capture [--camera-type N] [--timeout SECONDS] [--image OUT.pgm] [--settings FILE | --test-key]
//   tarsel-capture -h | --help | --version
//
// Steps: Vextor3_Create, enrolment run (ticket and receipt), Vextor3_Stop, match run that stops after one
// template, Vextor3_Compare of the two, Vextor3_Destroy. Each step prints one line. --image writes the
// selected image of the match run (watermarked, as the engine hands it out).
// Exit status: 0 the two captures match, 1 they do not or a step failed, 2 bad arguments or refused
// template cipher settings.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/api/vextor3_api.h"
#include "imaging/image_file.h"
#include "tools/tool_arguments.h"
#include "tools/tool_settings.h"

// The engine library takes its template cipher settings from here when an option names them (a user other
// than root cannot read the installation's).
extern "C" {
IrisTemplateSettingsChoice iris_template_settings_choice = {nullptr, 0};
}

namespace {

// A comparison accepts the enrolment when the score lies below this.
constexpr double kAcceptScoreBelow = 0.148;

const char kUsage[] = "usage: tarsel-capture [--camera-type N] [--timeout SECONDS] [--image OUT.pgm]\n"
                      "                      [--settings FILE | --test-key]\n"
                      "       tarsel-capture -h | --help | --version\n";
const char kDetailsStart[] =
    "Enrols the eye in front of the camera and matches it again through libtarsel.so, as the bridge does,\n"
    "and prints one line per step.\n"
    "  --camera-type N    the camera type handed to Vextor3_Create, 0 to 6 (default 6)\n"
    "  --timeout SECONDS  how long each capture may take, 1 to 3600 (default 30)\n"
    "  --image OUT        writes the selected image of the match run (PNG or PGM by the name)\n"
    "The engine library reads its camera settings (camera.cfg) beside itself.\n";
const char kDetailsEnd[] =
    "Exit status:\n"
    "  0  the two captures match\n"
    "  1  they do not match, or a step failed\n"
    "  2  bad arguments, or refused template cipher settings (one line naming the file and the reason)\n";

const std::string kDetails = std::string(kDetailsStart) + Corvane::Offline::kSettingsHelp + kDetailsEnd;
const Corvane::Offline::ToolSyntax kSyntax{"tarsel-capture", kUsage, kDetails.c_str(), IRIS_VERSION,
                                           {{"--camera-type", true}, {"--timeout", true}, {"--image", true},
                                            Corvane::Offline::kSettingsOption, Corvane::Offline::kTestKeyOption}};

// Copies what the callbacks deliver and wakes the waiting main thread.
class Listener : public CVextor3Listener {
public:
    void OnCorvaneTemplate(const TEMPLATE_INFO* info, void*) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_result = info->nResult;
        m_ticket = Copy(info->Ticket);
        m_receipt = Copy(info->Receipt);
        m_match = Copy(info->Match);
        m_delivered = true;
        m_changed.notify_all();
    }
    void OnSelectedImage(const IRIS_IMAGE_INFO* info, void*) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_width = info->nWidth;
        m_height = info->nHeight;
        m_image.assign(info->pImage, info->pImage + static_cast<std::size_t>(info->nWidth) * info->nHeight);
        std::printf("selected image: iris at (%d, %d), radius %d\n", info->nIrisX, info->nIrisY, info->nIrisRadius);
    }
    void OnDeviceRemoved(void*) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_removed = true;
        m_changed.notify_all();
    }

    // Waits for the next delivery; false on time-out or when the camera went away.
    bool Wait(int seconds)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_delivered = false;
        m_changed.wait_for(guard, std::chrono::seconds(seconds), [this] { return m_delivered || m_removed; });
        return m_delivered && !m_removed;
    }
    bool Removed()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_removed;
    }

    int m_result = 0;
    std::vector<std::uint8_t> m_ticket, m_receipt, m_match, m_image;
    int m_width = 0, m_height = 0;

private:
    static std::vector<std::uint8_t> Copy(const IRIS_TEMPLATE& t)
    {
        if (!t.pData || t.nLength <= 0) return {};
        return std::vector<std::uint8_t>(t.pData, t.pData + t.nLength);
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_delivered = false;
    bool m_removed = false;
};

IRIS_TEMPLATE Template(std::vector<std::uint8_t>& bytes)
{
    return IRIS_TEMPLATE{static_cast<int32_t>(sizeof(IRIS_TEMPLATE)), bytes.data(), static_cast<int32_t>(bytes.size())};
}

// What a failed Vextor3_Start means, for the one line that reports it. After a Vextor3_Create that
// succeeded, -401 is the engine refusing its template settings (its own line on standard error says why),
// unless the camera went away meanwhile.
const char* StartFailureInWords(int code, bool removed)
{
    if (removed) return ": the camera went away";
    if (code == VEXTOR3_E_START_FAILED)
        return ": no camera, or a camera that could not be opened or run (IRIS_TRACE=1 shows the drivers' lines)";
    if (code == VEXTOR3_E_NOT_READY) return ": the engine refuses its template cipher settings (it says why on standard error)";
    return "";
}

// One capture run of `type`; false when it delivered nothing usable.
bool Capture(Listener& listener, CAPTURE_TYPE type, int timeout)
{
    const char* name = type == CAPTURE_ENROL ? "enrolment" : "match";
    const int started = Vextor3_Start(type, true);
    if (started != VEXTOR3_OK) {
        std::printf("%s: Vextor3_Start failed (%d)%s\n", name, started, StartFailureInWords(started, listener.Removed()));
        return false;
    }
    std::printf("%s: look into the camera\n", name);
    const bool delivered = listener.Wait(timeout);
    Vextor3_Stop();
    if (!delivered) {
        std::printf("%s: %s\n", name, listener.Removed() ? "the camera went away" : "no template in time");
        return false;
    }
    if (listener.m_result != VEXTOR3_OK) {
        std::printf("%s: template refused (%d)\n", name, listener.m_result);
        return false;
    }
    if (type == CAPTURE_ENROL)
        std::printf("enrolment: ticket %zu bytes, receipt %zu bytes\n", listener.m_ticket.size(), listener.m_receipt.size());
    else
        std::printf("match: template %zu bytes\n", listener.m_match.size());
    return true;
}

// What the command line asks for.
struct Options {
    int cameraType = 6;
    int timeout = 30;
    std::string imagePath;
};

// Reads the options into `o`; the problem, or an empty text.
std::string ReadOptions(const Corvane::Offline::ToolArguments& args, Options& o)
{
    if (!args.plain.empty()) return "unknown argument " + args.plain[0];
    if (const std::string* text = args.Value("--camera-type")) {
        const auto n = Corvane::Offline::ParseCount(text->c_str(), 0, 6);
        if (!n) return "--camera-type takes 0 to 6";
        o.cameraType = static_cast<int>(*n);
    }
    if (const std::string* text = args.Value("--timeout")) {
        const auto n = Corvane::Offline::ParseCount(text->c_str(), 1, 3600);
        if (!n) return "--timeout takes 1 to 3600 seconds";
        o.timeout = static_cast<int>(*n);
    }
    if (const std::string* image = args.Value("--image")) {
        std::string why;
        if (image->empty()) return "--image takes a file name";
        if (!Corvane::CheckImageFileName(*image, 1, &why)) return "--image " + *image + ": " + why;
        o.imagePath = *image;
    }
    return "";
}

// Compares the enrolment with the match and writes the selected image when asked; 0 on a match, else 1.
int CompareAndSave(Listener& listener, std::vector<std::uint8_t>& ticket, std::vector<std::uint8_t>& receipt,
                   const std::string& imagePath)
{
    const IRIS_TEMPLATE t = Template(ticket), r = Template(receipt), m = Template(listener.m_match);
    double score = 0.0;
    const int compared = Vextor3_Compare(&t, &r, &m, &score);
    int status = 1;
    if (compared == VEXTOR3_OK && score < kAcceptScoreBelow) {
        std::printf("compare: MATCH (score %.4f)\n", score);
        status = 0;
    } else {
        std::printf("compare: no match (%d)\n", compared);
    }
    if (!imagePath.empty()) {
        // Through a temporary file that replaces the target only when complete; never into a FIFO or a device.
        const Corvane::ImagePixels pixels{listener.m_image.data(), listener.m_width, listener.m_height, 1};
        std::string why;
        if (Corvane::WriteImageFile(imagePath, pixels, &why))
            std::printf("selected image written to %s\n", imagePath.c_str());
        else
            std::printf("could not write %s: %s\n", imagePath.c_str(), why.c_str());
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    Corvane::Offline::ToolArguments args;
    if (const auto status = Corvane::Offline::ReadToolArguments(argc, argv, kSyntax, args, std::cout, std::cerr))
        return *status;
    Options options;
    const std::string problem = ReadOptions(args, options);
    if (!problem.empty()) return Corvane::Offline::RefuseArguments(kSyntax, problem, std::cerr);
    // Checked before the camera opens: refused settings would only fail the enrolment.
    if (const auto status = Corvane::Offline::UseTemplateSettings(args, kSyntax, std::cerr, &iris_template_settings_choice))
        return *status;

    char version[41] = {};
    Vextor3_Version(nullptr, nullptr, nullptr, version);
    std::printf("%s\n", version);

    Listener listener;
    VEXTOR_CREATE_PARAM param{static_cast<int32_t>(sizeof(VEXTOR_CREATE_PARAM)), options.cameraType, nullptr, &listener,
                              1, nullptr};
    const int created = Vextor3_Create(&param);
    if (created != VEXTOR3_OK) {
        std::printf("Vextor3_Create failed (%d)\n", created);
        return 1;
    }
    int status = 1;
    if (Capture(listener, CAPTURE_ENROL, options.timeout)) {
        std::vector<std::uint8_t> ticket = listener.m_ticket, receipt = listener.m_receipt;
        if (Capture(listener, CAPTURE_MATCH, options.timeout))
            status = CompareAndSave(listener, ticket, receipt, options.imagePath);
    }
    Vextor3_Destroy();
    return status;
}
