// Facts that stand in two forms stay one fact: each program's exit statuses in its --help, its manual page
// and the tools reference (docs/tools.md); iris-offline's result codes in its --help and
// docs/offline-tools.md; the Korean texts the README shows and their meanings in docs/korean-texts.md. Each
// form is read as a reader sees it (the built program's --help, the page's source in man/, the Markdown),
// and the forms must say the same thing in the same words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tool_run.h"

namespace DocumentTests {

using ToolTest::Lines;
using ToolTest::ReadFileBytes;
using ToolTest::RunTool;
using ToolTest::ToolRun;

// What each status means, by status ("0", "255", or "other" for any other status).
using Meanings = std::map<std::string, std::string>;

std::string Source(const std::string& relative) { return ReadFileBytes(std::string(IRIS_SOURCE_DIR) + "/" + relative); }

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The words of a meaning as a reader takes them: quotes and Markdown's code marks out, blanks and line
// breaks one space, no full stop at the end and the first letter small, so that a list item ("the window
// has closed") and a sentence ("The window has closed.") compare equal.
std::string Plain(std::string text)
{
    for (const char* mark : {"\"", "`"}) ReplaceAll(text, mark, "");
    ReplaceAll(text, "\\|", "|");
    std::string words;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!words.empty() && words.back() != ' ') words += ' ';
        } else {
            words += c;
        }
    }
    while (!words.empty() && (words.back() == ' ' || words.back() == '.')) words.pop_back();
    if (!words.empty()) words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
    return words;
}

bool IsStatus(const std::string& word) { return word == "other" || std::regex_match(word, std::regex("[0-9]+")); }

// The items listed under the line of a --help that `heading` matches: "  KEY  meaning", the meanings in one
// column, a longer one going on in lines indented to it, up to the first line that is neither. `after`
// (optional) gets the words of the lines from there on.
Meanings HelpList(const std::string& help, const std::regex& heading, const std::regex& key,
                  std::string* after = nullptr)
{
    Meanings found;
    const std::regex item("(\\s+(\\S+)  +)(\\S.*)");
    bool inside = false, stopped = false;
    std::string current;
    std::size_t column = 0;  // where the meanings begin
    for (const std::string& line : Lines(help)) {
        std::smatch match;
        const std::size_t indent = line.find_first_not_of(' ');
        if (stopped) {
            *after += line + "\n";
        } else if (!inside) {
            inside = std::regex_match(line, heading);
        } else if (std::regex_match(line, match, item) && std::regex_match(match[2].str(), key) &&
                   (current.empty() || match.length(1) == static_cast<std::ptrdiff_t>(column))) {
            current = match[2].str();
            column = static_cast<std::size_t>(match.length(1));
            found[current] = match[3].str();
        } else if (!current.empty() && indent != std::string::npos && indent >= column) {
            found[current] += " " + line;
        } else {
            if (!after) break;
            *after += line + "\n";
            stopped = true;
        }
    }
    for (auto& [name, meaning] : found) meaning = Plain(meaning);
    if (after) *after = Plain(*after);
    return found;
}

// A --help's "Exit status...:" line and the statuses under it; `after` as for HelpList.
Meanings HelpStatuses(const std::string& help, std::string* after = nullptr)
{
    return HelpList(help, std::regex("Exit status[^:]*:"), std::regex("[0-9]+|other"), after);
}

// Roff's escapes as the formatter shows them.
std::string Unescaped(std::string text)
{
    for (const auto& [escape, shown] : std::vector<std::pair<std::string, std::string>>{
             {"\\-", "-"}, {"\\%", ""}, {"\\&", ""}, {"\\(lq", "\""}, {"\\(rq", "\""}, {"\\(dq", "\""},
             {"\\fB", ""}, {"\\fI", ""}, {"\\fR", ""}, {"\\fP", ""}, {"\\ ", " "}, {"\\e", "\\"}})
        ReplaceAll(text, escape, shown);
    return text;
}

// The text a font macro line (".B word", ".IR word ,") shows: its arguments, quoted ones whole, joined
// without a blank for the alternating macros and with one for .B and .I.
std::string MacroText(const std::string& line)
{
    const std::string macro = line.substr(1, line.find(' ') == std::string::npos ? std::string::npos : line.find(' ') - 1);
    std::vector<std::string> args;
    std::string arg;
    bool quoted = false, any = false;
    for (std::size_t i = macro.size() + 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\' && i + 1 < line.size()) {  // an escape, "\ " (a blank inside an argument) included
            arg += line.substr(i++, 2);
            any = true;
        } else if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) args.push_back(arg);
            arg.clear();
            any = false;
        } else {
            arg += c;
            any = true;
        }
    }
    if (any) args.push_back(arg);
    std::string shown;
    for (const std::string& a : args) shown += (macro.size() == 1 && !shown.empty() ? " " : "") + a;
    return shown;
}

