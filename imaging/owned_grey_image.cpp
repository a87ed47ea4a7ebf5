/*
 * Implements the owned grey image's size rule, construction and checked pixel indexing, plus a
 * colour-to-grey conversion. The constructor and wellFormed share SizeAllowed, and both at
 * overloads go through index.
 */
#include "imaging/owned_grey_image.h"

#include <stdexcept>
#include <string>

namespace Corvane {

namespace {

bool SizeAllowed(int width, int height)
{
    // Zero sides pass, giving an empty image.
    return width >= 0 && height >= 0 && width <= kMaxOwnedImageSide && height <= kMaxOwnedImageSide;
}

}  // namespace

GreyImage::GreyImage(int w, int h, std::uint8_t fill) : width(w), height(h)
{
    if (!SizeAllowed(w, h))
        throw std::invalid_argument("image size " + std::to_string(w) + " x " + std::to_string(h) +
                                    " is negative or too large");
    pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill);
}

bool GreyImage::wellFormed() const
{
    return SizeAllowed(width, height) &&
           pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

std::size_t GreyImage::index(int x, int y) const
{
    // Checking against pixels.size() as well catches a pixels vector resized through the public
    // fields, raising out_of_range instead of reading past its end.
    if (!contains(x, y) || static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x >= pixels.size())
        throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") outside " +
                                std::to_string(width) + " x " + std::to_string(height) + " image");
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
}

// Example: pure red 255 gives (76245 + 500) / 1000 = 76.
std::uint8_t LuminanceOf(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    // Integer weights summing to 1000, so equal channels come back unchanged.
    return static_cast<std::uint8_t>((299u * red + 587u * green + 114u * blue + 500u) / 1000u);
}

}  // namespace Corvane
