// Shared by the tile's tests: event sinks that record what the tile tells the logon interface, a
// tile made through the class factory, a folder with a scripted stand-in for the authentication
// program, and a fixture that checks that every test gives back every object and task block.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "credprov/class_factory.h"
#include "credprov/credential.h"
#include "credprov/logtile_ids.h"
#include "credprov/marker_strings.h"
#include "credprov/object_counter.h"
#include "platform/com/caller_owned_object.h"
#include "platform/com/com_ptr.h"
#include "platform/com/debug_output.h"
#include "platform/com/task_allocator.h"
#include "platform/credui/faults.h"
#include "platform/os/event.h"
#include "testsupport/scripted_child_folder.h"

namespace TileTest {

using namespace Corvane::Logtile;
using namespace Platform::Com;
using namespace Platform::CredUI;
using Corvane::testsupport::Hex;
using Corvane::testsupport::WaitFor;

// The logon interface's event sinks; Count() shows what the tile still holds.
class ProviderEvents final : public CallerOwnedObject<ICredentialProviderEvents> {
public:
    ProviderEvents() : CallerOwnedObject(IID_ICredentialProviderEvents) {}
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

class CredentialEvents final : public CallerOwnedObject<ICredentialProviderCredentialEvents> {
public:
    CredentialEvents() : CallerOwnedObject(IID_ICredentialProviderCredentialEvents) {}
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

// The tile's trace lines as the program that loaded it sees them (the process's debugger output),
// collected while the object lives.
class TileTraceLines {
public:
    TileTraceLines()
    {
        SetDebugOutputListener([this](const std::string& line) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_text += line;
        });
    }
    ~TileTraceLines() { SetDebugOutputListener({}); }
    TileTraceLines(const TileTraceLines&) = delete;
    TileTraceLines& operator=(const TileTraceLines&) = delete;
    std::string Text() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_text;
    }

private:
    mutable std::mutex m_lock;
    std::string m_text;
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

// The stand-in authentication program: the scripted child copied in as "gatekin" (a test install
// path of its own, in a folder only this user can write). Its script says what it does; it records its
// starts. Made 0755 whatever the build's umask gave the original, so that the tile trusts it.
class FakeGatekin : public Corvane::testsupport::ScriptedChildFolder {
public:
    FakeGatekin() : ScriptedChildFolder(SCRIPTED_CHILD, "gatekin")
    {
        namespace fs = std::filesystem;
        fs::permissions(Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    }
    const std::string& Path() const { return Program(); }
    AuthProgramSettings Settings(std::uint32_t closeWaitMs = kCloseWaitMs) const { return {Path(), closeWaitMs}; }
};

}  // namespace TileTest
