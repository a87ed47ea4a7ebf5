// The text cipher that protects the stored user ids and passwords.
//
// The key is derived from the installation's seed texts with HKDF over SHA-256. Each text is
// enciphered with AES-256-GCM under a fresh random 96-bit nonce, so two encryptions of one text
// differ; the text form is base64 of: version byte | nonce (12) | cipher text | tag (16). Deciphering
// checks the tag: a forged, damaged or truncated text, or one made with another key, raises an error
// and never yields plain text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/btlib/btlib_error.h"
#include "platform/btlib/secure_wipe.h"

namespace Platform {
namespace Btlib {

class AES_256 {
public:
    static constexpr std::size_t KEY_BYTES = 32;
    static constexpr std::size_t NONCE_BYTES = 12;
    static constexpr std::size_t TAG_BYTES = 16;
    // Longest plain text accepted, in bytes; user ids and passwords are far shorter.
    static constexpr std::size_t MAX_TEXT_BYTES = 16 * 1024;

    // A derived key; wiped when destroyed. Never printed or logged.
    class CKey {
    public:
        CKey() = default;
        CKey(const CKey& other);
        CKey& operator=(const CKey& other);
        ~CKey();
        const std::uint8_t* Data() const { return m_bytes; }

    private:
        friend class AES_256;
        std::uint8_t m_bytes[KEY_BYTES] = {};
    };

    // Derives the key from the seed texts (each length-prefixed, in order). Raises CBtlibError when
    // the list is empty, a seed is empty, or the derivation fails; there is no default key.
    static CKey MakeKey(const CSecretTexts& seeds);

    // Enciphers `text` (at most MAX_TEXT_BYTES bytes) and returns its base64 text form. Raises
    // CBtlibError when the text is too long or the cipher fails.
    static std::string Encrypt(const std::string& text, const CKey& key);

    // Deciphers a text form made by Encrypt with the same key. Raises CBtlibError for anything else:
    // not canonical base64, too short or too long, an unknown version, or a tag that does not check
    // (damage, forgery, another key). The caller wipes the result when done (WipeText).
    static std::string Decrypt(const std::string& text, const CKey& key);
};

}  // namespace Btlib
}  // namespace Platform
