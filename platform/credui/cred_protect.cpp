/*
 * Seals a UTF-16 credential with AES-256-GCM under a random key made once per process, then writes
 * "@@D", a type digit, and upper-case hex of nonce, ciphertext and tag. CredIsProtectedW checks
 * only the text's shape. CredUnprotectW parses the hex, checks the caller's buffer, then decrypts
 * and verifies the tag. The key lives only in memory, so text protected in one process cannot be
 * unprotected by another. Both converting functions answer a missing or short buffer by setting
 * the needed count and failing with ERROR_INSUFFICIENT_BUFFER.
 */
#include "platform/credui/cred_protect.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/last_error.h"
#include "platform/credui/faults.h"

namespace Platform {
namespace CredUI {

using namespace Platform::Com;

namespace {

// Protected form: "@@D", the protection type as one digit, then hex(nonce | ciphertext | tag).
constexpr char16_t kPrefix[] = u"@@D";
constexpr std::size_t kPrefixUnits = 3;
constexpr std::size_t kHeaderUnits = kPrefixUnits + 1;
// GCM output is exactly as long as its input, so the sealed size is 28 bytes of overhead plus 2
// bytes for each UTF-16 unit.
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
constexpr std::size_t kOverheadBytes = kNonceBytes + kTagBytes;

// Bytes that are wiped when they go out of scope.
struct SecretBytes {
    std::vector<unsigned char> bytes;
    explicit SecretBytes(std::size_t n) : bytes(n) {}
    ~SecretBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// The process key, made once from the system's random source; null when that failed.
const unsigned char* ProcessKey()
{
    // call_once makes the key a single time even across threads. If RAND_bytes fails, `made` stays
    // false and every later protect or unprotect fails.
    static std::array<unsigned char, 32> key;
    static bool made = false;
    static std::once_flag once;
    std::call_once(once, [] { made = RAND_bytes(key.data(), static_cast<int>(key.size())) == 1; });
    return made ? key.data() : nullptr;
}

std::size_t UnitsUpToTerminator(LPCWSTR text, DWORD limit)
{
    // Stops at the terminator or at the limit, whichever comes first, so an unterminated buffer is
    // read only up to the limit.
    std::size_t n = 0;
    while (n < limit && text[n] != u'\0') ++n;
    return n;
}

int HexValue(char16_t c)
{
    // Only upper-case hex is accepted, matching what CredProtectW writes, so lower-case text
    // counts as unprotected.
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The protection type of a protected form of `units` characters, or CredUnprotected.
CRED_PROTECTION_TYPE ProtectionOf(LPCWSTR text, std::size_t units)
{
    // The shortest form, an empty credential, is 4 + 56 = 60 characters. Each further unit adds 2
    // bytes, which is 4 hex characters, and the 56 overhead characters are themselves divisible by
    // 4.
    if (units < kHeaderUnits + 2 * kOverheadBytes || (units - kHeaderUnits) % 4 != 0) return CredUnprotected;
    for (std::size_t i = 0; i < kPrefixUnits; ++i)
        if (text[i] != kPrefix[i]) return CredUnprotected;
    const char16_t type = text[kPrefixUnits];
    if (type != u'1' && type != u'2' && type != u'3') return CredUnprotected;
    for (std::size_t i = kHeaderUnits; i < units; ++i)
        if (HexValue(text[i]) < 0) return CredUnprotected;
    // The digits '1' to '3' map directly to those enum values.
    return static_cast<CRED_PROTECTION_TYPE>(type - u'0');
}

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

bool Encrypt(const SecretBytes& plain, unsigned char* nonce, unsigned char* cipher, unsigned char* tag)
{
    const unsigned char* key = ProcessKey();
    CipherContext context(EVP_CIPHER_CTX_new());
    int written = 0;
    // The && chain stops at the first step that fails, and a missing key or context fails before
    // OpenSSL is called. In GCM mode EncryptFinal writes no further bytes.
    return key && context && RAND_bytes(nonce, kNonceBytes) == 1 &&
           EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
           EVP_EncryptUpdate(context.get(), cipher, &written, plain.bytes.data(),
                             static_cast<int>(plain.bytes.size())) == 1 &&
           EVP_EncryptFinal_ex(context.get(), cipher + written, &written) == 1 &&
           EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag) == 1;
}

bool Decrypt(const std::vector<unsigned char>& sealed, SecretBytes& plain)
{
    const unsigned char* key = ProcessKey();
    CipherContext context(EVP_CIPHER_CTX_new());
    const unsigned char* nonce = sealed.data();
    const unsigned char* cipher = nonce + kNonceBytes;
    // ProtectionOf's minimum length guarantees at least 28 sealed bytes, so this subtraction
    // cannot wrap.
    const std::size_t cipherBytes = sealed.size() - kOverheadBytes;
    // const_cast is needed only because the control call takes a non-const pointer; the tag is
    // read, not written.
    auto* tag = const_cast<unsigned char*>(cipher + cipherBytes);
    int written = 0;
    return key && context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
           EVP_DecryptUpdate(context.get(), plain.bytes.data(), &written, cipher, static_cast<int>(cipherBytes)) == 1 &&
           EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) == 1 &&
           EVP_DecryptFinal_ex(context.get(), plain.bytes.data() + written, &written) == 1;
}

}  // namespace

BOOL CredProtectW(BOOL asSelf, LPCWSTR credentials, DWORD cchCredentials, LPWSTR protectedOut,
                  DWORD* pcchMaxChars, CRED_PROTECTION_TYPE* protectionType)
{
    if (!credentials || !pcchMaxChars) return Fail(ERROR_INVALID_PARAMETER);
    if (const auto error = TakeInjectedProtectError()) return Fail(*error);

    const std::size_t units = UnitsUpToTerminator(credentials, cchCredentials);
    // Example for "pw", 2 units: the sealed data is 28 + 4 = 32 bytes and needed is 4 + 64 + 1 =
    // 69 characters including the terminator.
    const std::size_t sealedBytes = kOverheadBytes + 2 * units;
    const std::size_t needed = kHeaderUnits + 2 * sealedBytes + 1;
    // Keeps the count within DWORD range so it can be reported through *pcchMaxChars.
    if (needed > 0xFFFFFFFFu) return Fail(ERROR_INVALID_PARAMETER);
    if (!protectedOut || *pcchMaxChars < needed) {
        *pcchMaxChars = static_cast<DWORD>(needed);
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }

    SecretBytes plain(2 * units);
    for (std::size_t i = 0; i < units; ++i) {
        // Each unit is stored low byte first, so the sealed bytes do not depend on the host's byte
        // order.
        plain.bytes[2 * i] = static_cast<unsigned char>(credentials[i] & 0xFF);
        plain.bytes[2 * i + 1] = static_cast<unsigned char>(credentials[i] >> 8);
    }
    std::vector<unsigned char> sealed(sealedBytes);
    // The sealed buffer is laid out as nonce, then ciphertext, then tag; Decrypt reads it back in
    // the same order.
    if (!Encrypt(plain, sealed.data(), sealed.data() + kNonceBytes, sealed.data() + kNonceBytes + 2 * units))
        return Fail(ERROR_ENCRYPTION_FAILED);

    // asSelf alone chooses the type digit written into the text.
    const CRED_PROTECTION_TYPE type = asSelf ? CredUserProtection : CredForSystemProtection;
    constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    LPWSTR out = protectedOut;
    for (std::size_t i = 0; i < kPrefixUnits; ++i) *out++ = kPrefix[i];
    *out++ = static_cast<char16_t>(u'0' + type);
    for (unsigned char b : sealed) {
        *out++ = kDigits[b >> 4];
        *out++ = kDigits[b & 0xF];
    }
    *out = u'\0';
    *pcchMaxChars = static_cast<DWORD>(needed);
    if (protectionType) *protectionType = type;
    return TRUE;
}

BOOL CredIsProtectedW(LPCWSTR text, CRED_PROTECTION_TYPE* protectionType)
{
    if (!text || !protectionType) return Fail(ERROR_INVALID_PARAMETER);
    *protectionType = ProtectionOf(text, std::char_traits<char16_t>::length(text));
    return TRUE;
}

BOOL CredUnprotectW(BOOL /*asSelf*/, LPCWSTR protectedText, DWORD cchProtected, LPWSTR credentials,
                    DWORD* pcchMaxChars)
{
    if (!protectedText || !pcchMaxChars) return Fail(ERROR_INVALID_PARAMETER);
    const std::size_t units = UnitsUpToTerminator(protectedText, cchProtected);
    if (ProtectionOf(protectedText, units) == CredUnprotected) return Fail(ERROR_INVALID_PARAMETER);

    // Each pair of hex characters after the header gives one byte.
    std::vector<unsigned char> sealed((units - kHeaderUnits) / 2);
    for (std::size_t i = 0; i < sealed.size(); ++i)
        sealed[i] = static_cast<unsigned char>(HexValue(protectedText[kHeaderUnits + 2 * i]) << 4 |
                                               HexValue(protectedText[kHeaderUnits + 2 * i + 1]));
    // Example: a 68-character form gives (68 - 4) / 2 = 32 bytes, and (32 - 28) / 2 = 2 units.
    const std::size_t plainUnits = (sealed.size() - kOverheadBytes) / 2;
    // The size check runs before decryption, so a size query succeeds in reporting the size even
    // for text whose tag would fail.
    if (!credentials || *pcchMaxChars < plainUnits + 1) {
        *pcchMaxChars = static_cast<DWORD>(plainUnits + 1);
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    SecretBytes plain(2 * plainUnits);
    // On failure nothing is written to `credentials`, and SecretBytes wipes any partial plaintext.
    if (!Decrypt(sealed, plain)) return Fail(ERROR_INVALID_PARAMETER);
    for (std::size_t i = 0; i < plainUnits; ++i)
        credentials[i] = static_cast<char16_t>(plain.bytes[2 * i] | plain.bytes[2 * i + 1] << 8);
    credentials[plainUnits] = u'\0';
    *pcchMaxChars = static_cast<DWORD>(plainUnits + 1);
    return TRUE;
}

}  // namespace CredUI
}  // namespace Platform
