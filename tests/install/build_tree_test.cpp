// The build tree's programs and libraries, and those the demo stage holds, find the project's libraries in
// named folders only: no element of their run paths is empty, "." or otherwise relative, which the loader
// would take from the folder a program is started in (the demo and the documents run these as root).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/install/elf_dynamic.h"
#include "testsupport/file_bytes.h"

namespace BuildTreeTests {

namespace fs = std::filesystem;

// The elements of a run path that name no folder by itself: all but those that begin with "/", and "$ORIGIN"
// (or "${ORIGIN}") alone or followed by "/...", the folder of the file that carries the run path.
std::vector<std::string> RelativeElements(const std::string& runPath)
{
    std::vector<std::string> relative;
    for (std::size_t start = 0;;) {
        const std::size_t end = runPath.find(':', start);
        const std::string element = runPath.substr(start, end == std::string::npos ? std::string::npos : end - start);
        bool named = element.rfind('/', 0) == 0;
        for (const std::string origin : {"$ORIGIN", "${ORIGIN}"})
            named = named || element == origin || element.rfind(origin + "/", 0) == 0;
        if (!named) relative.push_back("\"" + element + "\"");
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return relative;
}

// True when `file` is a linked ELF file (a program or a shared library), not an object file or anything else.
bool IsLinkedElf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    unsigned char header[18] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
    if (header[0] != 0x7f || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') return false;
    // e_type in the file's byte order (EI_DATA 1: least significant byte first): ET_EXEC 2 or ET_DYN 3.
    const unsigned type = header[5] == 1 ? header[16] | header[17] << 8 : header[17] | header[16] << 8;
    return type == 2 || type == 3;
}

TEST(BuildTree, NoRunPathNamesAFolderRelativeToWhereAProgramStarts)
{
    if (std::string(IRIS_READELF).empty()) GTEST_SKIP() << "readelf not found";
    // The check itself, on the run paths it must refuse and those it must take.
    const std::map<std::string, std::vector<std::string>> kinds = {
        {"/a/lib:/b/lib", {}},
        {"$ORIGIN:/a/lib", {}},
        {"${ORIGIN}/../lib", {}},
        {"/a/lib:/b/lib:", {"\"\""}},
        {":/a/lib", {"\"\""}},
        {"/a/lib::/b/lib", {"\"\""}},
        {".:lib:$ORIGINAL", {"\".\"", "\"lib\"", "\"$ORIGINAL\""}},
    };
    for (const auto& [runPath, relative] : kinds) EXPECT_EQ(RelativeElements(runPath), relative) << runPath;

    // Every program and library of the build tree that is built, listed by CMake, and every one the demo
    // stage holds.
    std::vector<fs::path> files;
    for (const std::string& line : ToolTest::Lines(Corvane::testsupport::ReadFileBytes(IRIS_LINKED_FILES)))
        if (fs::exists(line)) files.emplace_back(line);
    for (const fs::directory_entry& entry : fs::directory_iterator(IRIS_DEMO_STAGE))
        if (entry.is_regular_file() && !entry.is_symlink() && IsLinkedElf(entry.path())) files.push_back(entry.path());
    std::map<std::string, std::string> runPaths;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        const auto entries = ElfTest::DynamicEntries(file);
        for (const char* tag : {"RUNPATH", "RPATH"}) {
            for (auto [it, end] = entries.equal_range(tag); it != end; ++it) {
                EXPECT_EQ(RelativeElements(it->second), std::vector<std::string>()) << tag << " " << it->second;
                runPaths[file.string()] = it->second;
            }
        }
    }
    // Those that need one have one, and so were checked: the programs and libraries that load the project's
    // libraries, in the build tree and in the stage.
    const std::string needed = IRIS_RUN_PATH_FILES;
    for (std::size_t start = 0; start < needed.size();) {
        const std::size_t end = std::min(needed.find('|', start), needed.size());
        const std::string file = needed.substr(start, end - start);
        EXPECT_TRUE(runPaths.count(file)) << file << " has no run path, or is not built";
        start = end + 1;
    }
    EXPECT_GE(files.size(), 20u) << "the build tree's list of programs and libraries is nearly empty";
}

}  // namespace BuildTreeTests
