/*
 * Tests the credential-UI platform layer: protection round trips and refusals, GetComputerNameW
 * against the host name, the LSA connection and package lookup, and 24-bit bitmap creation.
 * Protect and Unprotect wrap the two-call pattern of a size query with a null buffer followed by
 * the real call. Faults such as a failing call number, a forced error code, a fake host name or an
 * LSA status go in through SetCredUiFaults, which the fixture clears after each test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "platform/com/last_error.h"
#include "platform/credui/bitmap.h"
#include "platform/credui/computer_name.h"
#include "platform/credui/cred_protect.h"
#include "platform/credui/faults.h"
#include "platform/credui/lsa.h"

using namespace Platform::Com;
using namespace Platform::CredUI;

namespace {

class CredUi : public ::testing::Test {
protected:
    void TearDown() override { SetCredUiFaults({}); }
};

// Protects `text` through the size query and the second call, as callers do.
std::u16string Protect(const std::u16string& text, BOOL asSelf = FALSE)
{
    // With a null buffer the call fails with ERROR_INSUFFICIENT_BUFFER and writes the needed size
    // in characters, terminator included.
    DWORD needed = 0;
    EXPECT_FALSE(CredProtectW(asSelf, text.c_str(), static_cast<DWORD>(text.size() + 1), nullptr, &needed, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::u16string out(needed, u'?');
    CRED_PROTECTION_TYPE type = CredUnprotected;
    EXPECT_TRUE(CredProtectW(asSelf, text.c_str(), static_cast<DWORD>(text.size() + 1), out.data(), &needed, &type));
    EXPECT_EQ(type, asSelf ? CredUserProtection : CredForSystemProtection);
    EXPECT_EQ(out[needed - 1], u'\0');
    out.resize(needed - 1);
    return out;
}

bool Unprotect(const std::u16string& protectedText, std::u16string* clear)
{
    DWORD needed = 0;
    CredUnprotectW(FALSE, protectedText.c_str(), static_cast<DWORD>(protectedText.size() + 1), nullptr, &needed);
    // The size query's own return value is ignored; a size left at zero counts as refusal before
    // any buffer is made.
    if (needed == 0) return false;
    clear->assign(needed, u'\0');
    if (!CredUnprotectW(FALSE, protectedText.c_str(), static_cast<DWORD>(protectedText.size() + 1), clear->data(), &needed))
        return false;
    clear->resize(needed - 1);
    return true;
}

}  // namespace

TEST_F(CredUi, ProtectionRoundTripsAndIsRecognised)
{
    // Cases: ordinary text, the empty string, a character beyond ASCII and a 300-character string.
    for (const std::u16string& text : {std::u16string(u"secret"), std::u16string(u""), std::u16string(u"p\xFFE9w"),
                                       std::u16string(300, u'x')}) {
        const std::u16string sealed = Protect(text);
        EXPECT_EQ(sealed.substr(0, 4), u"@@D3");
        if (!text.empty()) { EXPECT_EQ(sealed.find(text), std::u16string::npos); }  // never in the clear
        CRED_PROTECTION_TYPE type = CredUnprotected;
        ASSERT_TRUE(CredIsProtectedW(sealed.c_str(), &type));
        EXPECT_EQ(type, CredForSystemProtection);
        std::u16string clear;
        ASSERT_TRUE(Unprotect(sealed, &clear));
        EXPECT_EQ(clear, text);
        EXPECT_NE(Protect(text), sealed);  // a fresh nonce each time
    }
    CRED_PROTECTION_TYPE type = CredForSystemProtection;
    EXPECT_EQ(Protect(u"a", TRUE).substr(0, 4), u"@@D1");
    // For plain text the call still returns TRUE; the unprotected state is reported only through
    // type.
    ASSERT_TRUE(CredIsProtectedW(u"secret", &type));
    EXPECT_EQ(type, CredUnprotected);
    // The prefix alone is not enough: a malformed body after it is reported as unprotected.
    ASSERT_TRUE(CredIsProtectedW(u"@@D3ZZ", &type));
    EXPECT_EQ(type, CredUnprotected);
    EXPECT_FALSE(CredIsProtectedW(nullptr, &type));
}

TEST_F(CredUi, TamperedProtectedTextIsRefused)
{
    std::u16string sealed = Protect(u"secret");
    // Flips one character near the end between '0' and '1', so a change there must make
    // unprotection fail.
    sealed[sealed.size() - 3] = sealed[sealed.size() - 3] == u'0' ? u'1' : u'0';
    std::u16string clear;
    EXPECT_FALSE(Unprotect(sealed, &clear));
    DWORD size = 100;
    char16_t out[100];
    // Unprotecting text that was never protected fails with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(CredUnprotectW(FALSE, u"plain", 6, out, &size));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(CredUi, ProtectStopsAtTheGivenLengthOrTerminator)
{
    const std::u16string text = u"abcdef";
    DWORD needed = 0;
    // A length of 3 limits protection to "abc" even though the string goes on.
    CredProtectW(FALSE, text.c_str(), 3, nullptr, &needed, nullptr);
    std::u16string sealed(needed, u'\0');
    ASSERT_TRUE(CredProtectW(FALSE, text.c_str(), 3, sealed.data(), &needed, nullptr));
    sealed.resize(needed - 1);
    std::u16string clear;
    ASSERT_TRUE(Unprotect(sealed, &clear));
    EXPECT_EQ(clear, u"abc");
}

TEST_F(CredUi, InjectedProtectFailureHitsTheChosenCall)
{
    CredUiFaults faults;
    // The first call, the size query, behaves normally; the second fails and leaves protectError
    // as the last error.
    faults.protectFailingCall = 2;
    faults.protectError = 0;
    SetCredUiFaults(faults);
    DWORD needed = 0;
    EXPECT_FALSE(CredProtectW(FALSE, u"pw", 3, nullptr, &needed, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::u16string out(needed, u'\0');
    // Setting another error first shows that the 0 read afterwards comes from the injected
    // protectError.
    SetLastError(ERROR_BUFFER_OVERFLOW);
    EXPECT_FALSE(CredProtectW(FALSE, u"pw", 3, out.data(), &needed, nullptr));
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_TRUE(CredProtectW(FALSE, u"pw", 3, out.data(), &needed, nullptr));  // only that one call
}

TEST_F(CredUi, ComputerNameIsTheHostNamesShortForm)
{
    char host[HOST_NAME_MAX + 1] = {};
    // Passing one byte less than the buffer keeps a terminator even if the name is cut.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    std::string expected(host);
    // The expected name is the part before the first dot, cut to 15 characters:
    // "workstation-0123456789.example.org" becomes "workstation-012".
    expected = expected.substr(0, expected.find('.')).substr(0, 15);

    WCHAR name[16];
    DWORD size = 16;
    ASSERT_TRUE(GetComputerNameW(name, &size));
    EXPECT_EQ(size, expected.size());
    EXPECT_EQ(std::u16string(name), std::u16string(expected.begin(), expected.end()));

    DWORD small = static_cast<DWORD>(expected.size());  // no room for the terminator
    EXPECT_FALSE(GetComputerNameW(name, &small));
    EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
    // On overflow size is set to what the buffer needs, terminator included.
    EXPECT_EQ(small, expected.size() + 1);

    struct Row {
        const char* host;
        const char16_t* name;
    };
    const Row rows[] = {{"pc1", u"pc1"},
                        {"workstation-0123456789.example.org", u"workstation-012"},
                        {"box.local", u"box"}};
    for (const Row& row : rows) {
        CredUiFaults faults;
        // The injected host name replaces the real one, so the shortening can be checked on chosen
        // names.
        faults.hostName = row.host;
        SetCredUiFaults(faults);
        size = 16;
        ASSERT_TRUE(GetComputerNameW(name, &size)) << row.host;
        EXPECT_EQ(std::u16string(name), row.name);
    }

    CredUiFaults faults;
    // Forces a failure whose error code is 0, checked by presetting another error first.
    faults.computerNameError = 0;
    SetCredUiFaults(faults);
    size = 16;
    SetLastError(ERROR_BUFFER_OVERFLOW);
    EXPECT_FALSE(GetComputerNameW(name, &size));
    EXPECT_EQ(GetLastError(), 0u);
}

TEST_F(CredUi, LsaLooksUpPackagesByExactName)
{
    HANDLE lsa = nullptr;
    ASSERT_EQ(LsaConnectUntrusted(&lsa), STATUS_SUCCESS);
    EXPECT_EQ(LsaOpenConnections(), 1);
    struct Row {
        const char* name;
        USHORT length;
        NTSTATUS status;
        ULONG id;
    };
    const Row rows[] = {
        {"Negotiate", 9, STATUS_SUCCESS, 0},
        {"Kerberos", 8, STATUS_SUCCESS, 2},
        {"negotiate", 9, STATUS_NO_SUCH_PACKAGE, 0},
        {"Negotiate", 8, STATUS_NO_SUCH_PACKAGE, 0},  // the length counts, not a terminator
    };
    for (const Row& row : rows) {
        char buffer[16];
        // The buffer always holds the full name; only row.length decides how much of it the lookup
        // reads.
        std::snprintf(buffer, sizeof buffer, "%s", row.name);
        // Fields are Length, MaximumLength and Buffer, so Length is the row's count, not the C
        // string length.
        const LSA_STRING name{row.length, static_cast<USHORT>(sizeof buffer), buffer};
        ULONG id = 0xFFFFFFFFu;
        EXPECT_EQ(LsaLookupAuthenticationPackage(lsa, &name, &id), row.status) << row.name << ' ' << row.length;
        if (row.status == STATUS_SUCCESS) { EXPECT_EQ(id, row.id) << row.name; }
    }
    EXPECT_EQ(LsaDeregisterLogonProcess(lsa), STATUS_SUCCESS);
    // A handle can be deregistered once; the second attempt is refused and the open count stays at
    // zero.
    EXPECT_EQ(LsaDeregisterLogonProcess(lsa), STATUS_ACCESS_DENIED);
    EXPECT_EQ(LsaOpenConnections(), 0);
    char negotiate[] = "Negotiate";
    const LSA_STRING name{9, 10, negotiate};
    ULONG id = 0;
    EXPECT_EQ(LsaLookupAuthenticationPackage(lsa, &name, &id), STATUS_ACCESS_DENIED);  // closed handle
}

TEST_F(CredUi, LsaInjectedStatuses)
{
    CredUiFaults faults;
    faults.lsaConnectStatus = STATUS_ACCESS_DENIED;
    SetCredUiFaults(faults);
    // Preset non-null so the test can see a failed connect clear the handle and open nothing.
    HANDLE lsa = reinterpret_cast<HANDLE>(0x1);
    EXPECT_EQ(LsaConnectUntrusted(&lsa), STATUS_ACCESS_DENIED);
    EXPECT_EQ(lsa, nullptr);
    EXPECT_EQ(LsaOpenConnections(), 0);
}

TEST(Bitmap, MakesPaddedBottomUpRowsAndRefusesBadSizes)
{
    HBITMAP bitmap = CreateBitmap24(5, 3);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->stride, 16);  // 15 bytes padded to 4
    EXPECT_EQ(bitmap->bits.size(), 48u);
    EXPECT_EQ(bitmap->bitsPerPixel, 24);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_FALSE(DeleteObject(nullptr));
    // A zero width, a negative height and an oversized width are each refused with
    // ERROR_INVALID_PARAMETER; the last error is cleared first so the call itself must set it.
    for (const auto& size : {std::pair<int, int>{0, 1}, {1, -1}, {40000, 1}}) {
        SetLastError(0);
        EXPECT_EQ(CreateBitmap24(size.first, size.second), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}
