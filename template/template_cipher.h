// AES-256 in CBC mode without a padding scheme, as every template buffer is enciphered.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Corvane {

constexpr std::size_t kCipherBlockBytes = 16;

// Enciphers `length` bytes (a non-zero multiple of 16) with the 32-byte key and 16-byte vector.
// `in` and `out` may be the same buffer. False for a null pointer, a bad length (nothing written) or a
// cipher failure.
bool Aes256CbcEncrypt(const std::uint8_t* key, const std::uint8_t* iv, const std::uint8_t* in, std::uint8_t* out,
                      std::size_t length);

// Deciphers like Aes256CbcEncrypt enciphers; same conditions.
bool Aes256CbcDecrypt(const std::uint8_t* key, const std::uint8_t* iv, const std::uint8_t* in, std::uint8_t* out,
                      std::size_t length);

// Sets the last `padCount` bytes of `buffer` to the value padCount, then enciphers `length` bytes of it
// into `output` with the template settings. False, with nothing written, when the length is not a non-zero
// multiple of 16, padCount is above 255 or the length, a pointer is null, or no settings are available.
bool EncryptBuffer(std::uint8_t* buffer, std::size_t length, std::uint8_t* output, std::size_t padCount);

// Deciphers `length` bytes with the template settings; false as for EncryptBuffer.
bool DecryptBuffer(const std::uint8_t* input, std::uint8_t* output, std::size_t length);

// Readies the cipher library for this process. The library arranges its own clean-up at exit when it is
// first readied, and exit handlers run in the reverse order of their arranging: exit work that may still
// encipher (closing the engine's threads) must be arranged after this call. False when the library cannot
// be readied.
bool PrepareTemplateCipher();

}  // namespace Corvane
