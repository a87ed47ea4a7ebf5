/*
 * Exercises the camera config reader: how a camera.cfg file becomes key and value entries, how the
 * MAX_CNT_LATENCE number is read and then bounded, which folder it is read from by default, and
 * which files it refuses to read at all. Each test writes the file into a temporary folder, loads
 * it with a fresh reader and checks what Load returns, the entries, the limit, and what reached
 * standard error, standard output and the trace sink. The trace sink is swapped in only around the
 * call being checked.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/config_reader.h"
#include "platform/os/module.h"
#include "platform/os/trace.h"
#include "testsupport/captured_output.h"
#include "testsupport/temp_folder.h"

using Corvane::CConfigReader;

namespace {

// A temporary folder that holds one "camera.cfg" at a time.
class ConfigFolder {
public:
    ConfigFolder()
    {
        // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/camera_cfg_XXXXXX";
        const char* made = mkdtemp(pattern);
        // On failure m_folder stays empty; LineRules asserts on that before it writes anything.
        if (made) m_folder = made;
    }
    // Removes the one file this class writes and then the folder; rmdir only succeeds on an empty
    // folder.
    ~ConfigFolder()
    {
        unlink(File().c_str());
        rmdir(m_folder.c_str());
    }
    const std::string& Folder() const { return m_folder; }
    std::string File() const { return m_folder + "/camera.cfg"; }
    void Write(const std::string& bytes) const
    {
        // Truncating on each write keeps a shorter case from inheriting the tail of the previous
        // one, and binary mode writes the \r and \n bytes exactly as the case gives them.
        std::ofstream(File(), std::ios::binary | std::ios::trunc) << bytes;
    }

private:
    std::string m_folder;
};

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries EntriesOf(const CConfigReader& reader)
{
    Entries entries;
    // Keeps the reader's order and the keys and values unchanged, blanks included, so they can be
    // compared with an expected list.
    for (const auto& entry : reader.Entries()) entries.emplace_back(entry.key, entry.value);
    return entries;
}

// The number the MAX_CNT_LATENCE entry holds before its bounds apply; -1 when no entry has that key.
std::int64_t LatenceAsRead(const CConfigReader& reader)
{
    const std::string* value = reader.Find(CConfigReader::kMaxCntLatenceKey);
    // Uses ParseDecimal directly, not MaxCntLatence, so that values outside the bounds still show
    // their raw number: "abc" gives 0, and "4294967296" saturates to 4294967295.
    return value ? static_cast<std::int64_t>(CConfigReader::ParseDecimal(*value)) : -1;
}

// Runs `body` with the trace collected; returns its lines.
std::vector<std::string> Traced(const std::function<void()>& body)
{
    std::vector<std::string> lines;
    // The sink captures `lines` by reference, so it is cleared before `lines` is returned.
    Platform::SetTraceSink([&](const std::string& line) { lines.push_back(line); });
    body();
    Platform::SetTraceSink({});
    return lines;
}

}  // namespace

TEST(ConfigReader, LineRules)
{
    struct Case {
        const char* name;
        std::string text;
        int count;
        std::int64_t latence;  // as read, before the bounds; -1: no entry with the key
    };
    // These pin the line length limit: 1022 characters are kept and 1023 are dropped. When exactly
    // 1023 characters are followed by more text, that text is read as a line of its own.
    const std::string filler1023(1023, 'x');
    const std::string keyWithLongValue = "K=" + std::string(1020, 'v') + "\n";  // 1022 characters: kept
    const std::string tooLongWithEquals = "K=" + std::string(1021, 'v') + "\n";  // 1023: dropped
    // count is what Load returns, the number of entries kept; latence is the raw number, or -1
    // when no key matches exactly.
    const std::vector<Case> cases = {
        {"lf", "MAX_CNT_LATENCE=500\n", 1, 500},
        {"crlf, comments, blank lines, last line unended", "# note\r\n\r\nA=1\r\n\r\nMAX_CNT_LATENCE=500\r\nB=", 3, 500},
        {"cr only", "A=1\rMAX_CNT_LATENCE=42\r", 2, 42},
        {"first of two wins", "MAX_CNT_LATENCE=300\nMAX_CNT_LATENCE=900\n", 2, 300},
        {"blanks around the equals sign are part of key and value", " MAX_CNT_LATENCE = 500\n", 1, -1},
        {"key with a trailing blank", "MAX_CNT_LATENCE =500\n", 1, -1},
        {"case matters", "max_cnt_latence=500\n", 1, -1},
        {"leading blanks of the value are skipped", "MAX_CNT_LATENCE=  750ms\n", 1, 750},
        {"no digits", "MAX_CNT_LATENCE=abc\n", 1, 0},
        {"empty value", "MAX_CNT_LATENCE=\n", 1, 0},
        {"a sign is not a digit", "MAX_CNT_LATENCE=-5\n", 1, 0},
        {"largest value", "MAX_CNT_LATENCE=4294967295\n", 1, 4294967295u},
        {"overflow saturates", "MAX_CNT_LATENCE=4294967296\n", 1, 4294967295u},
        {"long overflow saturates", "MAX_CNT_LATENCE=99999999999999999999999\n", 1, 4294967295u},
        {"no key before the equals sign, no equals sign", "=5\nMAX_CNT_LATENCE\n", 0, -1},
        {"comment holding the key", "#MAX_CNT_LATENCE=5\n", 0, -1},
        {"value keeps later equals signs", "MAX_CNT_LATENCE=7=8\n", 1, 7},
        {"empty file", "", 0, -1},
        {"tail of an overlong line is the next line", filler1023 + "MAX_CNT_LATENCE=40\n", 1, 40},
        {"overlong line dropped", std::string(1500, 'x') + "\nMAX_CNT_LATENCE=40\n", 1, 40},
        {"1022 characters are kept", keyWithLongValue, 1, -1},
        {"1023 characters are dropped", tooLongWithEquals, 0, -1},
    };
    ConfigFolder folder;
    ASSERT_FALSE(folder.Folder().empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One folder serves every case: each case overwrites the file and loads it with a new
        // reader.
        folder.Write(c.text);
        CConfigReader reader;
        EXPECT_EQ(reader.Load(folder.Folder()), c.count);
        EXPECT_EQ(LatenceAsRead(reader), c.latence);
    }
}

TEST(ConfigReader, CrLfReadsTheSameAsLf)
{
    ConfigFolder folder;
    folder.Write("# camera\n\nA=1\nMAX_CNT_LATENCE=500\n B = 2 \nC=\n");
    CConfigReader lf;
    // Four entries: the comment and the blank line give none, and " B " keeps its blanks.
    ASSERT_EQ(lf.Load(folder.Folder()), 4);
    // Ends without a line ending after "C=", so this also shows that an unterminated last line
    // still counts.
    folder.Write("# camera\r\n\r\nA=1\r\nMAX_CNT_LATENCE=500\r\n B = 2 \r\nC=");
    CConfigReader crlf;
    ASSERT_EQ(crlf.Load(folder.Folder()), 4);

    const Entries expected = {{"A", "1"}, {"MAX_CNT_LATENCE", "500"}, {" B ", " 2 "}, {"C", ""}};
    EXPECT_EQ(EntriesOf(lf), expected);
    EXPECT_EQ(EntriesOf(crlf), expected);
    ASSERT_NE(crlf.Find(" B "), nullptr);
    EXPECT_EQ(*crlf.Find(" B "), " 2 ");
    // Keys are matched exactly; blanks are never trimmed, so "B" finds nothing.
    EXPECT_EQ(crlf.Find("B"), nullptr);
}

TEST(ConfigReader, MissingFileSaysSoOnStandardErrorNeverOnStandardOutputAndKeepsTheDefault)
{
    ConfigFolder folder;
    folder.Write("MAX_CNT_LATENCE=900\n");
    CConfigReader reader;
    // A successful first load, so the failed reloads below can be seen to clear the entries and
    // restore the 2000 ms default.
    ASSERT_EQ(reader.Load(folder.Folder()), 1);

    // Standard output of the authentication program is the logon tile's pipe.
    const std::string missing = folder.Folder() + "/absent";
    // An empty folder string must not make the reader fall back to the current directory; the
    // message still names only camera.cfg.
    for (const std::string& where : {missing, std::string()}) {  // "": never the current directory
        SCOPED_TRACE(where);
        // Both streams are captured only around Load, and their text is read before the captures
        // are destroyed.
        Corvane::testsupport::CapturedOutput out(STDOUT_FILENO), err(STDERR_FILENO);
        const int loaded = reader.Load(where);
        const std::string said = err.Text(), written = out.Text();
        EXPECT_EQ(loaded, -1);
        EXPECT_EQ(said, "Can't open file: camera.cfg\n");
        EXPECT_EQ(written, "");
        EXPECT_TRUE(reader.Entries().empty());  // a reload starts afresh
        EXPECT_EQ(reader.MaxCntLatence(), 2000u);
    }
}

TEST(ConfigReader, TheStalenessLimitHoldsOnlyWithinItsBounds)
{
    // Outside 500 to 10000 ms the default of 2000 ms holds and a trace line says why: 0 (or a value
    // without digits) would take every capture for a lost camera.
    struct Case {
        const char* text;
        std::uint32_t limit;
        bool traced;
    };
    // The bounds are 500 and 10000 inclusive. "2500ms" reads as 2500 because digits stop at the
    // first non-digit. A missing key gives the default without a trace line.
    const Case cases[] = {
        {"MAX_CNT_LATENCE=0\n", 2000, true},
        {"MAX_CNT_LATENCE=abc\n", 2000, true},
        {"MAX_CNT_LATENCE=\n", 2000, true},
        {"MAX_CNT_LATENCE=499\n", 2000, true},
        {"MAX_CNT_LATENCE=500\n", 500, false},
        {"MAX_CNT_LATENCE=2500ms\n", 2500, false},
        {"MAX_CNT_LATENCE=10000\n", 10000, false},
        {"MAX_CNT_LATENCE=10001\n", 2000, true},
        {"MAX_CNT_LATENCE=4294967296\n", 2000, true},
        {"OTHER=1\n", 2000, false},
    };
    ConfigFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        folder.Write(c.text);
        CConfigReader reader;
        // Each file holds one line with a key, so Load returns 1 for every case, OTHER=1 included.
        ASSERT_EQ(reader.Load(folder.Folder()), 1);
        std::uint32_t limit = 0;
        // Only MaxCntLatence runs under the trace sink, so any line seen comes from applying the
        // bounds, not from Load.
        const std::vector<std::string> lines = Traced([&] { limit = reader.MaxCntLatence(); });
        EXPECT_EQ(limit, c.limit);
        ASSERT_EQ(lines.size(), c.traced ? 1u : 0u);
        if (c.traced) {
            EXPECT_NE(lines[0].find("MAX_CNT_LATENCE"), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find("500 to 10000 ms; 2000 ms holds"), std::string::npos) << lines[0];
        }
    }
}

TEST(ConfigReader, DefaultFolderIsTheModuleFolder)
{
    // Linked statically into this test program, the reader looks beside the program.
    const std::string own = Platform::ModuleFolder(reinterpret_cast<const void*>(&EntriesOf));
    EXPECT_FALSE(own.empty());
    EXPECT_EQ(CConfigReader::DefaultFolder(), own);
}

TEST(ConfigReader, SpecialOversizedAndUntrustedFilesAreRefusedAtOnceWithTheDefaultKept)
{
    // Each would block, loop for ever or fill memory if it were read like a small text file, or would let
    // someone other than root or the running user choose the engine's settings.
    struct Case {
        const char* name;
        std::function<bool(const std::string& file)> make;
        const char* reason;
        bool needsRoot;
    };
    const std::string text = "MAX_CNT_LATENCE=900\n";
    // Returns false when chmod fails, so ASSERT_TRUE on make stops the case instead of testing the
    // wrong mode.
    const auto writeWithMode = [text](const std::string& f, mode_t mode) {
        std::ofstream(f) << text;
        return ::chmod(f.c_str(), mode) == 0;
    };
    const Case cases[] = {
        {"a 40 MB file",
         [text](const std::string& f) {
             std::ofstream(f) << text;
             // Extends the 20-byte text to 40 << 20 = 41943040 bytes.
             return ::truncate(f.c_str(), 40 << 20) == 0;
         },
         "larger than 4096 bytes", false},
        {"one byte over the cap",
         [text](const std::string& f) {
             // The text is 20 bytes and 4077 '#' follow, making 4097 bytes, one more than the cap.
             std::ofstream(f) << text << std::string(4097 - text.size(), '#');
             return true;
         },
         "larger than 4096 bytes", false},
        {"a folder", [](const std::string& f) { return ::mkdir(f.c_str(), 0700) == 0; }, "is a folder", false},
        {"a FIFO", [](const std::string& f) { return ::mkfifo(f.c_str(), 0600) == 0; }, "not a regular file", false},
        {"a link to /dev/zero", [](const std::string& f) { return ::symlink("/dev/zero", f.c_str()) == 0; },
         "not a regular file", false},
        {"a link to /dev/urandom", [](const std::string& f) { return ::symlink("/dev/urandom", f.c_str()) == 0; },
         "not a regular file", false},
        {"writable by others", [&](const std::string& f) { return writeWithMode(f, 0646); },
         "writable by group or others (mode 0646)", false},
        {"writable by the group", [&](const std::string& f) { return writeWithMode(f, 0664); },
         "writable by group or others (mode 0664)", false},
        {"owned by another user",
         [&](const std::string& f) { return writeWithMode(f, 0644) && ::chown(f.c_str(), 65534, 65534) == 0; },
         "owned by another user (uid 65534)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Giving a file to uid 65534 needs root, so this case is skipped otherwise.
        if (c.needsRoot && ::geteuid() != 0) continue;  // only root can give a file away
        // A new folder for each case, since each case puts a different kind of object at the
        // file's name.
        Corvane::testsupport::TempFolder folder;
        const std::string file = folder.File(CConfigReader::kFileName);
        ASSERT_TRUE(c.make(file));
        CConfigReader reader;
        int count = 0;
        Corvane::testsupport::CapturedOutput capturedOut(STDOUT_FILENO), capturedErr(STDERR_FILENO);
        // The trace line must name the full path and the reason, while standard error carries only
        // the same short message as for a missing file.
        const std::vector<std::string> traced = Traced([&] { count = reader.Load(folder.Path().string()); });
        const std::string err = capturedErr.Text();
        const std::string out = capturedOut.Text();
        EXPECT_EQ(count, -1);
        EXPECT_EQ(err, "Can't open file: camera.cfg\n");
        EXPECT_EQ(out, "");
        EXPECT_EQ(reader.MaxCntLatence(), CConfigReader::kDefaultMaxCntLatence);
        EXPECT_EQ(traced.size(), 1u);
        const std::string line = traced.empty() ? std::string() : traced[0];
        EXPECT_NE(line.find(file), std::string::npos) << line;
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    }
}

TEST(ConfigReader, AFileAtTheCapAndALinkToARegularFileAreRead)
{
    Corvane::testsupport::TempFolder folder;
    const std::string text = "MAX_CNT_LATENCE=900\n";
    // 20 bytes of text plus 4076 '#' make exactly 4096 bytes, the cap itself. The '#' tail adds no
    // entry, so Load returns 1.
    const std::string real = folder.Write("real.cfg", text + std::string(4096 - text.size(), '#'));
    // camera.cfg is a symbolic link to real.cfg, showing that a link to a regular file is
    // followed, not refused.
    ASSERT_EQ(::symlink(real.c_str(), folder.File(CConfigReader::kFileName).c_str()), 0);
    CConfigReader reader;
    EXPECT_EQ(reader.Load(folder.Path().string()), 1);
    EXPECT_EQ(reader.MaxCntLatence(), 900u);
}
