// A group box: a framed area with a title that holds other controls.
#pragma once

#include <string>

#include "platform/forms/control.h"

class QGroupBox;

namespace Platform {
namespace Forms {

class GroupBox : public Control {
public:
    // Window's thread only, like every call below. Controls made with the group box as parent are
    // placed relative to its top-left corner.
    GroupBox(Control& parent, const std::string& name);

    // The title.
    std::string Text() const override;
    void SetText(const std::string& text) override;

private:
    QGroupBox* m_box;
};

}  // namespace Forms
}  // namespace Platform
