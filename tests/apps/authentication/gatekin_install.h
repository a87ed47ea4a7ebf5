// Test support for the authentication program as a process: a private installation (the program, the
// bridge and engine libraries, camera.cfg, a template-cipher key, a text-key secret and, when asked, a
// registration, all in one temporary folder), and the program started with its standard output on a pipe,
// as the logon tile starts it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/common/frm_auth.h"
#include "bridge/iris_util.h"
#include "bridge/registration_file.h"
#include "platform/btlib/secret_file.h"
#include "testsupport/development_settings_file.h"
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
        Corvane::testsupport::AllowDevelopmentEnvironmentIn(m_folder.Path());  // the simulated camera
        Corvane::testsupport::NameStateFolderIn(m_folder.Path());              // secrets and data beside them
        WriteOwnerOnly("template-cipher.cfg", kTemplateCipherSettings);
        std::string reason;
        EXPECT_EQ(Platform::Btlib::CreateSecretFile(KeyPath(), &reason), Platform::Btlib::SecretCreateStatus::Created)
            << reason;
    }

    std::string Program() const { return (m_folder.Path() / "gatekin").string(); }
    std::string KeyPath() const { return m_folder.File("iris-brantor.key"); }
    std::string DataPath() const { return m_folder.File("iris-brantor.dat"); }
    const fs::path& Folder() const { return m_folder.Path(); }

    // Registers `id` (password "pw") with a ticket and receipt that belong to no eye, as the registration
    // program stores a registration: the program then captures and compares until an eye matches or it is
    // closed, where with no registration it would start no capture at all.
    void RegisterSomeone(const std::string& id = "someone") const
    {
        BT_Lib::IRIS::IRIS_Util::Set_Seed_File_Path(KeyPath());
        BT_Lib::IRIS::S_IRIS_Info info;
        info.Usr_ID = id;
        BT_Lib::IRIS::S_Credentials credentials = IRIS_App::frmAuth::Encrypt(id, std::string("pw"));
        info.Win_UID = std::move(credentials.Id);
        info.Win_UPW = std::move(credentials.Password);
        info.L_Tckt = BT_Lib::IRIS::ByteArray(304, 0x5A);
        info.L_Rcpt = BT_Lib::IRIS::ByteArray(320, 0xA5);
        std::string reason;
        EXPECT_TRUE(BT_Lib::IRIS::Registration_File::Save(DataPath(), {info}, IRIS_App::frmAuth::SEED_SELECTOR,
                                                          IRIS_App::frmAuth::SEED_CODE, &reason))
            << reason;
        BT_Lib::IRIS::IRIS_Util::Set_Seed_File_Path("");
    }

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
