// Template payload: a 4-byte TemplateIOHeader followed by one 575-byte IrisCodeRow per rotation shift.
// Both are byte layouts (sizes and offsets below), read and written byte by byte, never as structs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Corvane {

constexpr std::size_t kTemplateHeaderBytes = 4;
constexpr std::size_t kIrisCodePlaneBytes = 115;  // 920 selected bits
constexpr std::size_t kIrisCodeCodePlanes = 4;
constexpr std::size_t kIrisCodeRowBytes = 575;    // four code planes and the mask plane
constexpr std::size_t kMaskPlaneOffset = 460;     // within a row
constexpr std::size_t kEnrolPayloadBytes = 579;   // type 1
constexpr std::size_t kMatchPayloadBytes = 7479;  // type 13
constexpr int kEnrolTemplateType = 1;
constexpr int kMatchTemplateType = 13;

// Headers of every payload the engine makes (order 0, extra byte 0).
constexpr std::uint8_t kEnrolPayloadHeader[4] = {0x12, 0x01, 0x00, 0x00};
constexpr std::uint8_t kMatchPayloadHeader[4] = {0x92, 0x01, 0x00, 0x00};

// True for the template types (rows per payload) the format allows: 1, 5, 7, 9, 13, 25.
bool IsAllowedTemplateType(int type);

// Payload size of a template type: rows x 575 + 4. Raises CTemplateIOError for a type not allowed.
std::size_t PayloadSizeForType(int type);

// Order code and extra byte carried from a prepared header to the written payload.
struct TemplateWriterSettings {
    int orderCode = 0;  // 0, 1 or 2
    std::uint8_t extraByte = 0;
};

// The rows of one extraction as the encoder hands them to the writer.
struct CTemplateCode {
    int rowsWritten = 0;
    std::vector<std::uint8_t> bytes;  // rowsWritten x 575
    int elementWidth = 4;
    int planeLength = static_cast<int>(kIrisCodePlaneBytes);
    int codePlanes = static_cast<int>(kIrisCodeCodePlanes);
    int bitsPerElement = 8;
    bool maskPresent = true;
    std::string typeName;
    std::string orientation = "horizontal";
    int rowType = 0;  // template type

    // Appends one 575-byte row.
    void AppendRow(const std::uint8_t* row);
};

// Writes the header and all rows of `code` to `output` (capacity bytes). Raises CTemplateIOError for a
// null output, a container that is not four 115-byte code planes plus a mask of an allowed type whose
// row count matches its type, an order code outside 0 to 2, or a capacity below the payload size.
void WriteTemplate(const TemplateWriterSettings& settings, std::uint8_t* output, std::size_t capacity,
                   const CTemplateCode& code);

// Writes only the 4 header bytes of an empty payload of `type`. Raises CTemplateIOError for a null
// output, a type not allowed or an order code outside 0 to 2.
void WriteTemplateHeader(const TemplateWriterSettings& settings, std::uint8_t* output, int type);

// Fields of a strictly decoded header.
struct TemplateHeaderInfo {
    int version = 1;
    int orderCode = 0;
    int type = 0;
    std::uint8_t extraByte = 0;
};

// Decodes 4 header bytes. Raises CTemplateIOError for a version other than 1, order bits 0x0C, type
// bits 0x00 or 0x03, byte 1 other than 1 or byte 2 other than 0.
TemplateHeaderInfo DecodeTemplateHeader(const std::uint8_t* header);

// Source of the 4 header bytes: memory, or the start of a binary file.
class CTemplateLoader {
public:
    // Takes the 4 bytes at `memory` (not owned; must stay valid until the first query).
    void ReadFromMemory(const std::uint8_t* memory);
    // Reads 4 bytes from the file at `path`; raises CTemplateIOError when it cannot.
    void ReadFromStream(const std::string& path);

    // The 4 header bytes; raises CTemplateIOError when nothing was read.
    const std::uint8_t* Header() const;

private:
    const std::uint8_t* m_memory = nullptr;
    std::uint8_t m_bytes[4] = {};
    bool m_fromStream = false;
};

// Answers questions about a header, decoding it at the first question (CTemplateIOError on a bad one).
class CTemplateReader {
public:
    // The loader must outlive the reader.
    explicit CTemplateReader(const CTemplateLoader& loader) : m_loader(loader) {}

    // The header's template type (number of shifts), order code and extra byte.
    int TemplateType();
    int OrderCode();
    std::uint8_t ExtraByte();

private:
    const TemplateHeaderInfo& Info();

    const CTemplateLoader& m_loader;
    TemplateHeaderInfo m_info;
    bool m_decoded = false;
};

// Result of the matcher's lenient header parse.
struct ParsedTemplateHeader {
    int versionFlag = -1;
    int orderCode = 0;   // -1 for the invalid order bits 0x0C
    int rows = -1;       // -1 when the type is unknown
    std::size_t size = 0;
    bool valid = false;  // byte 1 is 1, version 1 and a known type
};

// Parses a payload header without raising on its content. Raises CTemplateError for a null payload.
ParsedTemplateHeader ParseTemplateHeader(const std::uint8_t* payload);

}  // namespace Corvane
