// ReportResult and SetDeselected: status texts, the auto-logon flag and wiping the password.
#include "tile_test_support.h"

#include <algorithm>

using namespace TileTest;

class ReportResultTest : public TileFixture {};

TEST_F(ReportResultTest, StatusTableAndFailedLogon)
{
    struct Row {
        NTSTATUS status;
        NTSTATUS substatus;
        const char16_t* text;  // null: none
        CREDENTIAL_PROVIDER_STATUS_ICON icon;
        HRESULT expected;
    };
    const Row rows[] = {
        {STATUS_LOGON_FAILURE, 0, u"Incorrect password or username.", CPSI_ERROR, E_INVALIDARG},
        {STATUS_ACCOUNT_RESTRICTION, STATUS_ACCOUNT_DISABLED, u"The account is disabled.", CPSI_WARNING, E_INVALIDARG},
        {STATUS_ACCOUNT_RESTRICTION, 0, nullptr, CPSI_NONE, E_INVALIDARG},  // both must match
        {STATUS_LOGON_FAILURE, STATUS_ACCOUNT_DISABLED, nullptr, CPSI_NONE, E_INVALIDARG},
        {STATUS_SUCCESS, 0, nullptr, CPSI_NONE, S_OK},
        {0x00000103, 0, nullptr, CPSI_NONE, S_OK},  // any status without bit 31
    };
    for (const Row& row : rows) {
        Tile tile = MakeTile(CPUS_LOGON);
        CredentialEvents events;
        ASSERT_EQ(tile.credential->Advise(&events), S_OK);
        tile.Concrete().ReceiveLogon("alice", "secret");

        LPWSTR text = reinterpret_cast<LPWSTR>(0x1);
        CREDENTIAL_PROVIDER_STATUS_ICON icon = static_cast<CREDENTIAL_PROVIDER_STATUS_ICON>(99);
        EXPECT_EQ(tile.credential->ReportResult(row.status, row.substatus, &text, &icon), row.expected);
        EXPECT_EQ(text ? std::u16string(text) : std::u16string(u"(none)"), row.text ? row.text : u"(none)");
        EXPECT_EQ(icon, row.icon);
        CoTaskMemFree(text);

        const bool failed = row.status < 0;
        BOOL autoLogon = TRUE;
        if (failed) {
            // The logon interface's field and the tile's own are both cleared; a selection starts
            // a new attempt (no program is installed at the tile's path, so it ends at once).
            EXPECT_EQ(events.Calls(), (std::vector<std::pair<DWORD, std::u16string>>{{4, u""}}));
            EXPECT_EQ(FieldString(*tile.credential, 4), u"");
        } else {
            EXPECT_TRUE(events.Calls().empty());
            EXPECT_EQ(FieldString(*tile.credential, 4), u"secret");
        }
        ASSERT_EQ(tile.credential->SetSelected(&autoLogon), S_OK);
        EXPECT_EQ(autoLogon, failed ? FALSE : TRUE) << row.status;
        EXPECT_TRUE(WaitFor([&] { return !tile.Concrete().LogonInterface().IsRunning(); }));
        EXPECT_EQ(tile.credential->UnAdvise(), S_OK);
        EXPECT_EQ(events.Count(), 0u);
    }
}

TEST_F(ReportResultTest, DeselectionWipesThePasswordWhateverItsLength)
{
    for (const std::size_t length : {std::size_t{6}, std::size_t{127}, std::size_t{128}, std::size_t{500}}) {
        Tile tile = MakeTile(CPUS_LOGON);
        CredentialEvents events;
        ASSERT_EQ(tile.credential->Advise(&events), S_OK);
        const std::u16string password(length, u's');
        ASSERT_EQ(tile.credential->SetStringValue(4, password.c_str()), S_OK);

        // Every block freed from now on is looked at: the password's must be zeros by then.
        bool sawPasswordBlock = false, sawCharacters = false;
        SetTaskFreeObserver([&](const void* block, std::size_t bytes) {
            if (bytes != (length + 1) * sizeof(char16_t)) return;
            sawPasswordBlock = true;
            const auto* units = static_cast<const char16_t*>(block);
            sawCharacters = sawCharacters || std::any_of(units, units + length, [](char16_t c) { return c != 0; });
        });
        const HRESULT hr = tile.credential->SetDeselected();
        SetTaskFreeObserver({});
        EXPECT_EQ(hr, length < 128 ? S_OK : E_INVALIDARG) << length;
        EXPECT_TRUE(sawPasswordBlock) << length;
        EXPECT_FALSE(sawCharacters) << length << ": the password was freed without being wiped";
        EXPECT_EQ(FieldString(*tile.credential, 4), u"");
        EXPECT_EQ(events.Calls(), (std::vector<std::pair<DWORD, std::u16string>>{{4, u""}}));
        EXPECT_EQ(tile.credential->UnAdvise(), S_OK);
    }
}

TEST_F(ReportResultTest, ReleaseWipesTheFieldsAndEvents)
{
    CredentialEvents events;
    {
        Tile tile = MakeTile(CPUS_LOGON);
        ASSERT_EQ(tile.credential->Advise(&events), S_OK);
        tile.Concrete().ReceiveLogon("alice", "pw-of-alice");
        bool sawPassword = false;
        SetTaskFreeObserver([&](const void* block, std::size_t bytes) {
            const std::u16string wanted = u"pw-of-alice";
            if (bytes == (wanted.size() + 1) * 2 && std::equal(wanted.begin(), wanted.end(), static_cast<const char16_t*>(block)))
                sawPassword = true;
        });
        tile.credential.reset();
        tile.provider.reset();  // without UnAdvise: the tile still lets the events go
        SetTaskFreeObserver({});
        EXPECT_FALSE(sawPassword);
    }
    EXPECT_EQ(events.Count(), 0u);
}
