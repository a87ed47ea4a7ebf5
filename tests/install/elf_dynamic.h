// What readelf tells of an ELF file, for the tests of the installed and the build tree's programs and
// libraries.
#pragma once

#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tools/tool_run.h"

namespace ElfTest {

namespace fs = std::filesystem;
using ToolTest::RunTool;
using ToolTest::ToolRun;

// `text` with every run of white space made one space.
inline std::string OneLine(const std::string& text)
{
    std::string line;
    for (const char c : text) {
        const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (!space)
            line += c;
        else if (line.empty() || line.back() != ' ')
            line += ' ';
    }
    return line;
}

// The dynamic section's entries of an ELF file as readelf prints them: tag -> values (a name in brackets,
// or the text after the tag: "Flags: NOW PIE"; nothing for a tag alone such as BIND_NOW). With `status`,
// readelf's exit status goes there; without, a failure fails the test.
inline std::multimap<std::string, std::string> DynamicEntries(const fs::path& file, int* status = nullptr)
{
    std::multimap<std::string, std::string> entries;
    const ToolRun run = RunTool(IRIS_READELF, {"-d", "-W", file.string()});
    if (status)
        *status = run.status;
    else
        EXPECT_EQ(run.status, 0) << run.err;
    for (const std::string& line : ToolTest::Lines(run.out)) {
        const std::size_t open = line.find('('), close = line.find(')'), value = line.find('[');
        if (open == std::string::npos || close == std::string::npos || line.rfind("0x", open) == std::string::npos)
            continue;
        const std::string tag = line.substr(open + 1, close - open - 1);
        if (value != std::string::npos)
            entries.emplace(tag, line.substr(value + 1, line.rfind(']') - value - 1));
        else
            entries.emplace(tag, OneLine(line.substr(close + 1)));
    }
    return entries;
}

inline std::string Entry(const std::multimap<std::string, std::string>& entries, const std::string& tag)
{
    const auto found = entries.find(tag);
    return found == entries.end() ? std::string() : found->second;
}

// The first word of every line readelf prints for `options` on `file`.
inline std::set<std::string> ReadelfFirstWords(const fs::path& file, const std::vector<std::string>& options)
{
    std::vector<std::string> args = options;
    args.push_back(file.string());
    const ToolRun run = RunTool(IRIS_READELF, args);
    EXPECT_EQ(run.status, 0) << run.err;
    std::set<std::string> words;
    for (const std::string& line : ToolTest::Lines(run.out)) {
        std::istringstream in(line);
        std::string word;
        if (in >> word) words.insert(word);
    }
    return words;
}

}  // namespace ElfTest
