// The records the desktop programs keep and exchange: one registration (S_IRIS_Info) and the user
// record of the loopback messages (S_User_Info).
//
// Texts and byte arrays may be null, and null is distinct from empty (std::nullopt against an empty
// value): "has both L_Tckt and L_Rcpt" and "Usr_ID is null" are tested by the callers. The field
// names and their order are the stored format (see Visit_Fields and object_serializer.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge/iris_enums.h"
#include "platform/btlib/secure_wipe.h"

namespace BT_Lib {
namespace IRIS {

using ByteArray = std::vector<std::uint8_t>;
using NullableText = std::optional<std::string>;
using NullableBytes = std::optional<ByteArray>;
// A nullable text holding a credential: wiped before it is overwritten or freed.
using NullableSecret = Platform::Btlib::CSecretText;

// One registration. The credential fields (Win_UID, Win_UPW, Sys_UID, Sys_UPW) hold enciphered texts
// in the list and deciphered ones in the copy a report is made from, so they are wiped when released.
struct S_IRIS_Info {
    NullableText Usr_ID;    // registration key: the Windows user id as typed, in clear
    NullableText Usr_Name;
    NullableText Usr_Rank;
    NullableText Usr_Unit;
    std::int32_t Usr_Auth = 0;
    std::int32_t Usr_Cert = 0;
    NullableSecret Win_UID; // Windows user id, enciphered
    NullableSecret Win_UPW; // Windows password, enciphered
    NullableSecret Sys_UID;
    NullableSecret Sys_UPW;
    bool Matched = false;   // outcome of the last comparison (kept in memory)
    double Score = 0.0;     // score of the last successful comparison
    NullableBytes L_Tckt;   // left-eye ticket (304 bytes)
    NullableBytes L_Rcpt;   // left-eye receipt (320 bytes)
    NullableBytes R_Tckt;
    NullableBytes R_Rcpt;
    NullableBytes Match;    // a match template (7536 bytes), for the empty-list result

    static constexpr const char* SERIAL_NAME = "BT_Lib.IRIS.S_IRIS_Info";

    // Calls visit(name, field) for every field, in the stored order.
    template <class Self, class Visitor>
    static void Visit_Fields(Self& self, Visitor& visit)
    {
        visit("Usr_ID", self.Usr_ID);
        visit("Usr_Name", self.Usr_Name);
        visit("Usr_Rank", self.Usr_Rank);
        visit("Usr_Unit", self.Usr_Unit);
        visit("Usr_Auth", self.Usr_Auth);
        visit("Usr_Cert", self.Usr_Cert);
        visit("Win_UID", self.Win_UID);
        visit("Win_UPW", self.Win_UPW);
        visit("Sys_UID", self.Sys_UID);
        visit("Sys_UPW", self.Sys_UPW);
        visit("Matched", self.Matched);
        visit("Score", self.Score);
        visit("L_Tckt", self.L_Tckt);
        visit("L_Rcpt", self.L_Rcpt);
        visit("R_Tckt", self.R_Tckt);
        visit("R_Rcpt", self.R_Rcpt);
        visit("Match", self.Match);
    }

    // A new record with every field copied. The byte arrays are never changed in place, so a copy that
    // shares nothing behaves as one that shared them would.
    S_IRIS_Info Clone() const { return *this; }
};

// The user record of the loopback messages; its id and password are wiped when released.
struct S_User_Info {
    E_Info_Type Type = E_Info_Type::Windows;
    NullableText Usr_Name;
    NullableSecret Usr_ID;
    NullableSecret Usr_PW;

    static constexpr const char* SERIAL_NAME = "BT_Lib.IRIS.S_User_Info";

    template <class Self, class Visitor>
    static void Visit_Fields(Self& self, Visitor& visit)
    {
        visit("Type", self.Type);
        visit("Usr_Name", self.Usr_Name);
        visit("Usr_ID", self.Usr_ID);
        visit("Usr_PW", self.Usr_PW);
    }
};

}  // namespace IRIS
}  // namespace BT_Lib
