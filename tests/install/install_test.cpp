// The installation of this build tree as a packager makes it: `cmake --install` into a temporary prefix,
// the layout it gives and its modes whatever the umask, the state folder it names, the warning when the
// tile would not find its gatekin, the libraries' run-time names and search paths, the hardening of the
// programs and libraries and no path of the build in anything installed, the answers, version
// and manual page of every program, the engine's headers and pkg-config file, and the installed programs
// run from their folder: keeping their state in the state folder, writing nothing beside themselves, and on
// the simulated camera only where development.cfg allows it there.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "apps/registration/single_instance.h"
#include "bridge/iris_util.h"
#include "platform/os/state_folder.h"
#include "tests/apps/authentication/piped_child.h"
#include "tests/install/elf_dynamic.h"
#include "tests/tools/staged_folder.h"
#include "tests/tools/tool_run.h"
#include "testsupport/file_bytes.h"
#include "testsupport/process_ticks.h"
#include "testsupport/temp_folder.h"

using namespace GatekinTest;
using Corvane::testsupport::ReadFileBytes;
using ElfTest::DynamicEntries;
using ElfTest::Entry;
using ElfTest::OneLine;
using ElfTest::ReadelfFirstWords;
using ToolTest::RunTool;
using ToolTest::ToolRun;
namespace fs = std::filesystem;

namespace {

const std::string kDir = IRIS_INSTALL_DIR;
const std::string kVersion = IRIS_VERSION;
const std::string kSoversion = IRIS_SOVERSION;
const std::vector<std::string> kPrograms = {"gatekin", "enlista", "logon-host", "tarsel-capture", "iris-offline"};
const std::vector<std::string> kLibraries = {"libtarsel.so." + kVersion, "libbridgel.so." + kVersion,
                                             "libplatform_com.so." + kVersion, "libplatform_credui.so." + kVersion,
                                             "liblogtile.so"};
// Bounds, not expectations: a capture takes far less on any machine, also instrumented.
constexpr auto kCaptureBound = 180s;
constexpr std::uint32_t kCloseBoundMs = 10000;

// What lies at a path under the prefix: "file", "folder" or "link -> TARGET".
std::string Kind(const fs::path& path)
{
    const fs::file_status status = fs::symlink_status(path);
    if (fs::is_symlink(status)) return "link -> " + fs::read_symlink(path).string();
    if (fs::is_regular_file(status)) return "file";
    return fs::is_directory(status) ? "folder" : "other";
}

// Installs the build tree into `prefix`; the run's error output, empty when it worked. `warnings`
// (optional) receives what the install wrote on standard error.
std::string Install(const fs::path& prefix, std::string* warnings = nullptr)
{
    const ToolRun run = RunTool(IRIS_CMAKE, {"--install", IRIS_BUILD_DIR, "--prefix", prefix.string()});
    if (warnings) *warnings = run.err;
    return run.status == 0 ? "" : "cmake --install failed: " + run.out + run.err;
}

// Every word of `text` that is a long option ("--name", "--two-words"), without what follows it.
std::set<std::string> LongOptions(const std::string& text)
{
    std::set<std::string> options;
    for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
        std::size_t end = at + 2;
        while (end < text.size() && (std::islower(static_cast<unsigned char>(text[end])) || text[end] == '-')) ++end;
        while (end > at + 2 && text[end - 1] == '-') --end;
        if (end > at + 2) options.insert(text.substr(at, end - at));
        at = end - 2;
    }
    return options;
}

// Every file under `folder` (links included, folders not), relative to it.
std::set<std::string> FilesUnder(const fs::path& folder)
{
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory() || entry.is_symlink()) files.insert(entry.path().lexically_relative(folder).string());
    return files;
}

