// The registration data file under faults: a save that cannot reach the disk keeps the old file and says
// so; a load that stopped at a record it could not read keeps what it read, says so, and refuses every
// save that would drop the rest.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/apps/registration/registration_window_support.h"

using namespace RegistrationTest;
using Platform::Forms::DialogResult;

namespace {

class RegistrationFile : public RegistrationWindowTest {
protected:
    // Presses "등록" with a new password for the loaded user between `arrange` and `undo`.
    void SaveWhile(const std::function<void()>& arrange, const std::function<void()>& undo)
    {
        SetPasswords("new-pw", "new-pw");
        arrange();
        const bool pressed = Press("btnSave");
        undo();
        ASSERT_TRUE(pressed);
    }
};

// Files may grow to `bytes` only (writes beyond fail with EFBIG, as on a full disk); also for root.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_previousHandler = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { Undo(); }
    void Undo()
    {
        if (m_undone) return;
        m_undone = true;
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        ::signal(SIGXFSZ, m_previousHandler);
    }

private:
    rlimit m_previous{};
    sighandler_t m_previousHandler = SIG_DFL;
    bool m_undone = false;
};

}  // namespace

TEST_F(RegistrationFile, AFailedSaveKeepsTheOldFileAndSaysSo)
{
    WriteRegistrations({Registration("Alice", "pw-a", 1)});
    const std::string before = ReadFileBytes(DataPath());
    Open();

    // The disk fills up while the new file is written.
    std::unique_ptr<FileSizeLimit> limit;
    SaveWhile([&] { limit = std::make_unique<FileSizeLimit>(100); }, [&] { limit->Undo(); });
    EXPECT_EQ(Log().rfind("홍채 등록정보를 저장하지 못했습니다. 기존 등록정보는 그대로 있습니다.\r\n(", 0), 0u) << Log();
    EXPECT_EQ(ReadFileBytes(DataPath()), before);
    ASSERT_FALSE(m_problems.empty());
    EXPECT_NE(m_problems.back().find("not saved"), std::string::npos);
    // The window shows what the file holds: the old password.
    EXPECT_EQ(Read("txtPW1"), "pw-a");
    EXPECT_EQ(Stored().size(), 1u);
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << "no temporary file is left: " << entry.path();
    Screenshot("main_10_save_failed.png");

    // A folder that cannot be written (permission bits do not stop root).
    if (::geteuid() == 0) {
        std::cout << "[ note ] running as root: the read-only folder case is not shown\n";
        return;
    }
    SaveWhile([&] { std::filesystem::permissions(m_folder.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec,
                                                 std::filesystem::perm_options::replace); },
              [&] { std::filesystem::permissions(m_folder.Path(), std::filesystem::perms::owner_all,
                                                 std::filesystem::perm_options::replace); });
    EXPECT_EQ(Log().rfind("홍채 등록정보를 저장하지 못했습니다.", 0), 0u) << Log();
    EXPECT_EQ(ReadFileBytes(DataPath()), before);
}

TEST_F(RegistrationFile, ALoadStopsAtTheFirstBadRecordAndNoSaveDropsTheRest)
{
    // Three records; the second one's payload is damaged on disk.
    const S_IRIS_Info alice = Registration("Alice", "pw-a", 1);
    WriteRegistrations({alice, Registration("bob", "pw-b", 2), Registration("carol", "pw-c", 3)});
    std::string bytes = ReadFileBytes(DataPath());
    const std::size_t second = Data_Recorder::FILE_HEADER_BYTES + Data_Recorder::FRAME_HEADER_BYTES +
                               IRIS_Util::Convert_Object_To_Bytes(alice)->size() + Data_Recorder::CHECKSUM_BYTES;
    bytes[second + 40] ^= 0x01;
    m_folder.Write("iris-brantor.dat", bytes);

    frmMain& window = Open({"1"});
    EXPECT_FALSE(window.Load_Complete());
    EXPECT_EQ(window.Registrations().countIrisInfo(), 1) << "the records before the bad one stay";
    EXPECT_EQ(IdBox().Items(), (std::vector<std::string>{"Alice"}));
    EXPECT_EQ(Log(), "등록된 ID는 {Alice} 입니다\r\n홍채 등록정보 읽기 오류.") << "the starting text keeps the error in sight";
    ASSERT_FALSE(m_problems.empty());
    EXPECT_NE(m_problems[0].find("record 2"), std::string::npos) << m_problems[0];
    Screenshot("main_11_read_error.png");

    // Registering would rewrite the file with one record: refused.
    SetId("dave");
    Enrol(4);
    SetPasswords("pw-d", "pw-d");
    ASSERT_TRUE(Press("btnSave"));
    EXPECT_EQ(Log(), "읽지 못한 홍채 등록정보가 있어 저장하지 않습니다.\r\n등록정보 파일(iris-brantor.dat)을 확인하십시오.");
    EXPECT_EQ(ReadFileBytes(DataPath()), bytes);
    EXPECT_EQ(window.Registrations().countIrisInfo(), 1) << "reloaded from the file";
    ASSERT_EQ(m_problems.size(), 2u) << "the reload does not say the load's line again";
    EXPECT_EQ(m_problems[1], "not saved: " + DataPath() + " holds records that could not be read");

    // So would a deletion.
    SetId("Alice");
    m_boxes.Answer(DialogResult::Yes);
    Verify("btnDel", 1);
    EXPECT_EQ(Log(), "읽지 못한 홍채 등록정보가 있어 저장하지 않습니다.\r\n등록정보 파일(iris-brantor.dat)을 확인하십시오.");
    EXPECT_EQ(ReadFileBytes(DataPath()), bytes);
    EXPECT_FALSE(window.Wait_Del());
}

