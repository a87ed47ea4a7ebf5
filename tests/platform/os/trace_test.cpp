#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/trace.h"

TEST(Trace, CapturedLinesKeepTheDriverFormat)
{
    std::vector<std::string> lines;
    Platform::SetTraceSink([&](const std::string& s) { lines.push_back(s); });
    Platform::TraceValue("SetLed", 42, "ok");
    Platform::Trace("%d-%s", 7, "x");
    Platform::SetTraceSink({});
    Platform::Trace("not captured");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "SetLed{42} = ok\n");
    EXPECT_EQ(lines[1], "7-x");
}
