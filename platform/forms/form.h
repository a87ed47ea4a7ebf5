// A window: title, client size, placement, border, top-most, icon; Show, ShowDialog and Close with
// the Load, FormClosing and FormClosed events; owned windows; and calls from other threads onto the
// window's thread (Invoke waits, BeginInvoke does not). Calls belong on the window's thread unless
// they say otherwise.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/control.h"
#include "platform/forms/event.h"

namespace Platform {
namespace Forms {

class CallQueue;
class Timer;

enum class FormStartPosition { Manual, CenterScreen };
enum class FormBorderStyle { Sizable, FixedSingle, FixedToolWindow };
// Answers of dialogs and message boxes.
enum class DialogResult { None, OK, Cancel, Yes, No };

struct FormClosingEventArgs {
    // Set by a FormClosing handler to keep the window open.
    bool cancel = false;
};

class Form : public Control {
public:
    // A hidden window; starts the toolkit when needed (the calling thread becomes the window's thread).
    explicit Form(const std::string& name = "");
    // Ends what Close would end (waiting calls are dropped, timers stop, owned windows lose their owner)
    // but raises no event: close a form before destroying it when its handlers must run.
    ~Form() override;

    // The client area's size; a fixed border keeps the user from changing it.
    void SetClientSize(int width, int height);
    void SetSize(int width, int height) override { SetClientSize(width, height); }
    // Where the first Show places the window (before Load, which may move it).
    void SetStartPosition(FormStartPosition position);
    void SetBorderStyle(FormBorderStyle style);
    FormBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetTopMost(bool topMost);
    bool TopMost() const;
    void SetIcon(const Bitmap& icon);

    // Shows the window; the first time, raises Load first. Does nothing once closing has begun.
    void Show();
    // Show, owned by `owner`: it stays above the owner and closes when the owner closes.
    void Show(Form& owner);
    // Shows the window modally (other windows take no input) and returns when it has closed, or when
    // Application::Exit ends the loop: the DialogResult set meanwhile, Cancel when none was set.
    // `owner` may be null. The form must outlive the call.
    DialogResult ShowDialog(Form* owner = nullptr);
    // Visible(true) is Show, Visible(false) hides without closing.
    void SetVisible(bool visible) override;

    // Raises FormClosing; unless a handler cancels, closing begins: waiting and later calls from other
    // threads are dropped (Invoke returns false at once), timers stop, owned windows close, the window
    // hides, FormClosed is raised and the window is closed for good. From another thread the close is
    // queued onto the window's thread. Does nothing once closing has begun.
    void Close();
    // Any thread: closing has begun (true also once closed).
    bool IsClosing() const;
    // Any thread: the window has closed (or was destroyed).
    bool IsClosed() const;

    Form* Owner() const { return m_owner; }
    DialogResult GetDialogResult() const { return m_dialogResult; }
    void SetDialogResult(DialogResult result) { m_dialogResult = result; }

    // The control with the keyboard focus in this window, or null.
    Control* ActiveControl() const;
    // The timers made for this window, in the order they were made.
    const std::vector<Timer*>& Timers() const { return m_timers; }

    // Any thread: true when not on the window's thread (calls must go through Invoke or BeginInvoke).
    bool InvokeRequired() const;
    // Any thread: runs `call` on the window's thread and waits for it (on the window's thread it runs
    // at once). Returns true once it has run; false without running it when the window is closing or
    // closed, also when closing begins while the caller waits. Raises again what `call` raised.
    bool Invoke(std::function<void()> call);
    // Any thread: queues `call` for the window's thread behind earlier calls and returns at once; true
    // when queued, false when the window is closing or closed. Calls still queued when closing begins
    // are dropped.
    bool BeginInvoke(std::function<void()> call);
    // Any thread: calls from other threads waiting to run.
    std::size_t WaitingCalls() const;

    Event<> Load{"Load"};
    Event<FormClosingEventArgs&> FormClosing{"FormClosing"};
    Event<> FormClosed{"FormClosed"};

protected:
    // Window's thread: drops the calls from other threads that wait to run and refuses later ones, as
    // closing does, but raises nothing and leaves the window as it is. A window's destructor calls it
    // before it stops a thread that may be waiting in Invoke for the window's thread.
    void RefuseCalls();

private:
    friend class Application;
    friend class Timer;
    class Window;
    enum State { kOpen, kClosing, kClosed };

    void OnWindowCloseRequest(bool* accepted);
    void ApplyBorderStyle();
    void SetOwner(Form& owner);
    void ForgetOwner();
    // Runs a message loop until this form has closed (or is destroyed) or Application::Exit.
    void RunLoopUntilClosed();

    Window* m_window;
    std::shared_ptr<CallQueue> m_calls;
    std::shared_ptr<std::atomic<int>> m_state;
    bool m_loaded = false;
    bool m_raisingClosing = false;
    FormStartPosition m_startPosition = FormStartPosition::Manual;
    FormBorderStyle m_borderStyle = FormBorderStyle::Sizable;
    DialogResult m_dialogResult = DialogResult::None;
    Form* m_owner = nullptr;
    std::vector<Form*> m_owned;
    std::vector<Timer*> m_timers;
};

}  // namespace Forms
}  // namespace Platform
