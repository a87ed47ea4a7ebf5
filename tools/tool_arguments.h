// What the tools read from their command lines: their options, whole numbers in a range, and the answers
// every tool gives the same way (-h/--help, --version, and a refused argument).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace Corvane {
namespace Offline {

// The whole decimal number `text` when it lies in low..high (at most 4294967295); nothing for a null or
// empty text, a sign, any other character, or a number out of range.
std::optional<std::uint32_t> ParseCount(const char* text, std::uint32_t low = 0, std::uint32_t high = 0xFFFFFFFFu);

// One option a tool takes besides -h, --help and --version.
struct ToolOption {
    const char* name;  // "--seed"
    bool takesValue;   // the next argument is its value, whatever it looks like
};

// How a tool is called: its name, its usage lines, the rest of its help, its version and its options.
struct ToolSyntax {
    const char* tool;     // "make-eye"
    const char* usage;    // "usage: ..." lines, each ending in '\n'
    const char* details;  // what the help adds after the usage (may be empty)
    const char* version;  // printed as "TOOL VERSION"
    std::vector<ToolOption> options;
};

// A command line that was read: the options given, with their values ("" for a switch), and the other
// arguments in their order.
struct ToolArguments {
    std::map<std::string, std::string> options;
    std::vector<std::string> plain;

    bool Has(const std::string& option) const { return options.count(option) != 0; }
    // The option's value, or null when it was not given.
    const std::string* Value(const std::string& option) const;
};

// Reads argv[1..argc-1] against `syntax`, before the tool does anything else. -h or --help (the help on
// `out`) and --version ("TOOL VERSION" on `out`) are answered wherever they stand, with 0. An argument that
// begins with '-' and is none of the tool's options, an option without its value, and an option given
// twice are refused with RefuseArguments (2). The returned status ends the tool; nothing means go on, with
// `args` filled.
std::optional<int> ReadToolArguments(int argc, char** argv, const ToolSyntax& syntax, ToolArguments& args,
                                     std::ostream& out, std::ostream& err);

// Writes "TOOL: PROBLEM" (one line) and then the usage on `err`; returns 2, the exit status of a refused
// command line.
int RefuseArguments(const ToolSyntax& syntax, const std::string& problem, std::ostream& err);

}  // namespace Offline
}  // namespace Corvane
