/*
 * Makes keys with HKDF-SHA256 and seals texts with AES-256-GCM in a base64 frame. MakeKey writes
 * each seed, with a length prefix, into one buffer in key memory and derives a CKey from it;
 * DeriveKey reruns the derivation with a label as its context. Encrypt builds version byte, random
 * nonce, cipher text and tag in one buffer and feeds the version and the associated data to the
 * tag through AddAssociatedData. Decrypt reverses this, checking canonical base64, size and
 * version before the tag. OpenSSL failures pass through Raise, which clears its error queue.
 */
#include "platform/btlib/aes_256.h"

#include <cstring>
#include <memory>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include "platform/os/key_memory.h"

namespace Platform {
namespace Btlib {

namespace {

// Version 1 bound nothing but the text; version 2 binds the associated data too.
constexpr std::uint8_t kFormatVersion = 2;
// The header is the version byte and the 12-byte nonce, 13 bytes; the tag follows the cipher text.
constexpr std::size_t kHeaderBytes = 1 + AES_256::NONCE_BYTES;
// Salt and context of the key derivation: a key made for this cipher is good for nothing else.
constexpr char kKdfSalt[] = "BT_Lib AES_256 text key";
constexpr char kKdfInfo[] = "AES-256-GCM v1";

// A byte buffer that is wiped when it goes.
struct WipedBytes {
    std::vector<std::uint8_t> bytes;
    // The destructor also runs when an exception unwinds, so plain text held here is wiped on
    // every exit.
    ~WipedBytes() { WipeBytes(bytes); }
};

// Key material on its way into a key: in key memory, wiped when it goes.
using KeyBytes = std::vector<std::uint8_t, Platform::KeyMemoryAllocator<std::uint8_t>>;

// Feeds the version byte and the associated data to the tag of `ctx`.
bool AddAssociatedData(EVP_CIPHER_CTX* ctx, bool encrypt, const std::uint8_t* version, const std::string& associated)
{
    int n = 0;
    auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
    // With a null output buffer, a GCM update only feeds the tag. The version goes first and the
    // associated data second, and Encrypt and Decrypt must keep this same order.
    if (update(ctx, nullptr, &n, version, 1) != 1) return false;
    return associated.empty() ||
           update(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(associated.data()),
                  static_cast<int>(associated.size())) == 1;
}

struct CipherCtxFree {
    // The deleter frees the context on every exit path, including a throw from Raise.
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Raises the error after clearing OpenSSL's queue, so a failure here leaves nothing for other users of it.
[[noreturn]] void Raise(const char* what)
{
    ERR_clear_error();
    throw CBtlibError(what);
}

CipherCtx NewCipherCtx()
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) Raise("cipher context cannot be made");
    return ctx;
}

std::string Base64Encode(const std::uint8_t* data, std::size_t size)
{
    // For 5 bytes: 4 * ((5 + 2) / 3) = 8 characters, plus 1 for the terminating NUL that
    // EVP_EncodeBlock writes; the resize to n drops it.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), data, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool IsBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Decodes canonical base64 only: whole quads, no white space, padding only at the end, and no stray
// bits in the last character, so one decoded value has exactly one accepted text.
bool Base64Decode(const std::string& text, std::vector<std::uint8_t>& out)
{
    // Rejecting the empty text ensures size is at least 4, so the index size - 2 below is in
    // range.
    if (text.empty() || text.size() % 4 != 0) return false;
    std::size_t padding = 0;
    if (text[text.size() - 1] == '=') ++padding;
    if (text[text.size() - 2] == '=') ++padding;
    for (std::size_t i = 0; i < text.size() - padding; ++i)
        if (!IsBase64Char(text[i])) return false;
    out.assign(text.size() / 4 * 3, 0);
    // EVP_DecodeBlock gives 3 bytes per quad, counting padded positions, so 8 characters with one
    // '=' yield 6 bytes, trimmed to 5 below.
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0 || static_cast<std::size_t>(n) != out.size()) return false;
    out.resize(out.size() - padding);
    // Re-encoding must reproduce the input exactly, so stray bits in the last character are
    // refused.
    return Base64Encode(out.data(), out.size()) == text;
}

// HKDF-SHA256 of `material` with `salt` and `info` into the KEY_BYTES at `out`.
void Hkdf(const std::uint8_t* material, std::size_t materialBytes, const std::string& salt, const std::string& info,
          std::uint8_t* out)
{
    std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), &EVP_KDF_free);
    if (!kdf) Raise("HKDF is not available");
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(EVP_KDF_CTX_new(kdf.get()), &EVP_KDF_CTX_free);
    if (!ctx) Raise("key derivation context cannot be made");
    // The array is not const because the parameter constructor takes a char pointer; a size of 0
    // lets it take the string's length.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(material), materialBytes),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size()),
        OSSL_PARAM_construct_end(),
    };
    // The output is always KEY_BYTES (32) bytes, however long the material is.
    if (EVP_KDF_derive(ctx.get(), out, AES_256::KEY_BYTES, params) != 1) Raise("key derivation failed");
}

}  // namespace

