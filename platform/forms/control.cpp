/*
 * Binds each Control to one toolkit widget that it owns. A pointer to the control is stored in a
 * widget property, so FromWidget can map any widget, or its nearest tagged ancestor, back to its
 * control. Parent, Focused and FindForm all resolve controls through that mapping. Most getters
 * and setters forward straight to the widget. Colours are written into several palette roles at
 * once, and transparency is expressed by switching off the widget's background autofill.
 */
#include "platform/forms/control.h"

#include <QPalette>
#include <QVariant>
#include <QWidget>

#include "platform/forms/form.h"
#include "platform/forms/qt_convert.h"

namespace Platform {
namespace Forms {

namespace {

// The widget property that leads from a widget back to its control.
constexpr const char* kControlProperty = "platform.forms.control";

}  // namespace

Control::Control(Control* parent, std::string name, QWidget* widget) : m_name(std::move(name)), m_widget(widget)
{
    m_widget->setObjectName(ToQt(m_name));
    // FromWidget reads this pointer back. The destructor clears it first, so lookups stop finding
    // this control while its widget is being torn down.
    m_widget->setProperty(kControlProperty, QVariant::fromValue(static_cast<void*>(this)));
    if (parent) {
        m_widget->setParent(parent->Widget());
        // A child added to a parent already on screen stays hidden unless shown: controls start visible.
        m_widget->setVisible(true);
    }
}

Control::~Control()
{
    m_widget->setProperty(kControlProperty, QVariant());
    // Child controls keep their widgets until they are destroyed themselves (a control declared before
    // its parent outlives it): take them out before the toolkit deletes children with their parent.
    const QObjectList children = m_widget->children();
    for (QObject* child : children) {
        auto* childWidget = qobject_cast<QWidget*>(child);
        // Only widgets carrying the property belong to other controls. Untagged inner widgets go
        // down with this one.
        if (childWidget && childWidget->property(kControlProperty).isValid()) {
            childWidget->hide();
            // Once unparented, the child widget survives the delete below, and its own control
            // deletes it later.
            childWidget->setParent(nullptr);
        }
    }
    delete m_widget;
}

std::string Control::Text() const { return FromQt(m_widget->windowTitle()); }

void Control::SetText(const std::string& text) { m_widget->setWindowTitle(ToQt(text)); }

Point Control::Location() const { return Point{m_widget->x(), m_widget->y()}; }

void Control::SetLocation(int x, int y) { m_widget->move(x, y); }

int Control::Width() const { return m_widget->width(); }

int Control::Height() const { return m_widget->height(); }

void Control::SetSize(int width, int height) { m_widget->resize(width, height); }

Rectangle Control::Bounds() const
{
    return Rectangle{m_widget->x(), m_widget->y(), m_widget->width(), m_widget->height()};
}

void Control::SetBounds(int x, int y, int width, int height)
{
    SetLocation(x, y);
    SetSize(width, height);
}

bool Control::Visible() const { return !m_widget->isHidden(); }

void Control::SetVisible(bool visible) { m_widget->setVisible(visible); }

// WA_ForceDisabled is set only by setEnabled(false) on this widget itself, so a control inside a
// disabled parent still answers true.
bool Control::Enabled() const { return !m_widget->testAttribute(Qt::WA_ForceDisabled); }

void Control::SetEnabled(bool enabled) { m_widget->setEnabled(enabled); }

bool Control::CanSelect() const
{
    const QWidget* window = m_widget->window();
    // isEnabled already accounts for every disabled ancestor. isVisibleTo stops at the top-level
    // widget, so the form need not be shown.
    return m_widget->isEnabled() && (m_widget == window || m_widget->isVisibleTo(window));
}

Font Control::GetFont() const { return FromQt(m_widget->font()); }

void Control::SetFont(const Font& font) { m_widget->setFont(ToQt(font)); }

Color Control::ForeColor() const { return FromQt(m_widget->palette().color(QPalette::WindowText)); }

void Control::SetForeColor(Color colour)
{
    QPalette palette = m_widget->palette();
    // Different kinds of controls draw their text with different roles, so setting all three lets
    // one colour reach labels, edit fields and buttons.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, ToQt(colour));
    m_widget->setPalette(palette);
}

Color Control::BackColor() const
{
    // A child that does not fill its own background shows its parent and is reported as
    // Transparent. A window reports its Window colour.
    if (!m_widget->isWindow() && !m_widget->autoFillBackground()) return Color::Transparent();
    return FromQt(m_widget->palette().color(QPalette::Window));
}

void Control::SetBackColor(Color colour)
{
    QPalette palette = m_widget->palette();
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        palette.setColor(role, ToQt(colour));
    m_widget->setPalette(palette);
    // The palette colour is painted only with autofill on. Turning autofill off for alpha 0 lets
    // the parent show through, and BackColor then answers Transparent.
    m_widget->setAutoFillBackground(!colour.IsTransparent());
}

bool Control::Focus()
{
    if (!m_widget->isEnabled()) return false;
    m_widget->setFocus(Qt::OtherFocusReason);
    // Answers from the window's focus widget, so the result shows whether the toolkit took the
    // request.
    return Focused();
}

bool Control::Focused() const
{
    const QWidget* focus = m_widget->window()->focusWidget();
    // FromWidget walks upward, so focus on an inner widget of a composite control counts as this
    // control's focus.
    return focus && FromWidget(focus) == this;
}

void Control::SetParent(Control& parent)
{
    // Reparenting a widget hides it, so the control's own visibility setting is read first and
    // restored afterwards.
    const bool visible = Visible();
    m_widget->setParent(parent.Widget());
    m_widget->setVisible(visible);
}

Control* Control::Parent() const
{
    // A top-level widget has no parent control, whatever widget owns it.
    return m_widget->isWindow() ? nullptr : FromWidget(m_widget->parentWidget());
}

// The cast yields null when the top-level widget's control is not a Form, or when that widget has
// no control at all.
Form* Control::FindForm() const { return dynamic_cast<Form*>(FromWidget(m_widget->window())); }

Control* Control::FromWidget(const QWidget* widget)
{
    // Walks outward so that untagged inner widgets resolve to the control that contains them.
    for (; widget; widget = widget->parentWidget()) {
        const QVariant value = widget->property(kControlProperty);
        if (value.isValid()) return static_cast<Control*>(value.value<void*>());
    }
    return nullptr;
}

}  // namespace Forms
}  // namespace Platform
