// Forwarding the engine's callbacks, and detaching without a callback left running.
#include "bridge/camear_listener.h"

#include <algorithm>
#include <memory>

#include "platform/os/never_destroyed.h"

namespace BT_Lib {
namespace IRIS {

CamearListener::CamearListener(CB_Received received) : m_received(std::move(received)) {}

CamearListener::~CamearListener() { Detach(); }

void CamearListener::OnCorvaneTemplate(const TEMPLATE_INFO* info, void* /*context*/)
{
    Forward(E_CALLBACK_TYPE::CB_TEMPLATE, info);
}

void CamearListener::OnSelectedImage(const IRIS_IMAGE_INFO* info, void* /*context*/)
{
    Forward(E_CALLBACK_TYPE::CB_SELECTED_IMAGE, info);
}

void CamearListener::OnDeviceRemoved(void* /*context*/) { Forward(E_CALLBACK_TYPE::CB_DEVICE_REMOVED, nullptr); }

void CamearListener::Forward(E_CALLBACK_TYPE type, const void* data)
{
    CB_Received received;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_received) return;
        received = m_received;
        m_active.push_back(std::this_thread::get_id());
    }
    struct Leave {
        CamearListener& self;
        ~Leave()
        {
            std::lock_guard<std::mutex> guard(self.m_lock);
            self.m_active.erase(std::find(self.m_active.begin(), self.m_active.end(), std::this_thread::get_id()));
            self.m_idle.notify_all();
        }
    } leave{*this};
    try {
        received(type, data);
    } catch (...) {
        // Nothing may unwind into the engine's thread; the receiver reports its own failures.
    }
}

void CamearListener::Detach()
{
    std::unique_lock<std::mutex> guard(m_lock);
    m_received = nullptr;
    const std::thread::id self = std::this_thread::get_id();
    m_idle.wait(guard, [&] { return std::all_of(m_active.begin(), m_active.end(), [&](auto id) { return id == self; }); });
}

CamearListener* CamearListener::Make_Pinned(CB_Received received)
{
    // Held in a list that is never destroyed: the engine may call a pinned listener until the process ends.
    static std::mutex lock;
    static Platform::NeverDestroyed<std::vector<std::unique_ptr<CamearListener>>> pinned;
    auto listener = std::make_unique<CamearListener>(std::move(received));
    CamearListener* raw = listener.get();
    std::lock_guard<std::mutex> guard(lock);
    pinned->push_back(std::move(listener));
    return raw;
}

}  // namespace IRIS
}  // namespace BT_Lib
