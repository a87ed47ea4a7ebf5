#include "template/work_buffer.h"

#include <openssl/crypto.h>

namespace Corvane {

void ScrubWorkBuffer(std::uint8_t* data, std::size_t n)
{
    if (!data) return;
    volatile std::uint8_t* p = data;
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>((p[i] & 1u) ^ (i & 0xFFu));
}

void WipeBuffer(std::uint8_t* data, std::size_t n)
{
    if (data && n) OPENSSL_cleanse(data, n);
}

CWorkBuffer::CWorkBuffer(std::size_t size, Disposal disposal)
    : m_data(new std::uint8_t[size > 0 ? size : 1]()), m_size(size), m_disposal(disposal)
{
}

CWorkBuffer::~CWorkBuffer()
{
    if (m_disposal == Disposal::Scrub)
        ScrubWorkBuffer(m_data.get(), m_size);
    else
        WipeBuffer(m_data.get(), m_size);
}

}  // namespace Corvane
