// Enumerations of the registration records and the loopback messages.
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

}  // namespace IRIS
}  // namespace BT_Lib
