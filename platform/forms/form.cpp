/*
 * Implements a form on a private top-level widget whose close requests from the window system are
 * routed into Close. A shared atomic state moves from open to closing to closed. Close raises the
 * cancellable FormClosing, then closes the call queue, stops the timers, closes the owned forms,
 * hides the window and raises FormClosed. ShowDialog makes the window application-modal and runs
 * the application loop until the shared state reads closed. Owner links are kept on both sides
 * (m_owner and the owner's m_owned) and mirrored as the native transient parent, and the
 * destructor undoes them.
 */
#include "platform/forms/form.h"

#include <algorithm>

#include <QCloseEvent>
#include <QIcon>
#include <QPixmap>
#include <QWidget>
#include <QWindow>

#include "platform/forms/application.h"
#include "platform/forms/call_queue.h"
#include "platform/forms/qt_convert.h"
#include "platform/forms/timer.h"

namespace Platform {
namespace Forms {

// The top-level widget; a close request from the window system (its close button) goes to the form.
class Form::Window : public QWidget {
public:
    Window() : QWidget(nullptr, Qt::Window) {}
    void SetForm(Form* form) { m_form = form; }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        bool accepted = true;
        // A close event that arrives once the form has unlinked itself is accepted.
        if (m_form) m_form->OnWindowCloseRequest(&accepted);
        if (accepted)
            event->accept();
        else
            event->ignore();
    }

private:
    Form* m_form = nullptr;
};

Form::Form(const std::string& name)
    // The toolkit must run before the first widget is made.
    : Control(nullptr, name, (Application::Start(), new Window())),
      m_window(static_cast<Window*>(Widget())),
      m_calls(CallQueue::Create()),
      m_state(std::make_shared<std::atomic<int>>(kOpen))
{
    m_window->SetForm(this);
}

Form::~Form()
{
    // Unlinked first, so a close event during destruction does not call back into a form that is
    // being torn down.
    m_window->SetForm(nullptr);
    // Storing closed ends any RunLoopUntilClosed that is waiting on this form.
    m_state->store(kClosed);
    // Closes the queue, which releases any thread waiting in Invoke, and must run on the window's
    // thread before the queue is released.
    m_calls->Shutdown();
    for (Timer* timer : m_timers) timer->Detach();
    for (Form* owned : m_owned) {
        owned->m_owner = nullptr;
        // Owned forms outlive this one without a back pointer to it and without a native link to
        // it.
        if (owned->m_window->windowHandle()) owned->m_window->windowHandle()->setTransientParent(nullptr);
    }
    ForgetOwner();
    Application::FormClosed();
}

void Form::SetClientSize(int width, int height)
{
    // A fixed border pins the minimum and maximum sizes, so resizing must pin them again.
    if (m_borderStyle == FormBorderStyle::Sizable)
        m_window->resize(width, height);
    else
        m_window->setFixedSize(width, height);
}

void Form::SetStartPosition(FormStartPosition position) { m_startPosition = position; }

void Form::SetBorderStyle(FormBorderStyle style)
{
    m_borderStyle = style;
    ApplyBorderStyle();
}

void Form::ApplyBorderStyle()
{
    const bool shown = m_window->isVisible();
    m_window->setWindowFlag(Qt::Tool, m_borderStyle == FormBorderStyle::FixedToolWindow);
    if (m_borderStyle == FormBorderStyle::Sizable) {
        m_window->setMinimumSize(0, 0);
        m_window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        // Pinning the minimum and maximum to the current size keeps the user from resizing the
        // window.
        m_window->setFixedSize(m_window->size());
    }
    // Changing window flags hides a shown window.
    if (shown) m_window->show();
}

void Form::SetTopMost(bool topMost)
{
    const bool shown = m_window->isVisible();
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint, topMost);
    if (shown) m_window->show();
}

