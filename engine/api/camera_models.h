// The camera models the engine knows: which model an attached device or the caller's camera type selects,
// its model code (which chooses the selection parameters) and its driver.
#pragma once

#include <memory>

#include "engine/camera/camera_base.h"

namespace Corvane {

enum class CameraDriverKind { Vextor3, Tarsel, Mirel2 };

// One camera type. `vid`/`pid` are the device-path texts of the model's own device (null for the types
// taken only from the caller).
struct CameraModelRow {
    int cameraType;
    const char* vid;
    const char* pid;
    int modelCode;
    CameraDriverKind driver;
};

// Camera types with a device of their own; types 1 to 4 are taken only from the caller and drive the
// Vextor3 model.
enum CameraType : int {
    kNoCameraType = -1,
    kCameraTypeVextor3 = 0,
    kCameraTypeTarsel = 5,
    kCameraTypeMirel2 = 6,
};

constexpr int kCameraTypeCount = 7;

// One row per camera type 0 to 6.
extern const CameraModelRow kCameraModels[kCameraTypeCount];

// The camera type of the first known device attached, probed in the order pid_3630, pid_3631, pid_5608
// (each with its VID); kNoCameraType when none is attached.
int AttachedCameraType();

// The row for `callerType`: the attached known device decides; only without one the caller's type is
// taken. Null for a caller type outside 0 to 6 with no known device attached.
const CameraModelRow* ChooseCameraModel(int callerType);

// A new driver of the row's kind (on the process-wide capture port).
std::shared_ptr<CICameraBase> MakeCameraDriver(const CameraModelRow& row);

}  // namespace Corvane
