/*
 * Checks CSecretText, an optional text that compares like std::optional<std::string> and keeps
 * null apart from empty. Checks WipeText, which leaves a string empty without giving up its
 * buffer. Checks that CSecretTexts keeps every item in key memory, in the original and in copies,
 * and that reassigning a copy leaves the source alone.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/btlib/secure_wipe.h"
#include "testsupport/core_dump_flags.h"

using Platform::Btlib::CSecretText;
using Platform::Btlib::CSecretTexts;
using Platform::Btlib::WipeText;

TEST(SecureWipe, SecretTextsBehaveAsNullableTexts)
{
    CSecretText null1, null2;
    CSecretText empty = std::string();
    CSecretText word = std::string("password");
    EXPECT_TRUE(null1 == null2) << "two nulls are equal";
    // As with std::optional, null and empty are different values.
    EXPECT_FALSE(null1 == empty) << "null is not empty";
    EXPECT_TRUE(word == CSecretText(std::string("password")));
    EXPECT_TRUE(word != empty);
    EXPECT_TRUE(word == std::optional<std::string>("password"));
    EXPECT_TRUE(word == std::string("password"));
    EXPECT_TRUE(null1 == std::nullopt);
    EXPECT_TRUE(empty != std::nullopt);

    CSecretText copy = word;
    // Assigning to the copy leaves word unchanged, so a copy does not share storage with its
    // source.
    copy = std::string("other");
    EXPECT_EQ(*copy, "other");
    EXPECT_EQ(*word, "password");
    copy = null1;
    EXPECT_FALSE(copy.has_value());
    copy = std::move(word);
    EXPECT_EQ(*copy, "password");
    copy = std::nullopt;
    EXPECT_FALSE(copy.has_value());

    word = std::string(100, 'x');
    // A wiped text stays present but empty; it does not become null.
    word.Wipe();
    EXPECT_EQ(word, std::optional<std::string>(std::string())) << "a wiped text stays present, and empty";
}

TEST(SecureWipe, WipedStringsAreEmptyAndKeepTheirBuffer)
{
    std::string text(200, 's');
    const std::size_t capacity = text.capacity();
    WipeText(text);
    EXPECT_TRUE(text.empty());
    // The capacity is unchanged, so wiping does not release or swap the buffer.
    EXPECT_EQ(text.capacity(), capacity);
    text.resize(capacity);
    EXPECT_EQ(text, std::string(capacity, '\0'));

    // Seed lists hold their texts, short ones included, in key memory, and their copies too.
    CSecretTexts list({"seed", std::string(100, 'k')});
    CSecretTexts copy = list;
    EXPECT_EQ(copy.Items(), list.Items());
    ASSERT_EQ(list.Size(), 2u);
    EXPECT_EQ(std::string(list.Items()[0].data(), list.Items()[0].size()), "seed");
    for (const CSecretTexts* texts : {&list, &copy}) {
        for (const Platform::KeyText& item : texts->Items()) {
            // Both the list and its copy are checked, so copying must also place each item in key
            // memory.
            EXPECT_TRUE(Corvane::testsupport::LeftOutOfCoreDumps(item.data())) << item.size();
        }
    }
    // Reassigning the copy empties it, while the source keeps its two items.
    copy = CSecretTexts();
    EXPECT_TRUE(copy.Empty());
    EXPECT_EQ(list.Size(), 2u);
}