AES_256::CKey::CKey() : m_bytes(static_cast<std::uint8_t*>(Platform::AllocateKeyMemory(KEY_BYTES))) {}

// The copy delegates to the default constructor, so each key owns its own key memory and frees
// only that.
AES_256::CKey::CKey(const CKey& other) : CKey() { std::memcpy(m_bytes, other.m_bytes, KEY_BYTES); }

AES_256::CKey& AES_256::CKey::operator=(const CKey& other)
{
    // Both buffers are KEY_BYTES long, so assignment copies in place without allocating.
    if (this != &other) std::memcpy(m_bytes, other.m_bytes, KEY_BYTES);
    return *this;
}

AES_256::CKey::~CKey() { Platform::FreeKeyMemory(m_bytes, KEY_BYTES); }

AES_256::CKey AES_256::MakeKey(const CSecretTexts& seeds)
{
    if (seeds.Empty()) throw CBtlibError("no seed for the text key");
    std::size_t total = 0;
    for (const KeyText& seed : seeds.Items()) {
        if (seed.empty()) throw CBtlibError("empty seed for the text key");
        if (seed.size() > MAX_TEXT_BYTES) throw CBtlibError("seed too long");
        // For seeds "ab" and "xyz", total = (4 + 2) + (4 + 3) = 13. The prefixes keep ("ab","c")
        // and ("a","bc") from becoming the same material.
        total += 4 + seed.size();
    }
    KeyBytes material;
    material.reserve(total);  // one block: no copy of the seeds is left behind by a regrowth
    for (const KeyText& seed : seeds.Items()) {
        const std::uint32_t length = static_cast<std::uint32_t>(seed.size());
        // The 32-bit length is stored little-endian; a seed of at most MAX_TEXT_BYTES always fits.
        for (int i = 0; i < 4; ++i) material.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
        material.insert(material.end(), seed.begin(), seed.end());
    }
    CKey key;
    Hkdf(material.data(), material.size(), kKdfSalt, kKdfInfo, key.m_bytes);
    return key;
}

AES_256::CKey AES_256::DeriveKey(const CKey& key, const std::string& label)
{
    if (label.empty()) throw CBtlibError("no purpose for the derived key");
    CKey derived;
    // Same salt, with the label as HKDF info, so different labels give unrelated keys from one
    // parent.
    Hkdf(key.Data(), KEY_BYTES, kKdfSalt, label, derived.m_bytes);
    return derived;
}

