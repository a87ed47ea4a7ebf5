// The engine functions the camera object calls, as one table: bound to the engine library's exports in the
// programs, to a fake engine in tests.
#pragma once

#include "engine/api/vextor3_api.h"

namespace BT_Lib {
namespace IRIS {

// Each entry has the contract of the engine export of the same name (engine/api/vextor3_api.h).
struct S_Vextor3_Api {
    int (*Create)(VEXTOR_CREATE_PARAM* param);
    int (*Start)(CAPTURE_TYPE type, bool stopAfterCapture);
    int (*Compare)(const IRIS_TEMPLATE* ticket, const IRIS_TEMPLATE* receipt, const IRIS_TEMPLATE* match,
                   double* score);
    void (*Destroy)();
    int (*GetTemplateSize)(int kind);
};

// The table of the engine library (libtarsel.so) the bridge is linked with.
const S_Vextor3_Api& Tarsel_Api();

}  // namespace IRIS
}  // namespace BT_Lib
