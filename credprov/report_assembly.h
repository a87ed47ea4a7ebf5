// Putting the authentication program's report together from the reads of its pipe, so that a report
// cut across two reads is not lost.
//
// The text kept is one unbroken stretch of the program's output, at most 4096 bytes:
// - each read's text ends at its first NUL byte; the rest of that read is dropped, and so is the text
//   put together before the NUL once the next read arrives (no report joins the two sides of a NUL);
// - past 4096 bytes without a report, the oldest bytes are dropped (the last 4096 are kept);
// - a closing marker that no opening marker before it can pair (the first of its kind lies before the
//   end of the first opening marker, or there is none) can never become part of a report: it is dropped
//   with everything before it, so a stray marker does not block the reports after it.
// Since only the oldest bytes are ever dropped, what is kept is always contiguous output: a report is
// never made of pieces on both sides of a dropped part. The text is wiped as it is dropped.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "credprov/report_parser.h"

namespace Corvane {
namespace Logtile {

class ReportAssembler {
public:
    static constexpr std::size_t kCapacity = 4096;

    ReportAssembler() = default;
    ReportAssembler(const ReportAssembler&) = delete;
    ReportAssembler& operator=(const ReportAssembler&) = delete;
    // Wipes the text.
    ~ReportAssembler();

    // Adds the text of one read (any length) to the text kept, by the rules above.
    void Add(std::string_view read);

    // The first report in the text kept (ParseReport's rules), or nothing. The views stay valid until
    // the next Add or DropThrough.
    std::optional<ReportFields> Find() const;

    // Drops the text up to the end of `report`, which Find has just returned: a report the tile
    // refused, so that the next one can be found.
    void DropThrough(const ReportFields& report);

    // The text kept now.
    std::string_view Text() const { return std::string_view(m_text, m_size); }

private:
    void Append(std::string_view text);
    void DropFront(std::size_t bytes);
    void DropUnpairedClosingMarkers();

    char m_text[kCapacity] = {};
    std::size_t m_size = 0;
    bool m_endedAtNul = false;
};

}  // namespace Logtile
}  // namespace Corvane
