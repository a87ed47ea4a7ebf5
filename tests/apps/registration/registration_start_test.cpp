// The registration program's start: one copy per installation (the lock), the second copy's box and exit
// code, and the installation's own secrets made before any engine opens.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "apps/registration/enlista_start.h"
#include "apps/registration/main_texts.h"
#include "apps/registration/single_instance.h"
#include "platform/btlib/secret_file.h"
#include "template/cipher_settings.h"
#include "testsupport/failing_writes.h"
#include "tests/apps/registration/registration_window_support.h"

using namespace RegistrationTest;
using IRIS_App::CInstanceLock;
using IRIS_App::E_Instance_Lock;

namespace {

mode_t ModeOf(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

class RegistrationStart : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        Application::Start("apps_registration_tests");
    }
    void SetUp() override { IRIS_Util::Set_Seed_File_Path(m_folder.File("iris-brantor.key")); }
    void TearDown() override { IRIS_Util::Set_Seed_File_Path(""); }

    // The program started in this test's folder with its template settings at `templateSettings`.
    IRIS_App::S_Enlista_Setup Setup(const std::string& templateSettings)
    {
        IRIS_App::S_Enlista_Setup setup;
        setup.stateFolder = m_folder.Path().string();
        setup.templateSettingsPath = templateSettings;
        setup.window.problem = m_problem;
        return setup;
    }

    std::string DataPath() const { return m_folder.File("iris-brantor.dat"); }

    // Run_Enlista for a start that must end before its window: should the window open all the same, its
    // message loop is ended after a few seconds (and again until it is), so the fault fails the test then
    // instead of waiting for a person.
    int RunEnlistaBeforeAnyWindow(const IRIS_App::S_Enlista_Setup& setup)
    {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false, windowOpened = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> guard(lock);
            if (ended.wait_for(guard, std::chrono::seconds(5), [&] { return done; })) return;
            windowOpened = true;
            do
                Platform::Forms::Application::Exit();
            while (!ended.wait_for(guard, std::chrono::milliseconds(100), [&] { return done; }));
        });
        const int status = IRIS_App::Run_Enlista({}, setup);
        {
            std::lock_guard<std::mutex> guard(lock);
            done = true;
        }
        ended.notify_all();
        watchdog.join();
        EXPECT_FALSE(windowOpened) << "the window opened";
        return status;
    }

    TempFolder m_folder{"iris-registration-start"};
    std::vector<std::string> m_problems;
    std::function<void(const std::string&)> m_problem = [this](const std::string& line) { m_problems.push_back(line); };
};

}  // namespace

TEST_F(RegistrationStart, OneLockHolderPerFolder)
{
    const std::string path = m_folder.File(IRIS_App::kInstanceLockFileName);
    CInstanceLock first, second;
    ASSERT_EQ(first.Acquire(path), E_Instance_Lock::Acquired);
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(second.Acquire(path), E_Instance_Lock::HeldByAnother) << "also within one process";
    EXPECT_FALSE(second.Held());
    first.Release();
    EXPECT_EQ(second.Acquire(path), E_Instance_Lock::Acquired) << "released with its holder";
    {
        CInstanceLock scoped;
        EXPECT_EQ(scoped.Acquire(m_folder.File("other.lock")), E_Instance_Lock::Acquired) << "another installation";
    }

    // Nothing but a regular file is used: not a link (to the lock file or anywhere), not a folder, not a FIFO
    // (refused at once, not waited on).
    std::filesystem::create_symlink(path, m_folder.File("link.lock"));
    std::filesystem::create_directory(m_folder.File("folder.lock"));
    ASSERT_EQ(::mkfifo(m_folder.File("fifo.lock").c_str(), 0600), 0);
    for (const char* name : {"link.lock", "folder.lock", "fifo.lock", "missing-folder/enlista.lock"}) {
        SCOPED_TRACE(name);
        CInstanceLock lock;
        std::string reason;
        EXPECT_EQ(lock.Acquire(m_folder.File(name), &reason), E_Instance_Lock::Failed);
        EXPECT_NE(reason.find(name), std::string::npos) << reason;
    }
}

