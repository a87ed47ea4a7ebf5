// Test support for the authentication program as a process: a private installation (the program, the
// bridge and engine libraries, camera.cfg, a template-cipher key, a text-key secret and, when asked, a
// registration, all in one temporary folder, the state folder in it or beside the program), and the program
// started with its standard output on a pipe, as the logon tile starts it.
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
#include "template/cipher_settings.h"
#include "testsupport/temp_folder.h"
#include "tests/apps/authentication/piped_child.h"
#include "tests/template/enrolment_pair.h"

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
    // `state`: the state folder, as state-folder.cfg names it ("." for the installation's own folder; another
    // name is made there, owner-only).
    explicit GatekinInstall(const std::string& state = ".") : m_folder("gatekin-install"), m_state(m_folder.Path() / state)
    {
        for (const char* file : {GATEKIN_PROGRAM, BRIDGE_LIBRARY, TARSEL_LIBRARY})
            fs::copy_file(file, m_folder.Path() / fs::path(file).filename());
        fs::copy_file(CAMERA_CFG, m_folder.Path() / "camera.cfg");
        Corvane::testsupport::AllowDevelopmentEnvironmentIn(m_folder.Path());  // the simulated camera
        Corvane::testsupport::NameStateFolderIn(m_folder.Path(), state);       // secrets and data
        m_state = m_state.lexically_normal();
        if (fs::create_directory(m_state)) fs::permissions(m_state, fs::perms::owner_all, fs::perm_options::replace);
        WriteOwnerOnly(TemplateSettingsPath(), kTemplateCipherSettings);
        std::string reason;
        EXPECT_EQ(Platform::Btlib::CreateSecretFile(KeyPath(), &reason), Platform::Btlib::SecretCreateStatus::Created)
            << reason;
    }

    std::string Program() const { return (m_folder.Path() / "gatekin").string(); }
    std::string KeyPath() const { return StateFile("iris-brantor.key"); }
    std::string DataPath() const { return StateFile("iris-brantor.dat"); }
    std::string TemplateSettingsPath() const { return StateFile("template-cipher.cfg"); }
    const fs::path& Folder() const { return m_folder.Path(); }
    const fs::path& StateFolder() const { return m_state; }

    // Registers `id` (password "pw") as the registration program stores a registration, with a ticket and
    // receipt of an eye no camera shows, made under the installation's template settings (so that the
    // program can use it): the program then captures and compares until an eye matches or it is closed, where
    // with no usable registration it would start no capture at all.
    void RegisterSomeone(const std::string& id = "someone") const
    {
        const EnrolmentPairTest::S_Enrolment_Pair pair = EnrolmentPairTest::MakeEnrolmentPair(TemplateSettingsPath());
        BT_Lib::IRIS::IRIS_Util::Set_Seed_File_Path(KeyPath());
        BT_Lib::IRIS::S_IRIS_Info info;
        info.Usr_ID = id;
        BT_Lib::IRIS::S_Credentials credentials = IRIS_App::frmAuth::Encrypt(id, std::string("pw"));
        info.Win_UID = std::move(credentials.Id);
        info.Win_UPW = std::move(credentials.Password);
        info.L_Tckt = pair.ticket;
        info.L_Rcpt = pair.receipt;
        std::string reason;
        EXPECT_TRUE(BT_Lib::IRIS::Registration_File::Save(DataPath(), {info}, IRIS_App::frmAuth::SEED_SELECTOR,
                                                          IRIS_App::frmAuth::SEED_CODE, &reason))
            << reason;
        BT_Lib::IRIS::IRIS_Util::Set_Seed_File_Path("");
    }

    // Starts the program with `args`; its standard output is the returned pipe.
    PipedChild Start(const std::vector<std::string>& args) const { return StartPiped(Program(), args); }

    // Replaces the template settings by another well-formed file, with a key and vector of its own.
    void ReplaceTemplateSettings() const
    {
        fs::remove(TemplateSettingsPath());
        std::string reason;
        EXPECT_EQ(Corvane::CreateTemplateSettingsFile(TemplateSettingsPath(), &reason),
                  Corvane::TemplateSettingsCreation::Created)
            << reason;
    }

private:
    std::string StateFile(const std::string& name) const { return (m_state / name).string(); }

    static void WriteOwnerOnly(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    }

    Corvane::testsupport::TempFolder m_folder;
    fs::path m_state;
};

}  // namespace GatekinTest
