// Message boxes as a service: the windows call MessageBox::Show; the program shows real boxes, tests
// install a ScriptedMessageBox that records each box and gives the answers chosen in advance.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/forms/form.h"

namespace Platform {
namespace Forms {

enum class MessageBoxButtons { OK, OKCancel, YesNo, YesNoCancel };
enum class MessageBoxIcon { None, Error, Question, Warning, Information };

// One box as the window asked for it.
struct MessageBoxRequest {
    std::string text;
    std::string caption;
    MessageBoxButtons buttons = MessageBoxButtons::OK;
    MessageBoxIcon icon = MessageBoxIcon::None;
    // Name of the owner window; empty without one.
    std::string owner;
};

class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    // Shows the box (modally, over `owner` when given) and returns the button chosen.
    virtual DialogResult Show(const MessageBoxRequest& request, Form* owner) = 0;
};

// Real boxes: modal toolkit dialogs on the window's thread.
class ToolkitMessageBox : public IMessageBox {
public:
    DialogResult Show(const MessageBoxRequest& request, Form* owner) override;
};

// Records each request and answers from a script; thread-safe.
class ScriptedMessageBox : public IMessageBox {
public:
    // The next box gets `answer`; answers are used in the order given.
    void Answer(DialogResult answer);
    // Without a scripted answer a box gets its refusing button: OK for an OK box, No for Yes/No,
    // Cancel for the others.
    DialogResult Show(const MessageBoxRequest& request, Form* owner) override;
    std::vector<MessageBoxRequest> Requests() const;
    // Scripted answers not used yet.
    std::size_t UnusedAnswers() const;

private:
    mutable std::mutex m_lock;
    std::deque<DialogResult> m_answers;
    std::vector<MessageBoxRequest> m_requests;
};

class MessageBox {
public:
    // Writes the box on standard error, one line "PROGRAM: CAPTION: TEXT" (line breaks become blanks), then
    // shows it through the installed service. Without one, a real box (ToolkitMessageBox, starting the
    // toolkit when needed) where a person can answer it (Application::PersonCanAnswer); elsewhere the box
    // does not wait: it takes the answer of a box closed without a choice (OK, No or Cancel) and the line
    // says so. Window's thread only.
    static DialogResult Show(const std::string& text, const std::string& caption = "",
                             MessageBoxButtons buttons = MessageBoxButtons::OK,
                             MessageBoxIcon icon = MessageBoxIcon::None, Form* owner = nullptr);
    // Installs `service` (not owned); null brings back the real boxes.
    static void SetService(IMessageBox* service);
    static IMessageBox& Service();
};

// Installs a service for its lifetime and brings back the previous one afterwards.
class ScopedMessageBoxService {
public:
    explicit ScopedMessageBoxService(IMessageBox& service);
    ~ScopedMessageBoxService();
    ScopedMessageBoxService(const ScopedMessageBoxService&) = delete;
    ScopedMessageBoxService& operator=(const ScopedMessageBoxService&) = delete;

private:
    IMessageBox* m_previous;
};

}  // namespace Forms
}  // namespace Platform