TEST_F(RegistrationStart, ALockHeldOrUnusableEndsTheStartWithItsBox)
{
    // Another copy holds the lock: the already-running box and -1. A lock file that cannot be used: a box of
    // its own and 1, with the reason in one line.
    const std::string lockPath = m_folder.File("enlista.lock");
    const struct {
        const char* what;
        bool fifo;  // a FIFO at the lock's path; otherwise another copy holds the lock
        int status;
        const char* box;
        std::vector<std::string> problems;
    } rows[] = {
        {"another copy", false, IRIS_App::ENLISTA_SECOND_COPY,
         " 홍채인증 프로그램이 이미 실행 중입니다. \r\n\r\n 종료합니다.", {}},
        {"a FIFO at the lock's path", true, IRIS_App::ENLISTA_FAILED,
         " 중복 실행 방지용 잠금 파일(enlista.lock)을 사용할 수 없습니다. \r\n\r\n 종료합니다.",
         {"cannot take the one-copy lock " + lockPath + ": not a regular file"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove(lockPath);
        CInstanceLock running;
        if (row.fifo)
            ASSERT_EQ(::mkfifo(lockPath.c_str(), 0600), 0);
        else
            ASSERT_EQ(running.Acquire(lockPath), E_Instance_Lock::Acquired);
        const std::string leftover = m_folder.Write(".iris-brantor.dat.tmp-a1B2c3", "a save in progress");
        m_problems.clear();
        Platform::Forms::ScriptedMessageBox boxes;
        Platform::Forms::ScopedMessageBoxService service(boxes);
        EXPECT_EQ(RunEnlistaBeforeAnyWindow(Setup(m_folder.File("template-cipher.cfg"))), row.status);
        const auto requests = boxes.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].text, row.box);
        EXPECT_EQ(requests[0].caption, "홍채등록 - 오류");
        EXPECT_EQ(requests[0].buttons, Platform::Forms::MessageBoxButtons::OK);
        EXPECT_EQ(requests[0].icon, Platform::Forms::MessageBoxIcon::Error);
        EXPECT_EQ(m_problems, row.problems);
        // Nothing was made, and nothing removed (the first copy may be saving).
        EXPECT_TRUE(std::filesystem::exists(leftover));
        EXPECT_FALSE(std::filesystem::exists(m_folder.File("iris-brantor.key")));
        EXPECT_FALSE(std::filesystem::exists(m_folder.File("template-cipher.cfg")));
        EXPECT_EQ(running.Held(), !row.fifo) << "the first copy keeps its lock";
    }
}

