/*
 * Writes and reads the self-describing byte form of one object. CObjectWriter puts the header in
 * its constructor, then each field as Visit_Fields hands it to the matching operator(); errors do
 * not stop writing, but the first is kept and makes Finish return nothing. CObjectReader walks a
 * range the caller owns with the cursor m_pos, and every read goes through Take, which checks what
 * remains. After the first Fail every Take returns false, so the field calls that follow do
 * nothing and Finish reports that first reason. Finish also requires that the field count matches
 * and that no bytes are left over.
 */
#include "platform/btlib/object_serializer.h"

#include <algorithm>
#include <cstring>

#include "platform/btlib/secure_wipe.h"

namespace Platform {
namespace Btlib {

namespace {

constexpr std::uint8_t kMagic[4] = {'B', 'T', 'O', 'B'};
constexpr std::uint8_t kVersion = 1;

void PutU8(Bytes& out, std::uint8_t v) { out.push_back(v); }

void PutU32(Bytes& out, std::uint32_t v)
{
    // Lowest byte first: 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutU64(Bytes& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutShortText(Bytes& out, const char* text, std::size_t length)
{
    // The length must fit one byte; a name over kMaxSerialName has already been recorded as an
    // error, so Finish drops these bytes.
    PutU8(out, static_cast<std::uint8_t>(length));
    out.insert(out.end(), text, text + length);
}

const char* TagName(SerialTag tag)
{
    switch (tag) {
    case SerialTag::Text: return "text";
    case SerialTag::Int32: return "int32";
    case SerialTag::Bool: return "bool";
    case SerialTag::Double: return "double";
    case SerialTag::Bytes: return "bytes";
    }
    // Reached only for a tag value outside the enumeration.
    return "unknown";
}

}  // namespace

// ---- writer ----

CObjectWriter::CObjectWriter(const char* typeName, std::size_t fieldCount) : m_announced(fieldCount)
{
    const std::size_t nameLength = std::strlen(typeName);
    // The header is still written after a failure; Finish is where the failure is reported.
    if (nameLength == 0 || nameLength > kMaxSerialName) Fail("type name length out of range");
    if (fieldCount > kMaxSerialFields) Fail("too many fields");
    m_out.insert(m_out.end(), kMagic, kMagic + 4);
    PutU8(m_out, kVersion);
    PutShortText(m_out, typeName, nameLength);
    PutU8(m_out, static_cast<std::uint8_t>(fieldCount));
}

void CObjectWriter::Fail(const std::string& why)
{
    // Only the first reason is kept.
    if (m_error.empty()) m_error = why;
}

void CObjectWriter::Room(std::size_t extra)
{
    // The buffer grows here rather than by push_back's reallocation, so the outgrown copy, which
    // may hold passwords, is wiped before release. With capacity 16, size 10 and extra 20, the new
    // capacity is max(32, 30) = 32.
    if (m_out.capacity() - m_out.size() >= extra) return;
    Bytes bigger;
    bigger.reserve(std::max(2 * m_out.capacity(), m_out.size() + extra));
    bigger.assign(m_out.begin(), m_out.end());
    WipeBytes(m_out);
    m_out.swap(bigger);
}

void CObjectWriter::Name(const char* name, SerialTag tag)
{
    const std::size_t length = std::strlen(name);
    // The worst case of the fixed part is reserved so the writes that follow in Name and the
    // fixed-size writers never reallocate unwiped: one length byte, the name, the tag, and at most
    // 8 value bytes (a null flag needs 1).
    Room(1 + length + 1 + 8);  // the name, the tag, and a fixed-size value or a null flag and length
    if (length == 0 || length > kMaxSerialName) Fail("field name length out of range");
    PutShortText(m_out, name, length);
    PutU8(m_out, static_cast<std::uint8_t>(tag));
    // Every named field is counted, including one that failed; Finish compares the count with the
    // one announced.
    ++m_written;
}

void CObjectWriter::Sized(const char* name, SerialTag tag, bool present, const void* data, std::size_t size,
                          std::size_t cap, const char* what)
{
    Name(name, tag);
    PutU8(m_out, present ? 1 : 0);
    if (!present) return;
    // An over-long value leaves only its flag written; the error makes Finish discard the bytes.
    if (size > cap) {
        Fail(std::string("field ") + name + ": " + what + " longer than " + std::to_string(cap) + " bytes");
        return;
    }
    Room(4 + size);
    PutU32(m_out, static_cast<std::uint32_t>(size));
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    m_out.insert(m_out.end(), bytes, bytes + size);
}

void CObjectWriter::operator()(const char* name, const std::optional<std::string>& value)
{
    Sized(name, SerialTag::Text, value.has_value(), value ? value->data() : nullptr, value ? value->size() : 0,
          kMaxSerialText, "text");
}

void CObjectWriter::operator()(const char* name, const std::optional<Bytes>& value)
{
    Sized(name, SerialTag::Bytes, value.has_value(), value ? value->data() : nullptr, value ? value->size() : 0,
          kMaxSerialBytes, "byte array");
}

void CObjectWriter::operator()(const char* name, std::int32_t value)
{
    Name(name, SerialTag::Int32);
    // Two's complement bits: -1 is stored as FF FF FF FF.
    PutU32(m_out, static_cast<std::uint32_t>(value));
}

void CObjectWriter::operator()(const char* name, bool value)
{
    Name(name, SerialTag::Bool);
    PutU8(m_out, value ? 1 : 0);
}

void CObjectWriter::operator()(const char* name, double value)
{
    Name(name, SerialTag::Double);
    std::uint64_t bits = 0;
    // memcpy takes the double's bit pattern without conversion.
    std::memcpy(&bits, &value, sizeof bits);
    PutU64(m_out, bits);
}

std::optional<Bytes> CObjectWriter::Finish(std::string* reason)
{
    // The count is checked only when no earlier error exists, so the first reason wins.
    if (m_error.empty() && m_written != m_announced) Fail("field count differs from the fields written");
    if (!m_error.empty()) {
        if (reason) *reason = m_error;
        return std::nullopt;
    }
    // The buffer is moved out, which leaves the writer's vector empty and no second copy of the
    // bytes behind.
    return std::move(m_out);
}

// ---- reader ----

CObjectReader::CObjectReader(const std::uint8_t* data, std::size_t size, const char* typeName,
                             std::size_t fieldCount)
    : m_data(data), m_size(data ? size : 0), m_expectedFields(fieldCount)
{
    const std::uint8_t* at = nullptr;
    // A null or short range fails inside Take with "truncated", and Fail keeps that over the
    // missing-mark text.
    if (!Take(4, at) || std::memcmp(at, kMagic, 4) != 0) {
        Fail("not a serialised object (no mark)");
        return;
    }
    std::uint8_t version = 0;
    if (!TakeU8(version)) return;
    if (version != kVersion) {
        Fail("unknown format version " + std::to_string(version));
        return;
    }
    std::uint8_t nameLength = 0;
    if (!TakeU8(nameLength) || !Take(nameLength, at)) return;
    // Lengths are compared first, so memcmp never reads past the stored name.
    if (nameLength != std::strlen(typeName) || std::memcmp(at, typeName, nameLength) != 0) {
        Fail(std::string("not a ") + typeName);
        return;
    }
    std::uint8_t count = 0;
    if (!TakeU8(count)) return;
    if (count != fieldCount) Fail("field count " + std::to_string(count) + ", expected " + std::to_string(fieldCount));
}

void CObjectReader::Fail(const std::string& why)
{
    if (!m_error.empty()) return;
    // A reason inside a field names it, for example "field Password: truncated".
    m_error = m_field.empty() ? why : "field " + m_field + ": " + why;
}

bool CObjectReader::Take(std::size_t count, const std::uint8_t*& at)
{
    if (!m_error.empty()) return false;
    // Written as a comparison with what remains so a huge count cannot overflow; m_pos never
    // passes m_size.
    if (count > m_size - m_pos) {
        Fail("truncated");
        return false;
    }
    at = m_data + m_pos;
    m_pos += count;
    return true;
}

bool CObjectReader::TakeU8(std::uint8_t& value)
{
    const std::uint8_t* at = nullptr;
    if (!Take(1, at)) return false;
    value = at[0];
    return true;
}

bool CObjectReader::TakeU32(std::uint32_t& value)
{
    const std::uint8_t* at = nullptr;
    if (!Take(4, at)) return false;
    value = static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
            static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
    return true;
}

bool CObjectReader::TakePresence(bool& present)
{
    std::uint8_t flag = 0;
    if (!TakeU8(flag)) return false;
    if (flag > 1) {
        Fail("bad null flag");
        return false;
    }
    present = flag == 1;
    return true;
}

bool CObjectReader::TakeLengthPrefixed(std::size_t cap, const char* what, const std::uint8_t*& at,
                                       std::size_t& length)
{
    std::uint32_t declared = 0;
    if (!TakeU32(declared)) return false;
    // The cap is checked before the remaining size, so a huge prefix is named as what it is.
    if (declared > cap) {
        // A declared 70000 is refused here as over the limit of 65536, even when only 10 bytes
        // remain.
        Fail(std::string(what) + " length " + std::to_string(declared) + " over the limit of " + std::to_string(cap));
        return false;
    }
    // Nothing is allocated here: `at` points into the caller's range.
    if (!Take(declared, at)) return false;
    length = declared;
    return true;
}

bool CObjectReader::Expect(const char* name, SerialTag tag)
{
    if (!m_error.empty()) return false;
    // Cleared so a mismatched name is not blamed on the previous field.
    m_field.clear();
    if (m_read >= m_expectedFields) {
        Fail("more fields than announced");
        return false;
    }
    ++m_read;
    std::uint8_t nameLength = 0;
    const std::uint8_t* at = nullptr;
    if (!TakeU8(nameLength) || !Take(nameLength, at)) return false;
    // Lengths first, so memcmp stays within the stored name.
    if (nameLength != std::strlen(name) || std::memcmp(at, name, nameLength) != 0) {
        Fail(std::string("expected field ") + name);
        return false;
    }
    m_field = name;
    std::uint8_t storedTag = 0;
    if (!TakeU8(storedTag)) return false;
    if (storedTag != static_cast<std::uint8_t>(tag)) {
        Fail(std::string("expected a ") + TagName(tag) + " value");
        return false;
    }
    return true;
}

bool CObjectReader::Sized(const char* name, SerialTag tag, std::size_t cap, const char* what, bool& present,
                          const std::uint8_t*& at, std::size_t& length)
{
    if (!Expect(name, tag) || !TakePresence(present)) return false;
    // A null value succeeds with no length; `at` and `length` stay untouched.
    return !present || TakeLengthPrefixed(cap, what, at, length);
}

void CObjectReader::operator()(const char* name, std::optional<std::string>& value)
{
    bool present = false;
    const std::uint8_t* at = nullptr;
    std::size_t length = 0;
    if (!Sized(name, SerialTag::Text, kMaxSerialText, "text", present, at, length)) return;
    // The value is copied out, so the object does not depend on the range staying alive.
    if (present) value.emplace(reinterpret_cast<const char*>(at), length);
    else value.reset();
}

void CObjectReader::operator()(const char* name, std::optional<Bytes>& value)
{
    bool present = false;
    const std::uint8_t* at = nullptr;
    std::size_t length = 0;
    if (!Sized(name, SerialTag::Bytes, kMaxSerialBytes, "byte array", present, at, length)) return;
    if (present) value.emplace(at, at + length);
    else value.reset();
}

void CObjectReader::operator()(const char* name, std::int32_t& value)
{
    std::uint32_t raw = 0;
    if (!Expect(name, SerialTag::Int32) || !TakeU32(raw)) return;
    value = static_cast<std::int32_t>(raw);
}

void CObjectReader::operator()(const char* name, bool& value)
{
    std::uint8_t raw = 0;
    if (!Expect(name, SerialTag::Bool) || !TakeU8(raw)) return;
    // Only 0 and 1 are accepted, so each bool has one encoding.
    if (raw > 1) {
        Fail("bad bool value");
        return;
    }
    value = raw == 1;
}

void CObjectReader::operator()(const char* name, double& value)
{
    const std::uint8_t* at = nullptr;
    if (!Expect(name, SerialTag::Double) || !Take(8, at)) return;
    std::uint64_t bits = 0;
    // Assembled lowest byte first whatever the host's byte order.
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(at[i]) << (8 * i);
    std::memcpy(&value, &bits, sizeof value);
}

bool CObjectReader::Finish(std::string* reason)
{
    if (m_error.empty()) {
        // Cleared so these reasons are not put on the last field; missing fields are reported
        // before leftover bytes, for example "3 bytes after the last field".
        m_field.clear();
        if (m_read != m_expectedFields) Fail("fewer fields than announced");
        else if (m_pos != m_size) Fail(std::to_string(m_size - m_pos) + " bytes after the last field");
    }
    if (!m_error.empty()) {
        if (reason) *reason = m_error;
        return false;
    }
    return true;
}

}  // namespace Btlib
}  // namespace Platform
