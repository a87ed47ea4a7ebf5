/*
 * Builds, checks and reads the 4-byte template header. Byte 0 packs the version (bits 0x70, value
 * 0x10 for version 1), the order code (bits 0x0C) and the template type (bits 0x83, through
 * kTypeBits). Byte 1 is 1, byte 2 is 0 and byte 3 is the extra byte. WriteTemplate checks a
 * CTemplateCode, composes the header and copies the rows after it. DecodeTemplateHeader is the
 * strict reader that throws; CTemplateReader calls it lazily on bytes from a CTemplateLoader.
 * ParseTemplateHeader is the lenient reader the matcher uses.
 */
#include "template/template_payload.h"

#include <cstring>
#include <fstream>

#include "imaging/exceptions.h"

namespace Corvane {

namespace {

// Template type and its bits (mask 0x83) in header byte 0.
struct TypeBits {
    int type;
    std::uint8_t bits;
};
// Every type has distinct bits under mask 0x83; bit values 0x00 and 0x03 are unused, so they
// decode as unknown. Example: type 13 gives 0x82, which with version 0x10 makes 0x92, the match
// header's byte 0.
constexpr TypeBits kTypeBits[] = {
    {1, 0x02}, {7, 0x01}, {5, 0x80}, {9, 0x81}, {13, 0x82}, {25, 0x83},
};

constexpr std::uint8_t kVersionBits = 0x10;
constexpr std::uint8_t kVersionMask = 0x70;
constexpr std::uint8_t kOrderMask = 0x0C;
constexpr std::uint8_t kTypeMask = 0x83;

[[noreturn]] void ThrowIO() { throw TemplateIO::CTemplateIOError(); }

int TypeFromBits(std::uint8_t bits)
{
    for (const auto& t : kTypeBits)
        if (t.bits == bits) return t.type;
    return -1;
}

// Order code from the 0x0C bits; -1 for the invalid 0x0C.
int OrderFromBits(std::uint8_t bits)
{
    // The mapping is crossed: order 1 is bits 0x08 and order 2 is bits 0x04, matching
    // ComposeHeader.
    switch (bits) {
    case 0x00: return 0;
    case 0x04: return 2;
    case 0x08: return 1;
    default: return -1;
    }
}

void ComposeHeader(const TemplateWriterSettings& settings, int type, std::uint8_t header[4])
{
    // The version bits are set unconditionally, so every header this writes decodes as version 1.
    std::uint8_t byte0 = kVersionBits;
    switch (settings.orderCode) {
    case 0: break;
    case 1: byte0 |= 0x08; break;
    case 2: byte0 |= 0x04; break;
    default: ThrowIO();
    }
    bool known = false;
    for (const auto& t : kTypeBits) {
        if (t.type == type) {
            byte0 |= t.bits;
            known = true;
        }
    }
    // An unknown type throws before any header byte is stored.
    if (!known) ThrowIO();
    header[0] = byte0;
    // Bytes 1 and 2 are fixed because both header readers check byte 1, and the strict reader
    // checks byte 2 as well.
    header[1] = 1;
    header[2] = 0;
    header[3] = settings.extraByte;
}

}  // namespace

bool IsAllowedTemplateType(int type)
{
    for (const auto& t : kTypeBits)
        if (t.type == type) return true;
    return false;
}

std::size_t PayloadSizeForType(int type)
{
    if (!IsAllowedTemplateType(type)) ThrowIO();
    // Example: type 13 needs 13 x 575 + 4 = 7479 bytes; type 1 needs 579.
    return static_cast<std::size_t>(type) * kIrisCodeRowBytes + kTemplateHeaderBytes;
}

void CTemplateCode::AppendRow(const std::uint8_t* row)
{
    // Exactly 575 bytes are read from `row`, so the caller must supply that many.
    bytes.insert(bytes.end(), row, row + kIrisCodeRowBytes);
    ++rowsWritten;
}

void WriteTemplate(const TemplateWriterSettings& settings, std::uint8_t* output, std::size_t capacity,
                   const CTemplateCode& code)
{
    if (!output) ThrowIO();
    // The row count must equal the type, and the byte count must equal rows x 575. A type 13 code
    // needs 7475 bytes. typeName must also be empty and orientation "horizontal".
    const bool containerOk = code.codePlanes == static_cast<int>(kIrisCodeCodePlanes) && code.maskPresent &&
                             code.planeLength == static_cast<int>(kIrisCodePlaneBytes) &&
                             IsAllowedTemplateType(code.rowType) && code.typeName.empty() &&
                             code.bitsPerElement == 8 && code.orientation == "horizontal" &&
                             code.rowsWritten == code.rowType &&
                             code.bytes.size() == static_cast<std::size_t>(code.rowsWritten) * kIrisCodeRowBytes;
    if (!containerOk) ThrowIO();
    // All checks throw before the first memcpy, so a failed write leaves `output` untouched.
    if (capacity < PayloadSizeForType(code.rowType)) ThrowIO();
    std::uint8_t header[4];
    ComposeHeader(settings, code.rowType, header);
    std::memcpy(output, header, sizeof header);
    std::memcpy(output + kTemplateHeaderBytes, code.bytes.data(), code.bytes.size());
}

void WriteTemplateHeader(const TemplateWriterSettings& settings, std::uint8_t* output, int type)
{
    if (!output) ThrowIO();
    if (!IsAllowedTemplateType(type)) ThrowIO();
    std::uint8_t header[4];
    ComposeHeader(settings, type, header);
    std::memcpy(output, header, sizeof header);
}

TemplateHeaderInfo DecodeTemplateHeader(const std::uint8_t* header)
{
    if (!header) ThrowIO();
    // The strict reader accepts only version bits 0x10; the lenient parse also knows 0.
    if ((header[0] & kVersionMask) != kVersionBits) ThrowIO();
    TemplateHeaderInfo info;
    info.version = 1;
    info.orderCode = OrderFromBits(header[0] & kOrderMask);
    if (info.orderCode < 0) ThrowIO();
    info.type = TypeFromBits(header[0] & kTypeMask);
    if (info.type < 0) ThrowIO();
    if (header[1] != 1 || header[2] != 0) ThrowIO();
    info.extraByte = header[3];
    return info;
}

void CTemplateLoader::ReadFromMemory(const std::uint8_t* memory)
{
    m_memory = memory;
    m_fromStream = false;
}

void CTemplateLoader::ReadFromStream(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // This fails when the file cannot be opened or holds fewer than 4 bytes. The earlier source is
    // then kept, although m_bytes may have been partly overwritten.
    if (!in.read(reinterpret_cast<char*>(m_bytes), sizeof m_bytes)) ThrowIO();
    m_memory = nullptr;
    m_fromStream = true;
}

const std::uint8_t* CTemplateLoader::Header() const
{
    // Bytes read from a file take precedence over memory. With neither source, the null pointer
    // throws.
    if (m_fromStream) return m_bytes;
    if (!m_memory) ThrowIO();
    return m_memory;
}

const TemplateHeaderInfo& CTemplateReader::Info()
{
    // m_decoded is set only after a successful decode, so a bad header throws again on every
    // query.
    if (!m_decoded) {
        m_info = DecodeTemplateHeader(m_loader.Header());
        m_decoded = true;
    }
    return m_info;
}

int CTemplateReader::TemplateType() { return Info().type; }
int CTemplateReader::OrderCode() { return Info().orderCode; }
std::uint8_t CTemplateReader::ExtraByte() { return Info().extraByte; }

ParsedTemplateHeader ParseTemplateHeader(const std::uint8_t* payload)
{
    if (!payload) throw Template::CTemplateError();
    ParsedTemplateHeader parsed;
    // A zero first byte returns the defaults at once, with valid false.
    if (payload[0] == 0) return parsed;
    const std::uint8_t version = payload[0] & kVersionMask;
    // Version bits other than 0x10 or 0 leave versionFlag at -1, which makes the header invalid.
    if (version == kVersionBits)
        parsed.versionFlag = 1;
    else if (version == 0)
        parsed.versionFlag = 0;
    parsed.orderCode = OrderFromBits(payload[0] & kOrderMask);
    parsed.rows = TypeFromBits(payload[0] & kTypeMask);
    if (parsed.rows > 0)
        parsed.size = static_cast<std::size_t>(parsed.rows) * kIrisCodeRowBytes + kTemplateHeaderBytes;
    // Byte 2 and the order bits are not checked here, so a header the strict reader refuses can
    // still be valid for matching.
    parsed.valid = payload[1] == 1 && parsed.versionFlag == 1 && parsed.rows > 0;
    return parsed;
}

}  // namespace Corvane