// The items of a manual page's EXIT STATUS section: ".TP", ".B status", then the meaning's lines.
Meanings PageStatuses(const std::string& page)
{
    Meanings found;
    bool inside = false, tagNext = false;
    std::string status;
    const std::regex fontMacro("\\.(B|I|BR|RB|IR|RI|BI|IB)( .*)?");
    for (const std::string& line : Lines(page)) {
        if (line.rfind(".SH", 0) == 0) {
            if (inside) break;
            inside = line == ".SH EXIT STATUS";
            continue;
        }
        if (!inside) continue;
        if (line == ".TP") {
            tagNext = true;
            status.clear();
            continue;
        }
        const bool macro = std::regex_match(line, fontMacro);
        if (line.rfind(".", 0) == 0 && !macro) {
            status.clear();  // another paragraph
            continue;
        }
        const std::string text = Unescaped(macro ? MacroText(line) : line);
        if (tagNext) {
            tagNext = false;
            status = text;
            found[status];
        } else if (!status.empty()) {
            found[status] += " " + text;
        }
    }
    for (auto& [code, meaning] : found) meaning = Plain(meaning);
    return found;
}

// The rows of the Markdown table whose header row's first cell is `firstHeading`, cells split at "|"
// (not at an escaped "\|") and trimmed.
std::vector<std::vector<std::string>> TableRows(const std::string& document, const std::string& firstHeading)
{
    std::vector<std::vector<std::string>> rows;
    bool inside = false;
    for (const std::string& line : Lines(document)) {
        if (line.rfind("|", 0) != 0) {
            if (inside) break;
            continue;
        }
        std::vector<std::string> cells;
        std::string cell;
        for (std::size_t i = 1; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
                cell += "\\|";
                ++i;
            } else if (line[i] == '|') {
                const std::size_t first = cell.find_first_not_of(' '), last = cell.find_last_not_of(' ');
                cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
                cell.clear();
            } else {
                cell += line[i];
            }
        }
        if (!inside) {
            inside = !cells.empty() && cells[0] == firstHeading;
            continue;
        }
        if (!cells.empty() && cells[0].rfind("---", 0) == 0) continue;
        rows.push_back(cells);
    }
    return rows;
}

// The name a row of the tools reference is about: the first word of its first cell, "`gatekin [mode ...`".
std::string RowName(const std::string& cell)
{
    const std::string words = cell.substr(cell.find_first_not_of('`'));
    return words.substr(0, words.find_first_of(" `"));
}

// "0 meaning; 1 meaning; 2 meaning": a piece that does not begin with a status goes on the meaning before.
Meanings CellStatuses(const std::string& cell)
{
    Meanings found;
    std::string status;
    std::size_t start = 0;
    while (start <= cell.size()) {
        const std::size_t end = std::min(cell.find("; ", start), cell.size());
        const std::string piece = cell.substr(start, end - start);
        const std::string first = piece.substr(0, piece.find(' '));
        if (IsStatus(first) && piece.size() > first.size()) {
            status = first;
            found[status] = piece.substr(first.size() + 1);
        } else if (!status.empty()) {
            found[status] += "; " + piece;
        }
        start = end + 2;
    }
    for (auto& [code, meaning] : found) meaning = Plain(meaning);
    return found;
}

struct Documented {
    const char* name;     // as the tools reference names it
    std::vector<std::string> helpCommand;  // the program (or interpreter and script) and --help
    const char* page;     // its manual page under man/, or null
};

std::vector<Documented> DocumentedPrograms()
{
    const std::string tools = std::string(IRIS_SOURCE_DIR) + "/tools/";
    std::vector<Documented> programs = {
        {"gatekin", {GATEKIN_PROGRAM, "--help"}, "man/gatekin.1"},
        {"enlista", {ENLISTA_PROGRAM, "--help"}, "man/enlista.1"},
        {"logon-host", {LOGON_HOST, "--help"}, "man/logon-host.1"},
        {"tarsel-capture", {TARSEL_CAPTURE, "--help"}, "man/tarsel-capture.1"},
        {"iris-offline", {IRIS_OFFLINE, "--help"}, "man/iris-offline.1"},
        {"registration-driver", {REGISTRATION_DRIVER, "--help"}, nullptr},
        {"make-eye", {MAKE_EYE, "--help"}, nullptr},
        {"eye-survey", {EYE_SURVEY, "--help"}, nullptr},
    };
    for (const char* script : {"run.sh", "test.sh", "setup.sh", "logon-demo.sh", "demo.sh"})
        programs.push_back({"", {"/bin/bash", tools + script, "--help"}, nullptr});
#ifdef IRIS_PYTHON
    programs.push_back({"tools/check-layers", {IRIS_PYTHON, tools + "check-layers", "--help"}, nullptr});
#endif
    return programs;
}

