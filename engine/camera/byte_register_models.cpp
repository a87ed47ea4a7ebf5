#include "engine/camera/byte_register_models.h"

namespace Corvane {

// The two rows differ in the LED-on trace text's case ("0X04" for Mirel2) as well: the texts stay as shown.
const ByteRegisterModel kByteRegisterModels[kByteRegisterModelCount] = {
    {"CTarselCamera", kTarselPid, CTarselCamera::kSerialTag, "IR, LED ON - 0x04 | 0x02 | 0x01", 263, 268, 279, 283},
    {"CMirel2Camera", kMirel2Pid, CMirel2Camera::kSerialTag, "IR, LED ON - 0X04 | 0x02 | 0x01", 276, 281, 292, 296},
};

CTarselCamera::CTarselCamera(std::shared_ptr<Platform::Capture::ICapturePort> port)
    : CByteRegisterCamera(kByteRegisterModels[kTarselModel], std::move(port))
{
}

CMirel2Camera::CMirel2Camera(std::shared_ptr<Platform::Capture::ICapturePort> port)
    : CByteRegisterCamera(kByteRegisterModels[kMirel2Model], std::move(port))
{
}

}  // namespace Corvane
