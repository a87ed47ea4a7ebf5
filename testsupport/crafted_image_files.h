// Image files built byte by byte for tests of the image reader and the tools: files crafted against
// decoders, and the pieces of a PNG (chunks and their check sums) to build or repair one.
#pragma once

#include <cstdint>
#include <string>

namespace Corvane {
namespace testsupport {

// One PNG chunk: length, type, data and the CRC over type and data.
std::string PngChunk(const std::string& type, const std::string& data);

// A 68-byte 8-bit grey PNG whose header claims width x height, with one empty IDAT and IEND.
std::string PngClaimingSize(std::uint32_t width, std::uint32_t height);

// Recomputes the CRC of every chunk whose length still fits in the file, so that a mutated PNG reaches
// the decoder's inner checks instead of failing on its check sums.
void RepairPngCrcs(std::string& png);

// A 119-byte binary PGM header (with a comment) claiming 30000 x 30000 pixels of 16 bits, and no pixels.
std::string PgmHeaderClaimingHugeSize();

// An 8 x 8 RLE8 BMP whose delta escapes move far outside the picture before a run is written.
std::string BmpWithRle8DeltasOutside();

// A 10 x 10 GIF whose image data declares an LZW minimum code size of 13 (at most 8 is valid).
std::string GifWithLzwCodeSize13();

}  // namespace testsupport
}  // namespace Corvane
