#include "platform/forms/application.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QMessageLogContext>
#include <QScreen>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include "platform/forms/call_queue.h"
#include "platform/forms/event.h"
#include "platform/forms/form.h"
#include "platform/os/setting_text.h"

namespace Platform {
namespace Forms {

namespace {

// The toolkit keeps references to its argument count and vector: both live as long as the process.
int g_argc = 1;
std::string g_programName = "forms";
char* g_argv[] = {nullptr, nullptr};

// Calls made onto the window's thread for the application itself (Exit from another thread).
std::shared_ptr<CallQueue> g_calls;

struct RunningLoop {
    QEventLoop* loop;
    std::function<bool()> finished;
};
std::vector<RunningLoop*> g_loops;  // window's thread only

int g_signalPipe[2] = {-1, -1};
QSocketNotifier* g_signalNotifier = nullptr;
std::function<void()> g_terminateHandler;

void OnTerminateSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    // Async-signal-safe; a full pipe already holds a pending request.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void SetTerminateAction(void (*action)(int))
{
    struct sigaction request;
    std::memset(&request, 0, sizeof request);
    request.sa_handler = action;
    sigemptyset(&request.sa_mask);
    request.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &request, nullptr) != 0)
        throw std::runtime_error(std::string("forms: SIGTERM cannot be routed: ") + std::strerror(errno));
}

// The toolkit's platform: the one running, or the one QT_QPA_PLATFORM asks for (its first name, without
// options), or the toolkit's default.
std::string PlatformName()
{
    if (QCoreApplication::instance()) return QGuiApplication::platformName().toStdString();
    std::string name = Platform::EnvironmentValue("QT_QPA_PLATFORM");
    name = name.substr(0, name.find_first_of(":;"));
    return name.empty() ? "xcb" : name;
}

// What the toolkit says while it starts, held back: said as the toolkit says it once it has started; when it
// gives up instead (no plugin for its platform, a display it cannot reach), after which it would abort, the
// program ends with one line of its own and exit status 1.
struct StartMessage {
    QtMsgType type;
    std::string category;
    QString text;
};
std::mutex g_startLock;
std::vector<StartMessage> g_startMessages;  // under g_startLock

// Why the toolkit gave up, on one line: the first thing it said of its platform ("could not connect to
// display :77"), else the first thing it said, else the first line of its last word.
std::string StartFailure(const QString& lastWord)
{
    const StartMessage* cause = nullptr;
    for (const StartMessage& said : g_startMessages) {
        if (said.category.rfind("qt.qpa", 0) == 0) {
            cause = &said;
            break;
        }
    }
    if (!cause && !g_startMessages.empty()) cause = &g_startMessages.front();
    std::string reason = (cause ? cause->text : lastWord).toStdString();
    reason = reason.substr(0, reason.find('\n'));
    // The display's name comes from the environment: no control character of it reaches the terminal.
    for (char& c : reason)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return reason;
}

void OnStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    const std::lock_guard<std::mutex> guard(g_startLock);
    if (type != QtFatalMsg) {
        g_startMessages.push_back({type, context.category ? context.category : "", text});
        return;
    }
    const std::string line = g_programName + ": forms: no display: " + StartFailure(text) + "\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    // Half made, the toolkit is not to be torn down: nothing else of the program has begun.
    ::_exit(1);
}

// Starts the toolkit, holding back what it says meanwhile (see StartMessage).
void StartToolkit()
{
    const QtMessageHandler toolkitHandler = qInstallMessageHandler(OnStartMessage);
    new QApplication(g_argc, g_argv);
    qInstallMessageHandler(toolkitHandler);
    std::vector<StartMessage> said;
    {
        const std::lock_guard<std::mutex> guard(g_startLock);
        said.swap(g_startMessages);
    }
    for (const StartMessage& message : said) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.empty() ? nullptr : message.category.c_str());
        toolkitHandler(message.type, context, message.text);
    }
}

void OnSignalPipeReadable()
{
    char bytes[64];
    while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (g_terminateHandler) RunHandler("terminate signal", g_terminateHandler);
}

}  // namespace

