#include "engine/api/engine_library.h"

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/api/vextor3_iris_camera.h"
#include "platform/os/trace.h"

namespace Corvane {

namespace {

constexpr std::size_t kFolderChars = 259;

CVextor3IrisCamera* g_engine = nullptr;
std::atomic<IImagePipeline*> g_enginePipeline{nullptr};
std::atomic<bool> g_apartmentFlag{false};

std::mutex& FolderLock()
{
    static std::mutex lock;
    return lock;
}

std::string& Folder()
{
    static std::string folder;
    return folder;
}

std::mutex& FeedbackLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<CICameraBase>& Feedback()
{
    static std::shared_ptr<CICameraBase> driver;
    return driver;
}

}  // namespace

Platform::CRecursiveLock& LibraryLock()
{
    static Platform::CRecursiveLock lock;
    return lock;
}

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
    engine->Stop();
    engine->Stop();
    engine->Close(CVextor3IrisCamera::kCloseGently);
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
