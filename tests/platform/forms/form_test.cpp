/*
 * Exercises the Form window wrapper on the offscreen toolkit that the shared fixture starts once
 * per suite. It covers properties read back as set, the Load event, the closing sequence and its
 * cancellation, owned windows, modal dialogs, the application loop and its exit paths, the
 * terminate-signal handler, and timers bound to a form. Some tests must act while a loop runs.
 * They queue that action with BeginInvoke before entering ShowDialog or Application::Run. The
 * queued call only runs inside that loop, and it is what lets the loop end.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QWidget>

#include "forms_test_support.h"
#include "platform/forms/form.h"
#include "platform/forms/form_driver.h"
#include "platform/forms/timer.h"

using namespace FormsTest;
using namespace std::chrono_literals;

namespace {

// An empty fixture that gives the suite its own name while inheriting the offscreen start-up.
class Forms : public FormsTest::FormsTest {};

}  // namespace

TEST_F(Forms, WindowLooksAsSet)
{
    Form form("frmAuth");
    const std::string title = "홍채인식(VEXTOR) - 사용자 인증";
    form.SetText(title);
    form.SetBorderStyle(FormBorderStyle::FixedToolWindow);
    form.SetClientSize(640, 380);
    form.SetTopMost(true);
    form.SetFont(Font{"맑은 고딕", 9.0, false});
    EXPECT_EQ(form.Text(), title);
    EXPECT_EQ(form.Width(), 640);
    EXPECT_EQ(form.Height(), 380);
    EXPECT_TRUE(form.TopMost());
    // Show is checked against the values set while hidden, and the later TopMost change must leave
    // visibility and size as they were.
    form.Show();
    EXPECT_TRUE(form.Visible());
    EXPECT_TRUE(form.TopMost()) << "kept once shown";
    form.SetTopMost(false);
    EXPECT_TRUE(form.Visible()) << "changing the flag keeps the window shown";
    EXPECT_EQ(form.Width(), 640);
    form.Close();
}

TEST_F(Forms, LoadComesOnceBeforeTheWindowShowsAndMayPlaceIt)
{
    Form form;
    form.SetClientSize(640, 380);
    form.SetStartPosition(FormStartPosition::CenterScreen);
    const Rectangle screen = Application::PrimaryScreen();
    // The window must fit across the screen for the centring arithmetic below to be meaningful.
    ASSERT_GT(screen.width, 640);
    std::vector<bool> visibleAtLoad;
    Point centred;
    // Load runs before the window becomes visible and after CenterScreen has placed it. For a
    // 1920x1080 screen at the origin, centred is (640, 350). The handler then moves the window to
    // (640, 0), where it must stay.
    form.Load.Add([&] {
        visibleAtLoad.push_back(form.Visible());
        centred = form.Location();
        // The authentication window moves itself to the top centre.
        form.SetLocation(screen.width / 2 - form.Width() / 2, 0);
    });
    form.Show();
    // Hiding and showing again must not raise Load a second time, so the vector keeps a single
    // false.
    form.SetVisible(false);
    form.Show();
    EXPECT_EQ(visibleAtLoad, std::vector<bool>{false});
    EXPECT_EQ(centred, (Point{screen.x + (screen.width - 640) / 2, screen.y + (screen.height - 380) / 2}));
    EXPECT_EQ(form.Location(), (Point{screen.width / 2 - 320, 0}));
    form.Close();
}

TEST_F(Forms, ClosingRaisesItsEventsOnceAndCanBeCancelled)
{
    Form form;
    std::vector<std::string> events;
    bool keepOpen = true;
    // The handler sees IsClosing as false, so closing(after) never appears. Setting cancel while
    // keepOpen is true leaves the window open and skips FormClosed.
    form.FormClosing.Add([&](FormClosingEventArgs& args) {
        events.push_back(form.IsClosing() ? "closing(after)" : "closing");
        args.cancel = keepOpen;
    });
    // FormClosed finds the window already hidden, so the entry reads plain closed, and the nested
    // Close must add no further events.
    form.FormClosed.Add([&] {
        events.push_back(std::string("closed") + (form.Visible() ? " visible" : ""));
        form.Close();  // a second close inside does nothing
    });
    form.Show();
    // This first close is cancelled: only the closing entry is recorded and the window stays
    // visible.
    form.Close();
    EXPECT_FALSE(form.IsClosing());
    EXPECT_TRUE(form.Visible());

    keepOpen = false;
    // This close goes through, and the one after it finds the form closed and raises nothing,
    // giving exactly closing, closing, closed.
    form.Close();
    form.Close();
    EXPECT_EQ(events, (std::vector<std::string>{"closing", "closing", "closed"}));
    EXPECT_TRUE(form.IsClosed());
    form.Show();
    EXPECT_FALSE(form.Visible()) << "a closed window does not come back";
}

TEST_F(Forms, TheWindowSystemsCloseRequestClosesTheForm)
{
    Form form;
    int closed = 0;
    form.FormClosed.Add([&] { ++closed; });
    form.Show();
    // Closing the underlying toolkit widget directly must take the same path as Close and raise
    // FormClosed once.
    form.Widget()->close();
    EXPECT_TRUE(form.IsClosed());
    EXPECT_EQ(closed, 1);
}

TEST_F(Forms, OwnedWindowsCloseWithTheirOwner)
{
    Form owner("frmMain");
    Form owned("frmAuth");
    owner.Show();
    // Showing with an owner records it, and closing the owner then closes the owned form too.
    owned.Show(owner);
    EXPECT_EQ(owned.Owner(), &owner);
    owner.Close();
    EXPECT_TRUE(owned.IsClosed());

    // An owner destroyed first leaves no dangling owner behind.
    Form late("late");
    {
        Form shortLived("short");
        shortLived.Show();
        // shortLived is destroyed at the end of this block while late still has it as owner, so
        // the owner link must be cleared when the owner dies.
        late.Show(shortLived);
    }
    EXPECT_EQ(late.Owner(), nullptr);
    late.Close();
}

TEST_F(Forms, ShowDialogReturnsTheResultOnceClosed)
{
    Form owner("frmMain");
    Form dialog("dialog");
    // The queued call runs only once ShowDialog's loop processes events, by which time the dialog
    // is visible. The result set before Close is what ShowDialog returns.
    ASSERT_TRUE(dialog.BeginInvoke([&] {
        EXPECT_TRUE(dialog.Visible());
        dialog.SetDialogResult(DialogResult::Yes);
        dialog.Close();
    }));
    EXPECT_EQ(dialog.ShowDialog(&owner), DialogResult::Yes);
    EXPECT_EQ(dialog.ShowDialog(), DialogResult::Cancel) << "a closed window answers at once";

    Form unanswered;
    // Closed without a result being set, a dialog answers Cancel.
    ASSERT_TRUE(unanswered.BeginInvoke([&] { unanswered.Close(); }));
    EXPECT_EQ(unanswered.ShowDialog(), DialogResult::Cancel);
}

TEST_F(Forms, RunEndsWhenTheMainWindowClosesOrOnExit)
{
    Form main("frmAuth");
    // Queued before Run so that it runs inside the loop; Run returns 0 once the main window has
    // closed.
    ASSERT_TRUE(main.BeginInvoke([&] { main.Close(); }));
    EXPECT_EQ(Application::Run(main), 0);
    EXPECT_TRUE(main.IsClosed());
    EXPECT_EQ(Application::Run(main), 0) << "a closed window returns at once";

    // Exit from another thread ends the loop; the window stays open (an Option-255 host goes on).
    Form other("frmMain");
    std::atomic<bool> shown{false};
    other.Load.Add([&] { shown = true; });
    // The thread waits for Load, so Exit is called only after Run has shown the window.
    std::thread exiter([&] {
        while (!shown) std::this_thread::sleep_for(1ms);
        Application::Exit();
    });
    EXPECT_EQ(Application::Run(other), 0);
    exiter.join();
    EXPECT_FALSE(other.IsClosing());
    other.Close();
}

TEST_F(Forms, ExitInsideClosingEndsNestedLoopsToo)
{
    Form main("frmMain");
    Form dialog("dialog");
    dialog.FormClosing.Add([](FormClosingEventArgs&) { Application::Exit(); });
    bool dialogReturned = false;
    // Inside main's loop, the dialog is shown modally and closed by its own queued call. Its
    // FormClosing handler calls Exit, which must end both the nested ShowDialog loop (letting
    // dialogReturned be set) and the outer Run.
    ASSERT_TRUE(main.BeginInvoke([&] {
        ASSERT_TRUE(dialog.BeginInvoke([&] { dialog.Close(); }));
        dialog.ShowDialog(&main);
        dialogReturned = true;
    }));
    EXPECT_EQ(Application::Run(main), 0);
    EXPECT_TRUE(dialogReturned);
    EXPECT_TRUE(dialog.IsClosed());
    EXPECT_FALSE(main.IsClosing()) << "Exit ends the loop, not the window";
    main.Close();
}

TEST_F(Forms, TerminateSignalClosesTheWindowOnItsThread)
{
    Form form("frmAuth");
    std::thread::id closedOn;
    form.FormClosed.Add([&] { closedOn = std::this_thread::get_id(); });
    // The handler set here is what SIGTERM triggers. The signal is sent before Run, yet the form
    // closes inside Run on this thread, as closedOn shows.
    Application::SetTerminateHandler([&] { form.Close(); });
    std::thread sender([] { ::kill(::getpid(), SIGTERM); });
    sender.join();
    EXPECT_EQ(Application::Run(form), 0);
    EXPECT_TRUE(form.IsClosed());
    EXPECT_EQ(closedOn, std::this_thread::get_id());
    // Passing nullptr removes the handler and restores the default SIGTERM disposition, which is
    // then read back with sigaction.
    Application::SetTerminateHandler(nullptr);
    struct sigaction current;
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

TEST_F(Forms, TimerTicksOnTheWindowThreadUntilStoppedOrClosed)
{
    Form form("frmAuth");
    Timer timer(form, "timer1");
    // A new timer defaults to 100 ms and is disabled, and a zero interval is refused with an
    // exception.
    EXPECT_EQ(timer.Interval(), 100);
    EXPECT_FALSE(timer.Enabled());
    EXPECT_THROW(timer.SetInterval(0), std::invalid_argument);
    EXPECT_EQ(FindTimer(form, "timer1"), &timer);

    int ticks = 0;
    bool offThread = false;
    // offThread records any tick that runs off the window thread.
    timer.Tick.Add([&] {
        ++ticks;
        offThread |= !Application::OnWindowThread();
    });
    timer.SetInterval(10);
    timer.Start();
    EXPECT_TRUE(timer.Enabled());
    // RunUntil processes events until the predicate holds or 5 s pass, and returns false on
    // timeout.
    EXPECT_TRUE(Application::RunUntil([&] { return ticks >= 3; }, 5s));
    EXPECT_FALSE(offThread);

    timer.Stop();
    const int stoppedAt = ticks;
    // 50 ms of event processing after Stop must add no ticks.
    Application::RunUntil([] { return false; }, 50ms);
    EXPECT_EQ(ticks, stoppedAt);

    // FireTick runs the handlers directly, even while the timer is stopped.
    timer.FireTick();
    EXPECT_EQ(ticks, stoppedAt + 1);
    timer.Start();
    // Closing the form disables its timers. After that neither Start nor FireTick has any effect,
    // so the count stays at stoppedAt + 1.
    form.Close();
    EXPECT_FALSE(timer.Enabled()) << "a closing window stops its timers";
    timer.Start();
    timer.FireTick();
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(ticks, stoppedAt + 1);
}

TEST_F(Forms, TimerOutlivingItsWindowIsHarmless)
{
    auto form = std::make_unique<Form>();
    Timer timer(*form, "timer1");
    timer.Start();
    // Destroying the form clears the timer's owner and disables it, and Start on an ownerless
    // timer stays without effect.
    form.reset();
    EXPECT_EQ(timer.Owner(), nullptr);
    EXPECT_FALSE(timer.Enabled());
    timer.Start();
    EXPECT_FALSE(timer.Enabled());
}
