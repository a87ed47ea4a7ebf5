// Driving windows from tests: find controls by name, press buttons, type text, read texts, and take
// screenshots (offscreen too) as bitmaps or PNG files. Window's thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/forms/control.h"
#include "platform/forms/drawing.h"
#include "platform/forms/form.h"

namespace Platform {
namespace Forms {

class Timer;

// The control named `name` on `form` (at any depth), or null.
Control* FindControlByName(const Form& form, const std::string& name);

// The control named `name` on `form` when it is a T, else null.
template <typename T = Control>
T* FindControl(const Form& form, const std::string& name)
{
    return dynamic_cast<T*>(FindControlByName(form, name));
}

// The timer of `form` named `name`, or null.
Timer* FindTimer(const Form& form, const std::string& name);

// Presses button `name` as a user would; false when there is no such button or it cannot be used.
bool PressButton(const Form& form, const std::string& name);

// Types `text` into text box or editable combo box `name` as a user would: focuses it and adds the
// text at the end. False when there is no such control or it cannot take typing (disabled, hidden,
// read-only, or a list without an edit field).
bool TypeText(const Form& form, const std::string& name, const std::string& text);

// The text of control `name`; none when there is no such control.
std::optional<std::string> ReadText(const Form& form, const std::string& name);

// What `control` looks like now (a form: its client area, without the window frame), rendered even
// when it is hidden or offscreen.
Bitmap Screenshot(const Control& control);

// Saves Screenshot(control) as a PNG file at `path` (its folder must exist). False when it cannot be
// written.
bool SaveScreenshot(const Control& control, const std::string& path);

}  // namespace Forms
}  // namespace Platform
