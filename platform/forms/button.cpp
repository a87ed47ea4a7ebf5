/*
 * Wraps a toolkit push button as a Control: its text goes through the UTF-8 converters and each
 * toolkit click raises Click.
 */
#include "platform/forms/button.h"

#include <QPushButton>

#include "platform/forms/qt_convert.h"

namespace Platform {
namespace Forms {

Button::Button(Control& parent, const std::string& name)
    : Control(&parent, name, new QPushButton()), m_button(static_cast<QPushButton*>(Widget()))
{
    QObject::connect(m_button, &QPushButton::clicked, [this] { Click.Raise(); });
}

std::string Button::Text() const { return FromQt(m_button->text()); }

void Button::SetText(const std::string& text) { m_button->setText(ToQt(text)); }

bool Button::PerformClick()
{
    // A hidden or disabled button, or one inside a hidden or disabled parent, is not clicked.
    if (!CanSelect()) return false;
    m_button->click();
    return true;
}

}  // namespace Forms
}  // namespace Platform