// True when the dynamic section asks the loader to bind every symbol before the program runs: BIND_NOW,
// or its flag in FLAGS or FLAGS_1 (linkers write one or more of them).
bool BindsNow(const std::multimap<std::string, std::string>& entries)
{
    const std::string flags = " " + Entry(entries, "FLAGS") + " ", flags1 = " " + Entry(entries, "FLAGS_1") + " ";
    return entries.count("BIND_NOW") || flags.find(" BIND_NOW ") != std::string::npos ||
           flags1.find(" NOW ") != std::string::npos;
}

// The type of an ELF file as readelf names it: "EXEC", "DYN", "REL" ...
std::string ElfType(const fs::path& file)
{
    const ToolRun run = RunTool(IRIS_READELF, {"-h", "-W", file.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const std::string& line : ToolTest::Lines(run.out)) {
        std::istringstream in(line);
        std::string key, type;
        if (in >> key >> type && key == "Type:") return type;
    }
    return "";
}

// The names of an ELF file's dynamic symbols, without their versions ("__stack_chk_fail@GLIBC_2.4").
std::set<std::string> DynamicSymbols(const fs::path& file)
{
    const ToolRun run = RunTool(IRIS_READELF, {"--dyn-syms", "-W", file.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    std::set<std::string> names;
    for (const std::string& line : ToolTest::Lines(run.out)) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string word; in >> word;) words.push_back(word);
        // Num: Value Size Type Bind Vis Ndx Name
        if (words.size() < 8 || words[0].back() != ':') continue;
        names.insert(words[7].substr(0, words[7].find('@')));
    }
    return names;
}

// True once process `pid` has used no processor time for `quiet` (it waits for something), false when it
// is gone or `timeout` passes first.
bool WaitUntilIdle(pid_t pid, std::chrono::milliseconds quiet, std::chrono::milliseconds timeout)
{
    const std::string statPath = "/proc/" + std::to_string(pid) + "/stat";
    auto ticks = [&statPath] { return Corvane::testsupport::ProcessCpuTicks(statPath); };
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    long last = ticks();
    auto since = std::chrono::steady_clock::now();
    while (last >= 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        const long now = ticks();
        if (now != last) {
            last = now;
            since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since >= quiet) {
            return true;
        }
    }
    return false;
}

// A fresh installation of the build tree in a temporary prefix.
class Installation : public ::testing::Test {
protected:
    Installation() : m_prefix("iris-install") {}

    void SetUp() override
    {
        if (fs::path(kDir).is_absolute())
            GTEST_SKIP() << "IRIS_GATEKIN_PATH lies outside the install prefix: the layout cannot be staged";
        ::unsetenv("DESTDIR");
        ASSERT_EQ(Install(Prefix()), "");
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("IRIS_CAMERA", "sim", 1);
        ::unsetenv("IRIS_SIM_FRAMES");
    }

    const fs::path& Prefix() const { return m_prefix.Path(); }
    fs::path Folder() const { return Prefix() / kDir; }
    // The state folder the install names for a prefix of its own.
    fs::path State() const { return Prefix() / "var/lib/iris-logon"; }
    fs::path Bin(const std::string& program) const { return Prefix() / "bin" / program; }
    // Gives the engine a template-cipher.cfg of the test's own in the state folder.
    void WriteTemplateSettings() const
    {
        fs::create_directories(State());
        fs::permissions(State(), fs::perms::owner_all, fs::perm_options::replace);
        ToolTest::WriteTemplateSettings(State() / "template-cipher.cfg");
    }
    // Lets the installed programs take the simulated camera from the environment, and gives the engine a
    // template-cipher.cfg of the test's own.
    void AllowDevelopmentEnvironment() const
    {
        ToolTest::WriteDevelopmentSettings(Folder());
        WriteTemplateSettings();
    }

private:
    Corvane::testsupport::TempFolder m_prefix;
};

}  // namespace

