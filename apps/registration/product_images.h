// The registration program's pictures, drawn in code: the product logo shown at the top of the window and
// the window's icon (an iris emblem).
#pragma once

#include "platform/forms/drawing.h"

namespace IRIS_App {

constexpr int kLogoWidth = 378;
constexpr int kLogoHeight = 135;
constexpr int kIconSize = 64;

// The logo: the iris emblem on a dark blue band with the product's name beside it, kLogoWidth x
// kLogoHeight pixels.
Platform::Forms::Bitmap Product_Logo();

// The icon: the iris emblem on a rounded dark square, kIconSize pixels square.
Platform::Forms::Bitmap Program_Icon();

}  // namespace IRIS_App
