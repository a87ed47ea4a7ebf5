/*
 * Builds the Mirel2 driver by handing its model row, with PID "pid_3631", trace texts and line
 * numbers, to CByteRegisterCamera.
 */
#include "engine/camera/mirel2_camera.h"

namespace Corvane {

namespace {

const ByteRegisterModel kMirel2Model = {
    "CMirel2Camera", "pid_3631", CMirel2Camera::kSerialTag, "IR, LED ON - 0X04 | 0x02 | 0x01", 276, 281, 292, 296,
};

}  // namespace

CMirel2Camera::CMirel2Camera(std::shared_ptr<Platform::Capture::ICapturePort> port)
    : CByteRegisterCamera(kMirel2Model, std::move(port))
{
}

}  // namespace Corvane
