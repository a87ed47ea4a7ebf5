// The camera object's listener handed to the engine: forwards the engine's three callbacks, as one
// event type and its record, to one function.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge/iris_enums.h"
#include "engine/api/vextor3_api.h"

namespace BT_Lib {
namespace IRIS {

// Receives each engine callback: the event type and the record it carries (TEMPLATE_INFO for
// CB_TEMPLATE, IRIS_IMAGE_INFO for CB_SELECTED_IMAGE, null for CB_DEVICE_REMOVED). Runs on the engine's
// threads; the record is valid only during the call.
using CB_Received = std::function<void(E_CALLBACK_TYPE type, const void* data)>;

class CamearListener final : public CVextor3Listener {
public:
    // Forwards to `received`; an empty function makes every callback do nothing. The context the engine
    // hands back is not used.
    explicit CamearListener(CB_Received received);
    ~CamearListener();
    CamearListener(const CamearListener&) = delete;
    CamearListener& operator=(const CamearListener&) = delete;

    void OnCorvaneTemplate(const TEMPLATE_INFO* info, void* context) override;
    void OnSelectedImage(const IRIS_IMAGE_INFO* info, void* context) override;
    void OnDeviceRemoved(void* context) override;

    // Stops forwarding: callbacks from now on do nothing. Returns once the callbacks in progress on
    // other threads have returned (one in progress on the calling thread is not waited for).
    void Detach();

    // A listener that stays allocated until the process ends. The engine keeps a bare pointer to its
    // listener and may still call it after its owner is gone (a removal notice on its own thread); such a
    // late call finds the listener detached and does nothing. Never returns null.
    static CamearListener* Make_Pinned(CB_Received received);

private:
    void Forward(E_CALLBACK_TYPE type, const void* data);

    std::mutex m_lock;
    std::condition_variable m_idle;
    CB_Received m_received;
    std::vector<std::thread::id> m_active;  // threads inside m_received now
};

}  // namespace IRIS
}  // namespace BT_Lib
