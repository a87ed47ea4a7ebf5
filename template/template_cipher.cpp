/*
 * Runs AES-256-CBC through OpenSSL's EVP interface with padding switched off, so every call takes
 * and gives back the same whole number of 16-byte blocks. Both public cipher calls go through
 * RunCipher, which makes a new context for each call. EncryptBuffer and DecryptBuffer use the
 * process's active template settings as key and vector, and EncryptBuffer writes its own pad bytes
 * before enciphering.
 */
#include "template/template_cipher.h"

#include <climits>
#include <cstring>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "template/cipher_settings.h"

namespace Corvane {

namespace {

struct ContextDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }  // also clears the key schedule
};

bool LengthOk(std::size_t length)
{
    // The INT_MAX bound is there because EVP_CipherUpdate takes an int length. A length of 32
    // passes; 0 or 20 fails.
    return length > 0 && length % kCipherBlockBytes == 0 && length <= static_cast<std::size_t>(INT_MAX);
}

bool RunCipher(bool encrypt, const std::uint8_t* key, const std::uint8_t* iv, const std::uint8_t* in,
               std::uint8_t* out, std::size_t length)
{
    if (!key || !iv || !in || !out || !LengthOk(length)) return false;
    // The deleter frees the context on every early return below.
    std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return false;
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) != 1) return false;
    // With padding on, the final step would add or expect an extra block, and the output length
    // would no longer equal the input length.
    if (EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) return false;
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), out, &written, in, static_cast<int>(length)) != 1) return false;
    int tail = 0;
    if (EVP_CipherFinal_ex(ctx.get(), out + written, &tail) != 1) return false;
    // A total short of `length` counts as failure, even when each call reported success.
    return static_cast<std::size_t>(written) + static_cast<std::size_t>(tail) == length;
}

}  // namespace

bool Aes256CbcEncrypt(const std::uint8_t* key, const std::uint8_t* iv, const std::uint8_t* in, std::uint8_t* out,
                      std::size_t length)
{
    return RunCipher(true, key, iv, in, out, length);
}

bool Aes256CbcDecrypt(const std::uint8_t* key, const std::uint8_t* iv, const std::uint8_t* in, std::uint8_t* out,
                      std::size_t length)
{
    return RunCipher(false, key, iv, in, out, length);
}

bool EncryptBuffer(std::uint8_t* buffer, std::size_t length, std::uint8_t* output, std::size_t padCount)
{
    // padCount must fit in one byte because it is also the fill value. Example: length 592 with
    // padCount 13 sets the last 13 bytes to 0x0D. padCount 0 writes no pad.
    if (!buffer || !output || !LengthOk(length) || padCount > 255 || padCount > length) return false;
    // Holding the shared_ptr keeps this settings object alive for the whole call.
    const std::shared_ptr<const CTemplateCipherSettings> settings = ActiveTemplateSettings();
    if (!settings) return false;
    std::memset(buffer + length - padCount, static_cast<int>(padCount), padCount);
    return Aes256CbcEncrypt(settings->key, settings->iv, buffer, output, length);
}

bool DecryptBuffer(const std::uint8_t* input, std::uint8_t* output, std::size_t length)
{
    const std::shared_ptr<const CTemplateCipherSettings> settings = ActiveTemplateSettings();
    if (!settings) return false;
    return Aes256CbcDecrypt(settings->key, settings->iv, input, output, length);
}

bool PrepareTemplateCipher()
{
    // Any option the library has not taken yet makes it run its first initialisation, which arranges its
    // clean-up at exit; one it has taken means that was done before.
    return OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS, nullptr) == 1;
}

}  // namespace Corvane
