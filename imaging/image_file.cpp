/*
 * Reads PNG and binary PGM images, from memory or a file, into 8-bit grey, and writes grey or RGB
 * pixels as PNG or PGM. DecodeGreyImage picks a decoder from the leading bytes. Each decoder
 * checks the header's size against the caller's limits before allocating pixels. PNG is checked
 * twice: once from the raw IHDR bytes and again after libpng's transformations. A libpng failure
 * goes to OnPngError, which copies the text into the reader's or writer's message buffer and jumps
 * back to the setjmp in PngReadHeader, PngReadRows or PngWriteAll.
 */
#include "imaging/image_file.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "platform/os/file_io.h"

namespace Corvane {

namespace {

// Appended to every format refusal, so the reason always names what would have been accepted.
constexpr char kAccepted[] = "only PNG and binary PGM (P5) images are accepted";
constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Room for a PNG's chunks besides the pixels (text, profiles) and for a PGM header with comments.
constexpr std::size_t kPngMetadataBytes = 1u << 20;
// Caps how far SkipPgmSpace and ReadPgmNumber may scan. A header longer than this, such as one
// with long comments, reads as damaged rather than being scanned to the end of a large file.
constexpr std::size_t kMaxPgmHeaderBytes = 4096;
// Ancillary chunks are skipped, but libpng still bounds what it would buffer for one.
constexpr png_uint_32 kPngChunkCacheMax = 64;
constexpr png_alloc_size_t kPngChunkMallocMax = 1u << 20;
// Size of the message buffers that OnPngError fills; longer libpng texts are cut by snprintf.
constexpr std::size_t kPngMessageBytes = 200;

void SetReason(std::string* reason, const std::string& text)
{
    // Every reason is optional, so callers may pass null and still get the boolean result.
    if (reason) *reason = text;
}

std::string SizeText(long long width, long long height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

bool LimitsUsable(const ImageSizeLimits& limits)
{
    // Default limits have a maximum of 0 and fail here. Holding the maximum to kMaxOwnedImageSide
    // also bounds the products width * height computed later.
    return limits.minWidth >= 1 && limits.minHeight >= 1 && limits.maxWidth >= limits.minWidth &&
           limits.maxHeight >= limits.minHeight && limits.maxWidth <= kMaxOwnedImageSide &&
           limits.maxHeight <= kMaxOwnedImageSide;
}

// The header's size against the caller's limits, before anything the size decides is allocated.
bool CheckSize(unsigned long long width, unsigned long long height, const ImageSizeLimits& limits,
               std::string* reason)
{
    // Unsigned long long takes both PNG's 32-bit sizes and PGM's parsed values without truncation;
    // the int limits are at least 1 once LimitsUsable has passed.
    const bool fits = width >= static_cast<unsigned long long>(limits.minWidth) &&
                      width <= static_cast<unsigned long long>(limits.maxWidth) &&
                      height >= static_cast<unsigned long long>(limits.minHeight) &&
                      height <= static_cast<unsigned long long>(limits.maxHeight);
    if (fits) return true;
    const std::string size = "the image is " + SizeText(static_cast<long long>(width), static_cast<long long>(height));
    // Fixed limits get the plainest message: a 320 x 240 file against Exactly(640, 480) gives "the
    // image is 320 x 240, not 640 x 480".
    if (limits.minWidth == limits.maxWidth && limits.minHeight == limits.maxHeight)
        SetReason(reason, size + ", not " + SizeText(limits.maxWidth, limits.maxHeight));
    else if (width > static_cast<unsigned long long>(limits.maxWidth) ||
             height > static_cast<unsigned long long>(limits.maxHeight))
        SetReason(reason, size + ", larger than " + SizeText(limits.maxWidth, limits.maxHeight));
    else
        SetReason(reason, size + ", smaller than " + SizeText(limits.minWidth, limits.minHeight));
    return false;
}

bool StartsWith(const unsigned char* data, std::size_t size, const char* prefix, std::size_t length)
{
    // The size test comes first, so a short buffer never reads past its end; an empty buffer
    // matches no prefix.
    return size >= length && std::memcmp(data, prefix, length) == 0;
}

// Formats recognised only to be refused by name.
struct RefusedFormat {
    const char* signature;
    // Stored rather than measured with strlen, because a signature may contain a zero byte.
    std::size_t length;
    const char* name;
};

constexpr RefusedFormat kRefusedFormats[] = {
    {"BM", 2, "BMP"},           {"GIF87a", 6, "GIF"},        {"GIF89a", 6, "GIF"},
    {"\xFF\xD8\xFF", 3, "JPEG"}, {"II*\0", 4, "TIFF"},        {"MM\0*", 4, "TIFF"},
    {"P1", 2, "text PBM (P1)"}, {"P2", 2, "text PGM (P2)"}, {"P3", 2, "text PPM (P3)"},
    {"P4", 2, "PBM (P4)"},      {"P6", 2, "PPM (P6)"},      {"P7", 2, "PAM (P7)"},
    {"RIFF", 4, "RIFF (WebP)"},
};

std::string RefusalForFormat(const unsigned char* data, std::size_t size)
{
    // Entries are tried in table order and the first match names the format. P5 is absent, so a P5
    // without white space after it gets the generic message.
    for (const RefusedFormat& format : kRefusedFormats)
        if (StartsWith(data, size, format.signature, format.length))
            return std::string(format.name) + " image: " + kAccepted;
    // Reached only when no signature matched, so an empty file is reported as empty and not as an
    // unknown format.
    if (size == 0) return std::string("the file is empty; ") + kAccepted;
    return std::string("not an image of an accepted format; ") + kAccepted;
}

// ---- PGM ----

bool IsPgmSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips white space and '#' comments (to the end of their line) within the header's budget.
void SkipPgmSpace(const unsigned char* data, std::size_t end, std::size_t& at)
{
    // A comment stops before its line end; the next pass then consumes that end as white space.
    while (at < end) {
        if (IsPgmSpace(data[at])) {
            ++at;
        } else if (data[at] == '#') {
            while (at < end && data[at] != '\n' && data[at] != '\r') ++at;
        } else {
            return;
        }
    }
}

// A decimal header number of at most 9 digits.
bool ReadPgmNumber(const unsigned char* data, std::size_t end, std::size_t& at, unsigned long& value)
{
    value = 0;
    std::size_t digits = 0;
    while (at < end && std::isdigit(data[at])) {
        // Nine digits keep the value under one billion, which fits even a 32-bit unsigned long
        // without overflow.
        if (++digits > 9) return false;
        value = value * 10 + static_cast<unsigned long>(data[at] - '0');
        ++at;
    }
    // A field with no digits, such as a letter where a number belongs, fails here.
    return digits > 0;
}

bool DecodePgm(const unsigned char* data, std::size_t size, const ImageSizeLimits& limits, GreyImage& image,
               std::string* reason)
{
    const std::size_t headerEnd = std::min(size, kMaxPgmHeaderBytes);
    // The caller has checked that byte 2 is white space, so the first field's separator is always
    // present.
    std::size_t at = 2;  // after "P5"
    unsigned long values[3] = {0, 0, 0};
    for (unsigned long& value : values) {
        const std::size_t before = at;
        SkipPgmSpace(data, headerEnd, at);
        // Requiring progress from SkipPgmSpace means fields must be separated: "P5 2 1255" reads
        // only two numbers before reaching the end.
        if (at == before || !ReadPgmNumber(data, headerEnd, at, value)) {
            SetReason(reason, "damaged PGM header");
            return false;
        }
    }
    // The byte after the maximum grey must be a single white-space character. A comment there is
    // refused, because the pixels start right after it.
    if (at >= headerEnd || !IsPgmSpace(data[at])) {
        SetReason(reason, "damaged PGM header");
        return false;
    }
    ++at;  // exactly one white-space character before the pixels
    const unsigned long width = values[0], height = values[1], maxGrey = values[2];
    // Zero would divide by zero in the scaling below. Values above 65535 cannot be stored in two
    // bytes.
    if (maxGrey < 1 || maxGrey > 65535) {
        SetReason(reason, "PGM maximum grey " + std::to_string(maxGrey) + " is outside 1 to 65535");
        return false;
    }
    if (!CheckSize(width, height, limits, reason)) return false;

    // Maxima above 255 use two bytes per sample, most significant first, as the shift below reads
    // them.
    const std::size_t sampleBytes = maxGrey > 255 ? 2 : 1;
    // Cannot overflow: CheckSize has bounded width and height by kMaxOwnedImageSide.
    const std::size_t needed = static_cast<std::size_t>(width) * height * sampleBytes;
    // at never exceeds headerEnd, which is at most size, so this cannot wrap.
    const std::size_t present = size - at;
    if (present < needed) {
        SetReason(reason, "the file ends early: " + std::to_string(present) + " of " + std::to_string(needed) +
                              " pixel bytes");
        return false;
    }
    // Trailing bytes are refused too, so a file holding several images, or padding after the
    // pixels, is rejected.
    if (present > needed) {
        SetReason(reason, std::to_string(present - needed) + " bytes follow the pixels");
        return false;
    }
    GreyImage out(static_cast<int>(width), static_cast<int>(height));
    const unsigned char* src = data + at;
    for (std::uint8_t& pixel : out.pixels) {
        const unsigned long v = sampleBytes == 2 ? (static_cast<unsigned long>(src[0]) << 8) | src[1] : src[0];
        src += sampleBytes;
        // Values above the declared maximum would scale past 255 and wrap when cast to 8 bits.
        if (v > maxGrey) {
            SetReason(reason, "a grey value above the header's maximum " + std::to_string(maxGrey));
            return false;
        }
        // Rounds to the nearest value. With maximum 255 a value is unchanged: (v*255+127)/255 = v.
        // With 65535, 32768 gives 8388607/65535 = 128. With maximum 1, the value 1 becomes 255.
        pixel = static_cast<std::uint8_t>((v * 255 + maxGrey / 2) / maxGrey);
    }
    // The output is replaced only on success; on a refusal it keeps the empty image the caller
    // set.
    image = std::move(out);
    return true;
}

// ---- PNG ----
//
// libpng reports errors by longjmp. Each function that sets the jump point holds no object with a
// destructor, and every C++ object lives in its callers, so a jump never skips one.

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t offset = 0;
    // Handed to libpng as the error pointer, so OnPngError can write into it without a global.
    char message[kPngMessageBytes] = {};  // libpng's error text, also the error pointer
    // After the transformations to 8-bit grey or RGB.
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int channels = 0;
    std::size_t rowBytes = 0;

    PngReader() = default;
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    // Frees whatever creation succeeded, whatever point decoding reached.
    ~PngReader()
    {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

void OnPngError(png_structp png, png_const_charp message)
{
    auto* context = static_cast<char*>(png_get_error_ptr(png));
    // Bounded copy; a null message from libpng still leaves readable text.
    if (context) std::snprintf(context, kPngMessageBytes, "%s", message ? message : "unknown error");
    // Never returns. Control resumes at the setjmp of whichever Png function is running, which
    // then returns false.
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void OnPngRead(png_structp png, png_bytep out, png_size_t length)
{
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    // Comparing with the remaining count, not offset + length, cannot overflow. The error jumps
    // out, so no bytes beyond the buffer are copied.
    if (length > reader->size - reader->offset) png_error(png, "the file ends early");
    std::memcpy(out, reader->data + reader->offset, length);
    reader->offset += length;
}

std::uint32_t BigEndian32(const unsigned char* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

// The size in the IHDR chunk, which must come first; checked before libpng sees the file.
bool CheckPngHeaderSize(const unsigned char* data, std::size_t size, const ImageSizeLimits& limits,
                        std::string* reason)
{
    // Needs the signature, IHDR's length and type fields, its 13 data bytes and its CRC. Width and
    // height sit at bytes 16 and 20, the first two IHDR fields.
    if (size < 8 + 8 + 13 + 4 || BigEndian32(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0) {
        SetReason(reason, "damaged PNG: no image header");
        return false;
    }
    return CheckSize(BigEndian32(data + 16), BigEndian32(data + 20), limits, reason);
}

bool PngReadHeader(PngReader& r, const ImageSizeLimits& limits)
{
    // The block must hold no object with a destructor: libpng errors after this point land back
    // here through longjmp.
    if (setjmp(png_jmpbuf(r.png))) return false;
    // libpng then refuses an oversized header itself, alongside the earlier CheckPngHeaderSize.
    png_set_user_limits(r.png, static_cast<png_uint_32>(limits.maxWidth), static_cast<png_uint_32>(limits.maxHeight));
    png_set_chunk_cache_max(r.png, kPngChunkCacheMax);
    png_set_chunk_malloc_max(r.png, kPngChunkMallocMax);
    // Every ancillary chunk is skipped: none changes the grey values we take.
    png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_read_fn(r.png, &r, OnPngRead);
    png_read_info(r.png, r.info);

    const png_byte colourType = png_get_color_type(r.png, r.info);
    const png_byte bitDepth = png_get_bit_depth(r.png, r.info);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
    // Together with the two expansions above, this makes every sample 8 bits, which the row-size
    // check in DecodePng relies on.
    if (bitDepth == 16) png_set_scale_16(r.png);
    // Palette expansion turns transparency into alpha, which is dropped like a real alpha channel.
    if ((colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0)
        png_set_strip_alpha(r.png);
    // Makes png_read_image deinterlace, so the rows arrive complete and in order.
    png_set_interlace_handling(r.png);
    // Must follow every transformation request; the width, channels and row bytes read next
    // describe the transformed output.
    png_read_update_info(r.png, r.info);

    r.width = png_get_image_width(r.png, r.info);
    r.height = png_get_image_height(r.png, r.info);
    r.channels = png_get_channels(r.png, r.info);
    r.rowBytes = png_get_rowbytes(r.png, r.info);
    return true;
}

bool PngReadRows(PngReader& r, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_read_image(r.png, rows);
    // Reading to the end also makes libpng check the chunks after the pixels, so damage there
    // refuses the file too.
    png_read_end(r.png, nullptr);  // to IEND: a file cut short is refused here
    return true;
}

bool DecodePng(const unsigned char* data, std::size_t size, const ImageSizeLimits& limits, GreyImage& image,
               std::string* reason)
{
    // Refuses the size before libpng allocates anything for this file.
    if (!CheckPngHeaderSize(data, size, limits, reason)) return false;

    PngReader r;
    r.data = data;
    r.size = size;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r.message, OnPngError, OnPngWarning);
    if (r.png) r.info = png_create_info_struct(r.png);
    if (!r.png || !r.info) {
        SetReason(reason, "out of memory for the PNG decoder");
        return false;
    }
    if (!PngReadHeader(r, limits)) {
        SetReason(reason, std::string("damaged PNG: ") + r.message);
        return false;
    }
    // Checked again on libpng's own view of the header, after it has parsed the whole header.
    if (!CheckSize(r.width, r.height, limits, reason)) return false;
    // After the transformations only grey (1) or RGB (3) at 8 bits is expected; the byte check
    // catches any other result, such as a leftover 16-bit depth.
    if ((r.channels != 1 && r.channels != 3) || r.rowBytes != static_cast<std::size_t>(r.width) * r.channels) {
        SetReason(reason, "unsupported PNG pixel layout");
        return false;
    }

    GreyImage out(static_cast<int>(r.width), static_cast<int>(r.height));
    // Colour is decoded into a separate buffer and reduced to grey afterwards; grey decodes
    // straight into the output pixels.
    std::vector<std::uint8_t> colour;
    if (r.channels == 3) colour.resize(out.pixels.size() * 3);
    std::uint8_t* target = r.channels == 3 ? colour.data() : out.pixels.data();
    std::vector<png_bytep> rows(r.height);
    // The row table points into one contiguous buffer, so the rows end up without gaps.
    for (png_uint_32 y = 0; y < r.height; ++y) rows[y] = target + static_cast<std::size_t>(y) * r.rowBytes;
    if (!PngReadRows(r, rows.data())) {
        SetReason(reason, std::string("damaged PNG: ") + r.message);
        return false;
    }
    if (r.channels == 3)
        for (std::size_t i = 0; i < out.pixels.size(); ++i)
            out.pixels[i] = LuminanceOf(colour[3 * i], colour[3 * i + 1], colour[3 * i + 2]);
    image = std::move(out);
    return true;
}

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string* out = nullptr;
    char message[kPngMessageBytes] = {};

    PngWriter() = default;
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
    ~PngWriter()
    {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

void OnPngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
    bool failed = false;
    // Any exception from append is turned into a libpng error, so unwinding happens by longjmp and
    // never through libpng's C frames.
    try {
        writer->out->append(reinterpret_cast<const char*>(data), length);
    } catch (...) {
        failed = true;
    }
    // Raised after the handler has finished, so the longjmp does not leave a catch block in
    // progress.
    if (failed) png_error(png, "out of memory");
}

void OnPngFlush(png_structp) {}

bool PngWriteAll(PngWriter& w, const ImagePixels& p)
{
    // The same longjmp rule as on the reading side: this frame holds no object with a destructor.
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_set_write_fn(w.png, &w, OnPngWrite, OnPngFlush);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), 8,
                 p.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    // Rows are packed without gaps, so row y starts at y * width * channels.
    const std::size_t rowBytes = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.channels);
    for (int y = 0; y < p.height; ++y) png_write_row(w.png, p.data + static_cast<std::size_t>(y) * rowBytes);
    png_write_end(w.png, nullptr);
    return true;
}

bool CheckPixels(const ImagePixels& pixels, std::string* reason)
{
    // Checked before any encoder is created, so an empty image allocates nothing.
    if (!pixels.data || pixels.width < 1 || pixels.height < 1) {
        SetReason(reason, "the image is empty");
        return false;
    }
    // The side limit keeps width * height * channels within size_t in both encoders. The channel
    // test matches the only two PNG colour types written.
    if (pixels.width > kMaxOwnedImageSide || pixels.height > kMaxOwnedImageSide ||
        (pixels.channels != 1 && pixels.channels != 3)) {
        SetReason(reason, "the image is " + SizeText(pixels.width, pixels.height) + " with " +
                              std::to_string(pixels.channels) + " channels; 1 or 3 channels up to " +
                              SizeText(kMaxOwnedImageSide, kMaxOwnedImageSide) + " can be written");
        return false;
    }
    return true;
}

std::string LowerExtension(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot inside a folder name does not count: "dir.v1/file" gives an empty extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    // Lower-casing is what makes ".PNG" and ".Pgm" accepted.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

}  // namespace

std::size_t MaxImageFileBytes(const ImageSizeLimits& limits)
{
    // Returns 0 for unusable limits; ReadGreyImageFile checks the limits before calling, so it
    // never asks for a 0-byte cap.
    if (!LimitsUsable(limits)) return 0;
    // Sixteen-bit RGBA with a filter byte a row is the most a PNG's pixels can take before compression;
    // deflate's stored blocks and the chunk framing add far less than a sixteenth.
    const std::size_t raw = static_cast<std::size_t>(limits.maxWidth) * static_cast<std::size_t>(limits.maxHeight) * 8 +
                            static_cast<std::size_t>(limits.maxHeight);
    // For 640 x 480: raw = 2,457,600 + 480 = 2,458,080, plus 153,630 for the sixteenth and
    // 1,048,576 for metadata, giving 3,660,286 bytes.
    return raw + raw / 16 + kPngMetadataBytes;
}

bool DecodeGreyImage(const void* data, std::size_t size, const ImageSizeLimits& limits, GreyImage& image,
                     std::string* reason)
{
    // Cleared first, so every refusal below leaves the image empty.
    image = GreyImage();
    if (!LimitsUsable(limits)) {
        SetReason(reason, "no image size is accepted");
        return false;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    // A null pointer is treated as an empty buffer, so StartsWith and RefusalForFormat never read
    // through it.
    if (!bytes) size = 0;
    try {
        if (StartsWith(bytes, size, reinterpret_cast<const char*>(kPngSignature), sizeof kPngSignature))
            return DecodePng(bytes, size, limits, image, reason);
        // Requiring white space after "P5" keeps DecodePgm's first-field check valid.
        if (size >= 3 && bytes[0] == 'P' && bytes[1] == '5' && IsPgmSpace(bytes[2]))
            return DecodePgm(bytes, size, limits, image, reason);
    } catch (const std::bad_alloc&) {
        // Allocation failures for the pixel buffers end up here. The image is cleared again,
        // because a move may already have taken place.
        image = GreyImage();
        SetReason(reason, "out of memory for the pixels");
        return false;
    }
    SetReason(reason, RefusalForFormat(bytes, size));
    return false;
}

bool ReadGreyImageFile(const std::string& path, const ImageSizeLimits& limits, GreyImage& image,
                       std::string* reason)
{
    image = GreyImage();
    if (!LimitsUsable(limits)) {
        SetReason(reason, "no image size is accepted");
        return false;
    }
    std::string bytes;
    // The size cap comes from the same limits, so an oversized file is refused before its bytes
    // are held in memory.
    if (!Platform::ReadRegularFile(path, MaxImageFileBytes(limits), bytes, reason)) return false;
    return DecodeGreyImage(bytes.data(), bytes.size(), limits, image, reason);
}

bool EncodePng(const ImagePixels& pixels, std::string& out, std::string* reason)
{
    // Cleared up front so that a refusal never leaves earlier content in out.
    out.clear();
    if (!CheckPixels(pixels, reason)) return false;
    PngWriter w;
    w.out = &out;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, w.message, OnPngError, OnPngWarning);
    if (w.png) w.info = png_create_info_struct(w.png);
    if (!w.png || !w.info) {
        SetReason(reason, "out of memory for the PNG encoder");
        return false;
    }
    if (!PngWriteAll(w, pixels)) {
        // libpng may already have appended part of the stream before failing.
        out.clear();
        SetReason(reason, std::string("cannot encode PNG: ") + w.message);
        return false;
    }
    return true;
}

bool EncodePgm(const ImagePixels& pixels, std::string& out, std::string* reason)
{
    out.clear();
    if (!CheckPixels(pixels, reason)) return false;
    if (pixels.channels != 1) {
        SetReason(reason, "PGM holds grey images only");
        return false;
    }
    try {
        // For a 2 x 1 image the header is "P5\n2 1\n255\n", followed by exactly width * height
        // bytes; the maximum 255 matches the 8-bit input.
        out = "P5\n" + std::to_string(pixels.width) + " " + std::to_string(pixels.height) + "\n255\n";
        out.append(reinterpret_cast<const char*>(pixels.data),
                   static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.height));
    } catch (const std::bad_alloc&) {
        out.clear();
        SetReason(reason, "out of memory for the PGM file");
        return false;
    }
    return true;
}

bool CheckImageFileName(const std::string& path, int channels, std::string* reason)
{
    const std::string ext = LowerExtension(path);
    // A colour image named .pgm is refused here, before anything is encoded.
    if (ext == ".png" || (ext == ".pgm" && channels == 1)) return true;
    // The message lists only the extensions the given channel count can use.
    SetReason(reason, channels == 1 ? "the file name must end in .png or .pgm" : "the file name must end in .png");
    return false;
}

bool WriteImageFile(const std::string& path, const ImagePixels& pixels, std::string* reason)
{
    if (!CheckImageFileName(path, pixels.channels, reason)) return false;
    std::string bytes;
    // After CheckImageFileName the extension is .png, or .pgm for one channel only, so the PGM
    // branch never sees colour.
    const bool encoded = LowerExtension(path) == ".png" ? EncodePng(pixels, bytes, reason) : EncodePgm(pixels, bytes, reason);
    if (!encoded) return false;
    // Nothing reaches the path unless encoding succeeded.
    return Platform::WriteFileAtomically(path, bytes.data(), bytes.size(), 0644, reason);
}

bool WriteImageFile(const std::string& path, const GreyImage& image, std::string* reason)
{
    // The pixel count is checked first, since the ImagePixels view below takes its size from width
    // and height alone.
    if (!image.wellFormed()) {
        SetReason(reason, "the image's pixel count does not match its size");
        return false;
    }
    return WriteImageFile(path, ImagePixels{image.pixels.data(), image.width, image.height, 1}, reason);
}

}  // namespace Corvane
