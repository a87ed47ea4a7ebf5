// A combo box: a list of texts to choose from, with an edit field (DropDown) or without (DropDownList).
#pragma once

#include <string>
#include <vector>

#include "platform/forms/control.h"
#include "platform/forms/event.h"

class QComboBox;

namespace Platform {
namespace Forms {

enum class ComboBoxStyle { DropDown, DropDownList };

class ComboBox : public Control {
public:
    // An empty, editable (DropDown) box. Window's thread only, like every call below.
    ComboBox(Control& parent, const std::string& name);

    // Setting a text that is an item selects that item; any other text is written into the edit field
    // (DropDown; nothing is selected then) or ignored (DropDownList).
    std::string Text() const override;
    void SetText(const std::string& text) override;

    ComboBoxStyle DropDownStyle() const { return m_style; }
    // Keeps the text where the new style can show it.
    void SetDropDownStyle(ComboBoxStyle style);

    // Adding and clearing items leave the text and the selection as they were (clearing drops it).
    void AddItem(const std::string& item);
    void ClearItems();
    int ItemCount() const;
    // Throws std::out_of_range for an index outside the items.
    std::string Item(int index) const;
    std::vector<std::string> Items() const;

    // -1 when nothing is selected.
    int SelectedIndex() const;
    // Selects item `index`, or nothing for -1; throws std::out_of_range for any other index outside.
    void SetSelectedIndex(int index);

    Event<> TextChanged{"TextChanged"};
    Event<> SelectedIndexChanged{"SelectedIndexChanged"};

private:
    QComboBox* m_box;
    ComboBoxStyle m_style = ComboBoxStyle::DropDown;
};

}  // namespace Forms
}  // namespace Platform
