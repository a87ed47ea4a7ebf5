// The base of every window and control: name, text, position and size, visibility, enabled state,
// font, colours, focus and parent. Every call, unless it says otherwise, belongs on the window's thread.
#pragma once

#include <string>

#include "platform/forms/drawing.h"

class QWidget;

namespace Platform {
namespace Forms {

class Form;

class Control {
public:
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // The name tests find the control by (FindControl); unique within a form by the windows' habit.
    const std::string& Name() const { return m_name; }

    // UTF-8 text: a label's or button's text, a text box's contents, a group box's or form's title.
    virtual std::string Text() const;
    virtual void SetText(const std::string& text);

    // Position in the parent's client area (a form: on the screen) and size, in pixels.
    Point Location() const;
    void SetLocation(int x, int y);
    int Width() const;
    int Height() const;
    virtual void SetSize(int width, int height);
    Rectangle Bounds() const;
    void SetBounds(int x, int y, int width, int height);

    // The control's own setting: a visible control inside a hidden parent still answers true.
    bool Visible() const;
    virtual void SetVisible(bool visible);
    // The control's own setting, like Visible.
    bool Enabled() const;
    void SetEnabled(bool enabled);
    // True when a user could use the control now: it and its parents up to the form are enabled and
    // visible (the form itself need not be shown).
    bool CanSelect() const;

    Font GetFont() const;
    // Children without a font of their own take it over.
    void SetFont(const Font& font);
    Color ForeColor() const;
    void SetForeColor(Color colour);
    // Color::Transparent() lets the parent show through.
    Color BackColor() const;
    void SetBackColor(Color colour);

    // Makes this the control of its form that has the keyboard focus (remembered while the form is not
    // active). Returns false when the control cannot take it (disabled).
    bool Focus();
    // True when this is its form's focused control.
    bool Focused() const;

    // Moves the control into `parent`'s client area, keeping its location, size and visibility.
    void SetParent(Control& parent);
    // The control holding this one; null for a form.
    Control* Parent() const;
    // The form this control lies on (a form answers itself); null when it lies on none.
    Form* FindForm() const;

    // The toolkit widget, for the layer itself and for tests that look deeper. Never null.
    QWidget* Widget() const { return m_widget; }
    // The control `widget` belongs to: the widget's own, or that of its nearest ancestor; null for none.
    static Control* FromWidget(const QWidget* widget);

protected:
    // Takes ownership of `widget` and places it in `parent`'s client area (none for a form).
    Control(Control* parent, std::string name, QWidget* widget);

private:
    std::string m_name;
    QWidget* m_widget;
};

}  // namespace Forms
}  // namespace Platform
