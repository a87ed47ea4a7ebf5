// The engine library's public interface (libtarsel.so): the records that cross its boundary, the
// listener the caller implements, the result codes and the exported Vextor3_* functions.
// Self-contained: callers need no other header of the project to include it.
// The library never writes on standard output (a caller may use it for a report of its own); its notices
// go to standard error or to the trace.
//
// Records keep their field order in the platform's natural layout; cbSize holds sizeof of the record.
// Calling order: Vextor3_Create once, then Vextor3_Start, listener callbacks, Vextor3_Stop, Vextor3_Start
// again as often as wanted, and Vextor3_Destroy or the process's end (see Vextor3_Destroy). Vextor3_Compare,
// Vextor3_Version and Vextor3_GetTemplateSize may be called at any time, with or without an engine.
#ifndef TARSEL_VEXTOR3_API_H
#define TARSEL_VEXTOR3_API_H

#ifndef __cplusplus
#error "vextor3_api.h declares the C++ listener class: include it from C++"
#endif

#include <stdint.h>

#define VEXTOR3_EXPORT extern "C" __attribute__((visibility("default")))

namespace Platform {
namespace Capture {
// Where the live preview is shown (a window's picture box): the project's capture layer, which is not
// installed, defines it.
class IPreviewTarget;
}  // namespace Capture
}  // namespace Platform

// The preview window handed to Vextor3_Create. Null means no preview, and null is the only value a caller
// built outside the project's source tree can pass: such a caller gets the selected image of every
// delivery through OnSelectedImage instead. Inside the tree it is a preview target (a window's picture
// box) that must outlive the engine's capture runs.
typedef Platform::Capture::IPreviewTarget* VEXTOR3_WINDOW;

class CVextor3Listener;

// Read by Vextor3_Create.
struct VEXTOR_CREATE_PARAM {
    int32_t cbSize;              // sizeof(VEXTOR_CREATE_PARAM); not checked
    int32_t nCameraType;         // 0 to 6; used only when no known camera is attached
    VEXTOR3_WINDOW hWnd;         // preview target, or null (see VEXTOR3_WINDOW)
    CVextor3Listener* pListener; // required; never destroyed by the engine
    uint8_t bInitCom;            // non-zero: the calling thread's apartment is set up (see Vextor3_Create)
    void* pContext;              // handed back with every callback
};

enum CAPTURE_TYPE : int32_t {
    CAPTURE_ENROL = 0,
    CAPTURE_MATCH = 1,
};

// Template bytes crossing the boundary in either direction.
struct IRIS_TEMPLATE {
    int32_t cbSize;  // sizeof(IRIS_TEMPLATE) when the engine fills it; not checked on input
    uint8_t* pData;
    int32_t nLength;
};

// Handed to OnCorvaneTemplate. Enrolment: Ticket (304 bytes) and Receipt (320 bytes), Match all zero.
// Match: Match (7536 bytes), Ticket and Receipt all zero. When nResult is not 0 the split of the
// enrolment template failed and Ticket and Receipt are all zero.
struct TEMPLATE_INFO {
    int32_t cbSize;  // sizeof(TEMPLATE_INFO)
    IRIS_TEMPLATE Ticket;
    IRIS_TEMPLATE Receipt;
    IRIS_TEMPLATE Match;
    int32_t nResult;
};

// Handed to OnSelectedImage: the frame the template was made from, 8-bit grey, 640 x 480, rows top first
// without gaps, watermarked; with the iris circle that the extraction found.
struct IRIS_IMAGE_INFO {
    uint8_t* pImage;
    int32_t nWidth;
    int32_t nHeight;
    int32_t nIrisX;
    int32_t nIrisY;
    int32_t nIrisRadius;
};

// Implemented by the caller. OnSelectedImage and then OnCorvaneTemplate run on the engine's capture-listener
// thread, one frame at a time; OnDeviceRemoved on a short-lived thread of its own. No callback runs on a
// thread of the caller. What the records point to is valid only during the call: copy what you keep.
// A callback may call Vextor3_Compare. Vextor3_Destroy called from OnSelectedImage or OnCorvaneTemplate
// closes the engine at once (no further callback) and frees it once the callback has returned; see
// Vextor3_Destroy for a destroy from any other thread.
class CVextor3Listener {
public:
    virtual void OnCorvaneTemplate(const TEMPLATE_INFO* info, void* context) = 0;
    virtual void OnSelectedImage(const IRIS_IMAGE_INFO* info, void* context) = 0;
    virtual void OnDeviceRemoved(void* context) = 0;

protected:
    // The engine never deletes a listener.
    ~CVextor3Listener() = default;
};

