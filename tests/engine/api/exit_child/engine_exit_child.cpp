// A caller of the engine library that ends at a chosen moment of a capture without Vextor3_Destroy: it
// returns from main, or calls exit() inside a listener callback. It sees only the public header, links the
// shared library as callers do, and captures the simulated camera's synthetic eye.
//
// Usage: engine-exit-child MOMENT DELAY_MS [late-caller]
//   ready          made ready, never started; ends DELAY_MS later
//   match          continuous match capture; ends DELAY_MS after the first delivery
//   enrol          enrolment capture; ends DELAY_MS after the start (before or after its one delivery)
//   paused         one-shot match capture; ends DELAY_MS after its delivery (paused by itself)
//   stopped        match capture stopped after the first delivery; ends DELAY_MS later
//   exit-in-image  match capture; exit(0) inside the first OnSelectedImage, DELAY_MS after it began
//   exit-in-template  enrolment capture; exit(0) inside OnCorvaneTemplate, DELAY_MS after it began
// With late-caller, an object of the program made before Vextor3_Create uses the engine in its destructor.
// Just before it ends it writes "ending" on standard output, so that a test can bound the exit itself.
// Ends with 0 at the chosen moment; 2 for bad arguments, 3 when an engine call fails, 4 when no delivery
// came in time, 5 when a callback reached the listener after its destruction, 6 when the engine started or
// was made ready again during the exit (each with a line on standard error).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "engine/api/vextor3_api.h"
#include "template/iris_template_settings.h"
#include "testsupport/wait_bound.h"

// The built-in test key: the program runs without an installation's settings file.
IrisTemplateSettingsChoice iris_template_settings_choice = {nullptr, 1};

namespace {

// One write, unbuffered: the line is out before the exit begins.
void SayEnding()
{
    static const char kLine[] = "ending\n";
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, kLine, sizeof kLine - 1);
}

using Clock = std::chrono::steady_clock;

// Enough for the first delivery on a busy machine, longer under the sanitizers.
constexpr auto kDeliveryBound = Corvane::testsupport::WaitBound(std::chrono::seconds(40));

enum class Moment { Ready, Match, Enrol, Paused, Stopped, ExitInImage, ExitInTemplate };

struct MomentName {
    const char* name;
    Moment moment;
};

constexpr MomentName kMoments[] = {
    {"ready", Moment::Ready},     {"match", Moment::Match},           {"enrol", Moment::Enrol},
    {"paused", Moment::Paused},   {"stopped", Moment::Stopped},       {"exit-in-image", Moment::ExitInImage},
    {"exit-in-template", Moment::ExitInTemplate},
};

// The caller's own state lives as long as a program's statics usually do: made before Vextor3_Create, it
// is destroyed at exit after the engine has been closed, and a callback that comes later must not find it.
class ExitListener : public CVextor3Listener {
public:
    ~ExitListener() { m_alive = false; }

    void OnCorvaneTemplate(const TEMPLATE_INFO*, void*) override
    {
        RequireAlive("OnCorvaneTemplate");
        m_deliveries.fetch_add(1);
        if (exitInTemplate) ExitAfterDelay();
    }
    void OnSelectedImage(const IRIS_IMAGE_INFO*, void*) override
    {
        RequireAlive("OnSelectedImage");
        if (exitInImage) ExitAfterDelay();
    }
    void OnDeviceRemoved(void*) override
    {
        RequireAlive("OnDeviceRemoved");
        m_removals.fetch_add(1);
    }

