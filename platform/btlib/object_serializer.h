// The one self-describing serialisation of the registration and loopback records.
//
// An object is written as its type name and its fields in declaration order, each with its name, a
// type tag, a null flag for texts and byte arrays, and its value, so that the stored bytes say what
// they hold. The reader is strict: it requires the exact type name, field names, order and tags,
// checks every length against the bytes that remain and against a cap before allocating, and refuses
// trailing bytes. A record type takes part by offering
//     static constexpr const char* SERIAL_NAME = "...";
//     template <class Self, class Visitor> static void Visit_Fields(Self& self, Visitor& visit);
// where Visit_Fields calls visit("Name", self.Field) once per field, in order.
//
// Layout (integers little-endian):
//   "BTOB" | version u8 = 1 | type-name length u8 | type name | field count u8 |
//   per field: name length u8 | name | tag u8 | value
//   values: text and bytes: null flag u8 (0 null, 1 present) [| length u32 | data];
//           int32: 4 bytes; bool: 1 byte (0 or 1); double: 8 bytes (IEEE 754 bits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace Platform {
namespace Btlib {

using Bytes = std::vector<std::uint8_t>;

// Caps that bound what a stored record can make the reader allocate.
constexpr std::size_t kMaxSerialName = 64;           // type and field names
constexpr std::size_t kMaxSerialFields = 64;         // fields of one object
constexpr std::size_t kMaxSerialText = 64 * 1024;    // one text value, in bytes
constexpr std::size_t kMaxSerialBytes = 64 * 1024;   // one byte-array value

enum class SerialTag : std::uint8_t { Text = 1, Int32 = 2, Bool = 3, Double = 4, Bytes = 5 };

// Builds the bytes of one object. A value over its cap makes Finish fail. The records carry passwords,
// so a buffer outgrown while writing is wiped before it is released.
class CObjectWriter {
public:
    CObjectWriter(const char* typeName, std::size_t fieldCount);

    void operator()(const char* name, const std::optional<std::string>& value);
    void operator()(const char* name, const std::optional<Bytes>& value);
    void operator()(const char* name, std::int32_t value);
    void operator()(const char* name, bool value);
    void operator()(const char* name, double value);
    // Enumerations are stored as their int32 value.
    template <class E, class = std::enable_if_t<std::is_enum<E>::value>>
    void operator()(const char* name, E value)
    {
        (*this)(name, static_cast<std::int32_t>(value));
    }

    // The finished bytes, or nullopt with `reason` when a value was over its cap or the number of
    // fields written differs from the count announced.
    std::optional<Bytes> Finish(std::string* reason = nullptr);

private:
    void Name(const char* name, SerialTag tag);
    // A text or byte array: null flag, then length and data when present.
    void Sized(const char* name, SerialTag tag, bool present, const void* data, std::size_t size, std::size_t cap,
               const char* what);
    void Room(std::size_t extra);
    void Fail(const std::string& why);

    Bytes m_out;
    std::size_t m_announced;
    std::size_t m_written = 0;
    std::string m_error;
};

// Reads one object from a byte range that the caller keeps alive. The first failure is kept; later
// calls do nothing, and Finish reports it.
class CObjectReader {
public:
    CObjectReader(const std::uint8_t* data, std::size_t size, const char* typeName, std::size_t fieldCount);

    void operator()(const char* name, std::optional<std::string>& value);
    void operator()(const char* name, std::optional<Bytes>& value);
    void operator()(const char* name, std::int32_t& value);
    void operator()(const char* name, bool& value);
    void operator()(const char* name, double& value);
    template <class E, class = std::enable_if_t<std::is_enum<E>::value>>
    void operator()(const char* name, E& value)
    {
        std::int32_t raw = 0;
        (*this)(name, raw);
        value = static_cast<E>(raw);
    }

    // True when every field was read and every byte used; otherwise false with a one-line `reason`.
    bool Finish(std::string* reason = nullptr);

private:
    bool Expect(const char* name, SerialTag tag);
    bool Take(std::size_t count, const std::uint8_t*& at);
    bool TakeU8(std::uint8_t& value);
    bool TakeU32(std::uint32_t& value);
    bool TakeLengthPrefixed(std::size_t cap, const char* what, const std::uint8_t*& at, std::size_t& length);
    bool TakePresence(bool& present);
    // A text or byte array: `present` from its null flag, then `at` and `length` when present.
    bool Sized(const char* name, SerialTag tag, std::size_t cap, const char* what, bool& present,
               const std::uint8_t*& at, std::size_t& length);
    void Fail(const std::string& why);

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    std::size_t m_expectedFields;
    std::size_t m_read = 0;
    std::string m_field;  // the field being read, for the reason
    std::string m_error;
};

namespace SerialDetail {
struct FieldCounter {
    std::size_t count = 0;
    template <class T>
    void operator()(const char*, const T&) { ++count; }
};
template <class T>
std::size_t FieldCount()
{
    FieldCounter counter;
    const T sample{};
    T::Visit_Fields(sample, counter);
    return counter.count;
}
}  // namespace SerialDetail

// Serialises `object`. Returns nullopt with `reason` when a value is over its cap.
template <class T>
std::optional<Bytes> SerializeObject(const T& object, std::string* reason = nullptr)
{
    CObjectWriter writer(T::SERIAL_NAME, SerialDetail::FieldCount<T>());
    T::Visit_Fields(object, writer);
    return writer.Finish(reason);
}

// Reads a `T` from `size` bytes at `data`. Returns nullopt with a one-line `reason` when the bytes are
// not exactly one well-formed `T`; never reads outside the range.
template <class T>
std::optional<T> DeserializeObject(const std::uint8_t* data, std::size_t size, std::string* reason = nullptr)
{
    CObjectReader reader(data, size, T::SERIAL_NAME, SerialDetail::FieldCount<T>());
    T object{};
    T::Visit_Fields(object, reader);
    if (!reader.Finish(reason)) return std::nullopt;
    return object;
}

// Reads a `T` from `count` bytes of `bytes` starting at `offset`: the shared form of the records'
// Convert_Bytes_To_Object. Null bytes, or a range outside them, give nullopt with a reason.
template <class T>
std::optional<T> DeserializeObjectRange(const std::optional<Bytes>& bytes, std::size_t offset, std::size_t count,
                                        std::string* reason = nullptr)
{
    if (!bytes) {
        if (reason) *reason = "no bytes";
        return std::nullopt;
    }
    if (offset > bytes->size() || count > bytes->size() - offset) {
        if (reason) *reason = "range outside the bytes";
        return std::nullopt;
    }
    return DeserializeObject<T>(bytes->data() + offset, count, reason);
}

}  // namespace Btlib
}  // namespace Platform
