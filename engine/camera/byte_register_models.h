// The two "vid_0AC8" camera models, Tarsel (camera type 5) and Mirel2 (camera type 6, the Tarsel's twin):
// each is one row of kByteRegisterModels driven by CByteRegisterCamera.
#pragma once

#include "engine/camera/byte_register_camera.h"

namespace Corvane {

enum ByteRegisterModelId { kTarselModel = 0, kMirel2Model = 1, kByteRegisterModelCount };

// One row per model, indexed by ByteRegisterModelId: trace names, PID, serial tag and trace lines.
extern const ByteRegisterModel kByteRegisterModels[kByteRegisterModelCount];

class CTarselCamera : public CByteRegisterCamera {
public:
    // The five letters a Tarsel serial number begins with.
    static constexpr const char* kSerialTag = "CVRNT";

    // `port` null: the process-wide capture port.
    explicit CTarselCamera(std::shared_ptr<Platform::Capture::ICapturePort> port = nullptr);
};

class CMirel2Camera : public CByteRegisterCamera {
public:
    // The five letters a Mirel2 serial number begins with.
    static constexpr const char* kSerialTag = "CVRNM";

    // `port` null: the process-wide capture port.
    explicit CMirel2Camera(std::shared_ptr<Platform::Capture::ICapturePort> port = nullptr);
};

}  // namespace Corvane