TEST_F(Installation, LaysOutOneProgramFolderUnderLibWithLinksHeaderPkgConfigAndDocuments)
{
    const std::string so = "." + kSoversion, full = "." + kVersion;
    std::map<std::string, std::string> expected = {
        {kDir + "/libtarsel.so" + full, "file"},
        {kDir + "/libtarsel.so" + so, "link -> libtarsel.so" + full},
        {kDir + "/libtarsel.so", "link -> libtarsel.so" + so},
        {kDir + "/libbridgel.so" + full, "file"},
        {kDir + "/libbridgel.so" + so, "link -> libbridgel.so" + full},
        {kDir + "/libplatform_com.so" + full, "file"},
        {kDir + "/libplatform_com.so" + so, "link -> libplatform_com.so" + full},
        {kDir + "/libplatform_credui.so" + full, "file"},
        {kDir + "/libplatform_credui.so" + so, "link -> libplatform_credui.so" + full},
        {kDir + "/liblogtile.so", "file"},
        {kDir + "/camera.cfg", "file"},
        {kDir + "/state-folder.cfg", "file"},
        {"include/iris-logon/vextor3_api.h", "file"},
        {"include/iris-logon/iris_template_settings.h", "file"},
        {"lib/pkgconfig/tarsel.pc", "file"},
        {"share/doc/iris-logon/LICENSE", "file"},
        {"share/doc/iris-logon/README.md", "file"},
    };
    for (const std::string& program : kPrograms) {
        expected[kDir + "/" + program] = "file";
        expected["bin/" + program] = "link -> " + (fs::path("..") / kDir / program).string();
        expected["share/man/man1/" + program + ".1"] = "file";
    }
    // The documents the README links to lie beside it as they do in the source tree.
    std::vector<std::string> documents;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(IRIS_SOURCE_DIR) / "docs"))
        if (entry.path().extension() == ".md") documents.push_back(entry.path().filename().string());
    EXPECT_FALSE(documents.empty());
    for (const std::string& document : documents) expected["share/doc/iris-logon/docs/" + document] = "file";
    // Everything there, and nothing else: no secrets, no registrations, no test programs.
    std::map<std::string, std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Prefix())) {
        const std::string kind = Kind(entry.path());
        if (kind != "folder") found[entry.path().lexically_relative(Prefix()).string()] = kind;
    }
    EXPECT_EQ(found, expected);

    EXPECT_EQ(ReadFileBytes(Folder() / "camera.cfg"), ReadFileBytes(fs::path(IRIS_SOURCE_DIR) / "apps/authentication/camera.cfg"));
    for (const std::string& document : documents)
        EXPECT_EQ(ReadFileBytes(Prefix() / "share/doc/iris-logon/docs" / document),
                  ReadFileBytes(fs::path(IRIS_SOURCE_DIR) / "docs" / document))
            << document;
    // The state folder of this prefix, not the system's; made by enlista, not by the install.
    EXPECT_EQ(Platform::StateFolderNamedIn(Folder().string()), State().string());
    EXPECT_FALSE(fs::exists(State()));
}

// The install sets every mode itself: whoever installs with a loose umask or a tight one still gets folders,
// programs and libraries 0755 and data files 0644, none of them writable by group or others nor closed to
// the users who run the programs.
TEST(InstallationModes, AreTheSameWhateverTheUmask)
{
    if (fs::path(kDir).is_absolute()) GTEST_SKIP() << "IRIS_GATEKIN_PATH lies outside the install prefix";
    ::unsetenv("DESTDIR");
    const std::set<std::string> executables(kLibraries.begin(), kLibraries.end());
    for (const mode_t mask : {mode_t{0}, mode_t{002}, mode_t{077}}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        Corvane::testsupport::TempFolder prefix("iris-install");
        const mode_t before = ::umask(mask);
        const std::string problem = Install(prefix.Path());
        ::umask(before);
        ASSERT_EQ(problem, "");
        std::size_t checked = 0;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(prefix.Path())) {
            struct stat status {};
            ASSERT_EQ(::lstat(entry.path().c_str(), &status), 0);
            if (S_ISLNK(status.st_mode)) continue;
            const std::string name = entry.path().filename().string();
            const bool executable = S_ISDIR(status.st_mode) || executables.count(name) ||
                                    std::find(kPrograms.begin(), kPrograms.end(), name) != kPrograms.end();
            EXPECT_EQ(status.st_mode & 07777, executable ? 0755u : 0644u) << entry.path().lexically_relative(prefix.Path());
            ++checked;
        }
        EXPECT_GT(checked, kPrograms.size() + executables.size());
    }
}

