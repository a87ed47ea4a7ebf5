/*
 * A text box backed by two toolkit editors, a single-line and a multi-line one, of which only the
 * one m_multiline selects is shown and focused while the other sits hidden and empty. Text,
 * SetText and both change signals consult that flag, so every operation goes to the editor in use,
 * and SetMultiline moves the text across while signals are blocked.
 */
#include "platform/forms/text_box.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QWidget>

#include "platform/forms/qt_convert.h"

namespace Platform {
namespace Forms {

// Holds a one-line and a multi-line editor and shows the one in use, filling the box.
class TextBox::View : public QWidget {
public:
    View() : line(new QLineEdit(this)), lines(new QPlainTextEdit(this))
    {
        lines->hide();
        // Focus given to the view passes to the single-line editor, the one shown first;
        // SetMultiline moves this proxy.
        setFocusProxy(line);
    }

    QLineEdit* line;
    QPlainTextEdit* lines;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // Both editors get the full size on every resize, so the hidden one fits the box the
        // moment it is shown.
        line->setGeometry(0, 0, event->size().width(), event->size().height());
        lines->setGeometry(0, 0, event->size().width(), event->size().height());
    }
};

TextBox::TextBox(Control& parent, const std::string& name)
    : Control(&parent, name, new View()), m_view(static_cast<View*>(Widget()))
{
    // Each editor's signal raises TextChanged only while it is the one in use, so changes to the
    // hidden editor never raise it.
    QObject::connect(m_view->line, &QLineEdit::textChanged, [this] {
        if (!m_multiline) TextChanged.Raise();
    });
    QObject::connect(m_view->lines, &QPlainTextEdit::textChanged, [this] {
        if (m_multiline) TextChanged.Raise();
    });
}

std::string TextBox::Text() const
{
    return m_multiline ? FromQtLines(m_view->lines->toPlainText()) : FromQt(m_view->line->text());
}

void TextBox::SetText(const std::string& text)
{
    if (m_multiline)
        m_view->lines->setPlainText(ToQtLines(text));
    else
        m_view->line->setText(ToQt(text));
}

// Reads and rewrites the whole text, so a multi-line box converts line ends both ways and
// TextChanged is raised once.
void TextBox::AppendText(const std::string& text) { SetText(Text() + text); }

void TextBox::SetPasswordChar(char character)
{
    m_passwordChar = character;
    QLineEdit* line = m_view->line;
    if (character == '\0') {
        line->setEchoMode(QLineEdit::Normal);
        line->setStyleSheet(QString());
        return;
    }
    line->setEchoMode(QLineEdit::Password);
    // The character's code goes into the style sheet as a number, e.g. '*' becomes 42.
    line->setStyleSheet(QStringLiteral("lineedit-password-character: %1").arg(static_cast<int>(character)));
}

void TextBox::SetReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    m_view->line->setReadOnly(readOnly);
    m_view->lines->setReadOnly(readOnly);
}

void TextBox::SetMultiline(bool multiline)
{
    if (multiline == m_multiline) return;
    const std::string text = Text();
    const bool focused = Focused();
    {
        // The text moves between editors unchanged: no change to announce.
        const QSignalBlocker lineBlocker(m_view->line);
        const QSignalBlocker linesBlocker(m_view->lines);
        m_multiline = multiline;
        SetText(text);
        if (multiline)
            m_view->line->clear();
        else
            m_view->lines->clear();
    }
    QWidget* shown = multiline ? static_cast<QWidget*>(m_view->lines) : m_view->line;
    QWidget* hidden = multiline ? static_cast<QWidget*>(m_view->line) : m_view->lines;
    hidden->hide();
    shown->show();
    m_view->setFocusProxy(shown);
    if (focused) Focus();
}

void TextBox::SetTextAlign(HorizontalAlignment align)
{
    m_align = align;
    static const Qt::Alignment kAlignments[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    m_view->line->setAlignment(kAlignments[static_cast<int>(align)] | Qt::AlignVCenter);
}

}  // namespace Forms
}  // namespace Platform
