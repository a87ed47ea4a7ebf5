#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/btlib/aes_256.h"

using Platform::Btlib::AES_256;
using Platform::Btlib::CBtlibError;
using Platform::Btlib::CSecretTexts;

namespace {

AES_256::CKey KeyFrom(std::vector<std::string> seeds) { return AES_256::MakeKey(CSecretTexts(std::move(seeds))); }

const char kBase64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

TEST(AES_256, RoundTripsTextsOfEveryKindAndNeverRepeatsATextForm)
{
    const AES_256::CKey key = KeyFrom({"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"});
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
        const std::string first = AES_256::Encrypt(text, key);
        const std::string second = AES_256::Encrypt(text, key);
        EXPECT_NE(first, second) << "a fresh nonce for every text";
        EXPECT_EQ(AES_256::Decrypt(first, key), text);
        EXPECT_EQ(AES_256::Decrypt(second, key), text);
    }
    EXPECT_THROW(AES_256::Encrypt(std::string(AES_256::MAX_TEXT_BYTES + 1, 'z'), key), CBtlibError);
}

TEST(AES_256, AStoredTextOfAnEarlierBuildStillDeciphers)
{
    // Made once with these seeds; pins the key derivation and the text form that stored files use.
    const AES_256::CKey key = KeyFrom({"golden-seed-for-tests"});
    EXPECT_EQ(AES_256::Decrypt("AVwBvR6UpPrA4XaVy73aXSLIgWihLagZZrTLFWjYRuJNXQ==", key), "user1");
}

TEST(AES_256, KeysDependOnEverySeedAndTheirBoundaries)
{
    const std::string text = "secret";
    const std::string sealed = AES_256::Encrypt(text, KeyFrom({"ab", "c"}));
    EXPECT_EQ(AES_256::Decrypt(sealed, KeyFrom({"ab", "c"})), text) << "the same seeds make the same key";
    const std::vector<std::vector<std::string>> others = {{"a", "bc"}, {"abc"}, {"ab", "d"}, {"c", "ab"}, {"ab", "c", "x"}};
    for (const auto& seeds : others) {
        EXPECT_THROW(AES_256::Decrypt(sealed, KeyFrom(seeds)), CBtlibError) << seeds.size();
    }
}

TEST(AES_256, RefusesToMakeAKeyWithoutSeeds)
{
    EXPECT_THROW(KeyFrom({}), CBtlibError);
    EXPECT_THROW(KeyFrom({""}), CBtlibError);
    EXPECT_THROW(KeyFrom({"good", ""}), CBtlibError);
}

TEST(AES_256, EveryChangedCharacterOfATextFormFails)
{
    const AES_256::CKey key = KeyFrom({"tamper-test-seed"});
    // 5 bytes of text: 1 + 12 + 5 + 16 = 34 sealed bytes, so the text form ends in one '=' of padding.
    const std::string sealed = AES_256::Encrypt("hello", key);
    ASSERT_EQ(sealed.size(), 48u);
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        for (const char replacement : {'A', 'B', '/', '=', ' '}) {
            if (sealed[i] == replacement) continue;
            std::string forged = sealed;
            forged[i] = replacement;
            EXPECT_THROW(AES_256::Decrypt(forged, key), CBtlibError) << "position " << i << " -> " << replacement;
        }
        // The neighbouring base64 character changes only the lowest bit of that position.
        std::string forged = sealed;
        const std::string alphabet = kBase64Chars;
        const std::size_t at = alphabet.find(sealed[i]);
        if (at == std::string::npos) continue;  // the padding
        forged[i] = alphabet[at ^ 1];
        EXPECT_THROW(AES_256::Decrypt(forged, key), CBtlibError) << "position " << i;
    }
}

TEST(AES_256, DamagedOrForeignTextFormsFail)
{
    const AES_256::CKey key = KeyFrom({"damage-test-seed"});
    const std::string sealed = AES_256::Encrypt("password", key);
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
        EXPECT_THROW(AES_256::Decrypt(text, key), CBtlibError) << text.substr(0, 40);
    }
    EXPECT_THROW(AES_256::Decrypt(sealed, KeyFrom({"another-seed"})), CBtlibError) << "wrong key";
}