TEST_F(Installation, LibrariesCarryTheirRunTimeNamesAndEveryProgramLoadsFromItsOwnFolder)
{
    if (std::string(IRIS_READELF).empty() || std::string(IRIS_LDD).empty()) GTEST_SKIP() << "readelf or ldd not found";
    struct Row {
        std::string file;
        std::string soname;       // empty: none expected
        std::string needs;        // one of our libraries it must need by its run-time name; empty: none
        std::string runpath;      // exactly this, empty: no search path at all
    };
    const std::string so = "." + kSoversion;
    const std::vector<Row> rows = {
        {"libtarsel.so." + kVersion, "libtarsel.so" + so, "", ""},
        {"libbridgel.so." + kVersion, "libbridgel.so" + so, "libtarsel.so" + so, "$ORIGIN"},
        {"libplatform_com.so." + kVersion, "libplatform_com.so" + so, "", ""},
        {"libplatform_credui.so." + kVersion, "libplatform_credui.so" + so, "libplatform_com.so" + so, "$ORIGIN"},
        {"liblogtile.so", "liblogtile.so", "libplatform_credui.so" + so, "$ORIGIN"},
        {"gatekin", "", "libbridgel.so" + so, "$ORIGIN"},
        {"enlista", "", "libbridgel.so" + so, "$ORIGIN"},
        {"tarsel-capture", "", "libtarsel.so" + so, "$ORIGIN"},
        {"logon-host", "", "libplatform_credui.so" + so, "$ORIGIN"},
        {"iris-offline", "", "", ""},
    };
    // Our libraries: the ones the installation holds.
    std::set<std::string> installed;
    for (const fs::directory_entry& entry : fs::directory_iterator(Folder()))
        if (entry.path().filename().string().rfind("lib", 0) == 0) installed.insert(entry.path().filename().string());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const auto entries = DynamicEntries(Folder() / row.file);
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(Entry(entries, "SONAME"), row.soname);
        EXPECT_EQ(Entry(entries, "RPATH"), "") << "no search path that outranks LD_LIBRARY_PATH";
        EXPECT_EQ(Entry(entries, "RUNPATH"), row.runpath) << "nothing of the build tree";
        std::set<std::string> ours;
        for (auto [it, end] = entries.equal_range("NEEDED"); it != end; ++it)
            if (installed.count(it->second)) ours.insert(it->second);
        if (row.needs.empty())
            EXPECT_TRUE(ours.empty());
        else
            EXPECT_EQ(ours.count(row.needs), 1u);
        for (const std::string& name : ours) EXPECT_EQ(name.rfind(so), name.size() - so.size()) << name;

        // Every library it needs is found, and none of them in the build tree.
        ::unsetenv("LD_LIBRARY_PATH");
        const ToolRun ldd = RunTool(IRIS_LDD, {(Folder() / row.file).string()});
        EXPECT_EQ(ldd.status, 0) << ldd.err;
        EXPECT_EQ(ldd.out.find("not found"), std::string::npos) << ldd.out;
        EXPECT_EQ(ldd.out.find(IRIS_BUILD_DIR), std::string::npos) << ldd.out;
    }
}

