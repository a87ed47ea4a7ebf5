// The registration program as a process in a fresh installation: its first start makes the installation's
// secrets and holds the one-copy lock; a close request ends it; a later start keeps the secrets.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "apps/registration/single_instance.h"
#include "platform/btlib/secret_file.h"
#include "template/cipher_settings.h"
#include "tests/apps/registration/registration_install.h"
#include "tests/apps/registration/registration_window_support.h"

using namespace RegistrationTest;
using IRIS_App::CInstanceLock;
using IRIS_App::E_Instance_Lock;

namespace {

// True once the program at `install` holds its lock and both secrets exist.
bool WaitUntilStarted(const RegistrationInstall& install, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        CInstanceLock probe;
        if (probe.Acquire(install.File(IRIS_App::kInstanceLockFileName)) == E_Instance_Lock::HeldByAnother &&
            fs::exists(install.File("iris-brantor.key")) && fs::exists(install.File("template-cipher.cfg")))
            return true;
        probe.Release();
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

}  // namespace

TEST(EnlistaProcess, TheFirstStartMakesTheSecretsAndHoldsTheLock)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("IRIS_CAMERA", "sim", 1);
    RegistrationInstall install;
    std::string key, settings;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "second start");
        PipedChild enlista = install.Start("enlista", {"1"});
        ASSERT_TRUE(WaitUntilStarted(install, 30s));
        ASSERT_TRUE(GatekinTest::WaitUntilClosable(enlista.child->Pid(), 30s));
        ASSERT_TRUE(enlista.child->RequestClose());
        ASSERT_TRUE(enlista.child->WaitForExit(8000));
        EXPECT_TRUE(GatekinTest::ExitedWith(enlista, 0)) << enlista.child->WaitStatus();

        for (const char* name : {"iris-brantor.key", "template-cipher.cfg", "enlista.lock"}) {
            struct stat status {};
            ASSERT_EQ(::lstat(install.File(name).c_str(), &status), 0) << name;
            EXPECT_TRUE(S_ISREG(status.st_mode)) << name;
            EXPECT_EQ(status.st_mode & 0777, 0600u) << name;
        }
        Platform::KeyText secret;
        EXPECT_EQ(Platform::Btlib::ReadSecretFile(install.File("iris-brantor.key"), secret),
                  Platform::Btlib::SecretFileStatus::Loaded);
        Corvane::CTemplateCipherSettings read;
        EXPECT_EQ(Corvane::ReadTemplateSettingsFile(install.File("template-cipher.cfg"), read),
                  Corvane::TemplateSettingsStatus::Loaded);
        if (start == 0) {
            key = ReadFileBytes(install.File("iris-brantor.key"));
            settings = ReadFileBytes(install.File("template-cipher.cfg"));
        } else {
            EXPECT_EQ(ReadFileBytes(install.File("iris-brantor.key")), key) << "never replaced";
            EXPECT_EQ(ReadFileBytes(install.File("template-cipher.cfg")), settings);
        }
        EXPECT_FALSE(fs::exists(install.File("iris-brantor.dat"))) << "nothing registered";
    }
    ::unsetenv("IRIS_CAMERA");
}
