// GetSerialization: the byte-exact logon record, password protection, and every failure path.
#include "tile_test_support.h"

#include <cstring>

#include "credprov/logon_record.h"
#include "platform/credui/cred_protect.h"
#include "platform/credui/lsa.h"

using namespace TileTest;

namespace {

std::u16string ProtectForSystem(const std::u16string& text)
{
    DWORD needed = 0;
    CredProtectW(FALSE, text.c_str(), static_cast<DWORD>(text.size() + 1), nullptr, &needed, nullptr);
    std::u16string out(needed, u'\0');
    EXPECT_TRUE(CredProtectW(FALSE, text.c_str(), static_cast<DWORD>(text.size() + 1), out.data(), &needed, nullptr));
    out.resize(needed - 1);
    return out;
}

std::u16string Unprotect(const std::u16string& sealed)
{
    DWORD needed = 0;
    CredUnprotectW(FALSE, sealed.c_str(), static_cast<DWORD>(sealed.size() + 1), nullptr, &needed);
    std::u16string out(needed, u'\0');
    if (needed == 0 || !CredUnprotectW(FALSE, sealed.c_str(), static_cast<DWORD>(sealed.size() + 1), out.data(), &needed))
        return u"(not protected)";
    out.resize(needed - 1);
    return out;
}

void Append16(std::vector<BYTE>& bytes, const std::u16string& text)
{
    for (char16_t c : text) {
        bytes.push_back(static_cast<BYTE>(c & 0xFF));
        bytes.push_back(static_cast<BYTE>(c >> 8));
    }
}

std::u16string Read16(const BYTE* at, std::size_t bytes)
{
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes; i += 2) text.push_back(static_cast<char16_t>(at[i] | at[i + 1] << 8));
    return text;
}

// The result of one GetSerialization, with the outputs pre-set to values the call must replace.
struct Serialized {
    HRESULT hr = static_cast<HRESULT>(0x8000FFFFu);
    CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE response = CPGSR_NO_CREDENTIAL_NOT_FINISHED;
    CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION serialization{0xFFFFFFFFu, GUID_NULL, 0, nullptr};
    std::vector<BYTE> bytes;
};

Serialized Serialize(ICredentialProviderCredential& credential)
{
    Serialized s;
    LPWSTR statusText = reinterpret_cast<LPWSTR>(0x1);
    CREDENTIAL_PROVIDER_STATUS_ICON statusIcon = static_cast<CREDENTIAL_PROVIDER_STATUS_ICON>(99);
    s.hr = credential.GetSerialization(&s.response, &s.serialization, &statusText, &statusIcon);
    EXPECT_EQ(statusText, reinterpret_cast<LPWSTR>(0x1)) << "status text left untouched";
    EXPECT_EQ(statusIcon, 99) << "status icon left untouched";
    if (s.serialization.rgbSerialization) {
        s.bytes.assign(s.serialization.rgbSerialization, s.serialization.rgbSerialization + s.serialization.cbSerialization);
        CoTaskMemFree(s.serialization.rgbSerialization);
    }
    return s;
}

class Serialization : public TileFixture {
protected:
    void SetUp() override
    {
        TileFixture::SetUp();
        CredUiFaults faults;
        faults.hostName = "PC1";
        SetCredUiFaults(faults);
    }
};

}  // namespace

