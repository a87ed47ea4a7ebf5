// Enumerations of the registration records, the loopback messages and the camera object's events.
#pragma once

#include <cstdint>

namespace BT_Lib {
namespace IRIS {

// Camera kind handed to the engine; the programs use CAMERA_VEXTOR.
enum class E_Camera_Type : std::int32_t {
    CAMERA_VEXTOR_TALO = 0,
    CAMERA_VEXTOR_MERU = 1,
    CAMERA_VEXTOR_SOLA = 2,
    CAMERA_VEXTOR_PIKE = 3,
    CAMERA_DORVIN = 4,
    CAMERA_TARSEL = 5,
    CAMERA_VEXTOR = 6,
    CAMERA_MAX = 7,
};

// Mode of the authentication window and kind of user record.
enum class E_Info_Type : std::int32_t {
    Windows = 0,
    System = 1,
    Register = 2,
    Identity = 3,
};

// Type byte of a loopback message.
enum class E_Msg_Type : std::int32_t {
    None = 0,
    MSG_WIN_USER_ID_PW = 1,
    MSG_SYS_USER_ID_PW = 2,
    MSG_REGIST_TICKET = 3,
    MSG_REGIST_RECEIPT = 4,
    MSG_CMD_TERMINATED = 16,
};

// What the engine reported to the camera object's listener.
enum class E_CALLBACK_TYPE : std::int32_t {
    CB_TEMPLATE = 1,        // a template was delivered (TEMPLATE_INFO)
    CB_SELECTED_IMAGE = 2,  // the image the template was made from (IRIS_IMAGE_INFO)
    CB_DEVICE_REMOVED = 3,  // the camera is gone (no data)
};

// The engine as the camera object sees it.
enum class E_VEXTOR3_STATE : std::int32_t {
    VEXTOR3_CLOSED = 0,
    VEXTOR3_CREATED = 1,
    VEXTOR3_SCANNING = 2,
};

// What the engine makes of a registration before any capture (ICAM_INF::checkIrisInfo).
enum class E_IRIS_CHECK : std::int32_t {
    USABLE = 0,            // each of its pairs rebuilds under the engine's template settings
    UNUSABLE = 1,          // a pair does not rebuild, or has not the engine's sizes: it can never match
    ENGINE_NOT_READY = 2,  // the engine's template settings are refused: no registration can be checked
};

// How a capture's start went (ICAM_INF::startScan).
enum class E_SCAN_START : std::int32_t {
    STARTED = 0,
    FAILED = 1,            // the camera is not open, or could not be opened or run
    ENGINE_NOT_READY = 2,  // the engine's template settings are refused: no capture could make a template
};

// The three templates handed to the engine's comparison.
enum class E_TEMPLATE_TYPE : std::int32_t {
    Ticket = 0,
    Receipt = 1,
    Match = 2,
};

}  // namespace IRIS
}  // namespace BT_Lib
