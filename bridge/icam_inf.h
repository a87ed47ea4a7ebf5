// The camera object of the desktop windows. It opens and closes the engine, starts enrolment or match
// capture, turns what the engine delivers into the window's enrolment or match result, and keeps the
// window's copy of the registration list that match templates are compared with. Each window owns one.
//
// Threads: the window's thread calls every public operation; the engine calls back on its own threads
// (the capture-listener thread for templates and images, a short-lived thread for a removed camera), and
// the window's callbacks run there. The registration list, the template buffers and the selected image
// are locked; the engine state is atomic, so a removal on the engine's thread and the window reopening the
// camera never act on each other's engine.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/camear_listener.h"
#include "bridge/capture_bitmap.h"
#include "bridge/iris_enums.h"
#include "bridge/iris_records.h"
#include "bridge/vextor3_seam.h"
#include "engine/api/vextor3_api.h"

namespace BT_Lib {
namespace IRIS {

// The window's enrolment result: the ticket, the receipt (each null when the engine gave none) and the
// selected image.
using CB_Enroll = std::function<void(const NullableBytes& ticket, const NullableBytes& receipt, const Bitmap& image)>;
// The window's match result: the matched registration (Matched and Score set), a record holding only the
// match template when the list is empty, or null when no registration matched. Valid during the call.
using CB_Match = std::function<void(const S_IRIS_Info* result)>;
// A line for the host's log.
using CB_Log = std::function<void(const std::string& text)>;

class ICAM_INF {
public:
    // Largest template copied out of an engine record; the engine's are at most 7536 bytes.
    static constexpr std::int32_t MAX_TEMPLATE_BYTES = 1024 * 1024;

    // Stores the callbacks (any may be empty) and starts with an empty list and the camera closed.
    // `api` is the engine to use; it must outlive the object.
    ICAM_INF(CB_Enroll cbReg, CB_Match cbMat, CB_Log cbLog, const S_Vextor3_Api& api = Tarsel_Api());
    // Dispose.
    ~ICAM_INF();
    ICAM_INF(const ICAM_INF&) = delete;
    ICAM_INF& operator=(const ICAM_INF&) = delete;

    // Acceptance limit of a comparison score.
    double MAX_MATCH_RESULT = 0.148;

    // ---- camera ----

    // True while the engine this object opened is created or scanning (not after a removal).
    bool Camera_Opened() const;
    E_VEXTOR3_STATE State() const { return static_cast<E_VEXTOR3_STATE>(mVextor3State.load()); }

    // Creates the engine with `canvas` as its preview target (it must outlive the engine). False when the
    // camera is already open, when the object has neither an enrolment nor a match callback (the engine
    // is not called then), or when the engine refuses.
    bool openCamera(E_Camera_Type type, Platform::Capture::IPreviewTarget* canvas);

    // Starts enrolment (enrol) or match capture. Otherwise the state stays as it was: FAILED when the camera
    // is not open or the engine cannot start it; ENGINE_NOT_READY when the engine refuses its own template
    // settings (-401, and its comparison says the same: Settings_Refused), which no camera can mend (the
    // engine says why itself).
    E_SCAN_START startScan(bool enrol, bool stopAfterCapture);

    // Destroys the engine this object opened (also one a removal closed), and the state becomes closed.
    // A comparison running on the engine's thread stops at the next registration and reports nothing, so
    // the engine's thread is free for the destruction at once. Does nothing more when it opened none.
    void closeCamera();

    // The last selected image with its circle; empty before the first.
    Bitmap getCapImage() const;

    // closeCamera, then the engine's calls stop reaching this object (a callback in progress on another
    // thread is waited for). Never destroys an engine another object opened. Repeated calls do nothing.
    void Dispose();

    // ---- registration list ----

    int countIrisInfo() const;
    // Empties the list; returns the former count.
    int clearIrisInfo();
    // Index of the first entry whose Usr_ID equals `id` exactly (case-sensitive); -1 for a null or empty
    // id or when there is none.
    int getIrisIndex(const NullableText& id) const;
    // A copy of the entry, or nullopt when the index is out of range or the id is not found.
    std::optional<S_IRIS_Info> getIrisInfo(int index) const;
    std::optional<S_IRIS_Info> getIrisInfo(const NullableText& id) const;
    // -1 for null; replaces the first entry with the same Usr_ID and returns its index, otherwise appends
    // and returns the new count.
    int setIrisInfo(const S_IRIS_Info* record);
    // Removes the entry and returns `index`; -1 when out of range.
    int removeIrisInfo(int index);

