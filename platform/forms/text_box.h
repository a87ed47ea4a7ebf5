// A text box: one line (optionally hiding what is typed behind a password character) or several lines
// (a log box), editable or read-only.
#pragma once

#include <string>

#include "platform/forms/control.h"
#include "platform/forms/event.h"

namespace Platform {
namespace Forms {

enum class HorizontalAlignment { Left, Center, Right };

class TextBox : public Control {
public:
    // An empty, editable, single-line box. Window's thread only, like every call below.
    TextBox(Control& parent, const std::string& name);

    // A multi-line box writes and reads line ends as "\r\n".
    std::string Text() const override;
    void SetText(const std::string& text) override;
    // Adds `text` at the end.
    void AppendText(const std::string& text);

    // Shown instead of each typed character; '\0' shows the text itself. Single-line boxes only.
    char PasswordChar() const { return m_passwordChar; }
    void SetPasswordChar(char character);

    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly);

    // Switching keeps the text.
    bool Multiline() const { return m_multiline; }
    void SetMultiline(bool multiline);

    // Single-line boxes only.
    HorizontalAlignment TextAlign() const { return m_align; }
    void SetTextAlign(HorizontalAlignment align);

    // Raised on every change of the text, by the user or by the program.
    Event<> TextChanged{"TextChanged"};

private:
    class View;
    View* m_view;
    char m_passwordChar = '\0';
    bool m_readOnly = false;
    bool m_multiline = false;
    HorizontalAlignment m_align = HorizontalAlignment::Left;
};

}  // namespace Forms
}  // namespace Platform
