/*
 * Round-trips a six-field Sample through SerializeObject and DeserializeObject and checks the byte
 * layout. The bytes hold a BTOB mark, a version byte, the length-prefixed type name, a field count
 * and then each field by name. Visit_Fields is the single list of fields that both directions
 * walk, and its call order is the order in the bytes. Other tests patch single bytes of a good
 * encoding to check that the reader reports each fault by name and never reads past the end. They
 * also check that the writer enforces the same size caps, and that Data_Recorder and
 * DeserializeObjectRange use the same form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/btlib/data_recorder.h"
#include "platform/btlib/object_serializer.h"

using Platform::Btlib::Bytes;
using Platform::Btlib::Data_Recorder;
using Platform::Btlib::DeserializeObject;
using Platform::Btlib::DeserializeObjectRange;
using Platform::Btlib::SerializeObject;

namespace {

// Explicit values with a 32-bit base let the test see that an enum field round-trips by its value,
// Blue being 7.
enum class Colour : std::int32_t { Red = 1, Blue = 7 };

// One field of every kind.
struct Sample {
    std::optional<std::string> Name;
    std::int32_t Count = 0;
    bool Flag = false;
    double Value = 0.0;
    std::optional<Bytes> Data;
    Colour Tint = Colour::Red;

    // The type name is written into the bytes and compared on reading, so it decides which types
    // an encoding can be read back as.
    static constexpr const char* SERIAL_NAME = "Test.Sample";
    // Self may be const or mutable, so one list of fields can serve both writing and reading; the
    // order of the visit calls is the order the fields take in the bytes.
    template <class Self, class Visitor>
    static void Visit_Fields(Self& self, Visitor& visit)
    {
        visit("Name", self.Name);
        visit("Count", self.Count);
        visit("Flag", self.Flag);
        visit("Value", self.Value);
        visit("Data", self.Data);
        visit("Tint", self.Tint);
    }
};

// The same fields under another type name, and with one field renamed.
struct Renamed : Sample {
    // Renamed keeps Sample's fields but hides its SERIAL_NAME, so reading Sample bytes as Renamed
    // fails only on the type name.
    static constexpr const char* SERIAL_NAME = "Test.Other";
};
// Shorter has the same type name as Sample but only one field, so reading Sample bytes as Shorter
// fails on the field count instead.
struct Shorter {
    std::optional<std::string> Name;
    static constexpr const char* SERIAL_NAME = "Test.Sample";
    template <class Self, class Visitor>
    static void Visit_Fields(Self& self, Visitor& visit) { visit("Name", self.Name); }
};

Sample Filled()
{
    Sample s;
    // A non-ASCII name checks that text round-trips byte for byte.
    s.Name = "이름";
    s.Count = -123456;
    s.Flag = true;
    s.Value = 0.1234;
    // The final 255 checks that bytes above 127 come back unchanged.
    s.Data = Bytes{0, 1, 2, 255};
    s.Tint = Colour::Blue;
    return s;
}

// Offset of the first occurrence of `text` in `bytes`.
std::size_t Find(const Bytes& bytes, const std::string& text)
{
    // search finds only the first match, so each probe assumes the name does not appear earlier in
    // the bytes.
    const auto it = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
    EXPECT_NE(it, bytes.end()) << text;
    return static_cast<std::size_t>(it - bytes.begin());
}

}  // namespace

TEST(ObjectSerializer, WritesTheTypeAndEveryFieldByNameInOrder)
{
    const Bytes bytes = *SerializeObject(Filled());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), std::string("BTOB\x01", 5));
    EXPECT_EQ(bytes[5], 11);  // length of "Test.Sample"
    // Comparing offsets checks that the type name comes before the fields and that the fields
    // follow Visit_Fields order.
    EXPECT_LT(Find(bytes, "Test.Sample"), Find(bytes, "Name"));
    EXPECT_LT(Find(bytes, "Name"), Find(bytes, "Count"));
    EXPECT_LT(Find(bytes, "Value"), Find(bytes, "Data"));
    EXPECT_LT(Find(bytes, "Data"), Find(bytes, "Tint"));

    const auto back = DeserializeObject<Sample>(bytes.data(), bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Name, Filled().Name);
    EXPECT_EQ(back->Count, -123456);
    EXPECT_TRUE(back->Flag);
    // Exact equality on a double holds only if the value is carried bit for bit.
    EXPECT_EQ(back->Value, 0.1234);
    EXPECT_EQ(back->Data, Filled().Data);
    EXPECT_EQ(back->Tint, Colour::Blue);

    // Doubles keep their exact bits, NaN included.
    Sample odd;
    // NaN never equals itself, so the check below uses isnan instead of EXPECT_EQ.
    odd.Value = std::numeric_limits<double>::quiet_NaN();
    const Bytes oddBytes = *SerializeObject(odd);
    EXPECT_TRUE(std::isnan(DeserializeObject<Sample>(oddBytes.data(), oddBytes.size())->Value));
}

TEST(ObjectSerializer, TheWriterRefusesValuesTheReaderWouldRefuse)
{
    Sample big;
    // One byte over kMaxSerialText is refused, and the reason names the field; the message gives
    // the cap as 65536 bytes.
    big.Name = std::string(Platform::Btlib::kMaxSerialText + 1, 'x');
    std::string reason;
    EXPECT_FALSE(SerializeObject(big, &reason));
    EXPECT_EQ(reason, "field Name: text longer than 65536 bytes");

    big.Name = std::string(Platform::Btlib::kMaxSerialText, 'x');
    // Both values at exactly their caps must still be written and read back, so the limits include
    // the cap itself.
    big.Data = Bytes(Platform::Btlib::kMaxSerialBytes);
    const auto atCaps = SerializeObject(big);
    ASSERT_TRUE(atCaps);
    EXPECT_TRUE(DeserializeObject<Sample>(atCaps->data(), atCaps->size()));

    big.Data = Bytes(Platform::Btlib::kMaxSerialBytes + 1);
    EXPECT_FALSE(SerializeObject(big, &reason));
    EXPECT_EQ(reason, "field Data: byte array longer than 65536 bytes");
}

TEST(ObjectSerializer, TheReaderNamesWhatIsWrongAndNeverReadsPastTheEnd)
{
    const Bytes good = *SerializeObject(Filled());
    // The byte before a field name is its length; after a four-letter name come a tag byte, then a
    // null flag for optional fields, then the value. So nameField+1 is the name's first letter, +5
    // the tag, +6 the null flag and +7 the text length.
    const std::size_t nameField = Find(good, "Name") - 1;  // its length byte
    // Flag is not optional, so its value follows the name and the tag byte with no null flag in
    // between.
    const std::size_t flagValue = Find(good, "Flag") + 4 + 1;
    const std::size_t dataLength = Find(good, "Data") + 4 + 2;  // after the tag and the null flag
    auto patched = [&](std::size_t at, std::vector<std::uint8_t> patch) {
        Bytes b = good;
        std::copy(patch.begin(), patch.end(), b.begin() + static_cast<long>(at));
        return b;
    };
    struct Row {
        const char* what;
        Bytes bytes;
        std::string reason;
    };
    // Each row breaks one thing in a copy of the good bytes. Offset 17 is the field count: 5 mark
    // and version bytes, 1 length byte and the 11-byte type name come first. Lengths are
    // little-endian, so FF FF FF 7F reads as 2147483647, while 00 01 00 00 reads as 256, which is
    // under the cap but more than the bytes left, so it gives "truncated".
    const Row rows[] = {
        {"empty", {}, "truncated"},
        {"no mark", patched(0, {'X'}), "not a serialised object (no mark)"},
        {"version", patched(4, {2}), "unknown format version 2"},
        {"type name", patched(6, {'X'}), "not a Test.Sample"},
        {"field count", patched(17, {5}), "field count 5, expected 6"},
        {"field name", patched(nameField + 1, {'n'}), "expected field Name"},
        {"tag", patched(nameField + 5, {2}), "field Name: expected a text value"},
        {"null flag", patched(nameField + 6, {2}), "field Name: bad null flag"},
        {"text length over what remains", patched(nameField + 7, {0x00, 0x01, 0x00, 0x00}), "field Name: truncated"},
        {"huge text length", patched(nameField + 7, {0xFF, 0xFF, 0xFF, 0xFF}),
         "field Name: text length 4294967295 over the limit of 65536"},
        {"bool value", patched(flagValue, {2}), "field Flag: bad bool value"},
        {"huge array length", patched(dataLength, {0xFF, 0xFF, 0xFF, 0x7F}),
         "field Data: byte array length 2147483647 over the limit of 65536"},
        {"trailing byte", [&] { Bytes b = good; b.push_back(0); return b; }(), "1 bytes after the last field"},
    };
    // Each row must fail with its exact reason, so the order of the reader's checks matters:
    // 4294967295 is also beyond the bytes left, yet it must be reported as over the limit.
    for (const Row& row : rows) {
        std::string reason;
        EXPECT_FALSE(DeserializeObject<Sample>(row.bytes.data(), row.bytes.size(), &reason)) << row.what;
        EXPECT_EQ(reason, row.reason) << row.what;
    }
    // Every cut-off prefix fails; ASan checks that none is read past its end.
    for (std::size_t size = 0; size < good.size(); ++size) {
        const Bytes prefix(good.begin(), good.begin() + static_cast<long>(size));
        // Sizes 0 through good.size() - 1 cut the encoding at every field boundary and inside
        // every value.
        EXPECT_FALSE(DeserializeObject<Sample>(prefix.data(), prefix.size())) << size;
    }
    std::string reason;
    EXPECT_FALSE(DeserializeObject<Renamed>(good.data(), good.size(), &reason));
    EXPECT_EQ(reason, "not a Test.Other");
    EXPECT_FALSE(DeserializeObject<Shorter>(good.data(), good.size(), &reason));
    EXPECT_EQ(reason, "field count 6, expected 1");
}

TEST(ObjectSerializer, RangesAreCheckedAndDataRecorderUsesTheSameForm)
{
    const Bytes good = *SerializeObject(Filled());
    // Data_Recorder must produce the same bytes as SerializeObject, so either side can read what
    // the other wrote.
    EXPECT_EQ(*Data_Recorder::Convert_Object_To_Bytes(Filled()), good);

    Bytes framed = {9, 9};
    framed.insert(framed.end(), good.begin(), good.end());
    framed.push_back(9);
    // Offset 2 with length good.size() picks out the object between two leading padding bytes and
    // one trailing one.
    EXPECT_TRUE(Data_Recorder::Convert_Bytes_To_Object<Sample>(framed, 2, good.size()));
    std::string reason;
    EXPECT_FALSE(DeserializeObjectRange<Sample>(std::nullopt, 0, 0, &reason));
    EXPECT_EQ(reason, "no bytes");
    // Starting at 2 with length size + 2 ends at size + 4, one byte past framed's size + 3.
    EXPECT_FALSE(DeserializeObjectRange<Sample>(framed, 2, good.size() + 2, &reason));
    EXPECT_EQ(reason, "range outside the bytes");
    EXPECT_FALSE(DeserializeObjectRange<Sample>(framed, framed.size() + 1, 0, &reason));
    // Offset plus SIZE_MAX would wrap around if simply added; the reader still reports the range
    // as outside the bytes.
    EXPECT_FALSE(DeserializeObjectRange<Sample>(framed, 1, std::numeric_limits<std::size_t>::max(), &reason));
    EXPECT_EQ(reason, "range outside the bytes");
}
