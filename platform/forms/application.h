// The application: the toolkit started once per process, its window thread, the message loop
// (run a main window, run a window modally, exit), the primary screen, and SIGTERM routed onto the
// window's thread (the close request other programs send).
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/forms/drawing.h"

namespace Platform {
namespace Forms {

class Form;

class Application {
public:
    // Starts the toolkit (once; later calls do nothing). The calling thread becomes the window's thread:
    // call it from main before any window exists (forms start it themselves when it was not called).
    // Only `programName` reaches the toolkit, never the program's arguments, so no argument can change
    // how it runs. Needs a display, or QT_QPA_PLATFORM=offscreen for windows never seen (tests). Throws
    // std::runtime_error (DisplayProblem) when no display is named. Where the toolkit cannot start on the
    // one named (a display nobody serves, a platform it has no plugin for), after which it would abort, the
    // process ends here instead: one line "PROGRAM: forms: no display: REASON" on standard error, REASON
    // the toolkit's own first word on it, and exit status 1, none of the toolkit's lines with it.
    static void Start(const char* programName = nullptr);
    static bool IsStarted();

    // Why the toolkit has no display to show windows on (QT_QPA_PLATFORM naming xcb, or unset, without
    // DISPLAY; wayland without WAYLAND_DISPLAY); empty when it has one or needs none.
    static std::string DisplayProblem();

    // True when a person can see a window and answer it: the toolkit has a display, and its platform is
    // not one that draws into memory only (offscreen, minimal). Decided from the environment before Start.
    static bool PersonCanAnswer();

    // True on the window's thread (false before Start).
    static bool OnWindowThread();

    // Shows `mainForm` and runs the message loop until the form has closed or Exit is called.
    // Window's thread only. Returns 0 (at once when the form is already closed).
    static int Run(Form& mainForm);

    // Ends every message loop now running (Run and ShowDialog); open windows stay as they are.
    // Any thread (from another thread it takes effect on the window's thread).
    static void Exit();

    // Handles the events waiting now, then returns. Window's thread only.
    static void DoEvents();

    // Handles events until `done` returns true (true) or `timeout` has passed (false). For tests and
    // for waiting on the window's thread without blocking it. Window's thread only.
    static bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    // Routes SIGTERM to `handler`, called on the window's thread from the message loop; an empty
    // handler gives SIGTERM back its default action. Window's thread only. Throws std::runtime_error
    // when the signal cannot be routed.
    static void SetTerminateHandler(std::function<void()> handler);

    // Bounds of the primary screen in pixels.
    static Rectangle PrimaryScreen();

    // Used by forms: runs a nested message loop until `finished` returns true (checked whenever a
    // form closes) or Exit is called.
    static void RunLoop(const std::function<bool()>& finished);
    // Used by forms: a form has closed; loops whose condition is met end.
    static void FormClosed();
};

}  // namespace Forms
}  // namespace Platform