bool Form::TopMost() const { return m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

void Form::SetIcon(const Bitmap& icon) { m_window->setWindowIcon(QIcon(QPixmap::fromImage(ToQt(icon)))); }

void Form::Show()
{
    if (IsClosing()) return;
    if (!m_loaded) {
        m_loaded = true;
        // Centring happens only on the first show. For example, a 1920x1080 screen at 0,0 and a
        // 400x300 form give a location of 760,390.
        if (m_startPosition == FormStartPosition::CenterScreen) {
            const Rectangle screen = Application::PrimaryScreen();
            SetLocation(screen.x + (screen.width - Width()) / 2, screen.y + (screen.height - Height()) / 2);
        }
        Load.Raise();
        // A Load handler may have closed the form, so the state is checked again before showing.
        if (IsClosing()) return;
    }
    m_window->show();
    m_window->raise();
}

void Form::Show(Form& owner)
{
    SetOwner(owner);
    Show();
}

void Form::SetVisible(bool visible)
{
    if (visible)
        Show();
    else
        m_window->hide();
}

DialogResult Form::ShowDialog(Form* owner)
{
    if (IsClosing()) return DialogResult::Cancel;
    if (owner) SetOwner(*owner);
    m_dialogResult = DialogResult::None;
    // Other windows take no input while the nested loop runs. Modality is reset afterwards, so a
    // later Show is modeless.
    m_window->setWindowModality(Qt::ApplicationModal);
    Show();
    RunLoopUntilClosed();
    m_window->setWindowModality(Qt::NonModal);
    // A dialog closed without a result, for example through the close button, reads as Cancel.
    return m_dialogResult == DialogResult::None ? DialogResult::Cancel : m_dialogResult;
}

void Form::RunLoopUntilClosed()
{
    // The condition holds the state, not the form: a form destroyed inside the loop ends it safely.
    const std::shared_ptr<std::atomic<int>> state = m_state;
    Application::RunLoop([state] { return state->load() == kClosed; });
}

void Form::Close()
{
    // Off the window's thread, closing is queued instead. Once the queue is closed, the request is
    // refused and nothing happens.
    if (!Application::OnWindowThread()) {
        BeginInvoke([this] { Close(); });
        return;
    }
    // A second Close during or after closing is ignored, and so is a Close made from inside a
    // FormClosing handler.
    if (m_state->load() != kOpen || m_raisingClosing) return;
    FormClosingEventArgs args;
    m_raisingClosing = true;
    FormClosing.Raise(args);
    m_raisingClosing = false;
    // Any handler can keep the form open by setting cancel.
    if (args.cancel || m_state->load() != kOpen) return;

    // From this point Show, ShowDialog and further Close calls refuse, while calls that have not
    // started are dropped and their waiting callers released.
    m_state->store(kClosing);
    m_calls->Close();
    for (Timer* timer : m_timers) timer->Stop();
    // Iterates a copy, because an owned form destroyed during its own closing removes itself from
    // m_owned.
    const std::vector<Form*> owned = m_owned;
    for (Form* form : owned) form->Close();
    m_window->hide();
    FormClosed.Raise();
    // Marked closed only after the FormClosed handlers have run, so a loop waiting on this form
    // ends afterwards.
    m_state->store(kClosed);
    Application::FormClosed();
}

void Form::OnWindowCloseRequest(bool* accepted)
{
    Close();
    *accepted = m_state->load() != kOpen;
}

bool Form::IsClosing() const { return m_state->load() != kOpen; }

// Closes only the queue, without raising events or changing the form's state.
void Form::RefuseCalls() { m_calls->Close(); }

bool Form::IsClosed() const { return m_state->load() == kClosed; }

Control* Form::ActiveControl() const
{
    Control* control = FromWidget(m_window->focusWidget());
    // Focus on the form's own widget means no child control is active.
    return control == this ? nullptr : control;
}

bool Form::InvokeRequired() const { return !Application::OnWindowThread(); }

bool Form::Invoke(std::function<void()> call) { return m_calls->Invoke(std::move(call)); }

bool Form::BeginInvoke(std::function<void()> call) { return m_calls->BeginInvoke(std::move(call)); }

std::size_t Form::WaitingCalls() const { return m_calls->WaitingCalls(); }

void Form::SetOwner(Form& owner)
{
    // Setting the same owner again, or the form itself as owner, is ignored.
    if (m_owner == &owner || &owner == this) return;
    ForgetOwner();
    m_owner = &owner;
    owner.m_owned.push_back(this);
    // Keeps the window above its owner where the window system knows owned windows.
    m_window->winId();
    owner.m_window->winId();
    if (m_window->windowHandle() && owner.m_window->windowHandle())
        m_window->windowHandle()->setTransientParent(owner.m_window->windowHandle());
}

void Form::ForgetOwner()
{
    if (!m_owner) return;
    auto& siblings = m_owner->m_owned;
    // Taken out of the old owner's list, so that owner's Close and destructor no longer reach this
    // form.
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    if (m_window->windowHandle()) m_window->windowHandle()->setTransientParent(nullptr);
    m_owner = nullptr;
}

}  // namespace Forms
}  // namespace Platform
