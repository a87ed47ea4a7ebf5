// Registrations the engine cannot rebuild: made under other template settings (or damaged), they can never
// match, so they are found before any capture, and said once per registration per process.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bridge/icam_inf.h"
#include "template/cipher_settings.h"
#include "testsupport/fake_vextor3_engine.h"
#include "testsupport/temp_folder.h"
#include "tests/template/enrolment_pair.h"

// The test program is compiled as one unit: this file's helpers keep to their own namespace.
namespace UsableRegistrationTests {

using namespace BT_Lib::IRIS;
using Corvane::testsupport::CFakeVextor3Engine;
using Corvane::testsupport::FakeCompareCall;
using Corvane::testsupport::TempFolder;

namespace {

S_IRIS_Info WithPair(const std::string& id, const EnrolmentPairTest::S_Enrolment_Pair& pair)
{
    S_IRIS_Info info;
    info.Usr_ID = id;
    info.L_Tckt = pair.ticket;
    info.L_Rcpt = pair.receipt;
    return info;
}

std::string UnusableLine(const std::string& id)
{
    return "registration " + id + ": its ticket and receipt do not rebuild under the template settings " +
           Tarsel_Template_Settings_Path() + " (made under other settings, or damaged)";
}

// What the bridge says meanwhile on standard error. (Its trace goes to the bridge library's own sink; the
// program tests read it.)
class Said {
public:
    Said()
    {
        ICAM_INF::Forget_Unusable_Told();
        testing::internal::CaptureStderr();
    }
    ~Said()
    {
        if (!m_ended) End();
    }
    std::string End()
    {
        m_ended = true;
        return testing::internal::GetCapturedStderr();
    }

private:
    bool m_ended = false;
};

}  // namespace

// The real engine, with the test programs' template settings: a pair made under them rebuilds, one made under
// another well-formed key does not.
TEST(UsableRegistration, APairMadeUnderOtherTemplateSettingsIsUnusableAndSaidOnce)
{
    TempFolder folder;
    const std::string otherSettings = folder.File("template-cipher.cfg");
    ASSERT_EQ(Corvane::CreateTemplateSettingsFile(otherSettings), Corvane::TemplateSettingsCreation::Created);
    const S_IRIS_Info alice = WithPair("alice", EnrolmentPairTest::MakeEnrolmentPair());
    const S_IRIS_Info bob = WithPair("bob", EnrolmentPairTest::MakeEnrolmentPair(otherSettings));
    S_IRIS_Info carol = alice;  // a usable left eye, and a right eye that is not
    carol.Usr_ID = "carol";
    carol.R_Tckt = bob.L_Tckt;
    carol.R_Rcpt = bob.L_Rcpt;

    Said said;
    ICAM_INF inf(nullptr, nullptr, nullptr);
    EXPECT_TRUE(inf.checkIrisInfo(alice));
    EXPECT_FALSE(inf.checkIrisInfo(bob));
    EXPECT_FALSE(inf.checkIrisInfo(bob)) << "still unusable";
    EXPECT_FALSE(inf.checkIrisInfo(carol));
    {
        ICAM_INF another(nullptr, nullptr, nullptr);
        EXPECT_FALSE(another.checkIrisInfo(bob));
    }
    // A capture's comparison meets the same: no match, and nothing said again.
    S_IRIS_Info compared = bob;
    EXPECT_FALSE(inf.compareIrisInfo(&compared, ByteArray(ICAM_INF::BLANK_MATCH_BYTES, 0x4D)));
    EXPECT_EQ(said.End(), UnusableLine("bob") + "\n" + UnusableLine("carol") + "\n") << "once per registration per process";
}

// Only -204 (the pair does not rebuild) makes a registration unusable; -205 is the answer for a usable pair
// (the blank template is refused after the rebuild). The check never reaches the camera: no engine is made.
TEST(UsableRegistration, OnlyAPairTheEngineCannotRebuildIsUnusable)
{
    const std::map<int, bool> usable = {{VEXTOR3_E_BAD_MATCH_TEMPLATE, true},
                                        {VEXTOR3_E_NO_MATCH, true},
                                        {VEXTOR3_OK, true},
                                        {VEXTOR3_E_BAD_ENROLMENT, false}};
    CFakeVextor3Engine fake;
    ICAM_INF inf(nullptr, [](const S_IRIS_Info*) {}, nullptr, CFakeVextor3Engine::Api());
    for (const auto& [code, expected] : usable) {
        Said said;
        fake.ClearCalls();
        fake.SetCompare([code = code](const FakeCompareCall&, double* score) {
            *score = 0.01;
            return code;
        });
        S_IRIS_Info info;
        info.Usr_ID = "id" + std::to_string(-code);
        info.L_Tckt = ByteArray(304, 1);
        info.L_Rcpt = ByteArray(320, 1);
        EXPECT_EQ(inf.checkIrisInfo(info), expected) << code;
        EXPECT_EQ(said.End(), expected ? "" : UnusableLine(*info.Usr_ID) + "\n") << code;
        ASSERT_EQ(fake.Compares().size(), 1u) << code;
        EXPECT_EQ(fake.Compares()[0].match, ByteArray(ICAM_INF::BLANK_MATCH_BYTES, 0)) << "a blank match template";
        EXPECT_EQ(fake.Compares()[0].ticket, *info.L_Tckt);
        EXPECT_TRUE(fake.Calls().empty()) << "no engine was made: " << code;
    }
}

}  // namespace UsableRegistrationTests
