// Conversions between the layer's values and the toolkit's (used inside the layer only).
#pragma once

#include <string>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include "platform/forms/drawing.h"

namespace Platform {
namespace Forms {

inline QString ToQt(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }
inline std::string FromQt(const QString& text) { return text.toStdString(); }

inline QColor ToQt(Color colour) { return QColor(colour.r, colour.g, colour.b, colour.a); }
inline Color FromQt(const QColor& colour)
{
    return Color::FromArgb(static_cast<std::uint8_t>(colour.alpha()), static_cast<std::uint8_t>(colour.red()),
                           static_cast<std::uint8_t>(colour.green()), static_cast<std::uint8_t>(colour.blue()));
}

QFont ToQt(const Font& font);
Font FromQt(const QFont& font);

// A copy of `bitmap` as a toolkit image; a null image for an empty bitmap.
QImage ToQt(const Bitmap& bitmap);

// Multi-line text: the windows write line ends as "\r\n", the toolkit keeps "\n".
QString ToQtLines(const std::string& text);
std::string FromQtLines(const QString& text);

}  // namespace Forms
}  // namespace Platform
