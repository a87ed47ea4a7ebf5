// A window's timer: raises Tick on the window's thread every Interval milliseconds while enabled.
#pragma once

#include <memory>
#include <string>

#include "platform/forms/event.h"

class QTimer;

namespace Platform {
namespace Forms {

class Form;

class Timer {
public:
    // A stopped timer of `owner` with an interval of 100 ms. It stops for good when the form begins
    // closing. Window's thread only, like every call below.
    Timer(Form& owner, std::string name);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    const std::string& Name() const { return m_name; }
    // Null once the form is destroyed.
    Form* Owner() const { return m_owner; }

    int Interval() const;
    // Milliseconds between ticks; throws std::invalid_argument below 1.
    void SetInterval(int milliseconds);

    bool Enabled() const;
    // Start or Stop. Starting does nothing once the form is closing.
    void SetEnabled(bool enabled);
    void Start();
    void Stop();

    // Raises Tick now, as if the interval had passed (tests drive windows without waiting this way).
    // Does nothing once the form is closing.
    void FireTick();

    Event<> Tick{"Tick"};

private:
    friend class Form;
    void Detach();
    bool OwnerOpen() const;

    std::string m_name;
    Form* m_owner;
    std::unique_ptr<QTimer> m_timer;
};

}  // namespace Forms
}  // namespace Platform
