/*
 * Wraps a QLabel in a control. It keeps the caller's text as given, keeps the alignment, and
 * resizes the view to its text whenever auto-sizing is on.
 */
#include "platform/forms/label.h"

#include <QEvent>
#include <QLabel>

#include "platform/forms/qt_convert.h"

namespace Platform {
namespace Forms {

// Follows its text's size when the label sizes itself.
class Label::View : public QLabel {
public:
    // Mirrors the label's AutoSize, so that Fit and font changes can decide on their own whether
    // to resize.
    bool autoSize = false;

    void Fit()
    {
        if (autoSize) adjustSize();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange) Fit();
    }
};

Label::Label(Control& parent, const std::string& name) : Control(&parent, name, new View()), m_view(static_cast<View*>(Widget()))
{
    // Texts are shown as they are, never read as markup.
    m_view->setTextFormat(Qt::PlainText);
    m_view->setWordWrap(true);
    SetTextAlign(m_align);
}

// The stored string is returned, not the widget's text, so a text reads back exactly as set even
// after ToQtLines converted it.
std::string Label::Text() const { return m_text; }

void Label::SetText(const std::string& text)
{
    m_text = text;
    m_view->setText(ToQtLines(text));
    m_view->Fit();
}

void Label::SetTextAlign(ContentAlignment align)
{
    m_align = align;
    // The table is indexed by the enum's value, so its rows must follow ContentAlignment's order:
    // MiddleLeft, which is 2, picks VCenter with Left.
    static const Qt::Alignment kAlignments[] = {
        Qt::AlignTop | Qt::AlignLeft,        // TopLeft
        Qt::AlignTop | Qt::AlignHCenter,     // TopCenter
        Qt::AlignVCenter | Qt::AlignLeft,    // MiddleLeft
        Qt::AlignVCenter | Qt::AlignHCenter  // MiddleCenter
    };
    m_view->setAlignment(kAlignments[static_cast<int>(align)]);
}

void Label::SetAutoSize(bool autoSize)
{
    m_autoSize = autoSize;
    m_view->autoSize = autoSize;
    // Wrapping is turned off while the label sizes itself, so adjustSize measures whole lines. Fit
    // runs at once, so the new mode takes effect without a change of text.
    m_view->setWordWrap(!autoSize);
    m_view->Fit();
}

}  // namespace Forms
}  // namespace Platform