TEST_F(RegistrationStart, AnInstallationGetsItsOwnSecretsOnce)
{
    const std::string key = m_folder.File("iris-brantor.key");
    const std::string settings = m_folder.File("template-cipher.cfg");
    EXPECT_TRUE(IRIS_App::Create_Installation_Secrets(settings, DataPath(), m_problem));
    EXPECT_TRUE(m_problems.empty()) << m_problems.at(0);
    EXPECT_EQ(ModeOf(key), 0600u);
    EXPECT_EQ(ModeOf(settings), 0600u);
    Platform::KeyText secret;
    EXPECT_EQ(Platform::Btlib::ReadSecretFile(key, secret), Platform::Btlib::SecretFileStatus::Loaded);
    Corvane::CTemplateCipherSettings read;
    std::string reason;
    ASSERT_EQ(Corvane::ReadTemplateSettingsFile(settings, read, &reason), Corvane::TemplateSettingsStatus::Loaded) << reason;
    const Corvane::CTemplateCipherSettings defaults = Corvane::CTemplateCipherSettings::Defaults();
    EXPECT_NE(std::memcmp(read.key, defaults.key, sizeof read.key), 0) << "not the key written in the source";
    EXPECT_NE(std::memcmp(read.iv, defaults.iv, sizeof read.iv), 0);

    // A second start keeps them; another installation gets others.
    const std::string keyBytes = ReadFileBytes(key), settingsBytes = ReadFileBytes(settings);
    EXPECT_TRUE(IRIS_App::Create_Installation_Secrets(settings, DataPath(), m_problem));
    EXPECT_TRUE(m_problems.empty());
    EXPECT_EQ(ReadFileBytes(key), keyBytes);
    EXPECT_EQ(ReadFileBytes(settings), settingsBytes);
    const TempFolder other("iris-registration-other");
    IRIS_Util::Set_Seed_File_Path(other.File("iris-brantor.key"));
    IRIS_App::Create_Installation_Secrets(other.File("template-cipher.cfg"), other.File("iris-brantor.dat"), m_problem);
    EXPECT_NE(ReadFileBytes(other.File("iris-brantor.key")), keyBytes);
    EXPECT_NE(ReadFileBytes(other.File("template-cipher.cfg")), settingsBytes);

    // What cannot be made is said, once each (a file holds the name of their folder).
    const std::string blocked = m_folder.Write("not-a-folder", "");
    IRIS_Util::Set_Seed_File_Path(blocked + "/iris-brantor.key");
    EXPECT_FALSE(IRIS_App::Create_Installation_Secrets(blocked + "/template-cipher.cfg", DataPath(), m_problem));
    ASSERT_EQ(m_problems.size(), 2u);
    EXPECT_NE(m_problems[0].find("text key"), std::string::npos) << m_problems[0];
    EXPECT_NE(m_problems[1].find("template cipher settings"), std::string::npos) << m_problems[1];
}

TEST_F(RegistrationStart, NoWindowOpensWithoutTheInstallationsSecrets)
{
    // Otherwise the engine would encipher the captured eyes under the values written in the source.
    // The settings' folder cannot be made: a file holds its name.
    Platform::Forms::ScriptedMessageBox boxes;
    Platform::Forms::ScopedMessageBoxService service(boxes);
    const std::string blocked = m_folder.Write("not-a-folder", "");
    EXPECT_EQ(RunEnlistaBeforeAnyWindow(Setup(blocked + "/template-cipher.cfg")), IRIS_App::ENLISTA_FAILED);
    const auto requests = boxes.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].text, IRIS_App::MainText::kSecretsMissing);
    EXPECT_EQ(requests[0].icon, Platform::Forms::MessageBoxIcon::Error);
    ASSERT_EQ(m_problems.size(), 1u);
    EXPECT_NE(m_problems[0].find(blocked), std::string::npos) << m_problems[0];
}

