// A ticket and receipt as the engine delivers them at an enrolment, made in the test's own process with the
// template code instead of a capture: the split of the enrolment template of a synthetic iris strip,
// enciphered under the template settings of a settings file, or under the built-in test values that every
// test program chooses. An engine with those settings rebuilds the pair; under any other it cannot (-204).
// A test program that uses this links the template library.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "template/cipher_settings.h"
#include "tests/template/template_test_support.h"

namespace EnrolmentPairTest {

struct S_Enrolment_Pair {
    std::vector<std::uint8_t> ticket, receipt;
};

// The pair of the strip of `eyeSeed`, made now under `settingsFile` (empty: the built-in test values).
inline S_Enrolment_Pair MakeEnrolmentPair(const std::string& settingsFile = "", std::uint64_t eyeSeed = 5)
{
    if (!settingsFile.empty()) {
        Corvane::CTemplateCipherSettings settings;
        std::string reason;
        EXPECT_EQ(Corvane::ReadTemplateSettingsFile(settingsFile, settings, &reason), Corvane::TemplateSettingsStatus::Loaded)
            << reason;
        Corvane::SetTemplateCipherSettings(settings);
    }
    std::vector<std::uint8_t> record = TemplateTest::EnrolmentRecord(TemplateTest::MakeTexturedStrip(eyeSeed));
    S_Enrolment_Pair pair;
    {
        TemplateTest::SplitHandle handle;
        EXPECT_EQ(TemplateTest::Split(record, handle), 0) << "the enrolment template splits";
        const Corvane::TemplateBuffer& ticket = *handle.split->ticket;
        const Corvane::TemplateBuffer& receipt = *handle.split->receipt;
        pair.ticket.assign(ticket.data, ticket.data + ticket.length);
        pair.receipt.assign(receipt.data, receipt.data + receipt.length);
    }
    Corvane::ResetTemplateSettings();
    return pair;
}

}  // namespace EnrolmentPairTest
