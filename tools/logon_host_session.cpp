/*
 * Drives one credential-provider tile the way the logon interface would, and judges how it
 * behaved. Session::Run loads the library only after TrustedLibraryFile has vetted its folders and
 * real file. Drive then gets the provider through the class factory, sets the scenario, advises
 * the host's two event objects, reads the fields and selects the first tile; Select waits for
 * CredentialsChanged and selects it again. Serialize decodes and prints the logon record, checks
 * any expected password and reports a result to the tile. After the release, Run requires
 * DllCanUnloadNow to agree, the task allocator balance to return to where it was, and no counts to
 * be left on the event objects.
 */
#include "tools/logon_host_session.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "credprov/exports.h"
#include "credprov/logtile_ids.h"
#include "platform/com/caller_owned_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/debug_output.h"
#include "platform/com/task_allocator.h"
#include "platform/credui/cred_protect.h"
#include "platform/os/event.h"
#include "platform/os/path_trust.h"

namespace Corvane {
namespace LogonHost {

using namespace Platform::Com;
using namespace Platform::CredUI;

namespace {

using Clock = std::chrono::steady_clock;

// The logon interface's side of the provider and the tile: the host owns them for the session.
class ProviderEvents final : public CallerOwnedObject<ICredentialProviderEvents> {
public:
    ProviderEvents() : CallerOwnedObject(IID_ICredentialProviderEvents) {}
    // May be called on the tile's own thread. changedAt is written before the event is set, and
    // Select reads it only after WaitForCredentials has seen the event.
    HRESULT CredentialsChanged(UINT_PTR adviseContext) override
    {
        context = adviseContext;
        changedAt = Clock::now();
        changed.Set();
        return S_OK;
    }
    // Set by CredentialsChanged and polled in 50 ms slices by WaitForCredentials.
    Platform::CEvent changed{true, false};
    // Atomic because the tile's thread writes it while the host's thread may read it.
    std::atomic<UINT_PTR> context{0};
    Clock::time_point changedAt;
};

class CredentialEvents final : public CallerOwnedObject<ICredentialProviderCredentialEvents> {
public:
    CredentialEvents() : CallerOwnedObject(IID_ICredentialProviderCredentialEvents) {}
    // Field changes from the tile are accepted and ignored; the host shows no fields.
    HRESULT SetFieldString(ICredentialProviderCredential*, DWORD, LPCWSTR) override { return S_OK; }
};

// The tile's trace lines, which arrive on its logon thread, kept until the host's thread prints them.
class TileTraceLines {
public:
    TileTraceLines()
    {
        // The listener pushes under the lock, since lines arrive on the tile's thread while
        // PrintNew runs on the host's thread.
        SetDebugOutputListener([this](const std::string& line) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_lines.push_back(line);
        });
    }
    // Clears the listener so that no line is delivered to a destroyed object.
    ~TileTraceLines() { SetDebugOutputListener({}); }
    // Not copyable: the listener captures `this`, so a copy would not receive the lines.
    TileTraceLines(const TileTraceLines&) = delete;
    TileTraceLines& operator=(const TileTraceLines&) = delete;

