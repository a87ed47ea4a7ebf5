/*
 * Picks the camera model row and driver for a session. A known attached device takes precedence
 * over the caller's camera type, and probing checks device types in a fixed order. Types 1 to 4
 * have no device texts, so only the caller can select them, and they fall back to the Vextor3
 * driver.
 */
#include "engine/api/camera_models.h"

#include "engine/camera/byte_register_models.h"
#include "engine/camera/device_detection.h"
#include "engine/camera/vextor3_camera.h"

namespace Corvane {

const CameraModelRow kCameraModels[kCameraTypeCount] = {
    {kCameraTypeVextor3, kVextor3Vid, kVextor3Pid, 1, CameraDriverKind::Vextor3},
    {1, nullptr, nullptr, 3, CameraDriverKind::Vextor3},
    {2, nullptr, nullptr, 2, CameraDriverKind::Vextor3},
    {3, nullptr, nullptr, 5, CameraDriverKind::Vextor3},
    {4, nullptr, nullptr, 4, CameraDriverKind::Vextor3},
    {kCameraTypeTarsel, kByteRegisterVid, kTarselPid, 6, CameraDriverKind::Tarsel},
    {kCameraTypeMirel2, kByteRegisterVid, kMirel2Pid, 7, CameraDriverKind::Mirel2},
};

namespace {

// Camera types whose devices are looked for, in probing order.
constexpr int kProbeOrder[] = {kCameraTypeTarsel, kCameraTypeMirel2, kCameraTypeVextor3};

}  // namespace

// Returns the first type in kProbeOrder whose device is found; a non-negative result from
// FindDevice counts as found.
int AttachedCameraType()
{
    for (const int type : kProbeOrder) {
        const CameraModelRow& row = kCameraModels[type];
        if (FindDevice(row.pid, row.vid) >= 0) return type;
    }
    return kNoCameraType;
}

const CameraModelRow* ChooseCameraModel(int callerType)
{
    const int attached = AttachedCameraType();
    // For example, with no device attached a caller type of 3 gives row 3 (model code 5). With a
    // Tarsel device attached, a caller type of 2 still gives row 5.
    const int type = attached >= 0 ? attached : callerType;
    // Only a caller type outside 0 to 6 can reach this, since attached types always lie in range.
    if (type < 0 || type >= kCameraTypeCount) return nullptr;
    return &kCameraModels[type];
}

std::shared_ptr<CICameraBase> MakeCameraDriver(const CameraModelRow& row)
{
    // The Vextor3 case breaks out of the switch, so it and any unlisted kind get the Vextor3
    // driver below.
    switch (row.driver) {
    case CameraDriverKind::Tarsel:
        return std::make_shared<CTarselCamera>();
    case CameraDriverKind::Mirel2:
        return std::make_shared<CMirel2Camera>();
    case CameraDriverKind::Vextor3:
        break;
    }
    return std::make_shared<CVextor3Camera>();
}

}  // namespace Corvane