// Results of the exported functions.
enum VEXTOR3_RESULT : int32_t {
    VEXTOR3_OK = 0,
    VEXTOR3_E_NOT_CONNECTED = -1,         // camera not connected (Status); serial number not read (GetSerial)
    VEXTOR3_E_MISSING_PARAMETER = -3,     // parameter block or listener missing (Create)
    VEXTOR3_E_INVALID_ARGUMENT = -8,      // capture type not 0 or 1; ticket not 304 or receipt not 320 bytes
    VEXTOR3_E_BAD_ENROLMENT = -204,       // ticket or receipt missing, or not a valid enrolment template
    VEXTOR3_E_BAD_MATCH_TEMPLATE = -205,  // match template missing, not 7536 bytes, or unreadable
    VEXTOR3_E_NO_MATCH = -300,
    VEXTOR3_E_TEMPLATE_EXPIRED = -303,    // match template 600 s old or more, or dated in the future
    VEXTOR3_E_NOT_READY = -401,           // engine could not be made ready; no engine, or it is closed;
                                          // its template settings are refused (Start, Compare)
    VEXTOR3_E_START_FAILED = -402,        // capture could not be started (also: already capturing)
    VEXTOR3_E_APARTMENT = -600,           // the calling thread's apartment could not be set up
    VEXTOR3_E_NO_TEMPLATE_SIZE = -9999,   // the template-size entry is missing
};

// Kinds of Vextor3_GetTemplateSize.
enum VEXTOR3_TEMPLATE_KIND : int32_t {
    VEXTOR3_TEMPLATE_ENROLMENT = 0,  // 624
    VEXTOR3_TEMPLATE_MATCH = 1,      // 7536
    VEXTOR3_TEMPLATE_TICKET = 2,     // 304
    VEXTOR3_TEMPLATE_RECEIPT = 3,    // 320
};

// Makes the one engine ready: chooses the camera model (a known attached camera wins over nCameraType),
// starts its threads paused and sets up frame selection. With bInitCom the calling thread's apartment is
// set up first, once per process until Vextor3_Destroy (-600 when that thread already belongs to the
// other kind of apartment). Returns 0; -3 for a null param or listener; -401 when the engine is already
// ready or capturing, the camera type is outside 0 to 6 with no known camera attached, a thread cannot
// be started, or frame selection cannot be set up (the engine then stays closed, with a trace line), when
// the engine's closing at exit cannot be arranged (no engine is made, with a trace line; a later call tries
// again), and once the process is exiting (see Vextor3_Destroy for a caller that ends without it). The
// template settings are not judged here but by each Vextor3_Start.
VEXTOR3_EXPORT int Vextor3_Create(VEXTOR_CREATE_PARAM* param);

// Starts a capture run: enrolment (type 0) or match (type 1). Enrolment, and match with stopAfterCapture,
// pause by themselves after one delivered template; the run still counts as capturing until Vextor3_Stop.
// Returns 0; -8 for another type; -401 without a ready or capturing engine, and (a refused engine is not
// ready) when the engine's template settings (template-cipher.cfg in its state folder, or the program's
// choice) are refused, which no capture can mend: no run starts and the camera is not opened (the engine
// says why on standard error the first time); -402 when already capturing or when the camera cannot be
// opened or run.
VEXTOR3_EXPORT int Vextor3_Start(CAPTURE_TYPE type, bool stopAfterCapture);

// Stops a capture run (the engine becomes ready again); otherwise does nothing.
VEXTOR3_EXPORT void Vextor3_Stop(void);

