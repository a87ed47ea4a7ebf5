/*
 * Reads and creates the owner-only file that holds the installation's random secret as hexadecimal
 * text. ReadSecretFile opens the path without following links and checks the opened file's owner
 * and mode. It then reads at most kSettingsFileMaxBytes, trims one line end and accepts only 64
 * hex digits that decode to 32 bytes. CreateSecretFile hex-encodes 32 fresh random bytes, adds a
 * newline and places the file exclusively with mode 0600. Both functions return a status and give
 * a reason through an optional pointer. Buffers that held secret bytes are wiped before they go.
 */
#include "platform/btlib/secret_file.h"

#include <sys/stat.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include "platform/btlib/secure_wipe.h"
#include "platform/os/file_io.h"

namespace Platform {
namespace Btlib {

namespace {

// True when `text` is exactly the 64 hexadecimal digits of 32 bytes.
bool IsSecretText(const KeyText& text)
{
    // The length is checked before decoding. OPENSSL_hexstr2buf_ex with a '\0' separator expects
    // plain digit pairs, so any non-hex character or separator makes the decode fail.
    if (text.size() != kSecretTextLength) return false;
    unsigned char decoded[kSecretRandomBytes];
    std::size_t length = 0;
    const bool ok = OPENSSL_hexstr2buf_ex(decoded, sizeof decoded, &length, text.c_str(), '\0') == 1 &&
                    length == kSecretRandomBytes;
    // The decoded bytes are secret material, so they are wiped whether or not the text was valid.
    WipeMemory(decoded, sizeof decoded);
    // A failed decode leaves entries on OpenSSL's thread error queue; clearing them keeps later,
    // unrelated error checks from seeing them.
    if (!ok) ERR_clear_error();
    return ok;
}

}  // namespace

SecretFileStatus ReadSecretFile(const std::string& path, KeyText& out, std::string* reason)
{
    // Wiping rather than clearing also overwrites any earlier secret still held in `out`'s buffer.
    WipeText(out);
    auto refuse = [&](const std::string& why) {
        if (reason) *reason = why;
        return SecretFileStatus::Refused;
    };
    CRegularFile file;
    FileOpenOptions options;
    options.refuseSymlink = true;  // a link could point anywhere, and a dangling one is not a secret
    std::string why;
    bool missing = false;
    // A missing file is kept apart from other open failures, so a caller can create a new secret
    // instead of failing.
    if (!file.Open(path, options, &why, &missing)) {
        if (missing) {
            if (reason) *reason = "missing";
            return SecretFileStatus::Missing;
        }
        return refuse(why);
    }
    // The ownership and mode checks use the status of the file object already opened, not a second
    // lookup of the path.
    why = OwnerOnlyProblem(file.Status());
    if (!why.empty()) return refuse(why);

    KeyText text;  // key memory, wiped when it goes
    if (!file.ReadAll(kSettingsFileMaxBytes, text, &why)) return refuse(why);
    // Only one line end is removed: "…\r\n" and "…\n" both become the 64 digits, but "…\n\n" keeps
    // one '\n' and fails the length check.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (!IsSecretText(text))
        return refuse("incomplete or invalid (must hold " + std::to_string(kSecretTextLength) + " hexadecimal digits)");
    out = std::move(text);
    return SecretFileStatus::Loaded;
}

SecretCreateStatus CreateSecretFile(const std::string& path, std::string* reason)
{
    auto fail = [&](const std::string& why) {
        if (reason) *reason = why;
        return SecretCreateStatus::Failed;
    };
    // An empty path or one ending in '/' names no file to create.
    if (path.empty() || path.back() == '/') return fail("no file name");
    struct stat existing {};
    // lstat does not follow links, so a dangling link also counts as something existing and is
    // left alone.
    if (::lstat(path.c_str(), &existing) == 0) return SecretCreateStatus::Exists;

    unsigned char random[kSecretRandomBytes];
    if (RAND_bytes(random, sizeof random) != 1) return fail("no random bytes");
    // The buffer has room for 64 digits, the terminating NUL that OpenSSL writes, and one spare
    // byte.
    KeyText content(kSecretTextLength + 2, '\0');  // key memory, wiped when it goes
    std::size_t length = 0;
    const bool encoded =
        OPENSSL_buf2hexstr_ex(&content[0], content.size(), &length, random, sizeof random, '\0') == 1;
    WipeMemory(random, sizeof random);
    // The returned length counts the NUL: 32 bytes give 64 digits plus 1, which is 65.
    if (!encoded || length != kSecretTextLength + 1) return fail("cannot encode the secret");
    // Cutting to 64 drops the NUL and the spare byte; with the newline, 65 bytes are written.
    content.resize(kSecretTextLength);
    content += '\n';

    // Linked into place, never over anything: a file that appeared meanwhile wins and this one is dropped.
    bool existed = false;
    std::string why;
    // `existed` reports a file that appeared after the lstat check; that case is answered as
    // Exists, not as a failure.
    if (!CreateFileExclusively(path, content.data(), content.size(), 0600, &why, &existed))
        return existed ? SecretCreateStatus::Exists : fail(why);
    return SecretCreateStatus::Created;
}

}  // namespace Btlib
}  // namespace Platform
