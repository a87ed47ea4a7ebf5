// One selected frame on its way from the streaming thread to the capture-listener thread: its templates,
// its grey image and the iris circle. Made once per record and reused for every delivery.
#pragma once

#include <cstdint>

#include "imaging/image_buffer.h"

namespace Corvane {

struct CFrameRecord {
    // Blocks sized by the algorithm table; a missing size entry leaves that block empty.
    CFrameRecord();

    bool enrol = false;
    CByteBlock enrolTemplate;
    CByteBlock matchTemplate;
    CImage640x480 image;  // filled with 49 when made
    std::int32_t irisX = 0;
    std::int32_t irisY = 0;
    std::int32_t irisRadius = 0;
};

}  // namespace Corvane
