/*
 * Wraps a toolkit combo box as a Control, either with an edit field (DropDown) or as a fixed list
 * (DropDownList), and forwards the box's text and index signals as TextChanged and
 * SelectedIndexChanged. SetText and SetDropDownStyle use m_style to decide whether text that
 * matches no item goes into the edit field or is dropped. AddItem and ClearItems block the box's
 * signals while they change the items, then restore the text and raise by hand only the events
 * that really happened.
 */
#include "platform/forms/combo_box.h"

#include <stdexcept>

#include <QComboBox>
#include <QSignalBlocker>

#include "platform/forms/qt_convert.h"

namespace Platform {
namespace Forms {

ComboBox::ComboBox(Control& parent, const std::string& name)
    : Control(&parent, name, new QComboBox()), m_box(static_cast<QComboBox*>(Widget()))
{
    m_box->setEditable(true);
    // Typed text is never added to the items by the box itself.
    m_box->setInsertPolicy(QComboBox::NoInsert);
    QObject::connect(m_box, &QComboBox::currentTextChanged, [this] { TextChanged.Raise(); });
    QObject::connect(m_box, QOverload<int>::of(&QComboBox::currentIndexChanged),
                     [this] { SelectedIndexChanged.Raise(); });
}

std::string ComboBox::Text() const { return FromQt(m_box->currentText()); }

void ComboBox::SetText(const std::string& text)
{
    // The match is exact and case-sensitive: with items {"red", "Red"}, "Red" selects index 1 and
    // "RED" matches neither.
    const int index = m_box->findText(ToQt(text), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        m_box->setCurrentIndex(index);
    } else if (m_style == ComboBoxStyle::DropDown) {
        // Clearing the selection first means the written text no longer stands for any item.
        m_box->setCurrentIndex(-1);
        m_box->setEditText(ToQt(text));
    }
}

void ComboBox::SetDropDownStyle(ComboBoxStyle style)
{
    if (style == m_style) return;
    // The text is read under the old style. SetText then applies it under the new style, so
    // switching to DropDownList keeps the text only if it is an item.
    const std::string text = Text();
    m_style = style;
    m_box->setEditable(style == ComboBoxStyle::DropDown);
    m_box->setInsertPolicy(QComboBox::NoInsert);
    SetText(text);
}

void ComboBox::AddItem(const std::string& item)
{
    const int index = m_box->currentIndex();
    const QString text = m_box->currentText();
    // Blocking the signals means adding an item never raises TextChanged or SelectedIndexChanged
    // by itself.
    const QSignalBlocker blocker(m_box);
    m_box->addItem(ToQt(item));
    // The toolkit selects the first item added to an empty box; the windows expect no change.
    if (index < 0 && m_box->currentIndex() >= 0) {
        m_box->setCurrentIndex(-1);
        // Puts back the text the edit field held before the first item was added.
        if (m_box->isEditable()) m_box->setEditText(text);
    }
}

void ComboBox::ClearItems()
{
    const int index = m_box->currentIndex();
    const QString text = m_box->currentText();
    {
        const QSignalBlocker blocker(m_box);
        m_box->clear();
        // An editable box keeps its typed text across the clear. A non-editable box is left empty.
        if (m_box->isEditable()) m_box->setEditText(text);
    }
    // The signals were blocked during the clear, so the changes are reported here: selection is
    // lost only if an item was selected, and a list box's text changes only if it was not empty.
    if (index >= 0) SelectedIndexChanged.Raise();
    if (!m_box->isEditable() && !text.isEmpty()) TextChanged.Raise();
}

int ComboBox::ItemCount() const { return m_box->count(); }

std::string ComboBox::Item(int index) const
{
    if (index < 0 || index >= m_box->count()) throw std::out_of_range("forms: combo box item index out of range");
    return FromQt(m_box->itemText(index));
}

std::vector<std::string> ComboBox::Items() const
{
    std::vector<std::string> items;
    for (int i = 0; i < m_box->count(); ++i) items.push_back(FromQt(m_box->itemText(i)));
    return items;
}

int ComboBox::SelectedIndex() const { return m_box->currentIndex(); }

void ComboBox::SetSelectedIndex(int index)
{
    // -1 is allowed and means "select nothing". With 3 items, -1 to 2 pass, while -2 and 3 throw.
    if (index < -1 || index >= m_box->count())
        throw std::out_of_range("forms: combo box item index out of range");
    m_box->setCurrentIndex(index);
}

}  // namespace Forms
}  // namespace Platform
