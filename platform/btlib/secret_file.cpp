#include "platform/btlib/secret_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include "platform/btlib/secure_wipe.h"
#include "platform/os/file_io.h"

namespace Platform {
namespace Btlib {

namespace {

constexpr std::size_t kMaxSecretFileBytes = 4096;

// A text holding secret material, wiped when it goes.
struct WipedText {
    std::string text;
    ~WipedText() { WipeText(text); }
};

std::string ModeText(mode_t mode)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%04o", static_cast<unsigned>(mode & 07777));
    return buffer;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// True when `text` is exactly the 64 hexadecimal digits of 32 bytes.
bool IsSecretText(const std::string& text)
{
    if (text.size() != kSecretTextLength) return false;
    unsigned char decoded[kSecretRandomBytes];
    std::size_t length = 0;
    const bool ok = OPENSSL_hexstr2buf_ex(decoded, sizeof decoded, &length, text.c_str(), '\0') == 1 &&
                    length == kSecretRandomBytes;
    WipeMemory(decoded, sizeof decoded);
    if (!ok) ERR_clear_error();
    return ok;
}

}  // namespace

SecretFileStatus ReadSecretFile(const std::string& path, std::string& out, std::string* reason)
{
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
    if (!file.Open(path, options, &why, &missing)) {
        if (missing) {
            if (reason) *reason = "missing";
            return SecretFileStatus::Missing;
        }
        return refuse(why);
    }
    const struct stat& st = file.Status();
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return refuse("owned by another user (uid " + std::to_string(st.st_uid) + ")");
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return refuse("open to group or others (mode " + ModeText(st.st_mode) + "; must be owner-only, e.g. 0600)");

    WipedText content;
    if (!file.ReadAll(kMaxSecretFileBytes, content.text, &why)) return refuse(why);
    std::string& text = content.text;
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
    if (path.empty() || path.back() == '/') return fail("no file name");
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) return SecretCreateStatus::Exists;

    unsigned char random[kSecretRandomBytes];
    if (RAND_bytes(random, sizeof random) != 1) return fail("no random bytes");
    WipedText content;
    content.text.assign(kSecretTextLength + 2, '\0');
    std::size_t length = 0;
    const bool encoded =
        OPENSSL_buf2hexstr_ex(&content.text[0], content.text.size(), &length, random, sizeof random, '\0') == 1;
    WipeMemory(random, sizeof random);
    if (!encoded || length != kSecretTextLength + 1) return fail("cannot encode the secret");
    content.text.resize(kSecretTextLength);
    content.text += '\n';

    const std::string folder = FolderOf(path);
    std::string temp = folder + "/.secret-XXXXXX";
    const int fd = ::mkostemp(&temp[0], O_CLOEXEC);  // made with mode 0600
    if (fd < 0) return fail("cannot create a file in " + folder + ": " + std::strerror(errno));
    bool ok = ::fchmod(fd, 0600) == 0;
    std::string why = ok ? "" : std::string("cannot set permissions: ") + std::strerror(errno);
    for (std::size_t done = 0; ok && done < content.text.size();) {
        const ssize_t n = ::write(fd, content.text.data() + done, content.text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            why = std::string("write failed: ") + std::strerror(errno);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        why = std::string("sync failed: ") + std::strerror(errno);
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = std::string("close failed: ") + std::strerror(errno);
    }
    // link() never replaces: a file that appeared meanwhile wins and this one is dropped.
    SecretCreateStatus status = SecretCreateStatus::Created;
    if (ok && ::link(temp.c_str(), path.c_str()) != 0) {
        if (errno == EEXIST) {
            status = SecretCreateStatus::Exists;
        } else {
            ok = false;
            why = std::string("cannot put the file in place: ") + std::strerror(errno);
        }
    }
    ::unlink(temp.c_str());
    if (!ok) return fail(why);
    return status;
}

}  // namespace Btlib
}  // namespace Platform
