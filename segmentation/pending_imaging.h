// Stand-in for image-library functions that are not merged yet; removed when they are.
#pragma once

#include "imaging/histogram.h"
