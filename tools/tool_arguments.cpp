/*
 * Reads a tool's command line against its ToolSyntax in two passes. The first pass answers
 * -h/--help or --version at once, stepping over the values of options that take one. The second
 * pass sorts the arguments into plain words and named options. It refuses unknown or repeated
 * options, and a value-taking option with nothing after it. ParseCount reads bounded decimal
 * values, and RefuseArguments writes the tool name, the problem and the usage to err and gives
 * status 2.
 */
#include "tools/tool_arguments.h"

#include <cerrno>
#include <cstdlib>

#include "tools/tool_output.h"

namespace Corvane {
namespace Offline {

namespace {

// Returned after help or the version was printed, so the tool exits at once with success.
constexpr int kArgumentsDone = 0;
constexpr int kArgumentsRefused = 2;

const ToolOption* FindOption(const ToolSyntax& syntax, const std::string& name)
{
    for (const ToolOption& option : syntax.options)
        if (name == option.name) return &option;
    return nullptr;
}

}  // namespace

std::optional<std::uint32_t> ParseCount(const char* text, std::uint32_t low, std::uint32_t high)
{
    // strtoull accepts a sign, reading "+5" as 5 and turning "-1" into a huge value, so signs are
    // refused here.
    if (!text || !*text || *text == '-' || *text == '+') return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // errno catches overflow, and *end catches trailing text: "30s" stops at 's' and is refused.
    if (errno != 0 || *end != '\0' || value < low || value > high) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

const std::string* ToolArguments::Value(const std::string& option) const
{
    const auto found = options.find(option);
    return found == options.end() ? nullptr : &found->second;
}

std::optional<int> ReadToolArguments(int argc, char** argv, const ToolSyntax& syntax, ToolArguments& args,
                                     std::ostream& out, std::ostream& err)
{
    // Asking for help or the version never fails, whatever else stands beside it.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            out << syntax.usage << (*syntax.details ? "\n" : "") << syntax.details;
            out.flush();
            return kArgumentsDone;
        }
        if (arg == "--version") {
            out << syntax.tool << ' ' << syntax.version << '\n';
            out.flush();
            return kArgumentsDone;
        }
        const ToolOption* option = FindOption(syntax, arg);
        // Skipping the value makes "--image --help" name a file rather than ask for help.
        if (option && option->takesValue) ++i;
    }
    args = ToolArguments{};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.empty() || arg[0] != '-') {
            args.plain.push_back(arg);
            continue;
        }
        const ToolOption* option = FindOption(syntax, arg);
        if (!option) return RefuseArguments(syntax, "unknown option " + OneLine(arg), err);
        if (args.Has(arg)) return RefuseArguments(syntax, arg + " given more than once", err);
        if (!option->takesValue) {
            args.options[arg] = "";
            continue;
        }
        if (i + 1 >= argc) return RefuseArguments(syntax, arg + " needs a value", err);
        // The next argument is always the value, even when it starts with a dash.
        args.options[arg] = argv[++i];
    }
    return std::nullopt;
}

int RefuseArguments(const ToolSyntax& syntax, const std::string& problem, std::ostream& err)
{
    err << syntax.tool << ": " << OneLine(problem) << '\n' << syntax.usage;
    err.flush();
    return kArgumentsRefused;
}

}  // namespace Offline
}  // namespace Corvane
