/*
 * Test helpers that work on a form's widget tree. Controls are found through the toolkit's search
 * of child widgets by name, then pressed, typed into or read through their own Control methods.
 * Any control's widget can also be rendered into a Bitmap or saved as a PNG file.
 */
#include "platform/forms/form_driver.h"

#include <cstring>

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "platform/forms/button.h"
#include "platform/forms/combo_box.h"
#include "platform/forms/qt_convert.h"
#include "platform/forms/text_box.h"
#include "platform/forms/timer.h"

namespace Platform {
namespace Forms {

Control* FindControlByName(const Form& form, const std::string& name)
{
    // findChildren searches every depth below the form's widget; when several match, the first one
    // in its list that passes the check below wins.
    const QList<QWidget*> widgets = form.Widget()->findChildren<QWidget*>(ToQt(name));
    for (QWidget* widget : widgets) {
        Control* control = Control::FromWidget(widget);
        // Only a control's own widget with the control's own name counts; any other widget that
        // maps to a control is skipped.
        if (control && control->Widget() == widget && control->Name() == name) return control;
    }
    return nullptr;
}

Timer* FindTimer(const Form& form, const std::string& name)
{
    for (Timer* timer : form.Timers())
        if (timer->Name() == name) return timer;
    return nullptr;
}

bool PressButton(const Form& form, const std::string& name)
{
    Button* button = FindControl<Button>(form, name);
    return button && button->PerformClick();
}

bool TypeText(const Form& form, const std::string& name, const std::string& text)
{
    Control* control = FindControlByName(form, name);
    if (!control || !control->CanSelect()) return false;
    if (auto* box = dynamic_cast<TextBox*>(control)) {
        if (box->ReadOnly()) return false;
        box->Focus();
        box->AppendText(text);
        return true;
    }
    if (auto* combo = dynamic_cast<ComboBox*>(control)) {
        // Only a combo box with an edit field takes typing, and its text becomes old plus new:
        // typing "ab" onto "12" gives "12ab".
        if (combo->DropDownStyle() != ComboBoxStyle::DropDown) return false;
        combo->Focus();
        combo->SetText(combo->Text() + text);
        return true;
    }
    return false;
}

std::optional<std::string> ReadText(const Form& form, const std::string& name)
{
    const Control* control = FindControlByName(form, name);
    if (!control) return std::nullopt;
    return control->Text();
}

Bitmap Screenshot(const Control& control)
{
    // ARGB32 makes each pixel one 32-bit word, the form Bitmap pixels take; a failed grab returns
    // the empty default Bitmap.
    const QImage image = control.Widget()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    Bitmap bitmap;
    if (image.isNull()) return bitmap;
    bitmap.width = image.width();
    bitmap.height = image.height();
    bitmap.pixels.resize(static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height));
    // The pixels are copied row by row through constScanLine, so a 3 x 2 image takes two copies of
    // 12 bytes each.
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(bitmap.pixels.data() + static_cast<std::size_t>(y) * bitmap.width, image.constScanLine(y),
                    static_cast<std::size_t>(bitmap.width) * sizeof(std::uint32_t));
    return bitmap;
}

bool SaveScreenshot(const Control& control, const std::string& path)
{
    return control.Widget()->grab().save(ToQt(path), "PNG");
}

}  // namespace Forms
}  // namespace Platform
