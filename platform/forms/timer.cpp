/*
 * Wraps a toolkit timer so that Tick is raised only while the owning form is open and not closing;
 * the form keeps a list of its timers, and the form, a friend, can Detach a timer, after which it
 * neither starts nor ticks.
 */
#include "platform/forms/timer.h"

#include <algorithm>
#include <stdexcept>

#include <QTimer>

#include "platform/forms/form.h"

namespace Platform {
namespace Forms {

Timer::Timer(Form& owner, std::string name) : m_name(std::move(name)), m_owner(&owner), m_timer(new QTimer())
{
    m_timer->setInterval(100);
    // Every timeout goes through FireTick, so a timer still running as the form closes raises
    // nothing.
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { FireTick(); });
    owner.m_timers.push_back(this);
}

Timer::~Timer()
{
    // A detached timer is no longer tied to the form, which may already be gone, so there is no
    // list to leave.
    if (!m_owner) return;
    auto& timers = m_owner->m_timers;
    timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
}

int Timer::Interval() const { return m_timer->interval(); }

void Timer::SetInterval(int milliseconds)
{
    if (milliseconds < 1) throw std::invalid_argument("forms: a timer's interval must be at least 1 ms");
    m_timer->setInterval(milliseconds);
}

bool Timer::Enabled() const { return m_timer->isActive(); }

void Timer::SetEnabled(bool enabled)
{
    if (enabled)
        Start();
    else
        Stop();
}

void Timer::Start()
{
    if (OwnerOpen()) m_timer->start();
}

void Timer::Stop() { m_timer->stop(); }

void Timer::FireTick()
{
    if (OwnerOpen()) Tick.Raise();
}

void Timer::Detach()
{
    m_timer->stop();
    m_owner = nullptr;
}

bool Timer::OwnerOpen() const { return m_owner && !m_owner->IsClosing(); }

}  // namespace Forms
}  // namespace Platform