std::string NameOf(const Documented& program)
{
    if (*program.name) return program.name;
    const std::string& script = program.helpCommand[1];
    return "tools/" + script.substr(script.rfind('/') + 1);
}

// Every program, tool and script ends its --help with its exit statuses; the tools reference says the same,
// and so does the manual page of each installed program. A row of the reference that no program here
// answers for would drift unseen: there is none.
TEST(DocumentedFacts, EachProgramsExitStatusesAreOneInItsHelpItsManualPageAndTheToolsReference)
{
    const std::vector<std::vector<std::string>> rows = TableRows(Source("docs/tools.md"), "program");
    ASSERT_FALSE(rows.empty()) << "docs/tools.md has no table of programs";
    std::map<std::string, Meanings> reference;
    for (const std::vector<std::string>& row : rows) {
        ASSERT_EQ(row.size(), 3u) << row[0];
        reference[RowName(row[0])] = CellStatuses(row[2]);
    }
    for (const Documented& program : DocumentedPrograms()) {
        const std::string name = NameOf(program);
        SCOPED_TRACE(name);
        const std::vector<std::string> rest(program.helpCommand.begin() + 1, program.helpCommand.end());
        const ToolRun run = RunTool(program.helpCommand[0], rest);
        ASSERT_EQ(run.status, 0) << run.err;
        std::string after;
        const Meanings help = HelpStatuses(run.out, &after);
        EXPECT_GE(help.size(), 2u) << "--help names no exit statuses:\n" << run.out;
        EXPECT_EQ(after, "") << "--help does not end with its exit statuses:\n" << run.out;
        ASSERT_EQ(reference.count(name), 1u) << "docs/tools.md has no row for it";
        EXPECT_EQ(reference[name], help) << "docs/tools.md and --help differ";
        reference.erase(name);
        if (program.page) {
            EXPECT_EQ(PageStatuses(Source(program.page)), help) << program.page << " and --help differ";
        }
    }
#ifdef IRIS_PYTHON
    for (const auto& [name, statuses] : reference) ADD_FAILURE() << "docs/tools.md: no program checked for " << name;
#endif
}

// iris-offline's result codes (which --help lists from the program's own table) and the fields of a
// comparison: docs/offline-tools.md says the same.
TEST(DocumentedFacts, IrisOfflinesResultCodesAndFieldsAreOneInItsHelpAndTheOfflineToolsDocument)
{
    const ToolRun run = RunTool(IRIS_OFFLINE, {"--help"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Meanings help = HelpList(run.out, std::regex("Result codes.*:"), std::regex("-?[0-9]+"));
    ASSERT_GE(help.size(), 10u) << run.out;
    Meanings document;
    for (const std::vector<std::string>& row : TableRows(Source("docs/offline-tools.md"), "rc")) {
        ASSERT_EQ(row.size(), 2u) << row[0];
        document[row[0]] = Plain(row[1]);
    }
    EXPECT_EQ(document, help);

    const Meanings fields = HelpList(run.out, std::regex("Results of a comparison:"), std::regex("[a-z]+"));
    ASSERT_EQ(fields.size(), 4u) << run.out;
    Meanings described;
    for (const std::vector<std::string>& row : TableRows(Source("docs/offline-tools.md"), "field")) {
        ASSERT_EQ(row.size(), 2u) << row[0];
        described[Plain(row[0])] = Plain(row[1]);
    }
    EXPECT_EQ(described, fields);
}

// The README's table of the Korean texts a newcomer meets first gives each the meaning and the moment
// docs/korean-texts.md gives it.
TEST(DocumentedFacts, TheReadmesKoreanTextsMeanWhatTheKoreanTextsDocumentSays)
{
    std::map<std::string, std::vector<std::string>> all;
    const std::string korean = Source("docs/korean-texts.md");
    for (const std::string& line : Lines(korean)) {
        if (line.rfind("| \"", 0) != 0) continue;
        const std::string document = "| text |\n|---|\n" + line + "\n";
        for (const std::vector<std::string>& row : TableRows(document, "text")) {
            std::vector<std::string> plain;
            for (const std::string& cell : row) plain.push_back(Plain(cell));
            all[plain[0]] = plain;
        }
    }
    const std::vector<std::vector<std::string>> shown = TableRows(Source("README.md"), "text");
    ASSERT_GE(shown.size(), 5u) << "the README shows no table of Korean texts";
    for (const std::vector<std::string>& row : shown) {
        std::vector<std::string> plain;
        for (const std::string& cell : row) plain.push_back(Plain(cell));
        SCOPED_TRACE(row[0]);
        ASSERT_EQ(all.count(plain[0]), 1u) << "not in docs/korean-texts.md";
        EXPECT_EQ(plain, all[plain[0]]);
    }
}

}  // namespace DocumentTests
