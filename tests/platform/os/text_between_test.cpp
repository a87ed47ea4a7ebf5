#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/os/text_between.h"

TEST(TextBetween, TheFirstMarkersInOrder)
{
    const struct {
        const char* text;
        std::optional<std::string> expected;
    } rows[] = {
        {"<a>x</a>", "x"},
        {"pre<a></a>post", ""},
        {"<a>x", std::nullopt},            // no closing marker
        {"</a><a>x</a>", std::nullopt},    // the first closing marker lies before the opening one
        {"<a>x</a>y</a>", "x"},            // the first closing marker
        {"x</a>", std::nullopt},           // no opening marker
        {"<a>한글</a>", "한글"},
    };
    for (const auto& row : rows) {
        const auto found = Platform::TextBetween(row.text, "<a>", "</a>");
        EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, row.expected) << row.text;
    }
}
