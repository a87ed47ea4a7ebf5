// Registrations the engine cannot rebuild: made under other template settings (or damaged), they can never
// match, so they are found before any capture, and said once per registration per process.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bridge/icam_inf.h"
#include "bridge/unusable_told.h"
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
    return "registration " + id +
           ": its ticket and receipt do not rebuild under the engine's template settings (made under other settings, "
           "or damaged)";
}

// What the bridge says meanwhile on standard error. (Its trace goes to the bridge library's own sink; the
// program tests read it.)
class Said {
public:
    Said()
    {
        Forget_Unusable_Told();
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
    EXPECT_EQ(inf.checkIrisInfo(alice), E_IRIS_CHECK::USABLE);
    EXPECT_EQ(inf.checkIrisInfo(bob), E_IRIS_CHECK::UNUSABLE);
    EXPECT_EQ(inf.checkIrisInfo(bob), E_IRIS_CHECK::UNUSABLE) << "still unusable";
    EXPECT_EQ(inf.checkIrisInfo(carol), E_IRIS_CHECK::UNUSABLE);
    {
        ICAM_INF another(nullptr, nullptr, nullptr);
        EXPECT_EQ(another.checkIrisInfo(bob), E_IRIS_CHECK::UNUSABLE);
    }
    // A capture's comparison meets the same: no match, and nothing said again.
    S_IRIS_Info compared = bob;
    EXPECT_FALSE(inf.compareIrisInfo(&compared, ByteArray(7536, 0x4D)));
    EXPECT_EQ(said.End(), UnusableLine("bob") + "\n" + UnusableLine("carol") + "\n") << "once per registration per process";
}

// Only a pair the engine cannot take makes a registration unusable: -204 (it does not rebuild) and -8 (its
// parts have not the engine's sizes), said by the check and by a capture's comparison alike. -205 is the
// answer for a usable pair (the blank template is refused after the rebuild). -401 says that the engine
// refuses its own template settings: nothing is blamed. The blank has the engine's match template size,
// whatever it is. The check never reaches the camera: no engine is made.
TEST(UsableRegistration, OnlyAPairTheEngineCannotTakeIsUnusable)
{
    const std::string unfit = ": its ticket or receipt is not of the size the engine takes (damaged)";
    const struct {
        int code;
        E_IRIS_CHECK check;
        bool said;
    } rows[] = {{VEXTOR3_E_BAD_MATCH_TEMPLATE, E_IRIS_CHECK::USABLE, false},
                {VEXTOR3_E_NO_MATCH, E_IRIS_CHECK::USABLE, false},
                {VEXTOR3_OK, E_IRIS_CHECK::USABLE, false},
                {VEXTOR3_E_TEMPLATE_EXPIRED, E_IRIS_CHECK::USABLE, false},
                {VEXTOR3_E_BAD_ENROLMENT, E_IRIS_CHECK::UNUSABLE, true},
                {VEXTOR3_E_INVALID_ARGUMENT, E_IRIS_CHECK::UNUSABLE, true},
                {VEXTOR3_E_NOT_READY, E_IRIS_CHECK::ENGINE_NOT_READY, false}};
    CFakeVextor3Engine fake;
    fake.SetMatchTemplateSize(6000);
    ICAM_INF inf(nullptr, [](const S_IRIS_Info*) {}, nullptr, CFakeVextor3Engine::Api());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        fake.SetCompare([code = row.code](const FakeCompareCall&, double* score) {
            *score = 0.2;
            return code;
        });
        S_IRIS_Info info;
        info.Usr_ID = "id" + std::to_string(-row.code);
        info.L_Tckt = ByteArray(304, 1);
        info.L_Rcpt = ByteArray(320, 1);
        const std::string line = !row.said ? ""
                                 : row.code == VEXTOR3_E_INVALID_ARGUMENT
                                     ? "registration " + *info.Usr_ID + unfit + "\n"
                                     : UnusableLine(*info.Usr_ID) + "\n";
        {
            Said said;
            fake.ClearCalls();
            EXPECT_EQ(inf.checkIrisInfo(info), row.check);
            EXPECT_EQ(said.End(), line) << "the check";
            ASSERT_EQ(fake.Compares().size(), 1u);
            EXPECT_EQ(fake.Compares()[0].match, ByteArray(6000, 0)) << "a blank of the engine's match template size";
            EXPECT_EQ(fake.Compares()[0].ticket, *info.L_Tckt);
            EXPECT_TRUE(fake.Calls().empty()) << "no engine was made";
        }
        {
            Said said;
            S_IRIS_Info compared = info;
            EXPECT_FALSE(inf.compareIrisInfo(&compared, ByteArray(6000, 0x4D)));
            EXPECT_EQ(said.End(), line) << "a capture's comparison";
        }
    }
}

// An engine that gives no match template size cannot check anything: no comparison is made (a blank of a
// wrong size would be refused for its size before the rebuild, and every registration pass as usable).
TEST(UsableRegistration, WithoutTheEnginesMatchTemplateSizeNothingIsChecked)
{
    CFakeVextor3Engine fake;
    ICAM_INF inf(nullptr, [](const S_IRIS_Info*) {}, nullptr, CFakeVextor3Engine::Api());
    S_IRIS_Info info;
    info.Usr_ID = "alice";
    info.L_Tckt = ByteArray(304, 1);
    info.L_Rcpt = ByteArray(320, 1);
    for (const int size : {static_cast<int>(VEXTOR3_E_NO_TEMPLATE_SIZE), 0, ICAM_INF::MAX_TEMPLATE_BYTES + 1}) {
        fake.SetMatchTemplateSize(size);
        fake.ClearCalls();
        EXPECT_EQ(inf.checkIrisInfo(info), E_IRIS_CHECK::ENGINE_NOT_READY) << size;
        EXPECT_TRUE(fake.Compares().empty()) << size;
    }
}

}  // namespace UsableRegistrationTests
