#include "credprov/marker_strings.h"

#include <string>

namespace Corvane {
namespace Logtile {

namespace {

struct MarkerTexts {
    std::string idStart{"@*i69d64?{<("};
    std::string idEnd{")>}?i69d64*@"};
    std::string passwordStart{"@*p70w77?{<("};
    std::string passwordEnd{")>}?p70w77*@"};
    MarkerStrings views{idStart, idEnd, passwordStart, passwordEnd};
};

// Made once, kept until the library is unloaded.
const MarkerTexts& Texts()
{
    static const MarkerTexts texts;
    return texts;
}

}  // namespace

void InitMarkerStrings() { Texts(); }

const MarkerStrings& Markers() { return Texts().views; }

}  // namespace Logtile
}  // namespace Corvane
