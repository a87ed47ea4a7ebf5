/*
 * Tests the template cipher and the settings that feed it. Raw AES-256-CBC is checked against
 * fixed vectors, and the padded buffer calls against that primitive under the active settings. The
 * settings file reader is exercised on files that vary by content, permission bits, type and
 * owner. The rules that pick the active settings are tested across a named file, installed values,
 * a program's choice and the state folder's file. Many tests change process-wide state (the trace
 * sink, the settings choice, the named path), so each one resets the settings or restores that
 * state when it is done.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/state_folder.h"
#include "platform/os/trace.h"
#include "template/cipher_settings.h"
#include "template/template_cipher.h"
#include "testsupport/core_dump_flags.h"
#include "testsupport/temp_folder.h"
#include "tests/template/template_test_support.h"

using namespace Corvane;
using Corvane::testsupport::TempFolder;
using TemplateTest::FromHex;
using TemplateTest::ToHex;

namespace {

// A row's maker: writes `content` to the path with `mode`.
std::function<bool(const TempFolder&, const std::string&)> WithContent(const std::string& content, mode_t mode)
{
    // The folder argument is ignored. The file is opened for writing before chmod, so even a 0400
    // row can be written. chmod then sets the exact mode rather than one shaped by the umask. The
    // maker reports false on any failed open, short write, close or chmod, and the caller asserts
    // on that.
    return [content, mode](const TempFolder&, const std::string& path) {
        std::FILE* f = std::fopen(path.c_str(), "w");
        if (!f) return false;
        const bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
        return std::fclose(f) == 0 && written && ::chmod(path.c_str(), mode) == 0;
    };
}

// Puts a file in gtest's temp folder, with the process id in its name so that parallel runs of the
// test program do not share it. Unlike WithContent, it reports problems only through EXPECT_NE.
std::string WriteFile(const std::string& name, const std::string& content, mode_t mode)
{
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "-" + name;
    std::FILE* f = std::fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    std::fputs(content.c_str(), f);
    std::fclose(f);
    chmod(path.c_str(), mode);
    return path;
}

// Makes a choice of this program's for one test (as a program without one, or a tool's option) and
// restores the test program's own afterwards; the settings are resolved again either way.
class ProgramChoice {
public:
    // Saves the global choice before overwriting it. ResetTemplateSettings then makes the next
    // cipher call resolve the settings under the new choice instead of reusing values that are
    // already loaded.
    explicit ProgramChoice(IrisTemplateSettingsChoice choice) : m_saved(iris_template_settings_choice)
    {
        iris_template_settings_choice = choice;
        ResetTemplateSettings();
    }
    ~ProgramChoice()
    {
        // Puts back the saved choice and resets again, so later tests see the settings of the test
        // program's own choice.
        iris_template_settings_choice = m_saved;
        ResetTemplateSettings();
    }
    ProgramChoice(const ProgramChoice&) = delete;
    ProgramChoice& operator=(const ProgramChoice&) = delete;

private:
    IrisTemplateSettingsChoice m_saved;
};

// What this process writes on standard error while the object lives.
class StandardErrorCapture {
public:
    // m_file is initialised before m_saved because it is declared first, so the temporary file
    // exists before fd 2 is pointed at it. The flush keeps text that is already buffered from
    // landing in the capture.
    StandardErrorCapture() : m_saved(::dup(STDERR_FILENO))
    {
        std::fflush(stderr);
        ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    ~StandardErrorCapture()
    {
        Restore();
        std::fclose(m_file);
    }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // Restores fd 2 first, so that nothing written after this call adds to the text it returns. It
    // then reads the whole temporary file from the start.
    std::string Text()
    {
        Restore();
        std::string text;
        std::rewind(m_file);
        for (int c; (c = std::fgetc(m_file)) != EOF;) text += static_cast<char>(c);
        return text;
    }

private:
    // Safe to call more than once: m_saved becomes -1 after the first restore. Both Text and the
    // destructor can therefore call it.
    void Restore()
    {
        if (m_saved < 0) return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    // tmpfile's file is removed once it is closed in the destructor.
    std::FILE* m_file = std::tmpfile();
    int m_saved;
};

// Hex text for a 32-byte key and a 16-byte iv. The settings files in these tests contain them, and
// a successful load must yield exactly these bytes. Refusal texts and trace lines must never
// contain the key's first six digits.
const char* kTestKeyHex = "A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF";
const char* kTestIvHex = "303336393C3F4245484B4E5154575A5D";

}  // namespace

TEST(TemplateCipher, KnownAnswerVectors)
{
    // FIPS-197 appendix C.3: one block, AES-256 (CBC with a zero vector is the plain block cipher).
    const auto key = FromHex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
    // With a 16-byte length there is exactly one block.
    const std::vector<std::uint8_t> zeroIv(16, 0);
    const auto plain = FromHex("00112233445566778899AABBCCDDEEFF");
    std::vector<std::uint8_t> out(16);
    ASSERT_TRUE(Aes256CbcEncrypt(key.data(), zeroIv.data(), plain.data(), out.data(), 16));
    EXPECT_EQ(ToHex(out.data(), 16), "8EA2B7CA516745BFEAFC49904B496089");

    // SP 800-38A F.2.5 and F.2.6: CBC-AES256, four blocks, both directions.
    const auto key2 = FromHex("603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4");
    const auto iv2 = FromHex("000102030405060708090A0B0C0D0E0F");
    const auto plain2 = FromHex(
        "6BC1BEE22E409F96E93D7E117393172AAE2D8A571E03AC9C9EB76FAC45AF8E51"
        "30C81C46A35CE411E5FBC1191A0A52EFF69F2445DF4F9B17AD2B417BE66C3710");
    const std::string cipher2 =
        "F58C4C04D6E5F1BA779EABFB5F7BFBD69CFC4E967EDB808D679F777BC6702C7D"
        "39F23369A9D9BACFA530E26304231461B2EB05E2C39BE9FCDA6C19078C6A9D1B";
    std::vector<std::uint8_t> out2(64), back(64);
    ASSERT_TRUE(Aes256CbcEncrypt(key2.data(), iv2.data(), plain2.data(), out2.data(), 64));
    EXPECT_EQ(ToHex(out2.data(), 64), cipher2);
    ASSERT_TRUE(Aes256CbcDecrypt(key2.data(), iv2.data(), out2.data(), back.data(), 64));
    EXPECT_EQ(back, plain2);
    // In place.
    std::vector<std::uint8_t> inPlace = plain2;
    // The same pointer is passed as input and output. The result must still match the
    // separate-buffer run.
    ASSERT_TRUE(Aes256CbcEncrypt(key2.data(), iv2.data(), inPlace.data(), inPlace.data(), 64));
    EXPECT_EQ(ToHex(inPlace.data(), 64), cipher2);
}

TEST(TemplateCipher, LengthsThatAreNotWholeBlocksFailAndWriteNothing)
{
    TemplateTest::PinnedEnvironment env;
    // None of these lengths is a multiple of 16, and 0 is among them. Both buffers have 16 spare
    // bytes filled with markers, so any write, including a pad written into the input, shows up as
    // a changed byte.
    for (std::size_t length : {0u, 1u, 15u, 17u, 623u, 7535u}) {
        std::vector<std::uint8_t> in(length + 16, 0x11), out(length + 16, 0x77);
        EXPECT_FALSE(EncryptBuffer(in.data(), length, out.data(), 2)) << length;
        EXPECT_FALSE(DecryptBuffer(in.data(), out.data(), length)) << length;
        EXPECT_EQ(out, std::vector<std::uint8_t>(length + 16, 0x77)) << length;
        EXPECT_EQ(in, std::vector<std::uint8_t>(length + 16, 0x11)) << length;
    }
    std::vector<std::uint8_t> buffer(32), out(32);
    // A pad count of 33 exceeds the 32-byte length and is refused. Null input or output pointers
    // are refused too.
    EXPECT_FALSE(EncryptBuffer(buffer.data(), 32, out.data(), 33));
    EXPECT_FALSE(EncryptBuffer(nullptr, 32, out.data(), 2));
    EXPECT_FALSE(DecryptBuffer(buffer.data(), nullptr, 32));
}

TEST(TemplateCipher, EncryptBufferWritesThePadAndUsesTheSettings)
{
    TemplateTest::PinnedEnvironment env;
    std::vector<std::uint8_t> buffer(48, 0xAB), cipher(48), plain(48);
    ASSERT_TRUE(EncryptBuffer(buffer.data(), 48, cipher.data(), 4));
    // EncryptBuffer writes the pad into the caller's input: its last 4 bytes become 4, the pad
    // count, before encryption.
    for (int i = 44; i < 48; ++i) EXPECT_EQ(buffer[i], 4);
    const CTemplateCipherSettings s = TemplateTest::TestCipherSettings();
    std::vector<std::uint8_t> expected(48);
    // The expected text is computed on the buffer after the pad was written, so the check shows
    // that EncryptBuffer is plain CBC under the pinned settings.
    ASSERT_TRUE(Aes256CbcEncrypt(s.key, s.iv, buffer.data(), expected.data(), 48));
    EXPECT_EQ(cipher, expected);
    ASSERT_TRUE(DecryptBuffer(cipher.data(), plain.data(), 48));
    EXPECT_EQ(plain, buffer);
}

TEST(TemplateCipherSettings, OnlyACompleteOwnerOnlyFileOfThisUserIsRead)
{
    // The good file mixes CRLF endings, a comment, leading spaces, a blank line and "iv=" with no
    // spaces, so a load also shows that the parser tolerates all of these.
    const std::string good =
        std::string("# template cipher\r\n  key = ") + kTestKeyHex + "\r\n\niv=" + kTestIvHex + "\n";
    const std::string keyLine = std::string("key = ") + kTestKeyHex + "\n";
    const std::string ivLine = std::string("iv = ") + kTestIvHex + "\n";
    // chown to another uid works only for root, so the last row depends on this.
    const bool root = ::geteuid() == 0;
    // Each row makes "settings.cfg" in a fresh folder; `reason` is part of the refusal's text.
    const struct {
        const char* what;
        std::function<bool(const TempFolder&, const std::string& path)> make;
        TemplateSettingsStatus status;
        // A substring that must appear in the refusal reason. It is empty for rows that load.
        const char* reason;
    } cases[] = {
        {"owner-only", WithContent(good, 0600), TemplateSettingsStatus::Loaded, ""},
        {"owner read-only", WithContent(good, 0400), TemplateSettingsStatus::Loaded, ""},
        {"group-readable", WithContent(good, 0640), TemplateSettingsStatus::Refused, "group or others"},
        {"world-readable", WithContent(good, 0604), TemplateSettingsStatus::Refused, "group or others"},
        {"group-writable", WithContent(good, 0620), TemplateSettingsStatus::Refused, "group or others"},
        {"short key", WithContent("key = A0A1\n" + ivLine, 0600), TemplateSettingsStatus::Refused, "64 hex digits"},
        {"non-hex iv", WithContent(keyLine + "iv = " + std::string(31, '0') + "G\n", 0600),
         TemplateSettingsStatus::Refused, "32 hex digits"},
        {"key twice", WithContent(keyLine + keyLine + ivLine, 0600), TemplateSettingsStatus::Refused, "once"},
        {"unknown name", WithContent(keyLine + ivLine + "salt = 00\n", 0600), TemplateSettingsStatus::Refused,
         "unknown name"},
        {"no equals sign", WithContent("key\n", 0600), TemplateSettingsStatus::Refused, "not 'name = value'"},
        {"too large", WithContent(std::string(5000, '#'), 0600), TemplateSettingsStatus::Refused, "larger than"},
        {"empty", WithContent("", 0600), TemplateSettingsStatus::Refused, "no key and no iv"},
        {"comments only", WithContent("# nothing yet\n\n   \n", 0600), TemplateSettingsStatus::Refused,
         "no key and no iv"},
        {"key only", WithContent(keyLine, 0600), TemplateSettingsStatus::Refused, "no iv"},
        {"iv only", WithContent(ivLine, 0600), TemplateSettingsStatus::Refused, "no key"},
        {"a link to a good file",
         [&](const TempFolder& f, const std::string& path) {
             // The link points to a file that would load on its own, so the refusal can only come
             // from the link itself.
             return WithContent(good, 0600)(f, f.File("real.cfg")) && ::symlink("real.cfg", path.c_str()) == 0;
         },
         TemplateSettingsStatus::Refused, "symbolic link"},
        {"a dangling link",
         [](const TempFolder&, const std::string& path) { return ::symlink("nowhere.cfg", path.c_str()) == 0; },
         TemplateSettingsStatus::Refused, "symbolic link"},
        {"a FIFO", [](const TempFolder&, const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; },
         TemplateSettingsStatus::Refused, "not a regular file"},
        {"a folder", [](const TempFolder&, const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; },
         TemplateSettingsStatus::Refused, "folder"},
        // Only root can give a file away; elsewhere the row checks the ordinary case again.
        {"owned by another user",
         [&](const TempFolder& f, const std::string& path) {
             // Without root the chown is skipped, and the row becomes a plain owner-only load.
             return WithContent(good, 0600)(f, path) && (!root || ::chown(path.c_str(), 65534, 65534) == 0);
         },
         root ? TemplateSettingsStatus::Refused : TemplateSettingsStatus::Loaded, root ? "owned by another user (uid 65534)" : ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string path = folder.File("settings.cfg");
        ASSERT_TRUE(c.make(folder, path));
        // Starting from Defaults lets a refused row check that the reader left both fields
        // untouched.
        CTemplateCipherSettings s = CTemplateCipherSettings::Defaults();
        std::string reason;
        // The reason is streamed on failure so that an unexpected status shows why.
        EXPECT_EQ(ReadTemplateSettingsFile(path, s, &reason), c.status) << reason;
        if (c.status == TemplateSettingsStatus::Loaded) {
            EXPECT_EQ(ToHex(s.key, 32), kTestKeyHex);
            EXPECT_EQ(ToHex(s.iv, 16), kTestIvHex);
        } else {
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
            // The test key starts with these digits. A reason that echoed the file's contents
            // would contain them.
            EXPECT_EQ(reason.find("A0A1A2"), std::string::npos) << reason;  // no key material in reasons
            const CTemplateCipherSettings defaults = CTemplateCipherSettings::Defaults();
            EXPECT_EQ(0, std::memcmp(s.key, defaults.key, 32));  // untouched
            EXPECT_EQ(0, std::memcmp(s.iv, defaults.iv, 16));
        }
    }
    TempFolder folder;
    CTemplateCipherSettings s;
    // A missing file, or a missing folder above it, gives Missing from the reader rather than
    // Refused. Missing is the only status these calls can tell apart from a refusal.
    EXPECT_EQ(ReadTemplateSettingsFile(folder.File("no-such-file.cfg"), s), TemplateSettingsStatus::Missing);
    EXPECT_EQ(ReadTemplateSettingsFile(folder.File("no-such-folder/x.cfg"), s), TemplateSettingsStatus::Missing);
}

TEST(TemplateCipherSettings, ActiveSettingsFollowTheNamedFileAndRefuseAnUnsafeOne)
{
    // Starts from the test program's own choice, whatever an earlier test left behind.
    ResetTemplateSettings();
    std::vector<std::string> traced;
    Platform::SetTraceSink([&](const std::string& line) { traced.push_back(line); });

    const std::vector<std::uint8_t> block(16, 0x42);
    std::vector<std::uint8_t> withDefaults(16), withFile(16), out(16, 0x99);
    // Each call gets a fresh copy of block, because EncryptBuffer takes a writable input. block
    // itself stays intact for the later comparisons.
    ASSERT_TRUE(EncryptBuffer(std::vector<std::uint8_t>(block).data(), 16, withDefaults.data(), 0));

    const std::string content = std::string("key = ") + kTestKeyHex + "\niv = " + kTestIvHex + "\n";
    const std::string path = WriteFile("active.cfg", content, 0600);
    // Naming a path makes the next cipher call use that file's values instead of the built-in
    // ones.
    SetTemplateSettingsPath(path);
    ASSERT_TRUE(EncryptBuffer(std::vector<std::uint8_t>(block).data(), 16, withFile.data(), 0));
    EXPECT_NE(withFile, withDefaults);
    const CTemplateCipherSettings test = TemplateTest::TestCipherSettings();
    std::vector<std::uint8_t> expected(16);
    Aes256CbcEncrypt(test.key, test.iv, block.data(), expected.data(), 16);
    EXPECT_EQ(withFile, expected);

    // The same file opened to the group: refused, and every cipher call fails.
    chmod(path.c_str(), 0644);
    // Naming the same path again makes it be read again, so the new 0644 mode is seen. The key
    // stays as it was before, but the file is now refused.
    SetTemplateSettingsPath(path);
    EXPECT_EQ(ActiveTemplateSettings(), nullptr);
    EXPECT_FALSE(EncryptBuffer(std::vector<std::uint8_t>(block).data(), 16, out.data(), 0));
    EXPECT_FALSE(DecryptBuffer(block.data(), out.data(), 16));
    // Failed calls leave the output buffer as it was.
    EXPECT_EQ(out, std::vector<std::uint8_t>(16, 0x99));

    TemplateSettingsRefusal refusal;
    EXPECT_FALSE(CheckTemplateSettings(&refusal));
    // The refusal records the named file and the reader's reason.
    EXPECT_EQ(refusal.file, path);
    EXPECT_NE(refusal.reason.find("group or others"), std::string::npos) << refusal.reason;

    // A named file that does not exist is refused too.
    std::remove(path.c_str());
    SetTemplateSettingsPath(path);
    EXPECT_EQ(ActiveTemplateSettings(), nullptr);
    EXPECT_FALSE(CheckTemplateSettings(&refusal));
    EXPECT_EQ(refusal.file, path);
    // The reader reports a missing file as Missing, but at this level a named file that is absent
    // is a refusal with this exact reason.
    EXPECT_EQ(refusal.reason, "no such file");

    // Installed settings win; a reset returns to the test program's choice: the built-in test values.
    SetTemplateCipherSettings(test);
    EXPECT_NE(ActiveTemplateSettings(), nullptr);
    EXPECT_TRUE(CheckTemplateSettings(&refusal));
    ResetTemplateSettings();
    EXPECT_EQ(TemplateSettingsFilePath(), "") << "no file is read for the built-in values";
    EXPECT_TRUE(CheckTemplateSettings(&refusal));
    ASSERT_TRUE(EncryptBuffer(std::vector<std::uint8_t>(block).data(), 16, out.data(), 0));
    // After the reset, the output matches the first encryption. The test program's choice
    // therefore gives the same result as the values used before any file was named.
    EXPECT_EQ(out, withDefaults);

    Platform::SetTraceSink({});
    // Only refusals were traced in this test. Each traced line must say "refused" and must not
    // carry key digits.
    ASSERT_FALSE(traced.empty());
    for (const std::string& line : traced) {
        EXPECT_NE(line.find("refused"), std::string::npos) << line;
        EXPECT_EQ(line.find("A0A1A2"), std::string::npos) << line;
    }
}

TEST(TemplateCipherSettings, WithoutAChoiceOnlyTheStateFoldersFileIsUsedAndAMissingOneIsRefused)
{
    // As an installed program runs: no choice of its own, so the settings file in the state folder that
    // state-folder.cfg beside the template code names (for a test program, a folder of its own).
    ProgramChoice installed({nullptr, 0});
    std::vector<std::string> traced;
    Platform::SetTraceSink([&](const std::string& line) { traced.push_back(line); });
    std::string module = TemplateModuleFolder();
    // TemplateModuleFolder ends in '/', which the last test checks. The slash is dropped before
    // the folder is handed to StateFolderNamedIn.
    module.pop_back();
    const std::string state = Platform::StateFolderNamedIn(module);
    ASSERT_NE(state, "");
    ASSERT_TRUE(Platform::MakeStateFolder(state));
    const std::string beside = state + "/" + kTemplateSettingsFileName;
    // Any file left by an earlier run is removed, so that the first case really is a missing file.
    std::remove(beside.c_str());
    const std::vector<std::uint8_t> block(16, 0x42);
    std::vector<std::uint8_t> out(16, 0x99);
    auto encrypts = [&] { return EncryptBuffer(std::vector<std::uint8_t>(block).data(), 16, out.data(), 0); };

    // Missing: refused like a damaged file, never the built-in values; said once on standard error.
    EXPECT_EQ(TemplateSettingsFilePath(), beside);
    // Capture starts after the path check, so only text from the cipher calls below is seen.
    StandardErrorCapture err;
    EXPECT_FALSE(encrypts());
    EXPECT_FALSE(DecryptBuffer(block.data(), out.data(), 16));
    EXPECT_EQ(out, std::vector<std::uint8_t>(16, 0x99));
    // Two failed calls produced a single line. The refusal is reported once, not once per call.
    EXPECT_EQ(err.Text(), "template cipher settings " + beside + " refused: no such file\n");
    TemplateSettingsRefusal refusal;
    EXPECT_FALSE(CheckTemplateSettings(&refusal));
    EXPECT_EQ(refusal.file, beside);
    EXPECT_EQ(refusal.reason, "no such file");
    // The trace sink got the same single line, and CheckTemplateSettings did not add another.
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_EQ(traced[0], "template cipher settings " + beside + " refused: no such file\n");

    const std::string content = std::string("key = ") + kTestKeyHex + "\niv = " + kTestIvHex + "\n";
    const CTemplateCipherSettings test = TemplateTest::TestCipherSettings();
    std::vector<std::uint8_t> expected(16);
    Aes256CbcEncrypt(test.key, test.iv, block.data(), expected.data(), 16);
    const struct {
        const char* what;
        std::string content;  // of the file beside the code
        mode_t mode;
        bool used;
    } rows[] = {
        {"owner-only", content, 0600, true},
        {"open to the group", content, 0660, false},
        {"empty (not \"no file\")", "", 0600, false},
    };
    for (const auto& row : rows) {
        // The temporary TempFolder is only there to fill the maker's unused first parameter. The
        // file is written beside the code.
        ASSERT_TRUE(WithContent(row.content, row.mode)(TempFolder(), beside)) << row.what;
        // The reset makes the next call read the rewritten file instead of keeping the earlier
        // refusal.
        ResetTemplateSettings();
        EXPECT_EQ(encrypts(), row.used) << row.what;
        if (row.used) {
            EXPECT_EQ(out, expected) << row.what;
            // The loaded key must sit in memory that is marked to be left out of core dumps.
            EXPECT_TRUE(Corvane::testsupport::LeftOutOfCoreDumps(ActiveTemplateSettings().get())) << "in key memory";
        }
    }
    // The test programs' choice of the built-in values does not read the file at all, sound or not.
    {
        // At this point the file beside the code is the empty, refused one from the last row.
        // Encryption still succeeds with the defaults, which shows that the file is never read
        // under this choice.
        ProgramChoice tests({nullptr, 1});
        ResetTemplateSettings();
        ASSERT_TRUE(encrypts());
        std::vector<std::uint8_t> withDefaults(16);
        const CTemplateCipherSettings defaults = CTemplateCipherSettings::Defaults();
        Aes256CbcEncrypt(defaults.key, defaults.iv, block.data(), withDefaults.data(), 16);
        EXPECT_EQ(out, withDefaults);
    }
    // A file the program names wins over its choice of the built-in values.
    const std::string named = WriteFile("chosen.cfg", content, 0600);
    {
        // A named file plus the built-in flag: the file's values are used, not the defaults.
        ProgramChoice tool({named.c_str(), 1});
        ResetTemplateSettings();
        EXPECT_EQ(TemplateSettingsFilePath(), named);
        ASSERT_TRUE(encrypts());
        EXPECT_EQ(out, expected);
    }
    std::remove(named.c_str());
    std::remove(beside.c_str());
    ResetTemplateSettings();
    // The choice of no file and no built-in values is still in force here, because `installed`
    // lives to the end. With the file removed, the refusal comes back.
    EXPECT_FALSE(CheckTemplateSettings()) << "removed again: refused again";
    Platform::SetTraceSink({});
}

TEST(TemplateCipherSettings, AMissingFileIsCreatedWithFreshRandomValuesAndNothingIsEverReplaced)
{
    ResetTemplateSettings();
    TempFolder folder;
    const std::string path = folder.File(kTemplateSettingsFileName);
    // Named but missing: refused until the file is made, then read at the next use.
    SetTemplateSettingsPath(path);
    // Refused while the named file does not exist.
    ASSERT_FALSE(CheckTemplateSettings());
    std::string reason;
    ASSERT_EQ(CreateTemplateSettingsFile(path, &reason), TemplateSettingsCreation::Created) << reason;
    // No new SetTemplateSettingsPath is needed. The next check reads the file that was just
    // created.
    ASSERT_TRUE(CheckTemplateSettings());

    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // Created owner-only for this user, so the reader's permission checks accept it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    CTemplateCipherSettings made;
    ASSERT_EQ(ReadTemplateSettingsFile(path, made, &reason), TemplateSettingsStatus::Loaded) << reason;
    const CTemplateCipherSettings defaults = CTemplateCipherSettings::Defaults();
    // The random values must differ from the defaults, so a created file never falls back to the
    // built-in key.
    EXPECT_NE(0, std::memcmp(made.key, defaults.key, 32));
    EXPECT_NE(0, std::memcmp(made.iv, defaults.iv, 16));
    // The cipher now uses the new file's values.
    const std::vector<std::uint8_t> block(16, 0x42);
    std::vector<std::uint8_t> viaSettings(16), expected(16);
    ASSERT_TRUE(EncryptBuffer(std::vector<std::uint8_t>(block).data(), 16, viaSettings.data(), 0));
    ASSERT_TRUE(Aes256CbcEncrypt(made.key, made.iv, block.data(), expected.data(), 16));
    EXPECT_EQ(viaSettings, expected);

    // A second installation gets values of its own.
    const std::string other = folder.File("other.cfg");
    ASSERT_EQ(CreateTemplateSettingsFile(other), TemplateSettingsCreation::Created);
    CTemplateCipherSettings second;
    ASSERT_EQ(ReadTemplateSettingsFile(other, second), TemplateSettingsStatus::Loaded);
    // Two creations give different keys.
    EXPECT_NE(0, std::memcmp(made.key, second.key, 32));

    // Whatever is there already, sound or not, is left alone; a link is not followed.
    const std::string invalid = folder.File("invalid.cfg");
    std::FILE* f = std::fopen(invalid.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const std::string dangling = folder.File("dangling.cfg");
    ASSERT_EQ(::symlink(folder.File("target.cfg").c_str(), dangling.c_str()), 0);
    // A valid file, an empty file and a dangling link all count as already there. A reason is
    // always set.
    for (const std::string& existing : {path, invalid, dangling}) {
        EXPECT_EQ(CreateTemplateSettingsFile(existing, &reason), TemplateSettingsCreation::AlreadyThere) << existing;
        EXPECT_FALSE(reason.empty());
    }
    CTemplateCipherSettings again;
    ASSERT_EQ(ReadTemplateSettingsFile(path, again), TemplateSettingsStatus::Loaded);
    // The existing file keeps its original values.
    EXPECT_EQ(0, std::memcmp(made.key, again.key, 32));
    EXPECT_EQ(0, std::memcmp(made.iv, again.iv, 16));
    ASSERT_EQ(::lstat(invalid.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    // Creating through the dangling link would have made target.cfg. Its absence shows the link
    // was not followed.
    EXPECT_NE(::access(folder.File("target.cfg").c_str(), F_OK), 0) << "the link was not followed";

    // A missing parent folder is reported as Failed, not as Missing.
    EXPECT_EQ(CreateTemplateSettingsFile(folder.File("no-folder/x.cfg"), &reason), TemplateSettingsCreation::Failed);
    EXPECT_NE(reason.find("cannot create a file in"), std::string::npos) << reason;
    ResetTemplateSettings();
}

TEST(TemplateCipherSettings, ModuleFolderIsTheFolderOfThisProgram)
{
    char self[4096] = {};
    // readlink does not add a terminator. The length it returns is used, and one byte is kept
    // free.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string expected(self, static_cast<std::size_t>(n));
    // Keeps everything up to and including the last '/', so the expected folder ends in a slash
    // just like the one the function returns.
    expected = expected.substr(0, expected.rfind('/') + 1);
    const std::string folder = TemplateModuleFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    char resolved[4096] = {};
    // realpath resolves any links or dot parts in the returned folder and removes its trailing
    // slash. The slash is added back before the comparison.
    ASSERT_NE(realpath(folder.c_str(), resolved), nullptr);
    EXPECT_EQ(std::string(resolved) + "/", expected);
}
