// The "vid_0AC8"/"pid_3630" camera model (camera type 5).
#pragma once

#include "engine/camera/byte_register_camera.h"

namespace Corvane {

class CTarselCamera : public CByteRegisterCamera {
public:
    // The five letters a Tarsel serial number begins with.
    static constexpr const char* kSerialTag = "CVRNT";

    // `port` null: the process-wide capture port.
    explicit CTarselCamera(std::shared_ptr<Platform::Capture::ICapturePort> port = nullptr);
};

}  // namespace Corvane