// Stops and closes the engine and frees it; waits up to 5 s for each of its threads. Then undoes the
// apartment set-up of Vextor3_Create on the calling thread. Does nothing more without an engine.
// - A delivery in flight on the capture-listener thread is waited for (up to 5 s and a last second): the
//   callback under way runs to its end, OnCorvaneTemplate is skipped when the stop reached the thread
//   during OnSelectedImage, and no callback starts after the destroy has returned. A callback that does
//   not return in that time is left running (traced) and the engine is then never freed, so its listener
//   must stay valid.
// - A removal notice (the camera was lost) whose OnDeviceRemoved has not begun is withdrawn: it is never
//   called. One that is running on its own thread is waited for (up to 5 s; traced when it takes longer).
//   Called from inside OnDeviceRemoved, the destroy does not wait for that call.
// Once the destroy has returned (and nothing was left running), no callback reaches the listener: the
// caller may free it.
//
// A process may also end without Vextor3_Destroy, by returning from main or by exit() on any thread
// (inside OnSelectedImage or OnCorvaneTemplate too): the first Vextor3_Create arranges with atexit that the
// engine is then closed as the destroy closes it, with the same bounded waits but never waiting for the
// thread that is exiting. From then on no callback starts, Vextor3_Start and Vextor3_Create return -401,
// and a Vextor3_Destroy (from a destructor, say) frees what is left. Exit handlers run in the reverse order
// of their arranging, so this closing comes after the destruction of the caller's static objects made
// after that first Vextor3_Create and before the destruction of those made before it: a listener or
// preview target that a process leaves in use when it exits must be made before the first Vextor3_Create,
// or never be destroyed. _exit, quick_exit and a fatal signal skip this closing. The library stays loaded
// once loaded: dlclose does not unload it.
VEXTOR3_EXPORT void Vextor3_Destroy(void);

// 0 when the camera counts as connected: while capturing, a frame arrived within MAX_CNT_LATENCE ms
// ("camera.cfg" beside the library: 500 to 10000, default 2000); a ready engine, or a run that paused by
// itself after its delivery (its frames are ignored then): its device is present. Not connected: the
// engine is closed (no callback) and -1 returned. Without an engine: whether a "vid_058"/"pid_5608" camera
// is present (0) or not (-1).
VEXTOR3_EXPORT int Vextor3_Status(void);

// Compares a stored enrolment (ticket and receipt) with a match template; needs no engine and may be called
// from inside OnCorvaneTemplate. Returns 0 and writes the score (when `score` is not null) when they match;
// otherwise a failure (score not written). The caller decides acceptance from the score (below 0.148).
// The steps come in this order, and the first that fails gives the result:
//   1. the ticket and receipt are present (else -204), the match template is present and of the match size,
//      Vextor3_GetTemplateSize(VEXTOR3_TEMPLATE_MATCH) (else -205);
//   2. the engine's template settings (template-cipher.cfg in its state folder, or the program's choice)
//      are usable: -401 when they are refused, which no registration and no capture can mend (the engine
//      says why on standard error the first time);
//   3. the ticket and receipt have their sizes (else -8);
//   4. the enrolment is rebuilt from them (else -204: made under other template settings, or damaged);
//   5. only then is the match template read (-205 unreadable, -303 600 s old or more, or dated in the
//      future), and the two compared (-300 no match).
// So a match template of the right size that no capture made (all zero bytes, say) tells whether a stored
// ticket and receipt rebuild: -205 when they do, -204 or -8 when they do not. From step 3 on, a capturing
// camera's LED shows a failure.
VEXTOR3_EXPORT int Vextor3_Compare(const IRIS_TEMPLATE* ticket, const IRIS_TEMPLATE* receipt,
                                   const IRIS_TEMPLATE* match, double* score);

// Writes 1, 0, 0 through the non-null number pointers and, when `text` is not null, the library's name
// (at most 40 printable ASCII characters and a zero byte: provide 41 bytes).
VEXTOR3_EXPORT void Vextor3_Version(int* major, int* minor, int* patch, char* text);

// Template sizes by VEXTOR3_TEMPLATE_KIND; -9999 when the size entry is missing; 0 for any other kind.
VEXTOR3_EXPORT int Vextor3_GetTemplateSize(int kind);

// The camera serial number as text in `buffer` (at most length - 1 characters and a zero byte; length at
// least 5). Returns 0 or -1 (-600 when, without an engine, the apartment cannot be set up). When the camera
// has not given its serial number yet, 0 is returned with an empty text and the engine remembers `buffer`:
// it writes the serial number there when the run is next closed, so keep the buffer valid until the engine
// is closed or started again.
VEXTOR3_EXPORT int Vextor3_GetSerial(char* buffer, int length);

#endif  // TARSEL_VEXTOR3_API_H
