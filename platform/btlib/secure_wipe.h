// Wiping buffers that held passwords or key material before their memory goes back to the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/os/key_memory.h"

namespace Platform {
namespace Btlib {

using Platform::KeyMemoryAllocator;
using Platform::KeyText;

// Overwrites every character the string's buffer can hold (its capacity, not only its length) and
// empties it. The buffer stays allocated, so nothing is left behind by a later reallocation.
void WipeText(std::string& text) noexcept;
void WipeText(std::optional<std::string>& text) noexcept;
void WipeText(KeyText& text) noexcept;

// Overwrites the vector's whole capacity and empties it.
void WipeBytes(std::vector<std::uint8_t>& bytes) noexcept;

// Overwrites `size` bytes at `data` in a way the compiler cannot drop.
void WipeMemory(void* data, std::size_t size) noexcept;

// A text that may be null and holds a secret (a password, a deciphered user id): its buffer is wiped
// before every assignment and when it is destroyed. Reads and tests work as on std::optional.
class CSecretText : public std::optional<std::string> {
    using Base = std::optional<std::string>;

public:
    using Base::Base;
    CSecretText() = default;
    CSecretText(const CSecretText&) = default;
    CSecretText(CSecretText&&) noexcept = default;
    CSecretText& operator=(const CSecretText& other)
    {
        if (this != &other) {
            Wipe();
            Base::operator=(static_cast<const Base&>(other));
        }
        return *this;
    }
    CSecretText& operator=(CSecretText&& other) noexcept
    {
        if (this != &other) {
            Wipe();
            Base::operator=(static_cast<Base&&>(other));
        }
        return *this;
    }
    template <class U, class = std::enable_if_t<!std::is_base_of<Base, std::decay_t<U>>::value>>
    CSecretText& operator=(U&& value)
    {
        Wipe();
        Base::operator=(std::forward<U>(value));
        return *this;
    }
    ~CSecretText() { Wipe(); }

    // Wipes the text and leaves the value as it was engaged (empty) or null.
    void Wipe() noexcept { WipeText(static_cast<Base&>(*this)); }

    // Compared as optionals: two nulls are equal, null differs from empty. (Without these, the value
    // comparisons of std::optional would be picked for two derived objects and call two nulls different.)
    friend bool operator==(const CSecretText& a, const CSecretText& b) { return a.AsBase() == b.AsBase(); }
    friend bool operator==(const CSecretText& a, const Base& b) { return a.AsBase() == b; }
    friend bool operator==(const Base& a, const CSecretText& b) { return a == b.AsBase(); }
    friend bool operator==(const CSecretText& a, const std::string& b) { return a.AsBase() == b; }
    friend bool operator==(const std::string& a, const CSecretText& b) { return a == b.AsBase(); }
    friend bool operator==(const CSecretText& a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(std::nullopt_t, const CSecretText& b) { return !b.has_value(); }
    friend bool operator!=(const CSecretText& a, const CSecretText& b) { return !(a == b); }
    friend bool operator!=(const CSecretText& a, const Base& b) { return !(a == b); }
    friend bool operator!=(const Base& a, const CSecretText& b) { return !(a == b); }
    friend bool operator!=(const CSecretText& a, const std::string& b) { return !(a == b); }
    friend bool operator!=(const std::string& a, const CSecretText& b) { return !(a == b); }
    friend bool operator!=(const CSecretText& a, std::nullopt_t) { return a.has_value(); }
    friend bool operator!=(std::nullopt_t, const CSecretText& b) { return b.has_value(); }

private:
    const Base& AsBase() const { return *this; }
};

// A list of secret texts (seeds read from the secret file) in key memory: every text is wiped when the
// list is destroyed.
class CSecretTexts {
public:
    CSecretTexts() = default;
    // Copies the texts into key memory and wipes the given ones.
    explicit CSecretTexts(std::vector<std::string> items);
    CSecretTexts(const CSecretTexts&) = default;
    CSecretTexts(CSecretTexts&&) noexcept = default;
    CSecretTexts& operator=(const CSecretTexts& other);
    CSecretTexts& operator=(CSecretTexts&& other) noexcept;
    ~CSecretTexts();

    // The list itself lies in key memory too, with the short texts kept inside its entries.
    using Texts = std::vector<KeyText, KeyMemoryAllocator<KeyText>>;

    const Texts& Items() const { return m_items; }
    std::size_t Size() const { return m_items.size(); }
    bool Empty() const { return m_items.empty(); }
    // Appends a text, taking its buffer (the source is left empty).
    void Add(KeyText&& text) { m_items.push_back(std::move(text)); }

private:
    void WipeAll() noexcept;
    Texts m_items;
};

}  // namespace Btlib
}  // namespace Platform