std::string AES_256::Encrypt(const std::string& text, const std::string& associated, const CKey& key)
{
    // The limits also keep the int casts passed to OpenSSL in range.
    if (text.size() > MAX_TEXT_BYTES) throw CBtlibError("text too long to encipher");
    if (associated.size() > MAX_TEXT_BYTES) throw CBtlibError("associated data too long");
    // An empty text still gives 13 + 0 + 16 = 29 bytes, which is 40 base64 characters.
    std::vector<std::uint8_t> sealed(kHeaderBytes + text.size() + TAG_BYTES);
    sealed[0] = kFormatVersion;
    std::uint8_t* nonce = &sealed[1];
    if (RAND_bytes(nonce, static_cast<int>(NONCE_BYTES)) != 1) Raise("no random nonce");

    CipherCtx ctx = NewCipherCtx();
    int n = 0, tail = 0;
    std::uint8_t* body = sealed.data() + kHeaderBytes;
    // The version byte is authenticated with the text, so it cannot be changed unnoticed.
    const bool ok = EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.Data(), nonce) == 1 &&
                    AddAssociatedData(ctx.get(), true, sealed.data(), associated) &&
                    EVP_EncryptUpdate(ctx.get(), body, &n, reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size())) == 1 &&
                    EVP_EncryptFinal_ex(ctx.get(), body + n, &tail) == 1 &&
                    static_cast<std::size_t>(n + tail) == text.size() &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(TAG_BYTES),
                                        body + text.size()) == 1;
    if (!ok) Raise("enciphering failed");
    return Base64Encode(sealed.data(), sealed.size());
}

std::string AES_256::Decrypt(const std::string& text, const std::string& associated, const CKey& key)
{
    if (associated.size() > MAX_TEXT_BYTES) throw CBtlibError("associated data too long");
    const std::size_t maxSealed = kHeaderBytes + MAX_TEXT_BYTES + TAG_BYTES;
    // maxSealed is 13 + 16384 + 16 = 16413 bytes, whose base64 is 4 * 5471 = 21884 characters;
    // longer input is refused before decoding.
    if (text.size() > 4 * ((maxSealed + 2) / 3)) throw CBtlibError("enciphered text too long");
    std::vector<std::uint8_t> sealed;
    if (!Base64Decode(text, sealed)) throw CBtlibError("enciphered text is not valid base64");
    // Anything under 29 bytes cannot hold a header and a tag; an empty body is allowed.
    if (sealed.size() < kHeaderBytes + TAG_BYTES) throw CBtlibError("enciphered text too short");
    if (sealed[0] != kFormatVersion) throw CBtlibError("unknown enciphered text version");

    const std::size_t bodyBytes = sealed.size() - kHeaderBytes - TAG_BYTES;
    const std::uint8_t* nonce = &sealed[1];
    const std::uint8_t* body = sealed.data() + kHeaderBytes;
    // The pointer is not const because the set-tag control call takes a non-const pointer.
    std::uint8_t* tag = sealed.data() + kHeaderBytes + bodyBytes;
    WipedBytes plain;
    plain.bytes.resize(bodyBytes + 1);  // never empty, so data() is a real buffer

    CipherCtx ctx = NewCipherCtx();
    int n = 0, tail = 0;
    // The tag must be set before Final, which checks it. When anything fails, the partly
    // deciphered bytes are wiped with plain and never returned.
    const bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.Data(), nonce) == 1 &&
                    AddAssociatedData(ctx.get(), false, sealed.data(), associated) &&
                    EVP_DecryptUpdate(ctx.get(), plain.bytes.data(), &n, body, static_cast<int>(bodyBytes)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(TAG_BYTES), tag) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), plain.bytes.data() + n, &tail) == 1 &&
                    static_cast<std::size_t>(n + tail) == bodyBytes;
    if (!ok) Raise("enciphered text does not authenticate (damaged, forged, another key or another record)");
    // Only bodyBytes are copied, so the extra byte that keeps the buffer non-empty is left out.
    return std::string(reinterpret_cast<const char*>(plain.bytes.data()), bodyBytes);
}

}  // namespace Btlib
}  // namespace Platform
