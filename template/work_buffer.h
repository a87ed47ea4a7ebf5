// Heap work buffers of the template code that are overwritten before they are freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Corvane {

// Overwrites n bytes with the engine's scrub pattern: byte i becomes (its lowest bit) XOR (i mod 256).
// The writes are volatile, so the compiler cannot drop them before a free.
void ScrubWorkBuffer(std::uint8_t* data, std::size_t n);

// Clears n bytes in a way the compiler cannot drop (OPENSSL_cleanse).
void WipeBuffer(std::uint8_t* data, std::size_t n);

// A zero-filled heap buffer that is scrubbed (pattern above) or wiped (cleared) when it goes away.
// Raises std::bad_alloc when memory runs out.
class CWorkBuffer {
public:
    enum class Disposal { Scrub, Wipe };

    // `size` zero bytes, disposed of as `disposal` says.
    CWorkBuffer(std::size_t size, Disposal disposal);
    CWorkBuffer(const CWorkBuffer&) = delete;
    CWorkBuffer& operator=(const CWorkBuffer&) = delete;
    ~CWorkBuffer();

    std::uint8_t* data() { return m_data.get(); }
    const std::uint8_t* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }
    std::uint8_t& operator[](std::size_t i) { return m_data[i]; }
    std::uint8_t operator[](std::size_t i) const { return m_data[i]; }

private:
    std::unique_ptr<std::uint8_t[]> m_data;
    std::size_t m_size;
    Disposal m_disposal;
};

}  // namespace Corvane
