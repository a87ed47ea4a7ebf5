// The watermark blended into streamed frames and delivered grey images: a run table of pixels to
// mark, and a lookup that lifts each marked byte into the range 63..254.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Corvane {

class CPreviewOverlay {
public:
    // Buffer layouts Apply understands.
    static constexpr int kModeGrey = 0;    // one byte a pixel
    static constexpr int kModeColour = 1;  // three bytes a pixel

    CPreviewOverlay() = default;
    CPreviewOverlay(const CPreviewOverlay&) = delete;
    CPreviewOverlay& operator=(const CPreviewOverlay&) = delete;
    ~CPreviewOverlay();

    // Takes `count` values of (skip, run) pairs in pixels, read from the first pixel of the buffer
    // on. With `owned` the table is freed (delete[]) with the overlay; the built-in tables are not
    // owned. Fills the lookup: lookup[v] = 63 + floor(3v / 4). Releases a previously owned table.
    void Build(const std::uint32_t* runs, std::uint32_t count, bool owned);

    // Replaces each marked byte of `buffer` by its lookup value: per pair, skips `skip` pixels, then
    // marks `run` pixels (3 bytes each in kModeColour, 1 in kModeGrey). Nothing happens without a
    // table, for a null buffer or an unknown mode. The walk stops at `length` bytes: a table that
    // reaches past the buffer never writes outside it.
    void Apply(std::uint8_t* buffer, std::size_t length, int mode) const;

    const std::uint32_t* Runs() const { return m_runs; }
    std::uint32_t Count() const { return m_count; }
    std::uint8_t Lookup(std::uint8_t value) const { return m_lookup[value]; }

private:
    void Release();

    const std::uint32_t* m_runs = nullptr;
    bool m_owned = false;
    std::uint32_t m_count = 0;
    std::uint8_t m_lookup[256] = {};
};

}  // namespace Corvane