    // Writes the lines that came since the last call, each as "tile: <line>".
    void PrintNew(std::ostream& out)
    {
        std::vector<std::string> lines;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // The swap takes the pending lines in one step under the lock, and printing happens
            // outside it, so the tile's thread never waits on the output stream.
            lines.swap(m_lines);
        }
        for (const std::string& line : lines)
            out << "tile: " << line << (line.empty() || line.back() != '\n' ? "\n" : "");
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

std::string Hex32(HRESULT hr)
{
    char text[16];
    // Printed as the unsigned 32-bit pattern; for example, an HRESULT of -1 prints as 0xFFFFFFFF.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

std::string GuidText(const GUID& g)
{
    char text[40];
    // The braced, upper-case GUID form; Data4's eight bytes are split two and six around the last
    // hyphen.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

const char* ScenarioName(CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario)
{
    switch (scenario) {
    case CPUS_LOGON: return "logon";
    case CPUS_UNLOCK_WORKSTATION: return "unlock";
    case CPUS_CREDUI: return "credui";
    default: return "other";
    }
}

// UTF-8 of UTF-16 units (unpaired surrogates become U+FFFD).
std::string Utf8(const std::u16string& units)
{
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t c = units[i];
        // A high surrogate followed by a low one combines: D83D then DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600, which takes four bytes. A surrogate without its partner becomes
        // U+FFFD, which takes three bytes.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::uint64_t ReadLittle(const BYTE* at, int bytes)
{
    std::uint64_t v = 0;
    // Little-endian: at[0] is the lowest byte, so the bytes 34 12 with bytes = 2 give 0x1234.
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | at[i];
    return v;
}

// The logon record as this host reads it back; every length and offset is checked against the block.
struct DecodedRecord {
    std::uint32_t messageType = 0;
    std::u16string domain, user, password;
};

bool ReadCountedString(const BYTE* block, std::size_t size, std::size_t header, std::u16string* out)
{
    // Each counted string has a 2-byte byte length at `header` and an 8-byte offset from the block
    // start at header + 8.
    const std::uint64_t length = ReadLittle(block + header, 2);
    const std::uint64_t offset = ReadLittle(block + header + 8, 8);
    // The length must be even (whole UTF-16 units), and the text must lie after the 64-byte fixed
    // part and inside the block. length > size - offset is written this way so that offset +
    // length cannot overflow. For example, with size 100 and offset 64, a length of 36 passes and
    // 38 fails.
    if (length % 2 != 0 || offset < 64 || offset > size || length > size - offset) return false;
    out->clear();
    for (std::uint64_t i = 0; i < length; i += 2) out->push_back(static_cast<char16_t>(ReadLittle(block + offset + i, 2)));
    return true;
}

bool DecodeRecord(const BYTE* block, std::size_t size, DecodedRecord* record)
{
    // 64 bytes cover every fixed field read here: the message type at 0 and the three string
    // headers at 8, 24 and 40, the last of which ends at byte 56.
    if (!block || size < 64) return false;
    record->messageType = static_cast<std::uint32_t>(ReadLittle(block, 4));
    return ReadCountedString(block, size, 8, &record->domain) && ReadCountedString(block, size, 24, &record->user) &&
           ReadCountedString(block, size, 40, &record->password);
}

void PrintHex(std::ostream& out, const BYTE* bytes, std::size_t size)
{
    constexpr std::size_t kPerLine = 32;
    char text[16];
    for (std::size_t line = 0; line < size; line += kPerLine) {
        // Each line starts with its offset in four hex digits and holds up to 32 bytes.
        std::snprintf(text, sizeof text, "  %04zX:", line);
        out << text;
        for (std::size_t i = line; i < size && i < line + kPerLine; ++i) {
            std::snprintf(text, sizeof text, " %02X", bytes[i]);
            out << text;
        }
        out << '\n';
    }
}

// Compares every byte whatever the first difference, so the time taken says nothing about where.
bool SameText(const std::string& a, const std::string& b)
{
    // A length difference is recorded here, but the loop still runs over the shorter length, so
    // "ab" and "abc" compare unequal.
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

std::string PasswordInClear(const std::u16string& protectedText)
{
    DWORD units = 0;
    // The first call, with no buffer, only asks for the size. The count includes the terminator,
    // as does the size + 1 passed in.
    CredUnprotectW(FALSE, protectedText.c_str(), static_cast<DWORD>(protectedText.size() + 1), nullptr, &units);
    std::u16string clear(units, u'\0');
    if (units == 0 ||
        !CredUnprotectW(FALSE, protectedText.c_str(), static_cast<DWORD>(protectedText.size() + 1), clear.data(), &units))
        return Utf8(protectedText);  // not a protected form: it was submitted as it stands
    // Drops the terminator counted in units.
    clear.resize(units - 1);
    return Utf8(clear);
}

// The file to load for the library named `path`: its real path, when it is a regular file that nobody but
// root and the running user can have written, in folders the same (the code runs with this program's
// rights, under sudo with root's); else empty with `problem` set. Nothing is opened: a FIFO or device at
// the path, which the loader would wait on or read, is refused here.
std::string TrustedLibraryFile(const std::string& path, std::string& problem)
{
    const uid_t user = ::geteuid();
    std::error_code error;
    // A relative name is made absolute against the current folder, so the folder checked is the
    // one the loader would use.
    const std::filesystem::path named = std::filesystem::absolute(path, error);
    if (error) {
        problem = path + ": " + error.message();
        return {};
    }
    // The folder as named (a link to the library must lie where only trusted users can place it), then the
    // file the links lead to, in its own folder.
    problem = Platform::FolderTrustProblem(named.parent_path().string(), user);
    if (!problem.empty()) return {};
    // realpath follows every link; the resolved path is both checked and handed to dlopen, so the
    // file loaded is the file that was checked.
    char* resolved = ::realpath(named.c_str(), nullptr);
    if (resolved == nullptr) {
        problem = named.string() + ": " + ::strerror(errno);
        return {};
    }
    const std::string real = resolved;
    ::free(resolved);
    problem = Platform::FolderTrustProblem(std::filesystem::path(real).parent_path().string(), user);
    if (problem.empty()) problem = Platform::FileTrustProblem(real, user, false, false);
    return problem.empty() ? real : std::string();
}

// The dlopen handle, closed when the session ends.
struct LibraryCloser {
    void operator()(void* handle) const
    {
        if (handle) dlclose(handle);
    }
};

class Session {
public:
    Session(const LogonHostOptions& options, std::ostream& out, std::ostream& err)
        : m_options(options), m_out(out), m_err(err)
    {
    }

    LogonHostStatus Run()
    {
        // Taken before loading, so only blocks allocated during this session count toward the leak
        // check.
        const long balanceBefore = TaskAllocatorBalance();
        std::string problem;
        const std::string file = TrustedLibraryFile(m_options.library, problem);
        if (file.empty()) return Fail("refused to load the library: " + problem);
        // RTLD_NOW resolves every symbol at load, so an unresolved one fails here rather than in
        // mid-call. RTLD_LOCAL keeps the tile's symbols out of the global scope.
        std::unique_ptr<void, LibraryCloser> library(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
        if (!library) return Fail(std::string("cannot load the library: ") + dlerror());
        auto getClassObject = reinterpret_cast<DllGetClassObjectFunction>(dlsym(library.get(), "DllGetClassObject"));
        auto canUnloadNow = reinterpret_cast<DllCanUnloadNowFunction>(dlsym(library.get(), "DllCanUnloadNow"));
        if (!getClassObject || !canUnloadNow) return Fail("the library lacks DllGetClassObject or DllCanUnloadNow");
        m_out << "library: " << m_options.library << '\n';

        // Drive has released every interface it held by the time it returns, which the unload
        // checks below rely on. An error skips those checks.
        LogonHostStatus status = Drive(getClassObject);
        if (status == kLogonStatusError) return status;

        // Asked only after every provider, factory and credential pointer is gone; the library is
        // closed when Run returns.
        const HRESULT unload = canUnloadNow();
        const long leaked = TaskAllocatorBalance() - balanceBefore;
        m_out << "unload: DllCanUnloadNow " << (unload == S_OK ? "S_OK" : Hex32(unload)) << ", task blocks left "
              << leaked << ", events still counted " << m_providerEvents.Count() + m_credentialEvents.Count() << '\n';
        if (unload != S_OK) return Fail("the library cannot be unloaded after every object was released");
        if (leaked != 0) return Fail("task blocks were not freed");
        if (m_providerEvents.Count() != 0 || m_credentialEvents.Count() != 0)
            return Fail("the library kept counts of the host's event objects");
        m_out << "result: " << (status == kLogonStatusLogon ? "logon" : "no logon") << '\n';
        return status;
    }

private:
    LogonHostStatus Fail(const std::string& why)
    {
        m_err << "logon-host: " << why << '\n';
        return kLogonStatusError;
    }

    LogonHostStatus FailCall(const char* call, HRESULT hr) { return Fail(std::string(call) + " failed: " + Hex32(hr)); }

    LogonHostStatus Drive(DllGetClassObjectFunction getClassObject)
    {
        IClassFactory* rawFactory = nullptr;
        // The factory is wrapped in a ComPtr before hr is checked. The three ComPtrs in Drive are
        // destroyed in reverse order on return: the credential first, then the provider, then the
        // factory.
        HRESULT hr = getClassObject(Corvane::Logtile::CLSID_Logtile, IID_IClassFactory, reinterpret_cast<void**>(&rawFactory));
        ComPtr<IClassFactory> factory(rawFactory);
        if (FAILED(hr)) return FailCall("DllGetClassObject", hr);

        ICredentialProvider* rawProvider = nullptr;
        hr = factory->CreateInstance(nullptr, IID_ICredentialProvider, reinterpret_cast<void**>(&rawProvider));
        ComPtr<ICredentialProvider> provider(rawProvider);
        if (FAILED(hr)) return FailCall("CreateInstance", hr);

        m_out << "scenario: " << ScenarioName(m_options.scenario) << " (" << m_options.scenario << ")\n";
        if (FAILED(hr = provider->SetUsageScenario(m_options.scenario, 0))) return FailCall("SetUsageScenario", hr);
        // An arbitrary value passed to Advise. CredentialsChanged stores what the tile passes
        // back, and Select prints it in hex, so the output shows whether the tile returned the
        // same value.
        constexpr UINT_PTR kAdviseContext = 0x5EED;
        if (FAILED(hr = provider->Advise(&m_providerEvents, kAdviseContext))) return FailCall("Advise", hr);
        // ReadFields returns the logon status only as "go on"; only an error stops Drive here.
        if (const LogonHostStatus s = ReadFields(*provider); s == kLogonStatusError) return s;

        ICredentialProviderCredential* rawCredential = nullptr;
        // Index 0 exists because ReadFields has refused a count below 1.
        hr = provider->GetCredentialAt(0, &rawCredential);
        ComPtr<ICredentialProviderCredential> credential(rawCredential);
        if (FAILED(hr)) return FailCall("GetCredentialAt", hr);
        if (FAILED(hr = credential->Advise(&m_credentialEvents))) return FailCall("Advise (tile)", hr);

        LogonHostStatus status = Select(*credential);
        if (status == kLogonStatusLogon) status = Serialize(*credential);

        // The teardown runs whatever Select or Serialize returned, undoing the setup in reverse:
        // deselect, then unadvise the tile, then unadvise the provider. The last trace lines are
        // printed after it.
        credential->SetDeselected();
        credential->UnAdvise();
        provider->UnAdvise();
        m_tileLines.PrintNew(m_out);
        return status;
    }

    LogonHostStatus ReadFields(ICredentialProvider& provider)
    {
        DWORD count = 0;
        HRESULT hr = provider.GetFieldDescriptorCount(&count);
        if (FAILED(hr)) return FailCall("GetFieldDescriptorCount", hr);
        m_out << "fields:";
        for (DWORD i = 0; i < count; ++i) {
            CREDENTIAL_PROVIDER_FIELD_DESCRIPTOR* descriptor = nullptr;
            if (FAILED(hr = provider.GetFieldDescriptorAt(i, &descriptor))) return FailCall("GetFieldDescriptorAt", hr);
            m_out << ' ' << (descriptor->pszLabel ? Utf8(descriptor->pszLabel) : std::string("-"));
            // Each descriptor and its label come from the task allocator; any not freed here would
            // show up as leaked task blocks in Run.
            CoTaskMemFree(descriptor->pszLabel);
            CoTaskMemFree(descriptor);
        }
        m_out << '\n';
        DWORD credentials = 0, defaultIndex = 0;
        BOOL autoLogon = FALSE;
        if (FAILED(hr = provider.GetCredentialCount(&credentials, &defaultIndex, &autoLogon)))
            return FailCall("GetCredentialCount", hr);
        if (credentials < 1) return Fail("the provider offers no tile");
        return kLogonStatusLogon;
    }

    // Selects the tile (or clicks its link) and waits for the credentials.
    LogonHostStatus Select(ICredentialProviderCredential& credential)
    {
        // Taken before the selection call, so the wait and the reported delay both include the
        // time SetSelected or CommandLinkClicked takes.
        const Clock::time_point selectedAt = Clock::now();
        constexpr DWORD kCommandLinkField = 6;
        BOOL autoLogon = FALSE;
        HRESULT hr = m_options.commandLink ? credential.CommandLinkClicked(kCommandLinkField)
                                           : credential.SetSelected(&autoLogon);
        if (FAILED(hr)) return FailCall(m_options.commandLink ? "CommandLinkClicked" : "SetSelected", hr);
        m_out << "selected: waiting up to " << m_options.timeoutMs << " ms for the credentials\n";

        if (!WaitForCredentials(selectedAt)) {
            // Out before the tile is released (which closes its program): whoever watches the output knows
            // that the program's end from here on is the release.
            m_out << "credentials: none within " << m_options.timeoutMs << " ms\n" << std::flush;
            return kLogonStatusNoLogon;
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m_providerEvents.changedAt - selectedAt);
        m_out << "credentials: changed after " << ms.count() << " ms (selection to credentials), context 0x"
              << std::hex << m_providerEvents.context.load() << std::dec << '\n';

        // The logon interface enumerates again and selects the tile, which now answers auto-logon.
        autoLogon = FALSE;
        // The auto-logon flag from this second selection is what gets reported; the one from the
        // first selection is not printed.
        if (FAILED(hr = credential.SetSelected(&autoLogon))) return FailCall("SetSelected", hr);
        m_out << "auto-logon: " << (autoLogon ? "yes" : "no") << '\n';
        return kLogonStatusLogon;
    }

    // Waits up to the time-out from `selectedAt` for the credentials, showing the tile's trace lines
    // as they come (why no program was started, for example). True when they came.
    bool WaitForCredentials(Clock::time_point selectedAt)
    {
        constexpr auto kSlice = std::chrono::milliseconds(50);
        // The deadline counts from selectedAt, so time spent in the selection call uses up the
        // time-out.
        const Clock::time_point deadline = selectedAt + std::chrono::milliseconds(m_options.timeoutMs);
        for (;;) {
            m_tileLines.PrintNew(m_out);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            // The last slice is cut to what is left: a 120 ms time-out waits 50, 50 and then 20 ms
            // before giving up. A remainder below 1 ms truncates to 0 and ends the wait.
            const auto slice = std::min<std::chrono::milliseconds>(left, kSlice);
            if (m_providerEvents.changed.Wait(static_cast<std::uint32_t>(slice.count())) == Platform::kWaitSignalled) {
                // Trace lines that came with the credentials are printed before the result is
                // reported.
                m_tileLines.PrintNew(m_out);
                return true;
            }
        }
    }

    // With an expected password: says whether the record's password is that one, printing neither.
    // True when none is expected or it is the one.
    bool CheckExpectedPassword(const std::u16string& protectedPassword)
    {
        if (!m_options.expectedPassword) return true;
        std::string clear = PasswordInClear(protectedPassword);
        const bool same = SameText(clear, *m_options.expectedPassword);
        // The clear text is wiped as soon as it has been compared, so only the result is kept.
        WipeText(clear);
        m_out << (same ? "password: matches the registered one\n" : "password: does not match the registered one\n");
        return same;
    }

    LogonHostStatus Serialize(ICredentialProviderCredential& credential)
    {
        // Initialised so that a tile which fails to set the response still fails the
        // finished-credential check below.
        CREDENTIAL_PROVIDER_GET_SERIALIZATION_RESPONSE response = CPGSR_NO_CREDENTIAL_NOT_FINISHED;
        CREDENTIAL_PROVIDER_CREDENTIAL_SERIALIZATION serialization{};
        LPWSTR statusText = nullptr;
        CREDENTIAL_PROVIDER_STATUS_ICON statusIcon = CPSI_NONE;
        const HRESULT hr = credential.GetSerialization(&response, &serialization, &statusText, &statusIcon);
        // Freed whether or not the call succeeded.
        CoTaskMemFree(statusText);
        if (FAILED(hr)) return FailCall("GetSerialization", hr);
        // The serialization block is owned from here, so it is freed with CoTaskMemFree on every
        // return, including the Fail below.
        std::unique_ptr<BYTE, void (*)(BYTE*)> block(serialization.rgbSerialization,
                                                     [](BYTE* b) { CoTaskMemFree(b); });

        DecodedRecord record;
        if (response != CPGSR_RETURN_CREDENTIAL_FINISHED || !DecodeRecord(block.get(), serialization.cbSerialization, &record))
            return Fail("GetSerialization returned no readable logon record");
        m_out << "record: " << serialization.cbSerialization << " bytes\n";
        PrintHex(m_out, block.get(), serialization.cbSerialization);
        m_out << "message type: " << record.messageType
              << (record.messageType == 2 ? " (interactive logon)" : record.messageType == 7 ? " (workstation unlock)" : "")
              << '\n';
        m_out << "domain: " << Utf8(record.domain) << '\n';
        m_out << "user: " << Utf8(record.user) << '\n';
        if (m_options.showPassword)
            m_out << "password: " << PasswordInClear(record.password) << '\n';
        else
            m_out << "password: (withheld, " << record.password.size() << " protected characters)\n";
        const bool expected = CheckExpectedPassword(record.password);
        m_out << "package: " << serialization.ulAuthenticationPackage << '\n';
        // Out at once: the release that follows waits for the program to close, which shows its success for
        // a second first.
        m_out << "provider: " << GuidText(serialization.clsidCredentialProvider) << '\n' << std::flush;

        // This host submits nowhere; it reports the logon as accepted, unless the password is not
        // the one expected, which a real logon would refuse.
        LPWSTR resultText = nullptr;
        CREDENTIAL_PROVIDER_STATUS_ICON resultIcon = CPSI_NONE;
        const NTSTATUS result = expected ? STATUS_SUCCESS : STATUS_LOGON_FAILURE;
        // The reported result follows the password check alone; ReportResult's return value and
        // any text it hands back are not used beyond freeing that text.
        credential.ReportResult(result, STATUS_SUCCESS, &resultText, &resultIcon);
        CoTaskMemFree(resultText);
        return expected ? kLogonStatusLogon : kLogonStatusNoLogon;
    }

    const LogonHostOptions& m_options;
    std::ostream& m_out;
    std::ostream& m_err;
    ProviderEvents m_providerEvents;
    CredentialEvents m_credentialEvents;
    TileTraceLines m_tileLines;
};

}  // namespace

bool ReadPasswordLine(int fd, std::string* line, std::string* why)
{
    line->clear();
    why->clear();
    // F_GETFD only tests that the descriptor is open, without changing it.
    if (::fcntl(fd, F_GETFD) < 0) {
        *why = "not an open descriptor";
        return false;
    }
    constexpr std::size_t kNoLineEnd = static_cast<std::size_t>(-1);
    // One byte beyond the limit allows the longest line plus its "\n" to fit; a full buffer with
    // no "\n" means the line is too long.
    char buffer[kPasswordLineLimit + 1];  // the longest line and its "\n"
    std::size_t size = 0, lineEnd = kNoLineEnd;
    bool atEnd = false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kPasswordLineWaitMs);
    while (lineEnd == kNoLineEnd && !atEnd && size < sizeof buffer) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd ready{fd, POLLIN, 0};
        // poll waits only for the time left. With none left, polled stays 0, which is reported as
        // a time-out.
        const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
        const ssize_t n = polled > 0 ? ::read(fd, buffer + size, sizeof buffer - size) : -1;
        // An interrupted poll or read is tried again against the same deadline.
        if (n < 0 && errno == EINTR) continue;
        if (polled == 0) {
            *why = "no line within " + std::to_string(kPasswordLineWaitMs) + " ms";
            break;
        }
        if (n < 0) {
            *why = std::string("cannot be read: ") + ::strerror(errno);
            break;
        }
        // Only the bytes just read are searched; lineEnd is the index of the first "\n".
        const char* found = std::find(buffer + size, buffer + size + n, '\n');
        if (found != buffer + size + n) lineEnd = static_cast<std::size_t>(found - buffer);
        // A read of 0 bytes is end of file; a last line without "\n" is still taken whole.
        atEnd = n == 0;
        size += static_cast<std::size_t>(n);
    }
    // Examples: "secret\n" gives size 7, lineEnd 6 and the line "secret". Bare "\n" gives an empty
    // line and succeeds. End of file before any byte gives "no line". Bytes after the first "\n"
    // are dropped.
    if (why->empty() && lineEnd == kNoLineEnd && !atEnd)
        *why = "no line end within " + std::to_string(kPasswordLineLimit) + " bytes";
    else if (why->empty() && size == 0)
        *why = "no line";
    if (why->empty()) line->assign(buffer, lineEnd == kNoLineEnd ? size : lineEnd);
    // The buffer is wiped on every path, success or not.
    explicit_bzero(buffer, sizeof buffer);
    // The descriptor is consumed and closed, except standard input, output and error, which stay
    // open.
    if (fd > 2) ::close(fd);
    return why->empty();
}

void WipeText(std::string& text)
{
    // explicit_bzero is not optimised away, so the bytes are zeroed before clear() releases the
    // length.
    if (!text.empty()) explicit_bzero(&text[0], text.size());
    text.clear();
}

LogonHostStatus RunLogonSession(const LogonHostOptions& options, std::ostream& out, std::ostream& err)
{
    // One Session per call: its event objects and trace listener live for exactly this run.
    Session session(options, out, err);
    return session.Run();
}

}  // namespace LogonHost
}  // namespace Corvane
