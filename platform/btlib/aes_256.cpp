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

namespace Platform {
namespace Btlib {

namespace {

constexpr std::uint8_t kFormatVersion = 1;
constexpr std::size_t kHeaderBytes = 1 + AES_256::NONCE_BYTES;
// Salt and context of the key derivation: a key made for this cipher is good for nothing else.
constexpr char kKdfSalt[] = "BT_Lib AES_256 text key";
constexpr char kKdfInfo[] = "AES-256-GCM v1";

// A byte buffer that is wiped when it goes.
struct WipedBytes {
    std::vector<std::uint8_t> bytes;
    ~WipedBytes() { WipeBytes(bytes); }
};

struct CipherCtxFree {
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
    if (text.empty() || text.size() % 4 != 0) return false;
    std::size_t padding = 0;
    if (text[text.size() - 1] == '=') ++padding;
    if (text[text.size() - 2] == '=') ++padding;
    for (std::size_t i = 0; i < text.size() - padding; ++i)
        if (!IsBase64Char(text[i])) return false;
    out.assign(text.size() / 4 * 3, 0);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0 || static_cast<std::size_t>(n) != out.size()) return false;
    out.resize(out.size() - padding);
    return Base64Encode(out.data(), out.size()) == text;
}

}  // namespace

AES_256::CKey::CKey(const CKey& other) { std::memcpy(m_bytes, other.m_bytes, KEY_BYTES); }

AES_256::CKey& AES_256::CKey::operator=(const CKey& other)
{
    if (this != &other) std::memcpy(m_bytes, other.m_bytes, KEY_BYTES);
    return *this;
}

AES_256::CKey::~CKey() { WipeMemory(m_bytes, KEY_BYTES); }

AES_256::CKey AES_256::MakeKey(const CSecretTexts& seeds)
{
    if (seeds.Empty()) throw CBtlibError("no seed for the text key");
    std::size_t total = 0;
    for (const std::string& seed : seeds.Items()) {
        if (seed.empty()) throw CBtlibError("empty seed for the text key");
        if (seed.size() > MAX_TEXT_BYTES) throw CBtlibError("seed too long");
        total += 4 + seed.size();
    }
    WipedBytes material;
    material.bytes.reserve(total);  // one buffer: no copy of the seeds is left behind by a regrowth
    for (const std::string& seed : seeds.Items()) {
        const std::uint32_t length = static_cast<std::uint32_t>(seed.size());
        for (int i = 0; i < 4; ++i) material.bytes.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
        material.bytes.insert(material.bytes.end(), seed.begin(), seed.end());
    }

    std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), &EVP_KDF_free);
    if (!kdf) Raise("HKDF is not available");
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(EVP_KDF_CTX_new(kdf.get()), &EVP_KDF_CTX_free);
    if (!ctx) Raise("key derivation context cannot be made");
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, material.bytes.data(), material.bytes.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(kKdfSalt), sizeof kKdfSalt - 1),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(kKdfInfo), sizeof kKdfInfo - 1),
        OSSL_PARAM_construct_end(),
    };
    CKey key;
    if (EVP_KDF_derive(ctx.get(), key.m_bytes, KEY_BYTES, params) != 1) Raise("key derivation failed");
    return key;
}

std::string AES_256::Encrypt(const std::string& text, const CKey& key)
{
    if (text.size() > MAX_TEXT_BYTES) throw CBtlibError("text too long to encipher");
    std::vector<std::uint8_t> sealed(kHeaderBytes + text.size() + TAG_BYTES);
    sealed[0] = kFormatVersion;
    std::uint8_t* nonce = &sealed[1];
    if (RAND_bytes(nonce, static_cast<int>(NONCE_BYTES)) != 1) Raise("no random nonce");

    CipherCtx ctx = NewCipherCtx();
    int n = 0, tail = 0;
    std::uint8_t* body = sealed.data() + kHeaderBytes;
    // The version byte is authenticated with the text, so it cannot be changed unnoticed.
    const bool ok = EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.Data(), nonce) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), nullptr, &n, sealed.data(), 1) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), body, &n, reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size())) == 1 &&
                    EVP_EncryptFinal_ex(ctx.get(), body + n, &tail) == 1 &&
                    static_cast<std::size_t>(n + tail) == text.size() &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(TAG_BYTES),
                                        body + text.size()) == 1;
    if (!ok) Raise("enciphering failed");
    return Base64Encode(sealed.data(), sealed.size());
}

std::string AES_256::Decrypt(const std::string& text, const CKey& key)
{
    const std::size_t maxSealed = kHeaderBytes + MAX_TEXT_BYTES + TAG_BYTES;
    if (text.size() > 4 * ((maxSealed + 2) / 3)) throw CBtlibError("enciphered text too long");
    std::vector<std::uint8_t> sealed;
    if (!Base64Decode(text, sealed)) throw CBtlibError("enciphered text is not valid base64");
    if (sealed.size() < kHeaderBytes + TAG_BYTES) throw CBtlibError("enciphered text too short");
    if (sealed[0] != kFormatVersion) throw CBtlibError("unknown enciphered text version");

    const std::size_t bodyBytes = sealed.size() - kHeaderBytes - TAG_BYTES;
    const std::uint8_t* nonce = &sealed[1];
    const std::uint8_t* body = sealed.data() + kHeaderBytes;
    std::uint8_t* tag = sealed.data() + kHeaderBytes + bodyBytes;
    WipedBytes plain;
    plain.bytes.resize(bodyBytes + 1);  // never empty, so data() is a real buffer

    CipherCtx ctx = NewCipherCtx();
    int n = 0, tail = 0;
    const bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.Data(), nonce) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), nullptr, &n, sealed.data(), 1) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), plain.bytes.data(), &n, body, static_cast<int>(bodyBytes)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(TAG_BYTES), tag) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), plain.bytes.data() + n, &tail) == 1 &&
                    static_cast<std::size_t>(n + tail) == bodyBytes;
    if (!ok) Raise("enciphered text does not authenticate (damaged, forged or another key)");
    return std::string(reinterpret_cast<const char*>(plain.bytes.data()), bodyBytes);
}

}  // namespace Btlib
}  // namespace Platform