// What the hardened build gives every installed program and library: symbols bound before the program runs
// and the relocations read-only after (full RELRO), stack canaries, programs loaded at a random address like
// the libraries (position-independent), and in the programs of an optimised build without the sanitizers,
// the checked string and memory calls of _FORTIFY_SOURCE.
TEST_F(Installation, EveryProgramAndLibraryIsBoundAtStartWithFullRelroAndStackProtectorAndEveryProgramIsPie)
{
    if (!IRIS_HARDENING) GTEST_SKIP() << "built without IRIS_HARDENING: the builder's own flags decide";
    if (std::string(IRIS_READELF).empty()) GTEST_SKIP() << "readelf not found";
    std::vector<std::string> files = kPrograms;
    files.insert(files.end(), kLibraries.begin(), kLibraries.end());
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const fs::path path = Folder() / file;
        const auto entries = DynamicEntries(path);
        EXPECT_TRUE(BindsNow(entries)) << "no immediate binding (BIND_NOW)";
        const std::set<std::string> segments = ReadelfFirstWords(path, {"-l", "-W"});
        EXPECT_EQ(segments.count("GNU_RELRO"), 1u) << "no read-only relocations";
        const std::set<std::string> symbols = DynamicSymbols(path);
        EXPECT_EQ(symbols.count("__stack_chk_fail"), 1u) << "no stack protector";
        const bool program = std::find(kPrograms.begin(), kPrograms.end(), file) != kPrograms.end();
        if (program) {
            // A program linked without -pie is of type EXEC, at a fixed address; a position-independent one
            // is DYN like a library, with a program interpreter, and the linker marks it PIE.
            EXPECT_EQ(ElfType(path), "DYN") << "not position-independent";
            EXPECT_EQ(segments.count("INTERP"), 1u) << "no program interpreter";
            EXPECT_NE((" " + Entry(entries, "FLAGS_1") + " ").find(" PIE "), std::string::npos) << "not marked PIE";
        }
        if (program && IRIS_FORTIFIED) {
            const bool checked = std::any_of(symbols.begin(), symbols.end(), [](const std::string& name) {
                const std::size_t at = name.rfind("_chk");
                return name != "__stack_chk_fail" && at != std::string::npos && at + 4 == name.size();
            });
            EXPECT_TRUE(checked) << "no checked call (__*_chk) of _FORTIFY_SOURCE";
        }
    }
}

// Nothing installed tells where the installation was built: no path of the source or the build folder in
// the programs and libraries (file names in messages, debug information, search paths) or anywhere else.
TEST_F(Installation, NoInstalledFileHoldsTheSourceOrBuildFolder)
{
    // GCC's AddressSanitizer and UndefinedBehaviorSanitizer write the name of every file they instrument
    // into their reports' data as given, past -ffile-prefix-map; an instrumented build is for the tests
    // and never installed.
    if (IRIS_SANITIZE) GTEST_SKIP() << "the sanitizers keep the source files' full names";
    std::size_t checked = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Prefix())) {
        if (entry.is_symlink() || !entry.is_regular_file()) continue;
        const std::string relative = entry.path().lexically_relative(Prefix()).string();
        const std::string bytes = ReadFileBytes(entry.path());
        for (const char* folder : {IRIS_SOURCE_DIR, IRIS_BUILD_DIR})
            EXPECT_EQ(bytes.find(folder), std::string::npos) << relative << " holds " << folder;
        ++checked;
    }
    EXPECT_GE(checked, kPrograms.size() + kLibraries.size());
}

