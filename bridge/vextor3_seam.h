// The four engine functions the camera object calls, as one table: bound to the engine library's
// exports in the programs, to a fake engine in tests.
#pragma once

#include <string>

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
};

// The table of the engine library (libtarsel.so) the bridge is linked with.
const S_Vextor3_Api& Tarsel_Api();

// template-cipher.cfg in the state folder named beside the engine library of Tarsel_Api (where the engine
// reads it unless the program chose another); empty, with the reason (optional), when none is named there.
std::string Tarsel_State_Template_Settings_Path(std::string* reason = nullptr);

// The template settings file the engine library of Tarsel_Api reads (template-cipher.cfg in the state
// folder named beside it, unless the program chose another), for messages; a parenthesised text when it
// names none.
std::string Tarsel_Template_Settings_Path();

}  // namespace IRIS
}  // namespace BT_Lib