    // Compares `record` (its left pair, then its right pair when present) with the match template `match`
    // through the engine; writes the record's Matched and Score and returns Matched. False for null. A pair
    // the engine cannot take is said as by checkIrisInfo.
    bool compareIrisInfo(S_IRIS_Info* record, const NullableBytes& match);

    // Whether the engine can rebuild each ticket and receipt pair of `record` under its template settings.
    // Each pair is compared with a blank match template (zero bytes of the engine's match template size,
    // Vextor3_GetTemplateSize), which the engine reads only after it has rebuilt the pair (the order that
    // vextor3_api.h gives for Vextor3_Compare): -205 says the pair rebuilds. Made before the camera opens, so
    // nothing else happens in the engine.
    // - UNUSABLE when a pair does not rebuild (-204) or has not the engine's sizes (-8): the registration can
    //   never match (made under other template settings, or damaged). Each such registration is said once
    //   per process, on standard error and in the trace: "registration ID: its ticket and receipt do not
    //   rebuild under the engine's template settings (made under other settings, or damaged)", or
    //   "registration ID: its ticket or receipt is not of the size the engine takes (damaged)".
    // - ENGINE_NOT_READY when the engine refuses its own template settings (-401; it says why itself), or
    //   gives no match template size: no registration can be checked or matched, and none is blamed.
    E_IRIS_CHECK checkIrisInfo(const S_IRIS_Info& record);

private:
    // Runs on the engine's threads.
    void onReceivedData(E_CALLBACK_TYPE type, const void* data);
    void saveEnrollTemplate(const TEMPLATE_INFO* info);
    void procMatchTemplate(const TEMPLATE_INFO* info);
    void takeSelectedImage(const IRIS_IMAGE_INFO* info);
    // m_dbLock held.
    bool compareTemplate(S_IRIS_Info* entry, const IRIS_TEMPLATE* match);
    // m_dbLock held. Compares the left pair of `entry`, then its right pair (each when it has both ticket and
    // receipt), with `match` through the engine; `outcome` hears each result and its score, and ends the
    // walk by returning false. A pair the engine cannot take (-204, -8) is said (Tell_Unusable) first.
    void Compare_Pairs(const S_IRIS_Info& entry, const IRIS_TEMPLATE& match,
                       const std::function<bool(int result, double score)>& outcome);
    // A match template of the engine's size that no capture made (all zero bytes), which the engine's
    // comparison reads last (see checkIrisInfo); nullopt when the engine gives no usable size.
    NullableBytes Blank_Match() const;
    // True when the engine refuses its own template settings: its comparison answers -401 before it looks at
    // the ticket and receipt (empty here). A -401 from the start alone may also mean an engine closed meanwhile.
    bool Settings_Refused() const;
    // Says (once per registration per process) that `entry` can never match: `result` -204 or -8.
    void Tell_Unusable(const S_IRIS_Info& entry, int result) const;
    void Log(const std::string& text) const;

    const S_Vextor3_Api& m_api;
    const CB_Enroll CB_REG;
    const CB_Match CB_MAT;
    const CB_Log CB_LOG;

    // Calls into the engine from the owner (open, start, close) one at a time.
    std::mutex m_engineLock;
    CamearListener* CB_CAM = nullptr;                 // made at the first openCamera; m_engineLock
    Platform::Capture::IPreviewTarget* Canvas = nullptr;  // m_engineLock
    bool m_ownsEngine = false;                        // this object created an engine not destroyed yet
    std::atomic<int> mVextor3State{static_cast<int>(E_VEXTOR3_STATE::VEXTOR3_CLOSED)};
    std::atomic<int> mCaptureType{CAPTURE_ENROL};
    // Set while the owner closes the camera: a comparison in progress gives up.
    std::atomic<bool> m_closing{false};
    bool m_disposed = false;

    mutable std::mutex m_imageLock;
    Bitmap CapBmp;

    // The list and the three template records handed to the engine's comparison.
    mutable std::mutex m_dbLock;
    std::vector<S_IRIS_Info> IRIS_DB;
    NullableBytes MatchData;
    ByteArray m_ticketBytes, m_receiptBytes, m_matchBytes;
    IRIS_TEMPLATE mDM_Ticket{}, mDM_Receipt{}, mDM_Match{};
};

}  // namespace IRIS
}  // namespace BT_Lib