// A data file the window cannot use at all: the load says why once, and a save is refused with the file's
// whole path and that reason, never as a file that "holds records that could not be read".
TEST_F(RegistrationFile, ASaveOverAFileItCannotUseNamesTheFileAndWhy)
{
    const std::string elsewhere = m_folder.File("elsewhere.dat");
    auto registered = [&](const std::string& path) {
        WriteRegistrations({Registration("Alice", "pw-a", 1)});
        if (path != DataPath()) std::filesystem::rename(DataPath(), path);
    };
    const struct {
        const char* what;
        std::function<void()> make;
        std::string reason;
    } rows[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(DataPath().c_str(), 0600), 0); }, "not a regular file"},
        {"a folder", [&] { std::filesystem::create_directory(DataPath()); }, "is a folder"},
        {"a link to a sound file",
         [&] {
             registered(elsewhere);
             std::filesystem::create_symlink(elsewhere, DataPath());
         },
         "is a symbolic link"},
        {"a sound file the group may write",
         [&] {
             registered(DataPath());
             std::filesystem::permissions(DataPath(), std::filesystem::perms(0660), std::filesystem::perm_options::replace);
         },
         "writable by group or others (mode 0660)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove_all(DataPath());
        row.make();
        m_problems.clear();
        frmMain& window = Open({"1"});
        EXPECT_FALSE(window.Load_Complete());
        const std::string why = DataPath() + ": " + row.reason;
        EXPECT_EQ(m_problems, std::vector<std::string>{why});

        SetId("dave");
        Enrol(4);
        SetPasswords("pw-d", "pw-d");
        ASSERT_TRUE(Press("btnSave"));
        EXPECT_EQ(Log(), "홍채 등록정보 파일을 사용할 수 없어 저장하지 않습니다.\r\n(" + why + ")");
        EXPECT_EQ(m_problems, (std::vector<std::string>{why, "not saved: " + why})) << "the reload says nothing again";
        m_main.reset();
    }
}

