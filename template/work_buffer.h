// Heap work buffers of the template code that are cleared before they are freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Corvane {

// Clears n bytes in a way the compiler cannot drop (explicit_bzero). Null is ignored.
void WipeBuffer(std::uint8_t* data, std::size_t n);

// A zero-filled heap buffer that is cleared again (WipeBuffer) when it goes away, so that no template
// bytes are left in freed memory. Raises std::bad_alloc when memory runs out.
class CWorkBuffer {
public:
    explicit CWorkBuffer(std::size_t size);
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
};

}  // namespace Corvane
