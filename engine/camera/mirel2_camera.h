// The "vid_0AC8"/"pid_3631" camera model (camera type 6), the twin of the Tarsel model.
#pragma once

#include "engine/camera/byte_register_camera.h"

namespace Corvane {

class CMirel2Camera : public CByteRegisterCamera {
public:
    // The five letters a Mirel2 serial number begins with.
    static constexpr const char* kSerialTag = "CVRNM";

    // `port` null: the process-wide capture port.
    explicit CMirel2Camera(std::shared_ptr<Platform::Capture::ICapturePort> port = nullptr);
};

}  // namespace Corvane
