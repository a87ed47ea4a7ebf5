/*
 * Converts fonts, bitmaps and multi-line text between the layer's values and the toolkit's,
 * building on the header's inline string and colour conversions.
 */
#include "platform/forms/qt_convert.h"

#include <cstring>

namespace Platform {
namespace Forms {

QFont ToQt(const Font& font)
{
    QFont result(ToQt(font.family));
    // A zero or negative point size leaves the toolkit's default size in place.
    if (font.points > 0) result.setPointSizeF(font.points);
    result.setBold(font.bold);
    return result;
}

Font FromQt(const QFont& font)
{
    return Font{FromQt(font.family()), font.pointSizeF(), font.bold()};
}

QImage ToQt(const Bitmap& bitmap)
{
    if (bitmap.Empty()) return QImage();
    QImage image(bitmap.width, bitmap.height, QImage::Format_ARGB32);
    if (image.isNull()) return QImage();
    // Each row holds width 32-bit pixels, e.g. 12 bytes for a width of 3, read from the bitmap's
    // packed rows of width values each.
    const std::size_t rowBytes = static_cast<std::size_t>(bitmap.width) * sizeof(std::uint32_t);
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(image.scanLine(y), bitmap.pixels.data() + static_cast<std::size_t>(y) * bitmap.width, rowBytes);
    return image;
}

QString ToQtLines(const std::string& text)
{
    QString result = ToQt(text);
    // Each "\r\n" pair collapses to "\n"; a lone "\r" stays as it is.
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return result;
}

std::string FromQtLines(const QString& text)
{
    QString result = text;
    result.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return FromQt(result);
}

}  // namespace Forms
}  // namespace Platform