TEST_F(Serialization, ByteExactRecordForEachScenario)
{
    struct Row {
        CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario;
        BYTE messageType;
    };
    const std::u16string sealed = ProtectForSystem(u"pw");
    const auto k = static_cast<BYTE>(sealed.size());  // protected characters; 2k bytes
    ASSERT_LT(2 * sealed.size(), 256u);
    for (const Row& row : {Row{CPUS_LOGON, 2}, Row{CPUS_UNLOCK_WORKSTATION, 7}, Row{CPUS_CREDUI, 2}}) {
        Tile tile = MakeTile(row.scenario);
        ASSERT_EQ(tile.credential->SetStringValue(3, u"alice"), S_OK);
        ASSERT_EQ(tile.credential->SetStringValue(4, sealed.c_str()), S_OK);  // already protected: as it stands
        const Serialized s = Serialize(*tile.credential);
        ASSERT_EQ(s.hr, S_OK);

        std::vector<BYTE> expected = {
            row.messageType, 0, 0, 0, 0, 0, 0, 0,  // message type, padding
            6, 0, 6, 0, 0, 0, 0, 0,                // domain length, maximum length, padding
            64, 0, 0, 0, 0, 0, 0, 0,               // domain offset
            10, 0, 10, 0, 0, 0, 0, 0,              // user-name lengths
            70, 0, 0, 0, 0, 0, 0, 0,               // user-name offset
            static_cast<BYTE>(2 * k), 0, static_cast<BYTE>(2 * k), 0, 0, 0, 0, 0,  // password lengths
            80, 0, 0, 0, 0, 0, 0, 0,               // password offset
            0, 0, 0, 0, 0, 0, 0, 0,                // logon id
        };
        Append16(expected, u"PC1");
        Append16(expected, u"alice");
        Append16(expected, sealed);
        EXPECT_EQ(s.bytes, expected) << row.scenario;
        EXPECT_EQ(s.serialization.cbSerialization, 80u + 2 * k);
        EXPECT_EQ(s.serialization.ulAuthenticationPackage, 0u) << "the Negotiate package's id";
        EXPECT_EQ(s.serialization.clsidCredentialProvider, CLSID_Logtile);
        EXPECT_EQ(s.response, CPGSR_RETURN_CREDENTIAL_FINISHED);
        EXPECT_EQ(LsaOpenConnections(), 0);
    }
}

TEST_F(Serialization, PlainPasswordIsProtectedForTheSystemAndEmptyStaysEmpty)
{
    Tile tile = MakeTile(CPUS_LOGON);
    ASSERT_EQ(tile.credential->SetStringValue(3, u"\xFFE9" u"x"), S_OK);  // a widened byte 0xE9
    ASSERT_EQ(tile.credential->SetStringValue(4, u"secret"), S_OK);
    Serialized s = Serialize(*tile.credential);
    ASSERT_EQ(s.hr, S_OK);
    ASSERT_EQ(s.bytes.size(), 64u + 6 + 4 + s.bytes[40]);
    EXPECT_EQ(s.bytes[70], 0xE9);
    EXPECT_EQ(s.bytes[71], 0xFF);
    const std::u16string password = Read16(s.bytes.data() + 74, s.bytes[40]);
    EXPECT_EQ(password.substr(0, 4), u"@@D3") << "protected for the system, not as self";
    EXPECT_EQ(Unprotect(password), u"secret");

    ASSERT_EQ(tile.credential->SetStringValue(4, u""), S_OK);
    s = Serialize(*tile.credential);
    ASSERT_EQ(s.hr, S_OK);
    EXPECT_EQ(s.bytes.size(), 74u);
    EXPECT_EQ(s.bytes[40], 0);
    EXPECT_EQ(s.bytes[48], 74);
}

