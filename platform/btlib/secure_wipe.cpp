#include "platform/btlib/secure_wipe.h"

#include <openssl/crypto.h>

namespace Platform {
namespace Btlib {

void WipeMemory(void* data, std::size_t size) noexcept
{
    if (data && size > 0) OPENSSL_cleanse(data, size);
}

void WipeText(std::string& text) noexcept
{
    // Growing to the capacity never reallocates and zero-fills the slack a shorter former value left.
    text.resize(text.capacity());
    WipeMemory(&text[0], text.size());
    text.clear();
}

void WipeText(KeyText& text) noexcept
{
    text.resize(text.capacity());
    WipeMemory(&text[0], text.size());
    text.clear();
}

void WipeText(std::optional<std::string>& text) noexcept
{
    if (text) WipeText(*text);
}

void WipeBytes(std::vector<std::uint8_t>& bytes) noexcept
{
    bytes.resize(bytes.capacity());
    WipeMemory(bytes.data(), bytes.size());
    bytes.clear();
}

CSecretTexts::CSecretTexts(std::vector<std::string> items)
{
    m_items.reserve(items.size());
    for (std::string& item : items) {
        KeyText text;
        text.reserve(item.size() < 16 ? 16 : item.size());  // in key memory, not the object's own buffer
        text.assign(item.data(), item.size());
        m_items.push_back(std::move(text));
        WipeText(item);
    }
}

CSecretTexts& CSecretTexts::operator=(const CSecretTexts& other)
{
    if (this != &other) {
        WipeAll();
        m_items = other.m_items;
    }
    return *this;
}

CSecretTexts& CSecretTexts::operator=(CSecretTexts&& other) noexcept
{
    if (this != &other) {
        WipeAll();
        m_items = std::move(other.m_items);
    }
    return *this;
}

CSecretTexts::~CSecretTexts() { WipeAll(); }

void CSecretTexts::WipeAll() noexcept
{
    for (KeyText& item : m_items) WipeText(item);  // short texts live in the entries themselves
    m_items.clear();
}

}  // namespace Btlib
}  // namespace Platform
