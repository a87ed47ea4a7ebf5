// Owner-only secret files: the installation's own random secret, from which keys are derived.
//
// Format: 64 hexadecimal digits (32 random bytes), optionally followed by one line end; nothing else.
// A file is used only when it is a regular file (not a link), owned by the effective user or by root,
// and neither readable nor writable by group or others. A file that breaks any rule is refused with
// its reason and never replaced by a built-in value. The secret never appears in a reason or a trace.
#pragma once

#include <cstddef>
#include <string>

#include "platform/os/key_memory.h"

namespace Platform {
namespace Btlib {

using Platform::KeyText;

constexpr std::size_t kSecretRandomBytes = 32;
constexpr std::size_t kSecretTextLength = 2 * kSecretRandomBytes;

enum class SecretFileStatus {
    Loaded,   // the secret is in `out`
    Missing,  // nothing exists at the path
    Refused,  // something exists but may not be used; `reason` says why
};

// Reads the secret text (the 64 digits, without the line end) into `out`, in key memory (left out of
// core dumps, wiped when released). `out` is left empty unless the file is Loaded.
SecretFileStatus ReadSecretFile(const std::string& path, KeyText& out, std::string* reason = nullptr);

enum class SecretCreateStatus {
    Created,  // a new file with fresh random content and mode 0600
    Exists,   // something already exists at the path (a file, a link, anything): left untouched
    Failed,   // no file was made; `reason` says why
};

// Makes a new secret file at `path` from the system's random source, owner-only, written completely
// to a temporary file in the same folder and then linked into place, so the path never shows a partial
// file and an existing one is never replaced.
SecretCreateStatus CreateSecretFile(const std::string& path, std::string* reason = nullptr);

}  // namespace Btlib
}  // namespace Platform