// Template settings that are there but that the engine would refuse would fail every capture's template, and
// the window would wait for one forever: the start ends with one line naming the file and why, and its box,
// before it makes or takes anything (no lock, no secret).
TEST_F(RegistrationStart, TemplateSettingsTheEngineWouldRefuseEndTheStartBeforeAnythingIsMade)
{
    const std::string settings = m_folder.File("template-cipher.cfg");
    const std::string sound = "key = " + std::string(64, '5') + "\niv = " + std::string(32, 'a') + "\n";
    const auto writeSettings = [&](const std::string& text, std::filesystem::perms mode) {
        m_folder.Write("template-cipher.cfg", text);
        std::filesystem::permissions(settings, mode, std::filesystem::perm_options::replace);
    };
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::string reason;
    } rows[] = {
        {"open to group", [&] { writeSettings(sound, std::filesystem::perms(0640)); },
         "open to group or others (mode 0640; must be owner-only, e.g. 0600)"},
        {"without its iv", [&] { writeSettings("key = " + std::string(64, '5') + "\n", std::filesystem::perms(0600)); },
         "no iv"},
        {"a link to sound settings",
         [&] {
             writeSettings(sound, std::filesystem::perms(0600));
             std::filesystem::rename(settings, m_folder.File("elsewhere.cfg"));
             std::filesystem::create_symlink(m_folder.File("elsewhere.cfg"), settings);
         },
         "is a symbolic link"},
        {"a folder", [&] { std::filesystem::create_directory(settings); }, "is a folder"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path())) std::filesystem::remove_all(entry);
        row.arrange();
        const auto before = Corvane::testsupport::FolderContents(m_folder.Path().string());
        m_problems.clear();
        Platform::Forms::ScriptedMessageBox boxes;
        Platform::Forms::ScopedMessageBoxService service(boxes);
        EXPECT_EQ(RunEnlistaBeforeAnyWindow(Setup(settings)), IRIS_App::ENLISTA_FAILED);
        EXPECT_EQ(m_problems, std::vector<std::string>{"template cipher settings " + settings + " refused: " + row.reason});
        const auto requests = boxes.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].text, IRIS_App::MainText::kSecretUnusableOpen + settings + ": " + row.reason +
                                        IRIS_App::MainText::kSecretUnusableClose);
        EXPECT_EQ(requests[0].caption, "홍채등록 - 오류");
        EXPECT_EQ(requests[0].icon, Platform::Forms::MessageBoxIcon::Error);
        EXPECT_EQ(Corvane::testsupport::FolderContents(m_folder.Path().string()), before)
            << "nothing made or changed: no lock, no secret";
    }
}

TEST_F(RegistrationStart, TheTemplateSettingsLieInTheStateFolderNamedBesideTheEngineLibrary)
{
    // The build tree's engine library names the build tree's own state folder.
    EXPECT_EQ(IRIS_App::Template_Settings_Path(), std::string(IRIS_BUILD_STATE_DIR) + "/template-cipher.cfg");
}

TEST_F(RegistrationStart, ASecretIsNeverMadeAnewWhileRegistrationsMadeUnderItExist)
{
    // A complete installation with registrations; then one secret, or both, go missing.
    const std::string key = m_folder.File("iris-brantor.key"), settings = m_folder.File("template-cipher.cfg");
    ASSERT_TRUE(IRIS_App::Create_Installation_Secrets(settings, DataPath(), m_problem));
    m_folder.Write("iris-brantor.dat", "registrations");
    const std::string keyBytes = ReadFileBytes(key), settingsBytes = ReadFileBytes(settings);
    const struct {
        const char* what;
        bool keyMissing, settingsMissing;
        std::vector<std::string> named;  // the missing files, in the order said
    } rows[] = {
        {"the text key's secret", true, false, {key}},
        {"the template cipher settings", false, true, {settings}},
        {"both", true, true, {key, settings}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.keyMissing) std::filesystem::remove(key);
        if (row.settingsMissing) std::filesystem::remove(settings);
        m_problems.clear();
        std::string box;
        EXPECT_FALSE(IRIS_App::Create_Installation_Secrets(settings, DataPath(), m_problem, &box));
        EXPECT_EQ(std::filesystem::exists(key), !row.keyMissing) << "no new text key";
        EXPECT_EQ(std::filesystem::exists(settings), !row.settingsMissing) << "no new template settings";
        ASSERT_EQ(m_problems.size(), row.named.size());
        for (std::size_t i = 0; i < row.named.size(); ++i) {
            EXPECT_NE(m_problems[i].find(" " + row.named[i] + " is missing while " + DataPath() + " holds registrations"),
                      std::string::npos)
                << m_problems[i];
            EXPECT_NE(m_problems[i].find("restore it, or remove the data file to start again"), std::string::npos);
        }
        EXPECT_EQ(box, IRIS_App::MainText::kSecretLostOpen + row.named[0] + IRIS_App::MainText::kSecretLostMiddle +
                           DataPath() + IRIS_App::MainText::kSecretLostClose);
        m_folder.Write("iris-brantor.key", keyBytes);
        m_folder.Write("template-cipher.cfg", settingsBytes);
        for (const std::string& secret : {key, settings})
            std::filesystem::permissions(secret, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::replace);
    }

    // The program says so in its box and on standard error, and ends with status 1 before any window.
    std::filesystem::remove(key);
    m_problems.clear();
    Platform::Forms::ScriptedMessageBox boxes;
    Platform::Forms::ScopedMessageBoxService service(boxes);
    EXPECT_EQ(RunEnlistaBeforeAnyWindow(Setup(settings)), IRIS_App::ENLISTA_FAILED);
    EXPECT_EQ(static_cast<int>(IRIS_App::ENLISTA_FAILED), 1);
    const auto requests = boxes.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].text.find(IRIS_App::MainText::kSecretLostOpen + key), 0u) << requests[0].text;
    EXPECT_EQ(requests[0].icon, Platform::Forms::MessageBoxIcon::Error);
    ASSERT_EQ(m_problems.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(key));
    EXPECT_EQ(ReadFileBytes(DataPath()), "registrations");

    // Without registrations a missing secret is simply made.
    std::filesystem::remove(DataPath());
    m_problems.clear();
    EXPECT_TRUE(IRIS_App::Create_Installation_Secrets(settings, DataPath(), m_problem));
    EXPECT_TRUE(std::filesystem::exists(key));
    EXPECT_EQ(ReadFileBytes(settings), settingsBytes);
}