TEST_F(Serialization, FailuresAreReportedAndLeaveNothingBehind)
{
    struct Row {
        const char* what;
        CredUiFaults faults;
        HRESULT expected;
    };
    auto with = [](auto change) {
        CredUiFaults f;
        f.hostName = "PC1";
        change(f);
        return f;
    };
    const Row rows[] = {
        {"computer name", with([](CredUiFaults& f) { f.computerNameError = 5; }), static_cast<HRESULT>(0x80070005u)},
        {"computer name, no last error", with([](CredUiFaults& f) { f.computerNameError = 0; }), E_FAIL},
        {"size query",
         with([](CredUiFaults& f) { f.protectFailingCall = 1, f.protectError = ERROR_INVALID_PARAMETER; }),
         E_INVALIDARG},
        {"size query, no last error", with([](CredUiFaults& f) { f.protectFailingCall = 1, f.protectError = 0; }),
         E_FAIL},
        {"protection", with([](CredUiFaults& f) { f.protectFailingCall = 2, f.protectError = 1783; }),
         static_cast<HRESULT>(0x800706F7u)},
        {"protection, no last error", with([](CredUiFaults& f) { f.protectFailingCall = 2, f.protectError = 0; }),
         E_FAIL},
        {"LSA connection", with([](CredUiFaults& f) { f.lsaConnectStatus = STATUS_ACCESS_DENIED; }),
         static_cast<HRESULT>(0xD0000022u)},
        {"package lookup", with([](CredUiFaults& f) { f.lsaLookupStatus = STATUS_NO_SUCH_PACKAGE; }),
         static_cast<HRESULT>(0xD00000FEu)},
    };
    for (const Row& row : rows) {
        Tile tile = MakeTile(CPUS_LOGON);
        tile.Concrete().ReceiveLogon("alice", "secret");
        SetCredUiFaults(row.faults);
        const Serialized s = Serialize(*tile.credential);
        EXPECT_EQ(s.hr, row.expected) << row.what;
        EXPECT_TRUE(s.bytes.empty()) << row.what;
        EXPECT_EQ(s.response, CPGSR_NO_CREDENTIAL_NOT_FINISHED) << row.what;
        EXPECT_EQ(LsaOpenConnections(), 0) << row.what;
        BOOL autoLogon = FALSE;
        EXPECT_EQ(tile.credential->SetSelected(&autoLogon), S_OK);
        EXPECT_TRUE(autoLogon) << row.what << ": a failed serialisation keeps auto-logon";
    }
}

TEST_F(Serialization, AllocationFailureAtEachStep)
{
    Tile tile = MakeTile(CPUS_UNLOCK_WORKSTATION);
    tile.Concrete().ReceiveLogon("alice", "secret");
    int failures = 0;
    for (int nth = 1;; ++nth) {
        FailTaskAllocation(nth);
        const Serialized s = Serialize(*tile.credential);
        FailTaskAllocation(0);
        if (s.hr == S_OK) break;
        ++failures;
        EXPECT_EQ(s.hr, E_OUTOFMEMORY) << nth;
        EXPECT_TRUE(s.bytes.empty()) << nth;
        ASSERT_LT(nth, 20);
    }
    EXPECT_GE(failures, 2) << "the password copy and the record block";
}

TEST_F(Serialization, MissingUserNameOrBadScenario)
{
    Tile tile = MakeTile(CPUS_LOGON);
    ASSERT_EQ(tile.credential->SetStringValue(3, nullptr), E_INVALIDARG);
    EXPECT_EQ(Serialize(*tile.credential).hr, E_INVALIDARG);
    CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION serialization{};
    CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE response{};
    EXPECT_EQ(tile.credential->GetSerialization(nullptr, &serialization, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(tile.credential->GetSerialization(&response, nullptr, nullptr, nullptr), E_INVALIDARG);
}

TEST(InitUnicodeString, Limits)
{
    struct Row {
        std::size_t units;
        bool terminated;
        HRESULT expected;
    };
    const Row rows[] = {
        {0, true, S_OK},
        {5, true, S_OK},
        {32767, true, S_OK},
        {32768, true, static_cast<HRESULT>(0x80070216u)},
        {65534, true, static_cast<HRESULT>(0x80070216u)},
        {65535, false, E_INVALIDARG},  // no terminator within the limit
    };
    for (const Row& row : rows) {
        std::vector<char16_t> text(row.units + 1, u'a');
        text[row.units] = row.terminated ? u'\0' : u'a';
        UNICODE_STRING out{1, 1, nullptr};
        EXPECT_EQ(InitUnicodeString(text.data(), &out), row.expected) << row.units;
        if (row.expected == S_OK) {
            EXPECT_EQ(out.Length, 2 * row.units);
            EXPECT_EQ(out.MaximumLength, out.Length);
            EXPECT_EQ(out.Buffer, text.data());
        }
    }
    UNICODE_STRING out{};
    EXPECT_EQ(InitUnicodeString(nullptr, &out), E_INVALIDARG);
}