TEST_F(Installation, EveryProgramAnswersHelpAndVersionWithoutStartingAnything)
{
    // A window would need the toolkit's platform, and there is none by that name: the answer must come
    // before the toolkit starts. So must the camera's: an unknown backend would write a trace line.
    ::setenv("QT_QPA_PLATFORM", "no-such-platform", 1);
    ::setenv("IRIS_CAMERA", "no-such-camera", 1);
    const std::set<std::string> installed = FilesUnder(Prefix());
    for (const std::string& program : kPrograms) {
        SCOPED_TRACE(program);
        ToolRun run = RunTool(Bin(program).string(), {"--version"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, program + " " + kVersion + "\n");
        EXPECT_EQ(run.err, "");
        for (const char* help : {"-h", "--help"}) {
            run = RunTool(Bin(program).string(), {help});
            EXPECT_EQ(run.status, 0) << help;
            EXPECT_EQ(run.out.rfind("usage: " + program, 0), 0u) << help << ": " << run.out;
            EXPECT_EQ(run.err, "") << help;
        }
        run = RunTool(Bin(program).string(), {"--no-such-option"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("usage: " + program), std::string::npos) << run.err;
    }
    EXPECT_EQ(FilesUnder(Prefix()), installed) << "no secret made, no lock taken, no state folder made";
}

// Each installed program's manual page shows, without a warning from the formatter, and names every
// option its --help names.
TEST_F(Installation, EveryProgramHasAManualPageThatNamesItsOptions)
{
    if (std::string(IRIS_MAN).empty()) GTEST_SKIP() << "man not found";
    ::setenv("MANWIDTH", "80", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    for (const std::string& program : kPrograms) {
        SCOPED_TRACE(program);
        const fs::path page = Prefix() / "share/man/man1" / (program + ".1");
        const ToolRun shown = RunTool(IRIS_MAN, {"--warnings", "-l", page.string()});
        EXPECT_EQ(shown.status, 0) << shown.err;
        EXPECT_EQ(shown.err, "") << "formatter warnings";
        for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "ENVIRONMENT", "EXIT STATUS"})
            EXPECT_NE(shown.out.find("\n" + std::string(section) + "\n"), std::string::npos) << section;
        EXPECT_NE(shown.out.find(program), std::string::npos);
        const std::string help = RunTool(Bin(program).string(), {"--help"}).out;
        for (const std::string& option : LongOptions(help))
            EXPECT_NE(shown.out.find(option), std::string::npos) << option << " is not in the page";
    }
    ::unsetenv("LC_ALL");
}

// The tile starts the gatekin of the configured prefix: an install that puts gatekin elsewhere says so,
// naming that path; a packager's staging root (DESTDIR) under the configured prefix does not.
TEST(InstallationPrefix, AnInstallWhoseGatekinTheTileWouldNotStartSaysSo)
{
    if (fs::path(kDir).is_absolute()) GTEST_SKIP() << "IRIS_GATEKIN_PATH lies outside the install prefix";
    ::unsetenv("DESTDIR");
    Corvane::testsupport::TempFolder elsewhere("iris-install");
    std::string warnings;
    ASSERT_EQ(Install(elsewhere.Path(), &warnings), "");
    warnings = OneLine(warnings);  // whatever CMake wraps
    EXPECT_NE(warnings.find("CMake Warning"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find(IRIS_GATEKIN_PATH), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("the tile will not start it"), std::string::npos) << warnings;

    Corvane::testsupport::TempFolder staging("iris-destdir");
    ::setenv("DESTDIR", staging.Path().c_str(), 1);
    const ToolRun staged = RunTool(IRIS_CMAKE, {"--install", IRIS_BUILD_DIR});
    ::unsetenv("DESTDIR");
    ASSERT_EQ(staged.status, 0) << staged.err;
    EXPECT_EQ(staged.err.find("CMake Warning"), std::string::npos) << staged.err;
    const fs::path stagedGatekin = staging.Path() / fs::path(IRIS_GATEKIN_PATH).relative_path();
    EXPECT_TRUE(fs::is_regular_file(stagedGatekin)) << stagedGatekin;
    // The staged file names the state folder of the configured prefix, without the staging root.
    std::string expectedState = std::string(IRIS_CONFIGURED_PREFIX) + "/var/lib/iris-logon";
    if (std::string(IRIS_CONFIGURED_PREFIX) == "/usr") expectedState = "/var/lib/iris-logon";
    EXPECT_EQ(Platform::StateFolderNamedIn(stagedGatekin.parent_path().string()), expectedState);
}

TEST_F(Installation, TheEngineHeaderBuildsAndLinksAProgramThroughPkgConfig)
{
    if (std::string(IRIS_PKG_CONFIG).empty()) GTEST_SKIP() << "pkg-config not found";
    // Only the installation's own pkg-config folder is searched.
    ::setenv("PKG_CONFIG_LIBDIR", (Prefix() / "lib/pkgconfig").c_str(), 1);
    ::unsetenv("PKG_CONFIG_PATH");
    const ToolRun version = RunTool(IRIS_PKG_CONFIG, {"--modversion", "tarsel"});
    ASSERT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, kVersion + "\n");
    const ToolRun flags = RunTool(IRIS_PKG_CONFIG, {"--cflags", "--libs", "tarsel"});
    ASSERT_EQ(flags.status, 0) << flags.err;
    // The folders of the prefix installed to, each named plainly.
    EXPECT_EQ(flags.out.find("/.."), std::string::npos) << flags.out;
    for (const auto& [variable, folder] : {std::pair<std::string, fs::path>{"includedir", Prefix() / "include/iris-logon"},
                                           {"libdir", Folder()}}) {
        const ToolRun named = RunTool(IRIS_PKG_CONFIG, {"--variable=" + variable, "tarsel"});
        EXPECT_EQ(named.out, folder.string() + "\n") << variable;
    }
    std::vector<std::string> args;
    std::istringstream words(flags.out + " " + IRIS_CONSUMER_FLAGS);
    for (std::string word; words >> word;) args.push_back(word);

    // The header first and alone, and clean under the project's warnings.
    Corvane::testsupport::TempFolder work("iris-consumer");
    // It also makes its own template settings choice, as a program run by a user other than root does.
    std::ofstream(work.File("consumer.cpp")) << "#include <vextor3_api.h>\n"
                                                "#include <iris_template_settings.h>\n"
                                                "#include <cstdio>\n"
                                                "IrisTemplateSettingsChoice iris_template_settings_choice = {\"/x.cfg\", 0};\n"
                                                "int main()\n"
                                                "{\n"
                                                "    int major = 0, minor = 0, patch = 0;\n"
                                                "    char name[41] = {};\n"
                                                "    Vextor3_Version(&major, &minor, &patch, name);\n"
                                                "    std::printf(\"%d %s\\n\", major, name);\n"
                                                "    return name[0] == 0;\n"
                                                "}\n";
    const std::vector<std::string> compile = {"-std=c++17", "-Wall", "-Wextra", "-Wpedantic", "-Werror",
                                              work.File("consumer.cpp"), "-o", work.File("consumer")};
    args.insert(args.begin(), compile.begin(), compile.end());
    const ToolRun built = RunTool(IRIS_CXX, args);
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    // Its search path comes from the pkg-config file: it runs with no LD_LIBRARY_PATH.
    ::unsetenv("LD_LIBRARY_PATH");
    const ToolRun ran = RunTool(work.File("consumer"), {});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out.substr(0, 2), "1 ");
    // The engine library finds the choice among the program's dynamic symbols, with no flag of the
    // program's own.
    if (std::string(IRIS_READELF).empty()) return;
    const ToolRun symbols = RunTool(IRIS_READELF, {"--dyn-syms", "-W", work.File("consumer")});
    bool exported = false;
    for (const std::string& line : ToolTest::Lines(symbols.out))
        if (line.find(" iris_template_settings_choice") != std::string::npos && line.find(" UND ") == std::string::npos)
            exported = true;
    EXPECT_TRUE(exported) << symbols.out;
}

