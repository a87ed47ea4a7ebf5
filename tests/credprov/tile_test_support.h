// Shared by the tile's tests: event sinks that record what the tile tells the logon interface, a
// tile made through the class factory, a folder with a scripted stand-in for the authentication
// program, and a fixture that checks that every test gives back every object and task block.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "credprov/class_factory.h"
#include "credprov/credential.h"
#include "credprov/logtile_ids.h"
#include "credprov/marker_strings.h"
#include "credprov/object_counter.h"
#include "platform/com/com_ptr.h"
#include "platform/com/task_allocator.h"
#include "platform/credui/faults.h"
#include "platform/os/event.h"

namespace TileTest {

using namespace Corvane::Logtile;
using namespace Platform::Com;
using namespace Platform::CredUI;

// Counted like a COM object but owned by the test; Count() shows what the tile still holds.
template <class Interface>
class TestObject : public Interface {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_INVALIDARG;
        *ppv = nullptr;
        if (riid != IID_IUnknown) return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override { return --m_refs; }
    ULONG Count() const { return m_refs; }

private:
    std::atomic<ULONG> m_refs{0};
};

class ProviderEvents final : public TestObject<ICredentialProviderEvents> {
public:
    HRESULT CredentialsChanged(UINT_PTR context) override
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_contexts.push_back(context);
        }
        changed.Set();
        return S_OK;
    }
    std::vector<UINT_PTR> Contexts() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_contexts;
    }
    Platform::CEvent changed{true, false};

private:
    mutable std::mutex m_lock;
    std::vector<UINT_PTR> m_contexts;
};

class CredentialEvents final : public TestObject<ICredentialProviderCredentialEvents> {
public:
    HRESULT SetFieldString(ICredentialProviderCredential*, DWORD field, LPCWSTR text) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.emplace_back(field, text ? std::u16string(text) : std::u16string(u"(null)"));
        return S_OK;
    }
    std::vector<std::pair<DWORD, std::u16string>> Calls() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_calls;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::pair<DWORD, std::u16string>> m_calls;
};

// Every test must give back all it made: objects (so the library could unload) and task blocks.
class TileFixture : public ::testing::Test {
protected:
    void SetUp() override { m_balance = TaskAllocatorBalance(); }
    void TearDown() override
    {
        FailTaskAllocation(0);
        SetTaskFreeObserver({});
        SetCredUiFaults({});
        EXPECT_EQ(ObjectCount(), 0) << "objects, server locks or logon threads left";
        EXPECT_EQ(TaskAllocatorBalance(), m_balance) << "task blocks leaked";
    }

private:
    long m_balance = 0;
};

// A provider for `scenario` and its tile, both made the way the logon interface makes them, the
// tile's program pointing at a path where none is installed.
struct Tile {
    ComPtr<ICredentialProvider> provider;
    ComPtr<ICredentialProviderCredential> credential;
    BTCredential& Concrete() { return *static_cast<BTCredential*>(credential.get()); }
};

inline Tile MakeTile(CREDENTIAL_PROVIDER_USAGE_SCENARIO scenario)
{
    Tile tile;
    IClassFactory* factory = nullptr;
    EXPECT_EQ(GetClassObject(CLSID_Logtile, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    ComPtr<IClassFactory> ownedFactory(factory);
    ICredentialProvider* provider = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_ICredentialProvider, reinterpret_cast<void**>(&provider)), S_OK);
    tile.provider.reset(provider);
    EXPECT_EQ(provider->SetUsageScenario(scenario, 0), S_OK);
    ICredentialProviderCredential* credential = nullptr;
    EXPECT_EQ(provider->GetCredentialAt(0, &credential), S_OK);
    tile.credential.reset(credential);
    // Never the real install path: a test must not close a real authentication program.
    if (credential) tile.Concrete().LogonInterface().SetProgram({"/nonexistent/logtile-test/gatekin", kCloseWaitMs});
    return tile;
}

// A field's string as the logon interface reads it ("(null)" when the tile has none).
inline std::u16string FieldString(ICredentialProviderCredential& credential, DWORD field)
{
    LPWSTR value = nullptr;
    if (FAILED(credential.GetStringValue(field, &value))) return u"(null)";
    std::u16string text(value);
    CoTaskMemFree(value);
    return text;
}

// The report line the authentication program writes for `userId` and `password`.
inline std::string ReportLine(const std::string& userId, const std::string& password)
{
    const MarkerStrings& m = Markers();
    return std::string(m.idStart) + userId + std::string(m.idEnd) + std::string(m.passwordStart) + password +
           std::string(m.passwordEnd) + "\r\n";
}

inline std::string Hex(const std::string& bytes)
{
    std::string hex;
    char pair[3];
    for (unsigned char c : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", c);
        hex += pair;
    }
    return hex;
}

// Waits up to `ms` for `done`.
template <class Predicate>
bool WaitFor(Predicate done, int ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A private folder with the scripted child copied in as "gatekin": the stand-in authentication
// program at a test install path. Its script says what it does; it records its starts.
class FakeGatekin {
public:
    FakeGatekin()
    {
        char pattern[] = "/tmp/logtile-test-XXXXXX";
        m_dir = ::mkdtemp(pattern);
        std::filesystem::copy_file(SCRIPTED_CHILD, Path());
    }
    ~FakeGatekin() { std::filesystem::remove_all(m_dir); }

    std::string Path() const { return m_dir + "/gatekin"; }
    AuthProgramSettings Settings(std::uint32_t closeWaitMs = kCloseWaitMs) const { return {Path(), closeWaitMs}; }
    void Script(const std::string& text) const { std::ofstream(m_dir + "/script") << text; }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(m_dir + "/" + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Has(const std::string& name) const { return std::filesystem::exists(m_dir + "/" + name); }
    // The started copies, one line each: "<pid> <arguments>".
    std::vector<std::string> Starts() const
    {
        std::vector<std::string> lines;
        std::istringstream in(Read("starts"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    pid_t FirstPid() const
    {
        const auto starts = Starts();
        return starts.empty() ? 0 : static_cast<pid_t>(std::stol(starts.front()));
    }

private:
    std::string m_dir;
};

}  // namespace TileTest
