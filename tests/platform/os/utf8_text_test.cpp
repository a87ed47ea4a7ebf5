#include <gtest/gtest.h>

#include <string>

#include "platform/os/utf8_text.h"

TEST(Utf8Text, TellsWellFormedTextFromEverythingTheTileCouldNotDecode)
{
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"p\xC3\xA4sswo\xCC\x88rd", true},               // ä, and o with a combining diaeresis
        {"\xED\x95\x9C\xEA\xB8\x80", true},              // 한글
        {"\xF0\x9F\x94\x91", true},                      // U+1F511, beyond the basic plane
        {"\xF4\x8F\xBF\xBF", true},                      // U+10FFFF, the last one
        {"\xEF\xBF\xBD", true},                          // U+FFFD itself
        {"\xC3", false},                                 // cut short
        {"\xE2\x82", false},                             // cut short
        {"a\xA4", false},                                // a continuation byte alone
        {"\xC3\x28", false},                             // a lead byte without its continuation
        {"\xC0\xAF", false},                             // overlong '/'
        {"\xE0\x80\xAF", false},                         // overlong '/'
        {"\xF0\x82\x82\xAC", false},                     // overlong euro sign
        {"\xED\xA0\x80", false},                         // U+D800, a surrogate
        {"\xED\xBF\xBF", false},                         // U+DFFF, a surrogate
        {"\xF4\x90\x80\x80", false},                     // U+110000
        {"\xF8\x88\x80\x80\x80", false},                 // five-byte form
        {"\xFF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Platform::IsValidUtf8(c.text), c.valid) << c.text;
}
