// The receiver of a camera's frames (the engine object).
#pragma once

#include <cstdint>

namespace Corvane {

class CICameraImageReceiver {
public:
    // Called on the platform's streaming thread once per frame: `frame` holds `length` bytes of a
    // 640 x 480 24-bit BGR picture, rows bottom-up (the grabber passes nothing else). The bytes may be
    // changed in place (the preview shows them afterwards); they are valid only during the call.
    virtual void OnImage(double sampleTime, std::uint8_t* frame, std::int32_t length) = 0;
    virtual ~CICameraImageReceiver() = default;
};

}  // namespace Corvane
