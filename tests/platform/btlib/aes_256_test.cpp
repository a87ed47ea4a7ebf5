/*
 * Exercises the AES_256 sealing API: a key is made from one or more seed strings, a text is
 * enciphered bound to an associated-data string, and it deciphers only with the same key and
 * associated data. Each test builds its key through KeyFrom, seals texts with Encrypt and checks
 * Decrypt either returns the original or throws CBtlibError. The tests cover round trips, binding
 * to associated data, a pinned stored form, derived keys, seed boundaries and rejection of altered
 * or malformed input.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/btlib/aes_256.h"
#include "testsupport/core_dump_flags.h"

using Platform::Btlib::AES_256;
using Platform::Btlib::CBtlibError;
using Platform::Btlib::CSecretTexts;

namespace {

// Wraps the seeds in CSecretTexts so every test makes keys the same way MakeKey expects.
AES_256::CKey KeyFrom(std::vector<std::string> seeds) { return AES_256::MakeKey(CSecretTexts(std::move(seeds))); }

// Standard base64 alphabet in index order, so a character's position is its 6-bit value.
const char kBase64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

TEST(AES_256, RoundTripsTextsOfEveryKindAndNeverRepeatsATextForm)
{
    const AES_256::CKey key = KeyFrom({"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"});
    // Covers empty, non-ASCII, embedded NUL (the length 10 keeps the bytes after '\0') and the
    // largest accepted size.
    const std::string texts[] = {
        "",
        "a",
        "user1",
        "P@ssw0rd! with spaces",
        "홍길동의 비밀번호",
        std::string("nul\0inside", 10),
        std::string(1000, 'x'),
        std::string(AES_256::MAX_TEXT_BYTES, 'z'),
    };
    for (const std::string& text : texts) {
        const std::string first = AES_256::Encrypt(text, "alice", key);
        const std::string second = AES_256::Encrypt(text, "alice", key);
        // Sealing the same text twice with the same key and data must differ, or equal stored
        // forms would reveal equal texts.
        EXPECT_NE(first, second) << "a fresh nonce for every text";
        EXPECT_EQ(AES_256::Decrypt(first, "alice", key), text);
        EXPECT_EQ(AES_256::Decrypt(second, "alice", key), text);
    }
    // One byte over MAX_TEXT_BYTES is refused, both for the text and for the associated data.
    EXPECT_THROW(AES_256::Encrypt(std::string(AES_256::MAX_TEXT_BYTES + 1, 'z'), "", key), CBtlibError);
    EXPECT_THROW(AES_256::Encrypt("a", std::string(AES_256::MAX_TEXT_BYTES + 1, 'z'), key), CBtlibError);
}

TEST(AES_256, ATextDeciphersOnlyWithTheAssociatedDataItWasBoundTo)
{
    // A stored credential moved to another record (another id) must not decipher there.
    const AES_256::CKey key = KeyFrom({"binding-test-seed"});
    // Each row seals under boundTo and reads with readWith; case, a trailing space and
    // empty-versus-nonempty all count as different data.
    const struct {
        std::string boundTo;
        std::string readWith;
        bool deciphers;
    } rows[] = {
        {"alice", "alice", true},
        {"alice", "bob", false},
        {"alice", "Alice", false},
        {"alice", "alice ", false},
        {"alice", "", false},
        {"", "", true},
        {"", "alice", false},
        {"한글", "한글", true},
    };
    for (const auto& row : rows) {
        const std::string sealed = AES_256::Encrypt("pw-a", row.boundTo, key);
        if (row.deciphers) {
            EXPECT_EQ(AES_256::Decrypt(sealed, row.readWith, key), "pw-a") << row.boundTo << " / " << row.readWith;
        } else {
            EXPECT_THROW(AES_256::Decrypt(sealed, row.readWith, key), CBtlibError) << row.boundTo << " / " << row.readWith;
        }
    }
}

TEST(AES_256, AStoredTextOfThisVersionStillDeciphersAndTheFirstVersionIsRefused)
{
    // Made once with these seeds; pins the key derivation and the text form that stored files use.
    const AES_256::CKey key = KeyFrom({"golden-seed-for-tests"});
    // The pinned string must keep deciphering, so any change to key derivation or the sealed
    // layout fails here.
    EXPECT_EQ(AES_256::Decrypt("AoYz6OLreNABw3d+bTxbe8y2/yoUwhiDs2Geau3HA8BmzA==", "user1", key), "user1");
    // Version 1 bound no associated data: its texts could be moved between records.
    EXPECT_THROW(AES_256::Decrypt("AVwBvR6UpPrA4XaVy73aXSLIgWihLagZZrTLFWjYRuJNXQ==", "user1", key), CBtlibError);
    // Refused even with empty associated data, so the refusal does not depend on the data
    // matching.
    EXPECT_THROW(AES_256::Decrypt("AVwBvR6UpPrA4XaVy73aXSLIgWihLagZZrTLFWjYRuJNXQ==", "", key), CBtlibError);
}

TEST(AES_256, DerivedKeysDependOnTheirPurposeAndLiveInKeyMemory)
{
    const AES_256::CKey key = KeyFrom({"derive-test-seed"});
    // The same seed and purpose must give identical bytes, while another purpose or the parent key
    // must not.
    const AES_256::CKey checks = AES_256::DeriveKey(key, "record check");
    const AES_256::CKey again = AES_256::DeriveKey(KeyFrom({"derive-test-seed"}), "record check");
    const AES_256::CKey other = AES_256::DeriveKey(key, "record check 2");
    auto same = [](const AES_256::CKey& a, const AES_256::CKey& b) {
        return std::memcmp(a.Data(), b.Data(), AES_256::KEY_BYTES) == 0;
    };
    EXPECT_TRUE(same(checks, again)) << "the same key and purpose make the same key";
    EXPECT_FALSE(same(checks, key));
    EXPECT_FALSE(same(checks, other));
    EXPECT_THROW(AES_256::DeriveKey(key, ""), CBtlibError);
    // A text enciphered under the text key does not decipher under a key derived from it.
    EXPECT_THROW(AES_256::Decrypt(AES_256::Encrypt("x", "", key), "", checks), CBtlibError);
    // Both the seed-made key and the derived key are checked with LeftOutOfCoreDumps.
    for (const AES_256::CKey* k : {&key, &checks}) {
        EXPECT_TRUE(Corvane::testsupport::LeftOutOfCoreDumps(k->Data()));
    }
    // A copy must also be checked, since a copied key gets its own storage.
    const AES_256::CKey copy = checks;
    EXPECT_TRUE(Corvane::testsupport::LeftOutOfCoreDumps(copy.Data()));
}

TEST(AES_256, KeysDependOnEverySeedAndTheirBoundaries)
{
    const std::string text = "secret";
    // {"a","bc"} and {"abc"} join to the same characters as {"ab","c"}, so the key must depend on
    // where seeds split, their order and their count.
    const std::string sealed = AES_256::Encrypt(text, "", KeyFrom({"ab", "c"}));
    EXPECT_EQ(AES_256::Decrypt(sealed, "", KeyFrom({"ab", "c"})), text) << "the same seeds make the same key";
    const std::vector<std::vector<std::string>> others = {{"a", "bc"}, {"abc"}, {"ab", "d"}, {"c", "ab"}, {"ab", "c", "x"}};
    for (const auto& seeds : others) {
        EXPECT_THROW(AES_256::Decrypt(sealed, "", KeyFrom(seeds)), CBtlibError) << seeds.size();
    }
}

TEST(AES_256, RefusesToMakeAKeyWithoutSeeds)
{
    // No seeds at all, or any empty seed, must be refused.
    EXPECT_THROW(KeyFrom({}), CBtlibError);
    EXPECT_THROW(KeyFrom({""}), CBtlibError);
    EXPECT_THROW(KeyFrom({"good", ""}), CBtlibError);
}

TEST(AES_256, EveryChangedCharacterOfATextFormFails)
{
    const AES_256::CKey key = KeyFrom({"tamper-test-seed"});
    // 5 bytes of text: 1 + 12 + 5 + 16 = 34 sealed bytes, so the text form ends in one '=' of padding.
    const std::string sealed = AES_256::Encrypt("hello", "id", key);
    // 34 sealed bytes take ceil(34/3) = 12 base64 groups of 4 characters, giving 48.
    ASSERT_EQ(sealed.size(), 48u);
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        for (const char replacement : {'A', 'B', '/', '=', ' '}) {
            // Skipped because replacing a character with itself is no change.
            if (sealed[i] == replacement) continue;
            std::string forged = sealed;
            forged[i] = replacement;
            EXPECT_THROW(AES_256::Decrypt(forged, "id", key), CBtlibError) << "position " << i << " -> " << replacement;
        }
        // The neighbouring base64 character changes only the lowest bit of that position.
        std::string forged = sealed;
        const std::string alphabet = kBase64Chars;
        const std::size_t at = alphabet.find(sealed[i]);
        if (at == std::string::npos) continue;  // the padding
        // XOR with 1 flips the lowest bit of the 6-bit value, e.g. 'A' (0) becomes 'B' (1).
        forged[i] = alphabet[at ^ 1];
        EXPECT_THROW(AES_256::Decrypt(forged, "id", key), CBtlibError) << "position " << i;
    }
}

TEST(AES_256, DamagedOrForeignTextFormsFail)
{
    const AES_256::CKey key = KeyFrom({"damage-test-seed"});
    const std::string sealed = AES_256::Encrypt("password", "id", key);
    // Covers empty, invalid characters, truncated, extended, whitespace on either side, 40 'A's
    // (30 zero bytes) and oversized inputs.
    const std::string cases[] = {
        "",
        "not base64!",
        sealed.substr(0, sealed.size() - 4),
        sealed + "AAAA",
        sealed + "\n",
        " " + sealed,
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",  // all zero bytes: wrong version, no tag
        std::string(4 * 8000, 'A'),
        std::string(AES_256::MAX_TEXT_BYTES * 2, 'A'),
    };
    for (const std::string& text : cases) {
        EXPECT_THROW(AES_256::Decrypt(text, "id", key), CBtlibError) << text.substr(0, 40);
    }
    // A well-formed sealed text under a different key must also fail.
    EXPECT_THROW(AES_256::Decrypt(sealed, "id", KeyFrom({"another-seed"})), CBtlibError) << "wrong key";
}
