// A push button: its text and the Click event.
#pragma once

#include <string>

#include "platform/forms/control.h"
#include "platform/forms/event.h"

class QPushButton;

namespace Platform {
namespace Forms {

class Button : public Control {
public:
    // Window's thread only, like every call below.
    Button(Control& parent, const std::string& name);

    std::string Text() const override;
    void SetText(const std::string& text) override;

    // Raises Click as a press by the user would: only when the button can be used (CanSelect).
    // Returns whether it was pressed.
    bool PerformClick();

    Event<> Click{"Click"};

private:
    QPushButton* m_button;
};

}  // namespace Forms
}  // namespace Platform
