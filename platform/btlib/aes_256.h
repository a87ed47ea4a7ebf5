// The text cipher that protects the stored user ids and passwords.
//
// The key is derived from the installation's seed texts with HKDF over SHA-256. Each text is
// enciphered with AES-256-GCM under a fresh random 96-bit nonce, so two encryptions of one text
// differ; the text form is base64 of: version byte (2) | nonce (12) | cipher text | tag (16). The tag
// also covers the version byte followed by the caller's associated data (for a stored credential, the
// id of the record that holds it), which is not part of the text form. Deciphering checks the tag: a
// forged, damaged or truncated text, one made with another key, or one moved to other associated data
// raises an error and never yields plain text. Keys live in key memory (left out of core dumps).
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

    // A derived key of KEY_BYTES bytes in key memory; wiped when destroyed. Never printed or logged.
    // Raises std::bad_alloc when no key memory can be had.
    class CKey {
    public:
        CKey();
        CKey(const CKey& other);
        CKey& operator=(const CKey& other);
        ~CKey();
        const std::uint8_t* Data() const { return m_bytes; }

    private:
        friend class AES_256;
        std::uint8_t* m_bytes;
    };

    // Derives the key from the seed texts (each length-prefixed, in order). Raises CBtlibError when
    // the list is empty, a seed is empty, or the derivation fails; there is no default key.
    static CKey MakeKey(const CSecretTexts& seeds);

    // Derives another key from `key` for one purpose, named by `label` (HKDF-SHA256 with the label as
    // its context), so that a key made for one use is good for nothing else. Raises CBtlibError when
    // the label is empty or the derivation fails.
    static CKey DeriveKey(const CKey& key, const std::string& label);

    // Enciphers `text` (at most MAX_TEXT_BYTES bytes) bound to `associated` (at most MAX_TEXT_BYTES
    // bytes) and returns its base64 text form. Raises CBtlibError when a text is too long or the cipher
    // fails.
    static std::string Encrypt(const std::string& text, const std::string& associated, const CKey& key);

    // Deciphers a text form made by Encrypt with the same key and associated data. Raises CBtlibError
    // for anything else: not canonical base64, too short or too long, an unknown version, or a tag that
    // does not check (damage, forgery, another key, other associated data). The caller wipes the result
    // when done (WipeText).
    static std::string Decrypt(const std::string& text, const std::string& associated, const CKey& key);
};

}  // namespace Btlib
}  // namespace Platform
