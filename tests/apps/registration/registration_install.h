// Test support for the registration program as a process: a private installation in a temporary folder
// holding the programs (enlista, the test's registration driver, gatekin), the bridge and engine libraries
// and camera.cfg (with development.cfg for the simulated camera), and nothing else: no secrets and no
// registrations, as on a fresh machine.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/btlib/secret_file.h"
#include "template/cipher_settings.h"
#include "testsupport/development_settings_file.h"
#include "tests/apps/authentication/gatekin_install.h"

namespace RegistrationTest {

using GatekinTest::PipedChild;
namespace fs = std::filesystem;

class RegistrationInstall {
public:
    RegistrationInstall() : m_folder("registration-install")
    {
        for (const char* file : {ENLISTA_PROGRAM, REGISTRATION_DRIVER, GATEKIN_PROGRAM, BRIDGE_LIBRARY, TARSEL_LIBRARY})
            fs::copy_file(file, m_folder.Path() / fs::path(file).filename());
        fs::copy_file(CAMERA_CFG, m_folder.Path() / "camera.cfg");
        Corvane::testsupport::AllowDevelopmentEnvironmentIn(m_folder.Path());  // the simulated camera
        Corvane::testsupport::NameStateFolderIn(m_folder.Path());              // secrets and data beside them
    }

    std::string File(const std::string& name) const { return m_folder.File(name); }
    const fs::path& Folder() const { return m_folder.Path(); }

    // The installation's secrets, as the program's first start makes them.
    void MakeSecrets() const
    {
        std::string reason;
        EXPECT_EQ(Platform::Btlib::CreateSecretFile(File("iris-brantor.key"), &reason),
                  Platform::Btlib::SecretCreateStatus::Created)
            << reason;
        EXPECT_EQ(Corvane::CreateTemplateSettingsFile(File("template-cipher.cfg"), &reason),
                  Corvane::TemplateSettingsCreation::Created)
            << reason;
    }

    // Starts program `name` of the installation with `args`; its standard output is the returned pipe.
    PipedChild Start(const std::string& name, const std::vector<std::string>& args) const
    {
        return GatekinTest::StartPiped(File(name), args);
    }

private:
    Corvane::testsupport::TempFolder m_folder;
};

}  // namespace RegistrationTest
