/*
 * Tests the 4-byte template header and the payload layout. Strict decoding goes through
 * DecodeTemplateHeader or a CTemplateLoader feeding a CTemplateReader, and lenient parsing goes
 * through ParseTemplateHeader. The tests also cover payload sizes per row type and WriteTemplate
 * and WriteTemplateHeader, which refuse containers or settings that do not fit. Headers from
 * memory and from a file take the same loader-then-reader path, and a reader over a loader that
 * loaded nothing throws.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/exceptions.h"
#include "template/template_payload.h"

using namespace Corvane;

namespace {

// Builds a code of `type` rows in which byte i of row r is (r × 31 + i) mod 256, so rows differ
// and a misplaced row shows up in the comparisons.
CTemplateCode RowsOf(int type)
{
    CTemplateCode code;
    code.rowType = type;
    std::vector<std::uint8_t> row(kIrisCodeRowBytes);
    for (int r = 0; r < type; ++r) {
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(r * 31 + i);
        code.AppendRow(row.data());
    }
    return code;
}

}  // namespace

// Bytes 1 and 2 must be 1 and 0, and unknown type, order or version bits are refused with an
// exception. Byte 3 passes through as the extra byte, as the 0x1A case with 0x07 shows.
TEST(TemplatePayload, HeadersDecodeOrAreRefused)
{
    const struct {
        std::uint8_t bytes[4];
        bool ok;
        int type, order, extra;
    } cases[] = {
        {{0x92, 0x01, 0x00, 0x00}, true, 13, 0, 0},
        {{0x12, 0x01, 0x00, 0x00}, true, 1, 0, 0},
        {{0x1A, 0x01, 0x00, 0x07}, true, 1, 1, 7},  // order 1, extra byte kept
        {{0x97, 0x01, 0x00, 0x00}, true, 25, 2, 0}, // order bits 0x04 are order 2
        {{0x9E, 0x01, 0x00, 0x00}, false, 0, 0, 0}, // order bits 0x0C
        {{0x10, 0x01, 0x00, 0x00}, false, 0, 0, 0}, // type bits 0x00 (0x90 carries bit 7: type 5)
        {{0x90, 0x01, 0x00, 0x00}, true, 5, 0, 0},
        {{0x13, 0x01, 0x00, 0x00}, false, 0, 0, 0}, // type bits 0x03
        {{0x92, 0x02, 0x00, 0x00}, false, 0, 0, 0}, // byte 1 = 2
        {{0x92, 0x01, 0x01, 0x00}, false, 0, 0, 0}, // byte 2 = 1
        {{0xA2, 0x01, 0x00, 0x00}, false, 0, 0, 0}, // version 2
    };
    for (const auto& c : cases) {
        if (!c.ok) {
            EXPECT_THROW(DecodeTemplateHeader(c.bytes), TemplateIO::CTemplateIOError) << std::hex << int(c.bytes[0]);
            continue;
        }
        CTemplateLoader loader;
        loader.ReadFromMemory(c.bytes);
        CTemplateReader reader(loader);
        EXPECT_EQ(reader.TemplateType(), c.type);
        EXPECT_EQ(reader.OrderCode(), c.order);
        EXPECT_EQ(reader.ExtraByte(), c.extra);
    }
}

// Sizes follow 4 + 575 × rows, for example 4 + 575 × 25 = 14379. A 3-row type is unknown and
// throws.
TEST(TemplatePayload, SizesAndRowOffsets)
{
    const struct { int type; std::size_t size; } sizes[] = {
        {1, 579}, {5, 2879}, {7, 4029}, {9, 5179}, {13, 7479}, {25, 14379},
    };
    for (const auto& s : sizes) EXPECT_EQ(PayloadSizeForType(s.type), s.size);
    EXPECT_THROW(PayloadSizeForType(3), TemplateIO::CTemplateIOError);

    const CTemplateCode code = RowsOf(13);
    std::vector<std::uint8_t> payload(7479);
    // Empty settings write the 13-row header with order 0 and extra byte 0.
    WriteTemplate({}, payload.data(), payload.size(), code);
    EXPECT_EQ(std::vector<std::uint8_t>(payload.begin(), payload.begin() + 4),
              (std::vector<std::uint8_t>{0x92, 0x01, 0x00, 0x00}));
    // Row 6, the middle row, starts at 3454.
    EXPECT_EQ(0, std::memcmp(payload.data() + 3454, code.bytes.data() + 6 * 575, 575));
    EXPECT_EQ(payload[7478], code.bytes.back());
}

// A header prepared with order 2 and extra byte 5 is read back, and its settings are carried into
// WriteTemplate. The 0xEE fill shows that the header bytes were rewritten, and 0x12 combined with
// order bits 0x04 gives 0x16.
TEST(TemplatePayload, PreparedHeaderCarriesOrderAndExtraByteIntoThePayload)
{
    std::vector<std::uint8_t> buffer(579, 0xEE);
    WriteTemplateHeader({2, 0x05}, buffer.data(), 1);
    CTemplateLoader loader;
    loader.ReadFromMemory(buffer.data());
    CTemplateReader reader(loader);
    const TemplateWriterSettings settings{reader.OrderCode(), reader.ExtraByte()};
    WriteTemplate(settings, buffer.data(), buffer.size(), RowsOf(1));
    EXPECT_EQ(buffer[0], 0x16);
    EXPECT_EQ(buffer[3], 0x05);
    EXPECT_EQ(DecodeTemplateHeader(buffer.data()).type, 1);
}

// Each spoiler breaks one property of an otherwise valid 13-row code, and WriteTemplate must throw
// rather than write.
TEST(TemplatePayload, WriterRefusesBadContainers)
{
    std::vector<std::uint8_t> out(14379);
    const std::vector<void (*)(CTemplateCode&)> spoil = {
        [](CTemplateCode& c) { c.codePlanes = 3; },
        [](CTemplateCode& c) { c.maskPresent = false; },
        [](CTemplateCode& c) { c.planeLength = 114; },
        [](CTemplateCode& c) { c.typeName = "x"; },
        [](CTemplateCode& c) { c.bitsPerElement = 1; },
        [](CTemplateCode& c) { c.orientation = "vertical"; },
        [](CTemplateCode& c) { c.rowType = 3; },
        [](CTemplateCode& c) { c.rowType = 5; },  // 13 rows written
        [](CTemplateCode& c) { c.bytes.pop_back(); },
    };
    for (std::size_t i = 0; i < spoil.size(); ++i) {
        CTemplateCode code = RowsOf(13);
        spoil[i](code);
        EXPECT_THROW(WriteTemplate({}, out.data(), out.size(), code), TemplateIO::CTemplateIOError) << i;
    }
    // A null or one-byte-short buffer, order 3, an unknown row count or a null header buffer also
    // throw.
    EXPECT_THROW(WriteTemplate({}, nullptr, 7479, RowsOf(13)), TemplateIO::CTemplateIOError);
    EXPECT_THROW(WriteTemplate({}, out.data(), 7478, RowsOf(13)), TemplateIO::CTemplateIOError);
    EXPECT_THROW(WriteTemplate({3, 0}, out.data(), out.size(), RowsOf(13)), TemplateIO::CTemplateIOError);
    EXPECT_THROW(WriteTemplateHeader({}, out.data(), 2), TemplateIO::CTemplateIOError);
    EXPECT_THROW(WriteTemplateHeader({}, nullptr, 13), TemplateIO::CTemplateIOError);
}

// Unlike the strict decoder, parsing reports what it can: -1 for fields it could not read, size 0
// when the rows are unknown, and valid set to false. Only a null pointer throws, and with a
// different exception type.
TEST(TemplatePayload, LenientParseNeverRaisesOnContent)
{
    const struct {
        std::uint8_t bytes[4];
        int version, rows;
        std::size_t size;
        bool valid;
    } cases[] = {
        {{0x92, 0x01, 0x00, 0x00}, 1, 13, 7479, true},
        {{0x12, 0x01, 0x00, 0x00}, 1, 1, 579, true},
        {{0x00, 0x01, 0x00, 0x00}, -1, -1, 0, false},  // byte 0 = 0 stops the parse
        {{0x10, 0x01, 0x00, 0x00}, 1, -1, 0, false},   // unknown type
        {{0x82, 0x01, 0x00, 0x00}, 0, 13, 7479, false}, // version bits 0
        {{0x92, 0x00, 0x00, 0x00}, 1, 13, 7479, false}, // byte 1 not 1
        {{0x9E, 0x01, 0x00, 0x00}, 1, 13, 7479, true},  // bad order bits do not matter here
    };
    for (const auto& c : cases) {
        const ParsedTemplateHeader h = ParseTemplateHeader(c.bytes);
        EXPECT_EQ(h.versionFlag, c.version) << std::hex << int(c.bytes[0]);
        EXPECT_EQ(h.rows, c.rows) << std::hex << int(c.bytes[0]);
        EXPECT_EQ(h.size, c.size) << std::hex << int(c.bytes[0]);
        EXPECT_EQ(h.valid, c.valid) << std::hex << int(c.bytes[0]);
    }
    EXPECT_THROW(ParseTemplateHeader(nullptr), Template::CTemplateError);
}

// The file holds a header followed by two trailing bytes, which do not disturb the header. The
// process id in the name keeps parallel runs from sharing the file.
TEST(TemplatePayload, ReaderTakesTheHeaderFromAFile)
{
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "-template-header.bin";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::uint8_t bytes[6] = {0x92, 0x01, 0x00, 0x09, 0xFF, 0xFF};
        std::fwrite(bytes, 1, sizeof bytes, f);
        std::fclose(f);
    }
    CTemplateLoader loader;
    loader.ReadFromStream(path);
    CTemplateReader reader(loader);
    EXPECT_EQ(reader.TemplateType(), 13);
    EXPECT_EQ(reader.ExtraByte(), 9);
    std::remove(path.c_str());

    // Once the file is removed, loading it throws, and a reader over that loader throws on first
    // use.
    CTemplateLoader missing;
    EXPECT_THROW(missing.ReadFromStream(path), TemplateIO::CTemplateIOError);
    CTemplateReader empty(missing);
    EXPECT_THROW(empty.TemplateType(), TemplateIO::CTemplateIOError);
}
