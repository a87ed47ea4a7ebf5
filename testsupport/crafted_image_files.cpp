/*
 * Builds crafted image files byte by byte. The anonymous helpers give CRC-32 and fixed-width
 * integers in either byte order. PngChunk frames data with them, and the PNG, PGM, BMP and GIF
 * builders join signature, headers and payload in file order. RepairPngCrcs walks an existing PNG
 * chunk by chunk and rewrites only the check sums.
 */
#include "testsupport/crafted_image_files.h"

#include <cstddef>

namespace Corvane {
namespace testsupport {

namespace {

std::uint32_t Crc32(const std::string& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        // This is the reflected CRC-32 that PNG uses, one bit at a time: 0u - (crc & 1u) is all
        // ones when the low bit is set, so the polynomial is XORed in only then, with no branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string BigEndian(std::uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string LittleEndian(std::uint32_t v, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

std::uint32_t ReadBigEndian(const std::string& s, std::size_t at)
{
    return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 2])) << 8) |
           static_cast<std::uint8_t>(s[at + 3]);
}

}  // namespace

std::string PngChunk(const std::string& type, const std::string& data)
{
    // The CRC covers type and data but not the length, so an IHDR with 13 data bytes becomes a
    // 25-byte chunk.
    return BigEndian(static_cast<std::uint32_t>(data.size())) + type + data + BigEndian(Crc32(type + data));
}

std::string PngClaimingSize(std::uint32_t width, std::uint32_t height)
{
    const std::string header = BigEndian(width) + BigEndian(height) + std::string("\x08\x00\x00\x00\x00", 5);
    // A zlib stream of one empty stored block: no pixel data at all.
    const std::string emptyStream("\x78\x01\x01\x00\x00\xFF\xFF\x00\x00\x00\x01", 11);
    // The 8 signature bytes, IHDR at 12 + 13, IDAT at 12 + 11 and IEND at 12 add up to the 68
    // bytes the header promises.
    return std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", header) + PngChunk("IDAT", emptyStream) +
           PngChunk("IEND", "");
}

void RepairPngCrcs(std::string& png)
{
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::size_t length = ReadBigEndian(png, at);
        // A length that runs past the end stops the walk and leaves that chunk and every later one
        // untouched; the loop test at + 12 <= size keeps this subtraction from wrapping.
        if (length > png.size() - at - 12) return;
        const std::uint32_t crc = Crc32(png.substr(at + 4, 4 + length));
        png.replace(at + 8 + length, 4, BigEndian(crc));
        // Steps over length, type, data and CRC: the IHDR chunk at 8 moves the walk on to 33.
        at += 12 + length;
    }
}

std::string PgmHeaderClaimingHugeSize()
{
    std::string header = "P5\n# ";
    const std::string size = "\n30000 30000\n65535\n";
    // The 5-byte start and the 19-byte size text leave 95 filler bytes in the comment, so the
    // header is exactly 119 bytes.
    header += std::string(119 - header.size() - size.size(), 'x');
    return header + size;
}

std::string BmpWithRle8DeltasOutside()
{
    const int width = 8, height = 8, colours = 256;
    // Delta escapes (0, 2, dx, dy) that move 255 columns and rows on, twice, then a run of 200 pixels.
    const std::string rle("\x00\x02\xFF\xFF\x00\x02\xFF\xFF\xC8\x01\x00\x01", 12);
    // The 14-byte file header, the 40-byte info header and the 256 x 4-byte palette put the pixels
    // at 1078, and the 12 RLE bytes make a 1090-byte file.
    const std::uint32_t dataOffset = 14 + 40 + colours * 4;
    std::string bmp = "BM" + LittleEndian(dataOffset + static_cast<std::uint32_t>(rle.size()), 4) +
                      LittleEndian(0, 4) + LittleEndian(dataOffset, 4);
    bmp += LittleEndian(40, 4) + LittleEndian(width, 4) + LittleEndian(height, 4) + LittleEndian(1, 2) +
           LittleEndian(8, 2) + LittleEndian(1, 4) /* RLE8 */ + LittleEndian(static_cast<std::uint32_t>(rle.size()), 4) +
           LittleEndian(2835, 4) + LittleEndian(2835, 4) + LittleEndian(colours, 4) + LittleEndian(0, 4);
    for (int i = 0; i < colours; ++i) bmp += LittleEndian(static_cast<std::uint32_t>(i * 0x010101), 4);
    return bmp + rle;
}

std::string GifWithLzwCodeSize13()
{
    std::string gif = "GIF89a" + LittleEndian(10, 2) + LittleEndian(10, 2) + std::string("\x80\x00\x00", 3) +
                      std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    gif += "," + LittleEndian(0, 2) + LittleEndian(0, 2) + LittleEndian(10, 2) + LittleEndian(10, 2) + '\0';
    gif += '\x0D';                                  // LZW minimum code size 13
    gif += std::string("\x04\xFF\xFF\xFF\xFF", 5);  // one data sub-block
    gif += std::string("\x00;", 2);
    return gif;
}

}  // namespace testsupport
}  // namespace Corvane
