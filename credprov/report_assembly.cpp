/*
 * Keeps the program's output in a fixed 4096-byte buffer: Add appends each read, Find parses the
 * kept text, and DropThrough removes a refused report so that Find reaches the next.
 */
#include "credprov/report_assembly.h"

#include <algorithm>
#include <cstring>

#include "credprov/marker_strings.h"
#include "credprov/secret_wipe.h"

namespace Corvane {
namespace Logtile {

ReportAssembler::~ReportAssembler() { WipeBytes(m_text, sizeof m_text); }

void ReportAssembler::Add(std::string_view read)
{
    // The previous read stopped at a NUL, so everything kept before it is dropped now, not when
    // the NUL arrived.
    if (m_endedAtNul) DropFront(m_size);
    const std::size_t nul = read.find('\0');
    m_endedAtNul = nul != std::string_view::npos;
    Append(read.substr(0, nul));
    DropUnpairedClosingMarkers();
}

std::optional<ReportFields> ReportAssembler::Find() const { return ParseReport(Text()); }

void ReportAssembler::DropThrough(const ReportFields& report)
{
    const MarkerStrings& markers = Markers();
    const auto endOf = [this](std::string_view field, std::string_view closing) {
        return static_cast<std::size_t>(field.data() - m_text) + field.size() + closing.size();
    };
    // Cuts through the later of the two closing markers: with field ends at 20 and 50 and 12-byte
    // markers, 62 bytes go.
    DropFront(std::min(m_size, std::max(endOf(report.userId, markers.idEnd),
                                        endOf(report.password, markers.passwordEnd))));
}

void ReportAssembler::Append(std::string_view text)
{
    if (text.size() >= kCapacity) {
        DropFront(m_size);
        text = text.substr(text.size() - kCapacity);
    } else if (m_size + text.size() > kCapacity) {
        // Makes room by dropping the oldest surplus: 4000 kept plus 200 new drops 104.
        DropFront(m_size + text.size() - kCapacity);
    }
    if (!text.empty()) std::memcpy(m_text + m_size, text.data(), text.size());
    m_size += text.size();
}

void ReportAssembler::DropFront(std::size_t bytes)
{
    std::memmove(m_text, m_text + bytes, m_size - bytes);
    // The bytes freed at the end are zeroed, so moved copies of secrets do not linger.
    WipeBytes(m_text + m_size - bytes, bytes);
    m_size -= bytes;
}

void ReportAssembler::DropUnpairedClosingMarkers()
{
    const MarkerStrings& markers = Markers();
    const std::string_view pairs[][2] = {{markers.idStart, markers.idEnd},
                                         {markers.passwordStart, markers.passwordEnd}};
    // Repeats until no unpaired closing marker is left, since each drop can leave a later one
    // unpaired.
    for (;;) {
        std::size_t drop = 0;
        for (const auto& pair : pairs) {
            const std::size_t close = Text().find(pair[1]);
            if (close == std::string_view::npos) continue;
            const std::size_t open = Text().find(pair[0]);
            if (open == std::string_view::npos || close < open + pair[0].size())
                drop = std::max(drop, close + pair[1].size());
        }
        if (drop == 0) return;
        DropFront(drop);
    }
}

}  // namespace Logtile
}  // namespace Corvane
