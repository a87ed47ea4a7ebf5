#include "template/work_buffer.h"

#include <string.h>

namespace Corvane {

void WipeBuffer(std::uint8_t* data, std::size_t n)
{
    // One library call: as fast as a memset wherever this code lands, and never dropped as a dead store.
    if (data && n) ::explicit_bzero(data, n);
}

CWorkBuffer::CWorkBuffer(std::size_t size) : m_data(new std::uint8_t[size > 0 ? size : 1]()), m_size(size) {}

CWorkBuffer::~CWorkBuffer() { WipeBuffer(m_data.get(), m_size); }

}  // namespace Corvane
