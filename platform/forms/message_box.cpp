/*
 * Routes every message box through one place. Each box is first written as one line on standard
 * error, then handed to the installed service if there is one. Otherwise, where no person can
 * answer, the box takes its refusing answer without waiting, and elsewhere a real QMessageBox is
 * shown. The service pointer is atomic, so it can be swapped and read from any thread.
 * ScriptedMessageBox guards its answers and records with a mutex.
 */
#include "platform/forms/message_box.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include <QMessageBox>

#include "platform/forms/application.h"
#include "platform/forms/qt_convert.h"

namespace Platform {
namespace Forms {

namespace {

// The real-box service, used whenever no other service is installed.
ToolkitMessageBox g_toolkitBoxes;
std::atomic<IMessageBox*> g_service{nullptr};

// The answer of a box closed without a choice.
DialogResult RefusingAnswer(MessageBoxButtons buttons)
{
    // Each enum value returns inside the switch; the Cancel after it is reached only by a value
    // outside the enum.
    switch (buttons) {
    case MessageBoxButtons::OK: return DialogResult::OK;
    case MessageBoxButtons::YesNo: return DialogResult::No;
    case MessageBoxButtons::OKCancel:
    case MessageBoxButtons::YesNoCancel: return DialogResult::Cancel;
    }
    return DialogResult::Cancel;
}

const char* AnswerName(DialogResult answer)
{
    switch (answer) {
    case DialogResult::OK: return "OK";
    case DialogResult::Cancel: return "Cancel";
    case DialogResult::Yes: return "Yes";
    case DialogResult::No: return "No";
    // None, or any value outside the four answers, is written as "none".
    default: return "none";
    }
}

// "PROGRAM: CAPTION: TEXT" on one line (line breaks and runs of blanks become one blank), with the answer
// taken for the person when nobody can give one.
void WriteLine(const MessageBoxRequest& request, const char* answerTaken)
{
    std::string text;
    // An empty caption leaves the text alone. The first blank of a run becomes one space, and
    // later blanks and leading blanks are skipped. Caption "Save" with text "Are you\n  sure? "
    // gives "Save: Are you sure?" once the trailing space is cut.
    for (const char c : request.caption.empty() ? request.text : request.caption + ": " + request.text) {
        const bool blank = c == ' ' || c == '\r' || c == '\n' || c == '\t';
        if (blank && (text.empty() || text.back() == ' ')) continue;
        text += blank ? ' ' : c;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // program_invocation_short_name is the glibc name of the running program, without its folder.
    std::string line = std::string(program_invocation_short_name) + ": " + text;
    if (answerTaken) line += std::string(" (nobody can answer here: ") + answerTaken + ")";
    line += "\n";
    // The line goes to descriptor 2 in one write call, unbuffered; a failed or short write is
    // ignored.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

QMessageBox::StandardButtons ToQt(MessageBoxButtons buttons)
{
    switch (buttons) {
    case MessageBoxButtons::OK: return QMessageBox::Ok;
    case MessageBoxButtons::OKCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageBoxButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case MessageBoxButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon ToQt(MessageBoxIcon icon)
{
    switch (icon) {
    case MessageBoxIcon::None: return QMessageBox::NoIcon;
    case MessageBoxIcon::Error: return QMessageBox::Critical;
    case MessageBoxIcon::Question: return QMessageBox::Question;
    case MessageBoxIcon::Warning: return QMessageBox::Warning;
    case MessageBoxIcon::Information: return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

DialogResult ToolkitMessageBox::Show(const MessageBoxRequest& request, Form* owner)
{
    QMessageBox box(ToQt(request.icon), Forms::ToQt(request.caption), ToQtLines(request.text), ToQt(request.buttons),
                    owner ? owner->Widget() : nullptr);
    // Plain text keeps the toolkit from reading the message as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
    // A box closed without one of its four buttons has no standard button and falls to the default
    // case: a Yes/No box closed this way answers No.
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok: return DialogResult::OK;
    case QMessageBox::Cancel: return DialogResult::Cancel;
    case QMessageBox::Yes: return DialogResult::Yes;
    case QMessageBox::No: return DialogResult::No;
    default: return RefusingAnswer(request.buttons);
    }
}

void ScriptedMessageBox::Answer(DialogResult answer)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_answers.push_back(answer);
}

DialogResult ScriptedMessageBox::Show(const MessageBoxRequest& request, Form*)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Every request is recorded, whether or not an answer is scripted for it.
    m_requests.push_back(request);
    // Answers are used first in, first out. When the script runs out, each further box gets its
    // refusing button and the script is left empty.
    if (m_answers.empty()) return RefusingAnswer(request.buttons);
    const DialogResult answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

std::vector<MessageBoxRequest> ScriptedMessageBox::Requests() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

std::size_t ScriptedMessageBox::UnusedAnswers() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_answers.size();
}

DialogResult MessageBox::Show(const std::string& text, const std::string& caption, MessageBoxButtons buttons,
                              MessageBoxIcon icon, Form* owner)
{
    const MessageBoxRequest request{text, caption, buttons, icon, owner ? owner->Name() : std::string()};
    // With a service installed, the box goes to it even where no person could answer, and the line
    // carries no note of an answer taken.
    if (IMessageBox* service = g_service.load()) {
        WriteLine(request, nullptr);
        return service->Show(request, owner);
    }
    // A box nobody can see would wait for ever.
    if (!Application::PersonCanAnswer()) {
        const DialogResult answer = RefusingAnswer(buttons);
        WriteLine(request, AnswerName(answer));
        return answer;
    }
    WriteLine(request, nullptr);
    // The toolkit is started only on this path, since a service or an unattended run never needs a
    // real box.
    Application::Start();
    return g_toolkitBoxes.Show(request, owner);
}

void MessageBox::SetService(IMessageBox* service) { g_service.store(service); }

IMessageBox& MessageBox::Service()
{
    IMessageBox* service = g_service.load();
    return service ? *service : g_toolkitBoxes;
}

// The previous service is read before this one is installed, so nested scopes bring back their
// services in reverse order.
ScopedMessageBoxService::ScopedMessageBoxService(IMessageBox& service) : m_previous(g_service.load())
{
    MessageBox::SetService(&service);
}

ScopedMessageBoxService::~ScopedMessageBoxService() { MessageBox::SetService(m_previous); }

}  // namespace Forms
}  // namespace Platform
