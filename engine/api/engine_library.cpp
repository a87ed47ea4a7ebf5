#include "engine/api/engine_library.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/api/camera_monitor_thread.h"
#include "engine/api/vextor3_iris_camera.h"
#include "platform/os/never_destroyed.h"
#include "platform/os/trace.h"
#include "template/template_cipher.h"

namespace Corvane {

namespace {

constexpr std::size_t kFolderChars = 259;

CVextor3IrisCamera* g_engine = nullptr;
std::atomic<IImagePipeline*> g_enginePipeline{nullptr};
std::atomic<bool> g_apartmentFlag{false};
bool g_exiting = false;  // under the library lock
std::atomic<ExitHandlerArranger> g_arrangeExitHandler{std::atexit};

// The library's state is kept for the whole process: the engine's threads and its closing at exit use it.
std::mutex& FolderLock()
{
    static Platform::NeverDestroyed<std::mutex> lock;
    return *lock;
}

std::string& Folder()
{
    static Platform::NeverDestroyed<std::string> folder;
    return *folder;
}

std::mutex& FeedbackLock()
{
    static Platform::NeverDestroyed<std::mutex> lock;
    return *lock;
}

std::shared_ptr<CICameraBase>& Feedback()
{
    static Platform::NeverDestroyed<std::shared_ptr<CICameraBase>> driver;
    return *driver;
}

// Stops a capture run and closes the engine: its threads are stopped (each waited for up to 5 s, none on
// the thread that asks) and its driver released. Requires the library lock.
void CloseEngineLocked(CVextor3IrisCamera& engine)
{
    engine.Stop();
    engine.Close(CVextor3IrisCamera::kCloseGently);
}

// The process is exiting: the engine is closed, so that none of its threads runs on while the process's
// objects are destroyed, and no engine is made ready again. The engine object itself is not freed: the
// process is ending, and inside a callback its capture-listener thread object is still running that
// callback.
void CloseEngineAtExit()
{
    {
        std::lock_guard<Platform::CRecursiveLock> guard(LibraryLock());
        g_exiting = true;
        if (g_engine != nullptr) CloseEngineLocked(*g_engine);
    }
    WithdrawRemovalNotices();
}

}  // namespace

Platform::CRecursiveLock& LibraryLock()
{
    static Platform::NeverDestroyed<Platform::CRecursiveLock> lock;
    return *lock;
}

bool ArrangeEngineCloseAtExit()
{
    // Trivially destructible, so nothing here is destroyed at exit.
    static std::mutex lock;
    static bool arranged = false;
    std::lock_guard<std::mutex> guard(lock);
    if (arranged) return true;
    // The cipher library arranges its own clean-up on its first use, which may come later, on a selection
    // thread: that clean-up would then run before the engine is closed, under a thread still enciphering.
    if (!PrepareTemplateCipher()) Platform::Trace("Vextor3_Create: the cipher library cannot be readied\n");
    arranged = g_arrangeExitHandler.load()(CloseEngineAtExit) == 0;
    if (!arranged) Platform::Trace("Vextor3_Create: the engine cannot be closed at exit\n");
    return arranged;
}

void SetExitHandlerArranger(ExitHandlerArranger arranger) { g_arrangeExitHandler = arranger ? arranger : std::atexit; }

bool EngineClosedForExit() { return g_exiting; }

CVextor3IrisCamera* ExistingEngine() { return g_engine; }

CVextor3IrisCamera* GetEngine()
{
    if (g_engine == nullptr) g_engine = new CVextor3IrisCamera(EngineFolder().c_str(), g_enginePipeline.load());
    return g_engine;
}

void DestroyEngineLocked()
{
    CVextor3IrisCamera* engine = g_engine;
    if (engine == nullptr) return;
    CloseEngineLocked(*engine);
    // Inside a callback that is ending the process: that callback never returns, so the closed engine
    // stays where it is.
    if (g_exiting && engine->IsOnListenerThread()) return;
    g_engine = nullptr;

    if (engine->HasAbandonedThread()) {
        Platform::Trace("Vextor3_Destroy: an engine thread did not end; the engine is left in memory\n");
        return;
    }
    if (engine->IsOnListenerThread()) {
        // Inside a listener callback: that thread is told to end once the callback returns; only then
        // may its records and the engine go.
        try {
            std::thread([engine] {
                engine->WaitForListenerThreadEnd();
                delete engine;
            }).detach();
        } catch (const std::system_error&) {
            Platform::Trace("Vextor3_Destroy: cannot free the engine later; it is left in memory\n");
        }
        return;
    }
    delete engine;
}

void SetEnginePipeline(IImagePipeline* pipeline) { g_enginePipeline = pipeline; }

void DestroyEngineSession(std::uint64_t session)
{
    std::lock_guard<Platform::CRecursiveLock> guard(LibraryLock());
    if (g_engine != nullptr && g_engine->Session() == session) DestroyEngineLocked();
}

std::string EngineFolder()
{
    std::lock_guard<std::mutex> guard(FolderLock());
    return Folder();
}

void SetEngineFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(FolderLock());
    Folder() = folder.substr(0, kFolderChars);
}

bool ApartmentFlag() { return g_apartmentFlag.load(); }

void SetApartmentFlag(bool set) { g_apartmentFlag = set; }

void PublishFeedbackDriver(std::shared_ptr<CICameraBase> driver)
{
    std::lock_guard<std::mutex> guard(FeedbackLock());
    Feedback() = std::move(driver);
}

void WithdrawFeedbackDriver(const CICameraBase* driver)
{
    std::shared_ptr<CICameraBase> released;
    std::lock_guard<std::mutex> guard(FeedbackLock());
    if (Feedback().get() == driver) released.swap(Feedback());
}

std::shared_ptr<CICameraBase> FeedbackDriver()
{
    std::lock_guard<std::mutex> guard(FeedbackLock());
    return Feedback();
}

}  // namespace Corvane
