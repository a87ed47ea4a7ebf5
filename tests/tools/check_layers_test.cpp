// The layer check: the tree as it stands passes, and a crafted tree shows each kind of refused include.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/tools/tool_run.h"

using namespace ToolTest;

namespace {

// Python script at tools/check-layers in the source tree, run through IRIS_PYTHON.
const std::string kScript = std::string(IRIS_SOURCE_DIR) + "/tools/check-layers";

void WriteSource(const std::filesystem::path& root, const std::string& path, const std::string& include)
{
    std::filesystem::create_directories((root / path).parent_path());
    std::ofstream(root / path) << "// a file\n#include \"" << include << "\"\n";
}

}  // namespace

// The real source tree must pass: exit status 0 and nothing printed on standard output.
TEST(CheckLayers, TheSourceTreeIncludesOnlyDownwards)
{
#ifndef IRIS_PYTHON
    // Without IRIS_PYTHON defined no interpreter can run the script, so every test here skips.
    GTEST_SKIP() << "no Python 3 interpreter found";
#else
    const ToolRun run = RunTool(IRIS_PYTHON, {kScript, IRIS_SOURCE_DIR});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "");
#endif
}

TEST(CheckLayers, RefusesIncludesAcrossTheLayerOrder)
{
#ifndef IRIS_PYTHON
    GTEST_SKIP() << "no Python 3 interpreter found";
#else
    Corvane::testsupport::TempFolder folder("iris-check-layers");
    const std::filesystem::path root(folder.File("tree"));
    // The one refusal expected for each include that reaches into the engine from above it.
    const char* const kEngineInside =
        "above the engine only its public headers (engine/api/vextor3_api.h, template/iris_template_settings.h) are "
        "reachable";
    const struct {
        const char* file;
        const char* include;
        const char* refusal;  // null: allowed
    } rows[] = {
        {"imaging/up.h", "segmentation/circle.h", "imaging may include only platform/os"},
        {"imaging/low.h", "platform/com/unknown.h", "imaging may include only platform/os"},
        {"imaging/os.h", "platform/os/clock.h", nullptr},
        {"template/side.cpp", "engine/threads/x.h", "engine/threads is not below template"},
        {"engine/camera/up.cpp", "engine/api/vextor3_api.h", "engine/api is not below engine/camera"},
        {"bridge/inner.cpp", "engine/selection/image_value.h", kEngineInside},
        {"bridge/public.cpp", "engine/api/vextor3_api.h", nullptr},
        // The template code is the engine's too: only the file where enlista makes the installation's
        // template settings reaches it, and the development tools.
        {"bridge/seam.cpp", "template/cipher_settings.h", kEngineInside},
        {"apps/common/window.cpp", "template/compare_entries.h", kEngineInside},
        {"apps/registration/frm_main.cpp", "template/cipher_settings.h", kEngineInside},
        {"apps/registration/enlista_start.cpp", "template/cipher_settings.h", nullptr},
        {"apps/registration/enlista_start.cpp", "template/template_record.h", kEngineInside},
        {"credprov/tile.cpp", "template/work_buffer.h", kEngineInside},
        {"apps/authentication/choice.cpp", "template/iris_template_settings.h", nullptr},
        {"tools/offline.cpp", "template/compare_entries.h", nullptr},
        {"tools/capture.cpp", "engine/api/engine_library.h", kEngineInside},
        {"apps/common/own.cpp", "apps/common/frm_auth.h", nullptr},
        {"platform/os/test.cpp", "testsupport/temp_folder.h", "testsupport is not below platform/os"},
        {"segmentation/system.cpp", "vigra/stdimage.hxx", nullptr},
    };
    // A file named in two rows holds both includes, one a line after the first comment line.
    std::map<std::string, int> lines;
    // lineOf[i] counts the includes in the row's file up to and including row i; because of the
    // comment line, the include sits one line further down.
    std::vector<int> lineOf;
    for (const auto& row : rows) {
        const std::filesystem::path path = root / row.file;
        std::filesystem::create_directories(path.parent_path());
        // lines[row.file] is 0 only before a file's first row, so that row truncates the file and
        // writes the comment line, and later rows append.
        if (lines[row.file] == 0) std::ofstream(path) << "// a file\n";
        std::ofstream(path, std::ios::app) << "#include \"" << row.include << "\"\n";
        lineOf.push_back(lines[row.file] += 1);
    }

    // Status 1 is expected because at least one row is refused.
    const ToolRun run = RunTool(IRIS_PYTHON, {kScript, root.string()});
    EXPECT_EQ(run.status, 1) << run.err;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        const std::string line =
            std::string(row.file) + ":" + std::to_string(lineOf[i] + 1) + ": includes " + row.include;
        // A refused row must appear with its exact reason and a newline. An allowed row must not
        // appear at all, whatever the reason.
        if (row.refusal)
            EXPECT_NE(run.out.find(line + ": " + row.refusal + "\n"), std::string::npos) << line << "\n" << run.out;
        else
            EXPECT_EQ(run.out.find(line), std::string::npos) << line;
    }
#endif
}

// Files in the source folders that are no plain source are named and refused, never waited on or loaded.
TEST(CheckLayers, RefusesSourcesThatAreNoRegularFileOrTooLarge)
{
#ifndef IRIS_PYTHON
    GTEST_SKIP() << "no Python 3 interpreter found";
#else
    Corvane::testsupport::TempFolder folder("iris-check-layers");
    const std::filesystem::path root(folder.File("tree"));
    WriteSource(root, "imaging/good.h", "platform/os/clock.h");
    // A named pipe with mode 0600. The assertion stops the test if it cannot be made, because the
    // expected report depends on it.
    ASSERT_EQ(::mkfifo((root / "imaging/pipe.h").c_str(), 0600), 0);
    // A symbolic link to /dev/zero, a source that never ends if read.
    std::filesystem::create_symlink("/dev/zero", root / "imaging/zero.h");
    std::filesystem::create_directories(root / "template");
    // An empty file grown to 5 MiB (5242880 bytes), above the 4194304-byte limit named in the
    // expected line.
    std::ofstream(root / "template/huge.cpp").close();
    std::filesystem::resize_file(root / "template/huge.cpp", 5 * 1024 * 1024);

    const ToolRun run = RunTool(IRIS_PYTHON, {kScript, root.string()});
    EXPECT_EQ(run.status, 1) << run.err;
    for (const char* line : {"imaging/pipe.h: not read: not a regular file\n",
                             "imaging/zero.h: not read: a symbolic link\n",
                             "template/huge.cpp: not read: larger than 4194304 bytes\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
    // good.h has an allowed include and a regular file, so its name must not appear anywhere in
    // the output.
    EXPECT_EQ(run.out.find("good.h"), std::string::npos) << run.out;
#endif
}
