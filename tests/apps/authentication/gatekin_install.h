// Test support for the authentication program as a process: a private installation (the program, the
// bridge and engine libraries, camera.cfg, a template-cipher key, a text-key secret and the registration
// file, all in one temporary folder), and the program started with its standard output on a pipe, as the
// logon tile starts it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/btlib/secret_file.h"
#include "testsupport/temp_folder.h"
#include "tests/apps/authentication/piped_child.h"

namespace GatekinTest {

namespace fs = std::filesystem;

// The key and vector of the test installation's template cipher (not the built-in defaults, so the test
// shows the engine reads the file beside it).
constexpr const char* kTemplateCipherSettings =
    "# test installation\n"
    "key = 5be1c0a8e4f24d8b9a6c3e17f20d4b6a8c1e3f5a7b9d0c2e4f6a8b0c1d3e5f70\n"
    "iv = 0f1e2d3c4b5a69788796a5b4c3d2e1f0\n";

class GatekinInstall {
public:
    GatekinInstall() : m_folder("gatekin-install")
    {
        for (const char* file : {GATEKIN_PROGRAM, BRIDGE_LIBRARY, TARSEL_LIBRARY})
            fs::copy_file(file, m_folder.Path() / fs::path(file).filename());
        fs::copy_file(CAMERA_CFG, m_folder.Path() / "camera.cfg");
        WriteOwnerOnly("template-cipher.cfg", kTemplateCipherSettings);
        std::string reason;
        EXPECT_EQ(Platform::Btlib::CreateSecretFile(KeyPath(), &reason), Platform::Btlib::SecretCreateStatus::Created)
            << reason;
    }

    std::string Program() const { return (m_folder.Path() / "gatekin").string(); }
    std::string KeyPath() const { return m_folder.File("iris-brantor.key"); }
    std::string DataPath() const { return m_folder.File("iris-brantor.dat"); }
    const fs::path& Folder() const { return m_folder.Path(); }

    // Starts the program with `args`; its standard output is the returned pipe.
    PipedChild Start(const std::vector<std::string>& args) const { return StartPiped(Program(), args); }

private:
    void WriteOwnerOnly(const std::string& name, const std::string& text)
    {
        const std::string path = m_folder.File(name);
        std::ofstream(path, std::ios::binary) << text;
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    }

    Corvane::testsupport::TempFolder m_folder;
};

}  // namespace GatekinTest
