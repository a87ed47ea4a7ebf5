// The authentication window's command line: mode, loopback port and option.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace IRIS_App {

struct S_Auth_Arguments {
    int mode = 0;    // E_Info_Type
    int port = 0;    // loopback port; 0 or less: no connection
    int option = 0;  // 255: closing the window does not end the program that hosts it (enlista)
};

// Up to three integer arguments in that order. A missing argument counts as 0; the first one that is
// not an integer counts as 0 together with every one after it. Arguments past the third are ignored.
S_Auth_Arguments Parse_Auth_Arguments(const std::vector<std::string>& args);

// `text` as a 32-bit integer: optional white space around an optional sign and decimal digits.
// Nullopt for anything else, also for a value outside the 32-bit range.
std::optional<int> Parse_Integer(const std::string& text);

}  // namespace IRIS_App