void Application::Start(const char* programName)
{
    if (QCoreApplication::instance()) return;
    const std::string noDisplay = DisplayProblem();
    if (!noDisplay.empty()) throw std::runtime_error("forms: " + noDisplay);
    if (programName && *programName) g_programName = programName;
    g_argv[0] = g_programName.data();
    StartToolkit();
    // Windows open and close under the program's own control; the last one closing ends nothing by itself.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The windows ask for the Windows Korean face; an installed Korean font stands in for it.
    const QStringList korean{QStringLiteral("NanumGothic"), QStringLiteral("NanumBarunGothic"),
                             QStringLiteral("Noto Sans CJK KR"), QStringLiteral("UnDotum")};
    QFont::insertSubstitutions(QString::fromUtf8("맑은 고딕"), korean);
    QFont::insertSubstitutions(QStringLiteral("Malgun Gothic"), korean);
    g_calls = CallQueue::Create();
}

bool Application::IsStarted() { return QCoreApplication::instance() != nullptr; }

std::string Application::DisplayProblem()
{
    if (QCoreApplication::instance()) return {};
    const std::string platform = PlatformName();
    if (platform == "xcb" && Platform::EnvironmentValue("DISPLAY").empty())
        return "no display: DISPLAY is not set (QT_QPA_PLATFORM=offscreen runs without one)";
    if (platform == "wayland" && Platform::EnvironmentValue("WAYLAND_DISPLAY").empty())
        return "no display: WAYLAND_DISPLAY is not set (QT_QPA_PLATFORM=offscreen runs without one)";
    return {};
}

bool Application::PersonCanAnswer()
{
    const std::string platform = PlatformName();
    return platform != "offscreen" && platform != "minimal" && DisplayProblem().empty();
}

bool Application::OnWindowThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

int Application::Run(Form& mainForm)
{
    Start();
    if (mainForm.IsClosed()) return 0;
    mainForm.Show();
    mainForm.RunLoopUntilClosed();
    return 0;
}

void Application::Exit()
{
    if (!OnWindowThread()) {
        if (g_calls) g_calls->BeginInvoke([] { Exit(); });
        return;
    }
    for (RunningLoop* running : g_loops) running->loop->exit(0);
}

void Application::DoEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool Application::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    QElapsedTimer clock;
    clock.start();
    // Waiting for events never sleeps longer than this, so the time-out is seen.
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (clock.elapsed() >= timeout.count()) return done();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void Application::SetTerminateHandler(std::function<void()> handler)
{
    if (!handler) {
        g_terminateHandler = nullptr;
        SetTerminateAction(SIG_DFL);
        return;
    }
    Start();
    if (g_signalPipe[0] < 0) {
        if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error(std::string("forms: SIGTERM cannot be routed: ") + std::strerror(errno));
        g_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(g_signalNotifier, &QSocketNotifier::activated, [] { OnSignalPipeReadable(); });
    }
    g_terminateHandler = std::move(handler);
    SetTerminateAction(OnTerminateSignal);
}

Rectangle Application::PrimaryScreen()
{
    Start();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return Rectangle{};
    const QRect bounds = screen->geometry();
    return Rectangle{bounds.x(), bounds.y(), bounds.width(), bounds.height()};
}

void Application::RunLoop(const std::function<bool()>& finished)
{
    if (finished()) return;
    QEventLoop loop;
    RunningLoop running{&loop, finished};
    g_loops.push_back(&running);
    loop.exec();
    g_loops.erase(std::remove(g_loops.begin(), g_loops.end(), &running), g_loops.end());
}

void Application::FormClosed()
{
    for (RunningLoop* running : g_loops)
        if (running->finished()) running->loop->exit(0);
}

}  // namespace Forms
}  // namespace Platform

#if defined(__SANITIZE_ADDRESS__)
// The font library the toolkit loads keeps a few blocks for the life of the process and drops its
// pointers to them; that is not ours to fix, so the leak checker is told to let those pass.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
#endif
