// Process-wide state of the engine library: the library lock and the one engine object, the apartment
// flag of the exported functions, the library's folder and the driver that shows comparison failures.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/camera/camera_base.h"
#include "platform/os/lock.h"

namespace Corvane {

class CVextor3IrisCamera;
class IImagePipeline;

// Guards the engine pointer (recursive). Lock order: this lock, then an engine's control lock, state
// lock, pause lock, queue locks.
Platform::CRecursiveLock& LibraryLock();

// Arranges, once per process, that the engine is closed when the process exits (before the objects made
// before that call are destroyed): a stop of its threads as Vextor3_Destroy makes it, which never waits for
// the thread that exits. From then on no engine is made ready. Called by Vextor3_Create; false, traced,
// when it cannot be arranged (a later call tries again).
bool ArrangeEngineCloseAtExit();
// What ArrangeEngineCloseAtExit arranges the closing with: std::atexit (null: that again). A seam for tests,
// which make it fail.
using ExitHandlerArranger = int (*)(void (*)());
void SetExitHandlerArranger(ExitHandlerArranger arranger);
// True once the engine has been closed for the exit. Requires the library lock.
bool EngineClosedForExit();

// The engine object, made on first use with the library's folder. Requires the library lock.
CVextor3IrisCamera* GetEngine();
// The engine object, or null when there is none. Requires the library lock.
CVextor3IrisCamera* ExistingEngine();

// Stops, closes and frees the engine and forgets it (Vextor3_Destroy without the apartment step).
// Requires the library lock. On the engine's own capture-listener thread (inside a callback) the engine
// is closed at once and freed by a helper thread once that callback has returned (kept, closed, when that
// callback is ending the process); an engine whose thread had to be left running is never freed.
void DestroyEngineLocked();

// Destroys the engine only when it is still in the ready period `session` (the removal thread's destroy:
// a caller that destroyed or re-created the engine meanwhile keeps its new one). Takes the library lock.
void DestroyEngineSession(std::uint64_t session);

// The selection pipeline given to engines made by GetEngine from now on; null: the process-wide one.
// A seam for tests of the engine's own logic.
void SetEnginePipeline(IImagePipeline* pipeline);

// The folder given to every engine made by GetEngine: the library's own folder, recorded when it was
// loaded (cut to 259 characters); tests may name another one.
std::string EngineFolder();
void SetEngineFolder(const std::string& folder);

// Whether the exported functions set up the apartment of a calling thread that must be undone by
// Vextor3_Destroy (one process-wide flag).
bool ApartmentFlag();
void SetApartmentFlag(bool set);

// The engine's current camera driver, through which a failed comparison switches the LEDs. Withdraw
// clears it only when it is still `driver`.
void PublishFeedbackDriver(std::shared_ptr<CICameraBase> driver);
void WithdrawFeedbackDriver(const CICameraBase* driver);
std::shared_ptr<CICameraBase> FeedbackDriver();

}  // namespace Corvane
