/*
 * Builds the Tarsel driver by handing its model row, with PID "pid_3630", trace texts and line
 * numbers, to CByteRegisterCamera.
 */
#include "engine/camera/tarsel_camera.h"

namespace Corvane {

namespace {

const ByteRegisterModel kTarselModel = {
    "CTarselCamera", "pid_3630", CTarselCamera::kSerialTag, "IR, LED ON - 0x04 | 0x02 | 0x01", 263, 268, 279, 283,
};

}  // namespace

CTarselCamera::CTarselCamera(std::shared_ptr<Platform::Capture::ICapturePort> port)
    : CByteRegisterCamera(kTarselModel, std::move(port))
{
}

}  // namespace Corvane