TEST_F(RegistrationStart, AnInstallationWithItsSecretsStartsWhenNothingCanBeWritten)
{
    // A full disk: every write fails. With both secrets there nothing needs writing, so the start goes on;
    // a missing one still cannot be made, and says so.
    const std::string key = m_folder.File("iris-brantor.key"), settings = m_folder.File("template-cipher.cfg");
    ASSERT_TRUE(IRIS_App::Create_Installation_Secrets(settings, DataPath(), m_problem));
    const std::string keyBytes = ReadFileBytes(key), settingsBytes = ReadFileBytes(settings);
    const auto startsWithWritesFailing = [&] {
        return Corvane::testsupport::ExitStatusWithWritesFailing([&] {
            return IRIS_App::Create_Installation_Secrets(settings, DataPath(), [](const std::string&) {}) ? 0 : 1;
        });
    };
    EXPECT_EQ(startsWithWritesFailing(), 0);
    EXPECT_EQ(ReadFileBytes(key), keyBytes);
    EXPECT_EQ(ReadFileBytes(settings), settingsBytes);
    std::filesystem::remove(settings);
    EXPECT_EQ(startsWithWritesFailing(), 1);
    EXPECT_FALSE(std::filesystem::exists(settings));
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(RegistrationStart, TheStartRemovesWhatAKilledSaveLeftBehind)
{
    // Copies of the registrations a save killed mid-way left under its temporary names, and of a secret an
    // earlier start did not live to link; the start (here one that goes no further, for want of its
    // template settings) removes them, and nothing else.
    const std::string leftovers[] = {m_folder.Write(".iris-brantor.dat.tmp-a1B2c3", "a copy of the registrations"),
                                     m_folder.Write(".iris-brantor.dat.tmp-Zz9yX8", "another"),
                                     m_folder.Write(".iris-brantor.key.tmp-Qq7wE5", "a copy of a secret")};
    const std::string kept = m_folder.Write(".iris-brantor.key.tmp-a1B2c", "not a save's name");
    Platform::Forms::ScriptedMessageBox boxes;
    Platform::Forms::ScopedMessageBoxService service(boxes);
    const std::string blocked = m_folder.Write("not-a-folder", "");
    EXPECT_EQ(RunEnlistaBeforeAnyWindow(Setup(blocked + "/template-cipher.cfg")), IRIS_App::ENLISTA_FAILED);
    for (const std::string& path : leftovers) EXPECT_FALSE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_EQ(IRIS_App::Remove_Save_Leftovers(DataPath()), 0);
}
