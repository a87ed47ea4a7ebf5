/*
 * Wraps a QGroupBox as a control; its text is the box's title, set and read through a typed
 * pointer to the widget handed to Control.
 */
#include "platform/forms/group_box.h"

#include <QGroupBox>

#include "platform/forms/qt_convert.h"

namespace Platform {
namespace Forms {

GroupBox::GroupBox(Control& parent, const std::string& name)
    : Control(&parent, name, new QGroupBox()), m_box(static_cast<QGroupBox*>(Widget()))
{
}

std::string GroupBox::Text() const { return FromQt(m_box->title()); }

void GroupBox::SetText(const std::string& text) { m_box->setTitle(ToQt(text)); }

}  // namespace Forms
}  // namespace Platform
