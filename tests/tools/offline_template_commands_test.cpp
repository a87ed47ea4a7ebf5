/*
 * Tests the offline enrol, compare and pairs commands, mostly by calling them with string streams
 * and a few times by running the built program. A fixture builds one shared temporary folder of
 * images once for the whole suite, and each test gets a pinned environment and fresh output
 * streams. Two helpers turn compare's JSON line and pairs' CSV output into fields or sorted rows
 * that the tests can check. Some tests replace the cipher settings file or the clock to drive the
 * refusal and timing paths.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/image_io.h"
#include "template/cipher_settings.h"
#include "testsupport/development_settings_file.h"
#include "testsupport/synthetic_eye.h"
#include "template/clock_and_random.h"
#include "tests/template/template_test_support.h"
#include "tool_run.h"
#include "tools/offline_template_commands.h"

using namespace Corvane;
using namespace Corvane::Offline;
namespace fs = std::filesystem;

namespace {

// A folder with two captures of one eye, one capture of another eye, a flat grey image, a small image and
// a text file.
class OfflineCommands : public ::testing::Test {
protected:
    // Runs once for the whole suite, so every test reads the same files and none may change them;
    // s_folder must be set before Path is used.
    static void SetUpTestSuite()
    {
        // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/iris-offline-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_folder = pattern;
        using namespace Corvane::testsupport;
        // The a-, b- and c- prefixes fix the sorted order of the eye images, which the expected
        // pairs and their indexes later depend on.
        SaveGreyImage(MakeSyntheticEye(CaptureOf(1, 1)), Path("a-eye1-first.png"));
        SaveGreyImage(MakeSyntheticEye(CaptureOf(1, 2)), Path("b-eye1-second.png"));
        SaveGreyImage(MakeSyntheticEye(CaptureOf(2, 1)), Path("c-eye2.png"));
        // This image has the wrong size, so it is refused as bad input and skipped by pairs with
        // the message "320 x 240, not 640 x 480".
        SaveGreyImage(GreyImage(320, 240, 100), Path("small.png"));
        // This image has the accepted size but is one flat grey, so it is read and then fails
        // extraction with -201.
        SaveGreyImage(GreyImage(640, 480, 128), Path("flat.png"));
        // A file that exists but is no image, for the "not an image of an accepted format"
        // refusal.
        std::ofstream(Path("notes.txt")) << "not an image\n";
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        // The error_code overload is used so that a failed cleanup does not throw during teardown.
        fs::remove_all(s_folder, ec);
    }
    static std::string Path(const std::string& name) { return s_folder + "/" + name; }

    TemplateTest::PinnedEnvironment m_env;
    std::ostringstream m_out, m_err;
    static std::string s_folder;
};

std::string OfflineCommands::s_folder;

// The fields of one compare line, or a failure when the line is not of that form.
struct CompareLine {
    int rc = 0;
    int matched = -1;
    double score = 0, distance = 0, masked = 0;
    std::string reason;
};

// On a line of another form the expectation fails and the defaults come back, so matched stays -1
// and later checks fail instead of reading empty groups.
CompareLine ParseCompareLine(const std::string& text)
{
    // Group 6 is the whole optional reason field and group 7 its text; a line without a reason
    // leaves group 7 unmatched, which converts to "".
    static const std::regex form(
        R"re(^\{"rc":(-?\d+),"matched":([01]),"score":([-+.eE\d]+),"distance":([-+.eE\d]+),"masked":([-+.eE\d]+)(,"reason":"([^"]*)")?\}\n$)re");
    std::smatch m;
    CompareLine line;
    EXPECT_TRUE(std::regex_match(text, m, form)) << text;
    // A failed regex_match leaves the results empty, which is how the mismatch is detected here.
    if (m.empty()) return line;
    line.rc = std::stoi(m[1]);
    line.matched = std::stoi(m[2]);
    line.score = std::stod(m[3]);
    line.distance = std::stod(m[4]);
    line.masked = std::stod(m[5]);
    line.reason = m[7];
    return line;
}

// Sorted data rows of pairs output (the header checked and dropped).
std::vector<std::string> SortedRows(const std::string& text)
{
    // The first line must be the exact header; it is dropped so that only data rows are sorted and
    // compared.
    std::vector<std::string> rows = ToolTest::Lines(text);
    EXPECT_FALSE(rows.empty());
    if (rows.empty()) return rows;
    EXPECT_EQ(rows[0], "enrol,probe,rc,matched,score,distance,masked");
    rows.erase(rows.begin());
    // Rows are sorted because threaded runs may write them in any order; sorting by text groups
    // them by enrol name and then probe name.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A stream buffer that keeps what it is given and what had arrived at each flush.
class FlushRecorder : public std::stringbuf {
public:
    // Entry i is the whole buffer as it stood at the i-th flush, not just the text added since the
    // previous one.
    std::vector<std::string> atFlush;

protected:
    // Called by flush and endl on the owning stream; returning 0 tells the stream the flush
    // succeeded.
    int sync() override
    {
        atFlush.push_back(str());
        return 0;
    }
};
// Runs a shell command; returns its exit status (-1 when it did not exit) and standard output.
int RunCommand(const std::string& command, std::string& out)
{
    // popen runs the command through the shell and captures standard output only; callers redirect
    // standard error inside the command string.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[1024];
    out.clear();
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    const int status = pclose(pipe);
    // A run ended by a signal has no exit status, so it yields -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}


}  // namespace

TEST_F(OfflineCommands, ProgramRunsTheCommandsAndRefusesBadArguments)
{
    const std::string a = Path("a-eye1-first.png"), b = Path("b-eye1-second.png");
    const ToolTest::ToolRun run = ToolTest::RunTool(IRIS_OFFLINE, {"compare", a, b, "--test-key"});
    ASSERT_EQ(run.status, kExitDone) << run.err;
    EXPECT_EQ(ParseCompareLine(run.out).matched, 1);

    // Every case must be refused with kExitBadInput: a missing command, too few or too many paths,
    // an unknown command or option, and a valid file of the wrong size.
    const std::vector<std::string> badArguments[] = {
        {},         {"enrol"},         {"enrol", a, b},  {"compare", a}, {"compare", a, b, a},
        {"pairs"},  {"pairs", "--all", a}, {"enrol", "--fast", a}, {"verify", a}, {"enrol", Path("small.png")},
    };
    for (const std::vector<std::string>& args : badArguments) {
        const ToolTest::ToolRun bad = ToolTest::RunTool(IRIS_OFFLINE, args);
        EXPECT_EQ(bad.status, kExitBadInput) << (args.empty() ? "" : args[0]);
        EXPECT_TRUE(bad.out.empty());
        // One line saying why; a command line that cannot be run is followed by the usage.
        const std::vector<std::string> lines = ToolTest::Lines(bad.err);
        ASSERT_FALSE(lines.empty());
        // rfind with position 0 only matches at the start, so this checks that the first line
        // starts with the prefix.
        EXPECT_EQ(lines[0].rfind("iris-offline: ", 0), 0u) << bad.err;
        // Any further lines must be usage lines, each naming the program followed by a space.
        for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_NE(lines[i].find("iris-offline "), std::string::npos) << bad.err;
    }
}

TEST_F(OfflineCommands, EnrolPrintsTheTicketAndReceiptInUpperCaseHex)
{
    ASSERT_EQ(EnrolCommand(Path("a-eye1-first.png"), m_out, m_err), kExitDone);
    const std::regex form(R"re(^\{"rc":0,"ticket":"([0-9A-F]+)","receipt":"([0-9A-F]+)"\}\n$)re");
    std::smatch m;
    const std::string text = m_out.str();
    ASSERT_TRUE(std::regex_match(text, m, form)) << text;
    // Each byte is written as two hex digits, so the 304-byte ticket is 608 characters and the
    // 320-byte receipt is 640.
    EXPECT_EQ(m[1].length(), 2u * 304);
    EXPECT_EQ(m[2].length(), 2u * 320);
    EXPECT_TRUE(m_err.str().empty());
}

TEST_F(OfflineCommands, CompareTellsCapturesOfOneEyeFromOtherEyes)
{
    ASSERT_EQ(CompareCommand(Path("a-eye1-first.png"), Path("b-eye1-second.png"), m_out, m_err), kExitDone);
    const CompareLine genuine = ParseCompareLine(m_out.str());
    EXPECT_EQ(genuine.rc, 0);
    EXPECT_EQ(genuine.matched, 1);
    // 0.148 is the match threshold that the impostor's reason text names.
    EXPECT_LT(genuine.score, 0.148);
    EXPECT_EQ(genuine.reason, "");

    m_out.str("");
    ASSERT_EQ(CompareCommand(Path("a-eye1-first.png"), Path("c-eye2.png"), m_out, m_err), kExitNotDone);
    const CompareLine impostor = ParseCompareLine(m_out.str());
    EXPECT_EQ(impostor.rc, 0);
    EXPECT_EQ(impostor.matched, 0);
    // The score of a non-match is its distance plus 2; for example, a distance of 0.45 prints a
    // score of 2.45.
    EXPECT_NEAR(impostor.score, impostor.distance + 2.0, 1e-4) << "not matched: the score is distance + 2";
    EXPECT_TRUE(std::regex_match(impostor.reason, std::regex("the distance [0-9.]+ is not below 0.148")))
        << impostor.reason;

    m_out.str("");
    // The same file compared with itself yields kTemplateIdentical and no match, even though the
    // distance is near 0.
    ASSERT_EQ(CompareCommand(Path("c-eye2.png"), Path("c-eye2.png"), m_out, m_err), kExitNotDone);
    const CompareLine same = ParseCompareLine(m_out.str());
    EXPECT_EQ(same.rc, kTemplateIdentical);
    EXPECT_EQ(same.matched, 0);
    EXPECT_LT(same.distance, 0.001);
    EXPECT_EQ(same.score, same.distance) << "identical templates: the score is the distance";
    EXPECT_EQ(same.reason, "the two templates are identical (the same image twice)");
    EXPECT_TRUE(m_err.str().empty());
}

TEST_F(OfflineCommands, AnImageWithoutAnEyeIsNotEnrolledAndSaysWhy)
{
    ASSERT_EQ(EnrolCommand(Path("flat.png"), m_out, m_err), kExitNotDone);
    // The literal -201 here and kTemplateExtractionFailed below must be the same code for both
    // checks to pass.
    EXPECT_EQ(m_out.str(), "{\"rc\":-201,\"ticket\":\"\",\"receipt\":\"\",\"reason\":\"" +
                               std::string(ResultCodeText(kTemplateExtractionFailed)) + "\"}\n");
    m_out.str("");
    ASSERT_EQ(CompareCommand(Path("flat.png"), Path("a-eye1-first.png"), m_out, m_err), kExitNotDone);
    const CompareLine line = ParseCompareLine(m_out.str());
    EXPECT_EQ(line.rc, kTemplateExtractionFailed);
    EXPECT_EQ(line.matched, 0);
    // When extraction fails, the line carries fixed values: score and distance 2 and masked 1000.
    EXPECT_EQ(line.score, 2.0);
    EXPECT_EQ(line.distance, 2.0);
    EXPECT_EQ(line.masked, 1000.0);
    EXPECT_EQ(line.reason, ResultCodeText(kTemplateExtractionFailed));
    EXPECT_TRUE(m_err.str().empty());
    // Any code without a text falls back to "unknown code".
    EXPECT_STREQ(ResultCodeText(12345), "unknown code");
}

TEST_F(OfflineCommands, BadInputIsExplainedWithExitCodeTwo)
{
    struct Case {
        const char* what;
        std::string path;
        std::string message;
    } cases[] = {
        {"missing", Path("absent.png"), "iris-offline: " + Path("absent.png") + ": no such file\n"},
        {"not an image", Path("notes.txt"),
         "iris-offline: " + Path("notes.txt") +
             ": not an image of an accepted format; only PNG and binary PGM (P5) images are accepted\n"},
        {"wrong size", Path("small.png"), "iris-offline: " + Path("small.png") + ": the image is 320 x 240, not 640 x 480\n"},
        {"a folder", s_folder, "iris-offline: " + s_folder + ": is a folder\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(EnrolCommand(c.path, out, err), kExitBadInput) << c.what;
        EXPECT_EQ(err.str(), c.message) << c.what;
        EXPECT_TRUE(out.str().empty()) << c.what;

        std::ostringstream compareOut, compareErr;
        // The bad file is tried in both the enrol and the probe position of compare.
        EXPECT_EQ(CompareCommand(Path("a-eye1-first.png"), c.path, compareOut, compareErr), kExitBadInput) << c.what;
        EXPECT_EQ(CompareCommand(c.path, Path("a-eye1-first.png"), compareOut, compareErr), kExitBadInput) << c.what;
        EXPECT_TRUE(compareOut.str().empty()) << c.what;
    }
    // Pairs refuses both a folder that does not exist and a path that is a file.
    EXPECT_EQ(PairsCommand(Path("absent"), m_out, m_err), kExitBadInput);
    EXPECT_EQ(PairsCommand(Path("small.png"), m_out, m_err), kExitBadInput);
    EXPECT_TRUE(m_out.str().empty());
}

TEST_F(OfflineCommands, RefusedCipherSettingsStopEveryCommandWithOneLine)
{
    // A settings file with a key and no vector: refused, never completed with the built-in values.
    const std::string settings = Path("refused-settings.cfg");
    // A 64-character key with no iv line. The file is made owner-only so that the missing iv, not
    // an open mode, is the reason for the refusal.
    std::ofstream(settings) << "key = " << std::string(64, 'A') << "\n";
    ASSERT_EQ(::chmod(settings.c_str(), 0600), 0);
    ResetTemplateSettings();
    // The settings path stays set after this test ends; only the file itself is removed at the
    // end.
    SetTemplateSettingsPath(settings);
    const std::string expected = "iris-offline: " + settings + ": template cipher settings refused: no iv\n";
    const std::string a = Path("a-eye1-first.png"), b = Path("b-eye1-second.png");
    // All three commands must stop at the settings with the same single line and write nothing to
    // standard output.
    const std::function<int(std::ostream&, std::ostream&)> commands[] = {
        [&](std::ostream& out, std::ostream& err) { return EnrolCommand(a, out, err); },
        [&](std::ostream& out, std::ostream& err) { return CompareCommand(a, b, out, err); },
        [&](std::ostream& out, std::ostream& err) { return PairsCommand(s_folder, out, err); },
    };
    for (const auto& command : commands) {
        std::ostringstream out, err;
        EXPECT_EQ(command(out, err), kExitRefusedSettings);
        EXPECT_EQ(err.str(), expected);
        EXPECT_TRUE(out.str().empty()) << out.str();
    }
    std::remove(settings.c_str());
}

TEST_F(OfflineCommands, TheProgramReportsRefusedSettingsOfItsStateFolderOnStandardError)
{
    // A link (or copy) of the program in a folder of its own that is its own state folder, so that the
    // settings file there is ours.
    char pattern[] = "/tmp/iris-offline-settings-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const fs::path program = folder / "iris-offline";
    std::error_code ec;
    // A hard link fails across file systems, so the program is copied when linking fails.
    fs::create_hard_link(IRIS_OFFLINE, program, ec);
    if (ec) fs::copy_file(IRIS_OFFLINE, program, ec);
    ASSERT_FALSE(ec) << ec.message();
    Corvane::testsupport::NameStateFolderIn(folder);
    const std::string settings = (folder / "template-cipher.cfg").string();
    // Paths are single-quoted for the shell. Standard error goes to a file because RunCommand
    // captures standard output only.
    const std::string run = "'" + program.string() + "' enrol '" + Path("a-eye1-first.png") + "' 2>'" +
                            (folder / "stderr").string() + "'";
    const auto stderrText = [&] {
        std::ifstream in(folder / "stderr");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    struct Row {
        const char* what;
        std::string content;
        mode_t mode;
        const char* reason;
    } rows[] = {
        {"empty", "", 0600, "no key and no iv (empty or comments only)"},
        {"key only", "key = " + std::string(64, '1') + "\n", 0600, "no iv"},
        {"open to others", "key = " + std::string(64, '1') + "\niv = " + std::string(32, '2') + "\n", 0644,
         "open to group or others (mode 0644; must be owner-only, e.g. 0600)"},
    };
    for (const Row& row : rows) {
        // The file is truncated for each row and then given that row's mode, since the mode is
        // part of the case.
        std::ofstream(settings, std::ios::trunc) << row.content;
        ASSERT_EQ(::chmod(settings.c_str(), row.mode), 0);
        std::string out;
        // The program is expected to exit with 2 and write nothing to standard output for every
        // refused file.
        EXPECT_EQ(RunCommand(run, out), 2) << row.what;
        EXPECT_TRUE(out.empty()) << row.what << ": " << out;
        EXPECT_EQ(stderrText(), "iris-offline: " + settings + ": template cipher settings refused: " + row.reason + "\n")
            << row.what;
    }
    // No file at all: refused like a damaged one, never the built-in values.
    fs::remove(settings);
    std::string out;
    EXPECT_EQ(RunCommand(run, out), 2);
    EXPECT_TRUE(out.empty()) << out;
    EXPECT_EQ(stderrText(), "iris-offline: " + settings + ": template cipher settings refused: no such file\n");
    fs::remove_all(folder, ec);
}

// The four readable images (three eyes and flat.png) give 4 × 3 = 12 ordered pairs. notes.txt and
// small.png are skipped and reported on standard error.
TEST_F(OfflineCommands, PairsComparesEveryOrderedPairOfDistinctImages)
{
    ASSERT_EQ(PairsCommand(s_folder, m_out, m_err), kExitDone);
    const std::vector<std::string> rows = SortedRows(m_out.str());
    const std::vector<std::string> expectedPairs = {
        "a-eye1-first.png,b-eye1-second.png", "a-eye1-first.png,c-eye2.png", "b-eye1-second.png,a-eye1-first.png",
        "b-eye1-second.png,c-eye2.png",       "c-eye2.png,a-eye1-first.png", "c-eye2.png,b-eye1-second.png",
        "flat.png,a-eye1-first.png",          "flat.png,b-eye1-second.png",  "flat.png,c-eye2.png",
    };
    // flat.png is enrolled (and fails: -201) and probed (its probe fails: -201 too).
    ASSERT_EQ(rows.size(), expectedPairs.size() + 3) << m_out.str();
    std::size_t next = 0;
    for (const std::string& row : rows) {
        // Rows start with the enrol name, so ",flat.png," only matches flat.png in the probe
        // column.
        if (row.find(",flat.png,") != std::string::npos) {
            EXPECT_NE(row.find(",flat.png,-201,0,"), std::string::npos) << row;
            continue;
        }
        ASSERT_LT(next, expectedPairs.size());
        const std::string& pair = expectedPairs[next++];
        EXPECT_EQ(row.rfind(pair + ",", 0), 0u) << row;
        // Indexes 0 and 2 are the two orders of the two eye-1 captures, the only pairs expected to
        // match.
        const bool sameEye = pair == expectedPairs[0] || pair == expectedPairs[2];
        const bool noEye = pair.rfind("flat.png", 0) == 0;
        // Reads the five characters after the pair. For example,
        // "a-eye1-first.png,c-eye2.png,0,0,…" gives ",0,0,".
        EXPECT_EQ(row.substr(pair.size(), 5), noEye ? ",-201" : sameEye ? ",0,1," : ",0,0,") << row;
    }
    EXPECT_NE(m_err.str().find(Path("notes.txt") + ": not an image of an accepted format"), std::string::npos)
        << m_err.str();
    EXPECT_NE(m_err.str().find(Path("small.png") + ": the image is 320 x 240, not 640 x 480 (skipped)"),
              std::string::npos)
        << m_err.str();
}

// Each row reaches the output, flushed, as soon as it is known; the header comes first.
TEST_F(OfflineCommands, PairsWritesEachRowAsSoonAsItIsKnown)
{
    FlushRecorder recorder;
    std::ostream out(&recorder);
    // The fourth argument is the thread count, as the next test's 1 and 4 show.
    ASSERT_EQ(PairsCommand(s_folder, out, m_err, 2), kExitDone);
    const std::size_t lines = ToolTest::Lines(recorder.str()).size();
    // Thirteen lines: the header plus the twelve rows.
    ASSERT_EQ(lines, 13u);
    ASSERT_GE(recorder.atFlush.size(), lines);
    EXPECT_EQ(recorder.atFlush[0], "enrol,probe,rc,matched,score,distance,masked\n");
    // Flush i must hold the header and exactly i rows, so each row was flushed on its own before
    // the next one was written.
    for (std::size_t i = 1; i < lines; ++i)
        EXPECT_EQ(ToolTest::Lines(recorder.atFlush[i]).size(), i + 1) << "flush " << i;
}

// However long a run takes, no comparison fails for the age of its probe, and the results are the same
// on any number of threads.
TEST_F(OfflineCommands, PairsResultsDoNotDependOnRunTimeOrThreads)
{
    ASSERT_EQ(PairsCommand(s_folder, m_out, m_err, 1), kExitDone);
    const std::vector<std::string> reference = SortedRows(m_out.str());
    std::ostringstream threaded;
    ASSERT_EQ(PairsCommand(s_folder, threaded, m_err, 4), kExitDone);
    EXPECT_EQ(SortedRows(threaded.str()), reference);

    // A clock that runs 250 s on at every reading: a probe made once for a row of comparisons would pass
    // the 600 s limit before its last one.
    std::atomic<std::time_t> ticks{0};
    const std::time_t start = m_env.Now();
    // Reading k returns start + 250·k. After three readings the clock has moved 750 s, past the
    // 600 s limit.
    Corvane::SetTimeSource([&] { return start + 250 * ticks++; });
    std::ostringstream slow;
    ASSERT_EQ(PairsCommand(s_folder, slow, m_err, 1), kExitDone);
    // The clock stays fixed at start from here on; the earlier time source is not put back.
    Corvane::SetTimeSource([&] { return start; });
    EXPECT_EQ(SortedRows(slow.str()), reference);
    // More than 30 readings shows that the commands really read this clock.
    EXPECT_GT(ticks.load(), 30) << "the clock was read";
}
