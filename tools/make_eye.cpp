// make-eye: writes one synthetic eye image (the test generator's standard eye of a seed).
//
//   make-eye OUT.png [--seed N] [--capture K] [--eyelids] [--no-highlight]
//
// --seed picks the person (iris texture), --capture a capture of that eye (shifted, turned, fresh noise),
// --eyelids adds the standard upper and lower lids, --no-highlight drops the specular spot.
// Exit status: 0 written, 1 the file could not be written, 2 bad arguments.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "testsupport/image_io.h"
#include "testsupport/synthetic_eye.h"

namespace {

using namespace Corvane::testsupport;

int Usage(const std::string& problem)
{
    std::cerr << "make-eye: " << problem << "\n"
              << "usage: make-eye OUT.png [--seed N] [--capture K] [--eyelids] [--no-highlight]\n";
    return 2;
}

// A whole decimal number in 0..2^32-1, or nothing.
std::optional<std::uint32_t> ParseCount(const char* text)
{
    if (!text || !*text || *text == '-' || *text == '+') return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string out;
    std::uint32_t seed = 1;
    std::optional<std::uint32_t> capture;
    bool eyelids = false;
    bool highlight = true;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seed" || arg == "--capture") {
            const auto value = ParseCount(i + 1 < argc ? argv[i + 1] : nullptr);
            if (!value) return Usage(arg + " needs a whole number from 0 to 4294967295");
            if (arg == "--seed")
                seed = *value;
            else
                capture = *value;
            ++i;
        } else if (arg == "--eyelids") {
            eyelids = true;
        } else if (arg == "--no-highlight") {
            highlight = false;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage("unknown option " + arg);
        } else if (out.empty()) {
            out = arg;
        } else {
            return Usage("more than one output file");
        }
    }
    if (out.empty()) return Usage("no output file");

    SyntheticEyeParams params = capture ? CaptureOf(seed, *capture) : EyeOf(seed);
    if (eyelids) {
        params.upperLid = StandardUpperLid(params.irisRadius);
        params.lowerLid = StandardLowerLid(params.irisRadius);
    }
    if (!highlight) params.highlights.clear();

    try {
        SaveGreyImage(MakeSyntheticEye(params), out);
    } catch (const std::exception& e) {
        std::cerr << "make-eye: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
