// A label: one text in the control's font and colour, aligned in its area, transparent by default.
#pragma once

#include <string>

#include "platform/forms/control.h"

namespace Platform {
namespace Forms {

enum class ContentAlignment { TopLeft, TopCenter, MiddleLeft, MiddleCenter };

class Label : public Control {
public:
    // An empty label in `parent`, top-left aligned, without AutoSize. Window's thread only, like every
    // call below.
    Label(Control& parent, const std::string& name);

    std::string Text() const override;
    void SetText(const std::string& text) override;

    ContentAlignment TextAlign() const { return m_align; }
    void SetTextAlign(ContentAlignment align);

    // When set, the label takes the size its text needs at every change of text or font; otherwise
    // it keeps its size and wraps long text at word breaks.
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool autoSize);

private:
    class View;
    View* m_view;
    std::string m_text;
    ContentAlignment m_align = ContentAlignment::TopLeft;
    bool m_autoSize = false;
};

}  // namespace Forms
}  // namespace Platform