// A file cut short (anywhere, its header too), spliced with a record of another save, or holding more than
// its header counts: the window says it could not read the registrations, one line names the file and what
// does not match, and no save replaces the file.
TEST_F(RegistrationFile, ACutOrSplicedFileIsSaidAndNeverSavedOver)
{
    const S_IRIS_Info alice = Registration("Alice", "pw-a", 1);
    WriteRegistrations({alice, Registration("bob", "pw-b", 2)});
    const std::string whole = ReadFileBytes(DataPath());
    WriteRegistrations({alice, Registration("bob", "pw-b", 9)});  // another save
    const std::string other = ReadFileBytes(DataPath());
    const std::size_t aliceEnd = Data_Recorder::FILE_HEADER_BYTES + Data_Recorder::FRAME_HEADER_BYTES +
                                 IRIS_Util::Convert_Object_To_Bytes(alice)->size() + Data_Recorder::CHECKSUM_BYTES;
    const std::string bobFrame = whole.substr(aliceEnd);
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> ids;  // read before the problem
        std::string problem;           // after "<data file>: "
    } rows[] = {
        {"0 bytes", "", {}, "cut off in its header (0 of 56 bytes)"},
        {"cut in its header", whole.substr(0, 40), {}, "cut off in its header (40 of 56 bytes)"},
        {"cut after the first record", whole.substr(0, aliceEnd), {"Alice"},
         "cut off after 1 record: its header counts 2 records"},
        {"cut inside the second record", whole.substr(0, whole.size() - 1), {"Alice"},
         "record 2 (byte " + std::to_string(aliceEnd) + "): cut off; its file's header counts 2 records"},
        {"the second record from another save", whole.substr(0, aliceEnd) + other.substr(aliceEnd), {"Alice"},
         "record 2 (byte " + std::to_string(aliceEnd) + "): from another save (its save identity is not the file's)"},
        {"more than its header counts", whole + bobFrame, {"Alice", "bob"},
         "holds more than the 2 records its header counts (" + std::to_string(bobFrame.size()) + " bytes after the last)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        m_folder.Write("iris-brantor.dat", row.bytes);
        m_problems.clear();
        frmMain& window = Open({"1"});
        EXPECT_FALSE(window.Load_Complete());
        EXPECT_EQ(IdBox().Items(), row.ids);
        const std::string log = Log();
        EXPECT_EQ(log.substr(log.size() - std::string(Text::kReadError).size()), Text::kReadError) << log;
        EXPECT_EQ(m_problems, std::vector<std::string>{DataPath() + ": " + row.problem});
        if (row.ids.size() == 1) Screenshot("main_13_cut_file.png");

        // Registering would write the file anew without what could not be read: refused. A file refused whole
        // (its header) is named with the reason.
        SetId("dave");
        Enrol(4);
        SetPasswords("pw-d", "pw-d");
        ASSERT_TRUE(Press("btnSave"));
        const std::string why = DataPath() + ": " + row.problem;
        EXPECT_EQ(Log(), row.ids.empty() ? std::string(Text::kSaveRefusedFile) + "\r\n(" + why + ")" : Text::kSaveRefused);
        EXPECT_EQ(m_problems.back(), row.ids.empty() ? "not saved: " + why
                                                     : "not saved: " + DataPath() + " holds records that could not be read");
        EXPECT_EQ(ReadFileBytes(DataPath()), row.bytes) << "the file is as it was";
        m_main.reset();
    }
}

TEST_F(RegistrationFile, RecordsThatDoNotDecipherOrCutShortStopTheLoadToo)
{
    const S_IRIS_Info first = Registration("Alice", "pw-a", 1);
    // A record enciphered under another installation's secret.
    const TempFolder other("iris-registration-other");
    IRIS_Util::Set_Seed_File_Path(other.File("iris-brantor.key"));
    ASSERT_EQ(IRIS_Util::Create_Seed_File(), Platform::Btlib::SecretCreateStatus::Created);
    const S_IRIS_Info foreign = Registration("bob", "pw-b", 2);
    IRIS_Util::Set_Seed_File_Path(m_folder.File("iris-brantor.key"));
    WriteRegistrations({first, foreign, Registration("carol", "pw-c", 3)});

    Open({"1"});
    EXPECT_FALSE(Window().Load_Complete());
    EXPECT_EQ(IdBox().Items(), (std::vector<std::string>{"Alice"}));
    EXPECT_NE(m_problems.at(0).find("do not decipher"), std::string::npos) << m_problems[0];

    // Cut off in the middle of the third record: two records read, then the stop.
    WriteRegistrations({first, Registration("bob", "pw-b", 2), Registration("carol", "pw-c", 3)});
    const std::string good = ReadFileBytes(DataPath());
    m_folder.Write("iris-brantor.dat", good.substr(0, good.size() - 10));
    Open({"1"});
    EXPECT_FALSE(Window().Load_Complete());
    EXPECT_EQ(IdBox().Items(), (std::vector<std::string>{"Alice", "bob"}));
    EXPECT_EQ(Log(), "등록된 ID는 {Alice, bob} 입니다\r\n홍채 등록정보 읽기 오류.");
}

TEST_F(RegistrationFile, NoSecretMeansNothingIsRegistered)
{
    Open();
    Enrol(3);
    std::filesystem::remove(m_folder.File("iris-brantor.key"));
    SetPasswords("pw", "pw");
    ASSERT_TRUE(Press("btnSave"));
    EXPECT_EQ(Log(), "윈도우 ID와 비밀번호를 암호화하지 못했습니다.");
    EXPECT_FALSE(std::filesystem::exists(DataPath())) << "never stored without its cipher";
    EXPECT_EQ(Window().Registrations().countIrisInfo(), 0);
}