TEST_F(Installation, EnlistaMakesTheStateFolderAndItsSecretsThereAndRefusesASecondCopy)
{
    const std::set<std::string> installed = FilesUnder(Prefix());
    PipedChild first = StartPiped(Bin("enlista").string(), {"1"});
    ASSERT_TRUE(WaitUntilClosable(first.child->Pid(), 30s));
    struct stat status {};
    ASSERT_EQ(::lstat(State().c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0700u) << "the state folder is the owner's alone";
    EXPECT_EQ(status.st_uid, ::geteuid());
    for (const char* name : {"iris-brantor.key", "template-cipher.cfg", IRIS_App::kInstanceLockFileName}) {
        ASSERT_EQ(::lstat((State() / name).c_str(), &status), 0) << name << " in the state folder";
        EXPECT_TRUE(S_ISREG(status.st_mode)) << name;
        EXPECT_EQ(status.st_mode & 0777, 0600u) << name;
    }
    // Nothing in the program folder, or anywhere else under the prefix, but the state folder.
    std::set<std::string> now = FilesUnder(Prefix());
    for (auto it = now.begin(); it != now.end();) it = it->rfind("var/", 0) == 0 ? now.erase(it) : std::next(it);
    EXPECT_EQ(now, installed);
    const std::string key = ReadFileBytes(State() / "iris-brantor.key");

    // Started by its real path this time: the same installation, so the same lock. No one can answer its
    // error box here, so the box takes its default and the copy ends with 255, saying why on standard error.
    const ToolRun second = RunTool((Folder() / "enlista").string(), {"1"}, {"", {}, 30s});
    EXPECT_FALSE(second.timedOut) << "the second copy waited on its error box";
    EXPECT_EQ(second.status, 255) << second.err;
    EXPECT_NE(second.err.find("홍채인증 프로그램이 이미 실행 중입니다."), std::string::npos) << second.err;

    EXPECT_FALSE(first.child->HasExited());
    EXPECT_EQ(ReadFileBytes(State() / "iris-brantor.key"), key);
    ASSERT_TRUE(first.child->RequestClose());
    ASSERT_TRUE(first.child->WaitForExit(kCloseBoundMs));
    EXPECT_TRUE(ExitedWith(first, 0)) << first.child->WaitStatus();
    EXPECT_EQ(ReadUntilEnd(first, 1s), "");
}

TEST_F(Installation, GatekinWithoutRegistrationsReportsNothingAndSaysWhy)
{
    // No state folder yet (enlista never ran), an eye in front of the camera, and so nothing registered:
    // no capture, no report, and the reason stays on the window until it is closed.
    ToolTest::WriteDevelopmentSettings(Folder());
    const std::set<std::string> installed = FilesUnder(Prefix());
    ::setenv("IRIS_SIM_FRAMES", "synthetic:31", 1);
    ToolTest::StartedTool waiting(Bin("gatekin").string(), {"1", "0"}, {"", {}, kCaptureBound});
    ASSERT_TRUE(WaitUntilClosable(waiting.Pid(), 30s));
    ASSERT_TRUE(WaitUntilIdle(waiting.Pid(), 500ms, 30s)) << "no capture runs";
    const ToolRun version = RunTool(Bin("gatekin").string(), {"--version"});
    EXPECT_EQ(version.status, 0);
    const ToolRun closed = waiting.Finish(SIGTERM);
    EXPECT_FALSE(closed.timedOut) << "it ended when asked";
    EXPECT_EQ(closed.status, 0) << "it ran until asked to close; asking for the version ended no running copy";
    EXPECT_EQ(closed.out, "") << "no report";
    EXPECT_NE(closed.err.find("홍채정보가 없습니다."), std::string::npos) << closed.err;
    EXPECT_EQ(FilesUnder(Prefix()), installed) << "gatekin writes nothing, and never makes the state folder";
}

// The simulated camera replaces the real one only where development.cfg in the installed folder allows it.
TEST_F(Installation, GatekinTakesTheSimulatedCameraOnlyWhereDevelopmentSettingsAllowIt)
{
    WriteTemplateSettings();
    ::setenv("IRIS_SIM_FRAMES", "synthetic:31", 1);
    // Mode 2 captures for a registration, whatever is registered.
    ToolRun run = RunTool(Bin("gatekin").string(), {"2"}, {"", {}, kCaptureBound});
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "오류!!! VEXTOR를 연결하십시오\n") << "no camera";

    AllowDevelopmentEnvironment();
    run = RunTool(Bin("gatekin").string(), {"2"}, {"", {}, kCaptureBound});
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind(BT_Lib::IRIS::IRIS_Util::S_TC_MARK, 0), 0u) << "the enrolment's ticket: " << run.out;
}