    // Waits up to kDeliveryBound for the first delivery. A busy machine may leave more than the camera's
    // latency limit between two frames before it: the engine then takes the camera for a lost one and is
    // gone, and `restart` makes and starts it again (false when it cannot).
    bool WaitForDelivery(const std::function<bool()>& restart) const
    {
        const auto end = Clock::now() + kDeliveryBound;
        int removals = 0;
        while (m_deliveries.load() == 0) {
            if (Clock::now() >= end) return false;
            if (m_removals.load() != removals) {
                removals = m_removals.load();
                std::fputs("engine-exit-child: the camera was taken for a lost one; starting again\n", stderr);
                Vextor3_Destroy();
                if (!restart()) return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    bool exitInImage = false;
    bool exitInTemplate = false;
    int exitDelayMs = 0;

private:
    // Meanwhile the engine's other threads go on (frames, selection, template extraction).
    [[noreturn]] void ExitAfterDelay() const
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(exitDelayMs));
        SayEnding();
        std::exit(0);
    }

    void RequireAlive(const char* callback) const
    {
        if (m_alive) return;
        const std::string line = std::string("engine-exit-child: ") + callback + " after the listener was destroyed\n";
        std::fputs(line.c_str(), stderr);
        std::_Exit(5);
    }

    std::atomic<bool> m_alive{true};
    std::atomic<int> m_deliveries{0};
    std::atomic<int> m_removals{0};
};

ExitListener g_listener;

// An object of the caller's, made before Vextor3_Create, whose destructor still uses the engine (as a
// window that owns the camera does): it runs after the engine was closed for the exit, which then neither
// starts nor is made ready again, and its destroy frees what is left.
class LateCaller {
public:
    ~LateCaller()
    {
        if (!active) return;
        const int start = Vextor3_Start(CAPTURE_MATCH, false);
        VEXTOR_CREATE_PARAM param{static_cast<int32_t>(sizeof(VEXTOR_CREATE_PARAM)), 6, nullptr, &g_listener, 0, nullptr};
        const int create = Vextor3_Create(&param);
        Vextor3_Destroy();
        if (start == VEXTOR3_E_NOT_READY && create == VEXTOR3_E_NOT_READY) return;
        std::fprintf(stderr, "engine-exit-child: at exit Vextor3_Start gave %d and Vextor3_Create %d\n", start, create);
        std::_Exit(6);
    }

    bool active = false;
};

// Destroyed before the listener (the reverse order of making).
LateCaller g_lateCaller;

int Fail(const char* step, int code)
{
    std::fprintf(stderr, "engine-exit-child: %s gave %d\n", step, code);
    return 3;
}

void Wait(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace

int main(int argc, char** argv)
{
    const MomentName* chosen = nullptr;
    for (const MomentName& m : kMoments)
        if ((argc == 3 || argc == 4) && std::strcmp(argv[1], m.name) == 0) chosen = &m;
    char* end = nullptr;
    const long delay = chosen ? std::strtol(argv[2], &end, 10) : -1;
    const bool lateCaller = argc == 4 && std::strcmp(argv[3], "late-caller") == 0;
    if (chosen == nullptr || end == argv[2] || *end != '\0' || delay < 0 || delay > 10000 || (argc == 4 && !lateCaller)) {
        std::fputs("usage: engine-exit-child MOMENT DELAY_MS [late-caller]\n", stderr);
        return 2;
    }
    const Moment moment = chosen->moment;
    const int delayMs = static_cast<int>(delay);

    // The simulated camera with the synthetic eye (the build tree's development.cfg allows it here).
    setenv("IRIS_CAMERA", "sim", 1);
    setenv("IRIS_SIM_DEVICE", "mirel2", 1);
    setenv("IRIS_SIM_FRAMES", "synthetic", 1);

    g_lateCaller.active = lateCaller;
    g_listener.exitInImage = moment == Moment::ExitInImage;
    g_listener.exitInTemplate = moment == Moment::ExitInTemplate;
    g_listener.exitDelayMs = delayMs;
    VEXTOR_CREATE_PARAM param{static_cast<int32_t>(sizeof(VEXTOR_CREATE_PARAM)), 6, nullptr, &g_listener, 0, nullptr};
    if (const int code = Vextor3_Create(&param)) return Fail("Vextor3_Create", code);
    if (moment == Moment::Ready) {
        Wait(delayMs);
        SayEnding();
        return 0;
    }

    const bool enrol = moment == Moment::Enrol || moment == Moment::ExitInTemplate;
    if (const int code = Vextor3_Start(enrol ? CAPTURE_ENROL : CAPTURE_MATCH, moment == Moment::Paused))
        return Fail("Vextor3_Start", code);
    if (moment == Moment::Enrol) {
        Wait(delayMs);
        SayEnding();
        return 0;
    }
    const auto restart = [&] {
        return Vextor3_Create(&param) == VEXTOR3_OK &&
               Vextor3_Start(enrol ? CAPTURE_ENROL : CAPTURE_MATCH, moment == Moment::Paused) == VEXTOR3_OK;
    };
    if (!g_listener.WaitForDelivery(restart)) {
        std::fputs("engine-exit-child: no delivery in time\n", stderr);
        return 4;
    }
    if (moment == Moment::ExitInImage || moment == Moment::ExitInTemplate) {
        // The callback ends the process; a further delivery has that long to come.
        Wait(static_cast<int>(std::chrono::milliseconds(kDeliveryBound).count()));
        std::fputs("engine-exit-child: the callback did not end the process\n", stderr);
        return 4;
    }
    if (moment == Moment::Stopped) Vextor3_Stop();
    Wait(delayMs);
    SayEnding();
    return 0;
}
