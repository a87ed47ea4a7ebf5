/*
 * Builds and applies the watermark. Build borrows or takes the run table and fills the lookup;
 * Apply walks (skip, run) pairs and replaces each marked byte through that lookup.
 */
#include "engine/api/preview_overlay.h"

namespace Corvane {

CPreviewOverlay::~CPreviewOverlay() { Release(); }

void CPreviewOverlay::Release()
{
    if (m_owned) delete[] m_runs;
    m_runs = nullptr;
    m_owned = false;
    m_count = 0;
}

void CPreviewOverlay::Build(const std::uint32_t* runs, std::uint32_t count, bool owned)
{
    // Building again with the same pointer keeps the table instead of freeing the one about to be
    // used.
    if (runs != m_runs) Release();
    m_runs = runs;
    m_count = count;
    m_owned = owned;
    // For example, v = 0 gives 63, and v = 255 gives 63 + 765 / 4 = 254.
    for (unsigned v = 0; v < 256; ++v) m_lookup[v] = static_cast<std::uint8_t>(63 + (3 * v) / 4);
}

void CPreviewOverlay::Apply(std::uint8_t* buffer, std::size_t length, int mode) const
{
    if (m_runs == nullptr || m_count == 0 || buffer == nullptr) return;
    if (mode != kModeGrey && mode != kModeColour) return;
    const std::size_t step = mode == kModeColour ? 3 : 1;

    std::size_t position = 0;
    // A trailing odd value has no run to go with it and is ignored.
    for (std::uint32_t i = 0; i + 1 < m_count; i += 2) {
        const std::size_t skip = std::size_t{m_runs[i]} * step;
        // Compares against the remaining bytes so that position + skip cannot overflow. A skip
        // that reaches the end stops the walk.
        if (skip >= length - position) return;
        position += skip;
        std::size_t bytes = std::size_t{m_runs[i + 1]} * step;
        if (bytes > length - position) bytes = length - position;
        for (const std::size_t end = position + bytes; position < end; ++position)
            buffer[position] = m_lookup[buffer[position]];
        if (position == length) return;
    }
}

}  // namespace Corvane
