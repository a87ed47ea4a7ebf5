/*
 * Tests decoding of PNG and binary PGM files into 8-bit grey images, encoding back, and reading
 * and writing files on disk. PngOf and PgmOf use the module's own encoders, while MakePng drives
 * libpng directly so that every colour type, bit depth, palette and interlace mode can be
 * produced. Every decode call goes through ImageSizeLimits. A refused decode must leave the image
 * empty and give a one-line reason, and the tests match a fragment of it. A fixed-seed mutation
 * run feeds damaged files to the decoder, and the file tests use a TempFolder, FIFOs and /dev/zero
 * to check which paths are opened and whether any partial output is left behind.
 */
#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "imaging/image_file.h"
#include "testsupport/crafted_image_files.h"
#include "testsupport/temp_folder.h"

using namespace Corvane;
using testsupport::TempFolder;
using namespace std::string_literals;

namespace {

// A grey picture with every value 0..255 and odd sizes, so that any row or sample mix-up shows.
GreyImage Pattern(int width, int height)
{
    GreyImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.at(x, y) = static_cast<std::uint8_t>((x * 7 + y * 31 + x * y) % 256);
    return image;
}

std::string PngOf(const GreyImage& image)
{
    std::string bytes;
    // One channel of grey; a failed encode is recorded as a test failure, and the bytes are still
    // returned.
    EXPECT_TRUE(EncodePng(ImagePixels{image.pixels.data(), image.width, image.height, 1}, bytes));
    return bytes;
}

std::string PgmOf(const GreyImage& image)
{
    std::string bytes;
    EXPECT_TRUE(EncodePgm(ImagePixels{image.pixels.data(), image.width, image.height, 1}, bytes));
    return bytes;
}

// Decodes with generous limits; the reason when refused.
bool Decode(const std::string& bytes, GreyImage& image, std::string& reason,
            const ImageSizeLimits& limits = ImageSizeLimits::AtMost(1024, 1024))
{
    // Passing &reason makes the decoder report why a file was refused.
    return DecodeGreyImage(bytes.data(), bytes.size(), limits, image, &reason);
}

// A PNG of any colour type, bit depth and interlacing, written by libpng itself: what other programs make.
struct PngLayout {
    int width = 0;
    int height = 0;
    int bitDepth = 8;
    int colourType = PNG_COLOR_TYPE_GRAY;
    bool interlaced = false;
    // Samples run row by row, left to right, with each pixel's channels adjacent.
    std::vector<unsigned> samples;  // width * height * channels values (palette: indices)
    std::vector<png_color> palette;
    // One alpha value per palette index, written as the tRNS chunk.
    std::vector<png_byte> transparency;
};

void AppendBytes(png_structp png, png_bytep data, png_size_t length)
{
    // libpng write callback: appends each block to the std::string handed over as the io pointer.
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

bool WriteWithLibpng(png_structp png, png_infop info, const PngLayout& layout, png_bytepp rows, std::string* out)
{
    // libpng's default error handler longjmps back here, and the function then reports false.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, AppendBytes, nullptr);
    png_set_IHDR(png, info, layout.width, layout.height, layout.bitDepth, layout.colourType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!layout.palette.empty()) png_set_PLTE(png, info, layout.palette.data(), static_cast<int>(layout.palette.size()));
    if (!layout.transparency.empty())
        png_set_tRNS(png, info, layout.transparency.data(), static_cast<int>(layout.transparency.size()), nullptr);
    // libpng requires this order: info chunks, then rows, then the end chunk. png_write_image runs
    // the Adam7 passes itself when interlacing is set.
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

PngLayout Layout(int width, int height, int bitDepth, int colourType, bool interlaced, std::vector<unsigned> samples,
             std::vector<png_color> palette = {}, std::vector<png_byte> transparency = {})
{
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bitDepth = bitDepth;
    layout.colourType = colourType;
    layout.interlaced = interlaced;
    layout.samples = std::move(samples);
    layout.palette = std::move(palette);
    layout.transparency = std::move(transparency);
    return layout;
}

std::string MakePng(const PngLayout& layout)
{
    // Palette and plain grey images have one sample per pixel.
    const int channels = layout.colourType == PNG_COLOR_TYPE_RGB         ? 3
                         : layout.colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                         : layout.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                        : 1;
    const std::size_t rowBits = static_cast<std::size_t>(layout.width) * channels * layout.bitDepth;
    // Rows are rounded up to whole bytes and zero-filled, so packed samples can be OR-ed in; 3
    // pixels at 2 bits take 6 bits, or 1 byte.
    std::vector<std::vector<png_byte>> rows(layout.height, std::vector<png_byte>((rowBits + 7) / 8));
    std::size_t k = 0;
    for (auto& row : rows)
        for (std::size_t s = 0; s < static_cast<std::size_t>(layout.width) * channels; ++s) {
            // at() throws if the layout lists fewer samples than width · height · channels.
            const unsigned v = layout.samples.at(k++);
            if (layout.bitDepth == 16) {
                // PNG stores 16-bit samples high byte first.
                row[2 * s] = static_cast<png_byte>(v >> 8);
                row[2 * s + 1] = static_cast<png_byte>(v & 0xFF);
            } else if (layout.bitDepth == 8) {
                row[s] = static_cast<png_byte>(v);
            } else {  // packed from the high bits on
                const std::size_t bit = s * layout.bitDepth;
                // The first sample takes the top bits. For 2-bit samples {0, 1, 3} the shifts are
                // 6, 4 and 2, giving the byte 0x1C.
                row[bit / 8] |= static_cast<png_byte>(v << (8 - layout.bitDepth - bit % 8));
            }
        }
    std::vector<png_bytep> pointers;
    for (auto& row : rows) pointers.push_back(row.data());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::string out;
    const bool ok = WriteWithLibpng(png, info, layout, pointers.data(), &out);
    // Run whether or not the write succeeded, so the libpng structures are always released.
    png_destroy_write_struct(&png, &info);
    EXPECT_TRUE(ok);
    return out;
}

}  // namespace

TEST(OwnedGreyImage, AtIsRowMajorAndChecked)
{
    GreyImage image(5, 3, 9);
    image.at(4, 1) = 200;
    EXPECT_EQ(image.pixels[1 * 5 + 4], 200);
    // Bounds are checked on every access: x = 5 equals the width and is outside.
    EXPECT_THROW(image.at(5, 0), std::out_of_range);
    EXPECT_THROW(image.at(0, -1), std::out_of_range);
    EXPECT_THROW(GreyImage(-1, 3), std::invalid_argument);
    EXPECT_THROW(GreyImage(kMaxOwnedImageSide + 1, 1), std::invalid_argument);
    EXPECT_TRUE(image.wellFormed());
    // After the pop the vector holds 14 pixels, so (4, 2), at index 2 · 5 + 4 = 14, is outside it
    // even though it lies within width and height.
    image.pixels.pop_back();  // size and pixel count now disagree
    EXPECT_FALSE(image.wellFormed());
    EXPECT_THROW(image.at(4, 2), std::out_of_range);
    EXPECT_EQ(LuminanceOf(255, 0, 0), 76);    // 0.299 * 255 = 76.2
    EXPECT_EQ(LuminanceOf(10, 200, 30), 124);  // 2.99 + 117.4 + 3.42 = 123.8
    // The weights sum to 1, so an equal grey keeps its value.
    EXPECT_EQ(LuminanceOf(77, 77, 77), 77);
}

TEST(ImageFile, PngAndPgmRoundTripExactly)
{
    const GreyImage image = Pattern(37, 23);
    // Both formats must return the exact pixels, with the odd 37 x 23 size.
    for (const std::string& bytes : {PngOf(image), PgmOf(image)}) {
        GreyImage back;
        std::string reason;
        ASSERT_TRUE(Decode(bytes, back, reason)) << reason;
        EXPECT_EQ(back.width, 37);
        EXPECT_EQ(back.height, 23);
        EXPECT_EQ(back.pixels, image.pixels);
    }
    // The PGM header is magic, size and maximum, each ended by a newline.
    EXPECT_EQ(PgmOf(image).substr(0, 13), "P5\n37 23\n255\n");
}

// Every PNG colour type and bit depth becomes 8-bit grey: colour by luminance, alpha dropped, 16 bits scaled.
TEST(ImageFile, EveryPngKindBecomesGrey)
{
    struct Row {
        const char* what;
        PngLayout layout;
        std::vector<std::uint8_t> grey;
    };
    const png_color palette[] = {{255, 0, 0}, {10, 200, 30}, {77, 77, 77}};
    const Row rows[] = {
        {"grey 1-bit", Layout(3, 1, 1, PNG_COLOR_TYPE_GRAY, false, {0, 1, 1}), {0, 255, 255}},
        {"grey 2-bit", Layout(3, 1, 2, PNG_COLOR_TYPE_GRAY, false, {0, 1, 3}), {0, 85, 255}},
        {"grey 4-bit", Layout(3, 1, 4, PNG_COLOR_TYPE_GRAY, false, {0, 7, 15}), {0, 119, 255}},
        {"grey 16-bit", Layout(3, 1, 16, PNG_COLOR_TYPE_GRAY, false, {0, 25700, 65535}), {0, 100, 255}},
        {"grey and alpha", Layout(2, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, false, {9, 0, 200, 255}), {9, 200}},
        {"grey and alpha 16-bit", Layout(1, 1, 16, PNG_COLOR_TYPE_GRAY_ALPHA, false, {32768, 7}), {128}},
        {"RGB", Layout(3, 1, 8, PNG_COLOR_TYPE_RGB, false, {255, 0, 0, 10, 200, 30, 77, 77, 77}), {76, 124, 77}},
        {"RGB 16-bit", Layout(1, 1, 16, PNG_COLOR_TYPE_RGB, false, {65535, 0, 0}), {76}},
        {"RGBA", Layout(2, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA, false, {255, 0, 0, 0, 77, 77, 77, 128}), {76, 77}},
        {"palette with transparency",
         Layout(3, 1, 8, PNG_COLOR_TYPE_PALETTE, false, {2, 0, 1}, {palette, palette + 3}, {0, 255, 128}),
         {77, 76, 124}},
        {"palette 2-bit", Layout(3, 1, 2, PNG_COLOR_TYPE_PALETTE, false, {1, 2, 0}, {palette, palette + 3}), {124, 77, 76}},
    };
    for (const Row& row : rows) {
        GreyImage image;
        std::string reason;
        ASSERT_TRUE(Decode(MakePng(row.layout), image, reason)) << row.what << ": " << reason;
        EXPECT_EQ(image.width, row.layout.width) << row.what;
        EXPECT_EQ(image.height, row.layout.height) << row.what;
        EXPECT_EQ(image.pixels, row.grey) << row.what;
    }
}

TEST(ImageFile, InterlacedPngReadsLikeAPlainOne)
{
    const GreyImage image = Pattern(13, 11);
    // The same samples written with Adam7 interlacing must decode to the same pixels.
    const PngLayout layout = Layout(13, 11, 8, PNG_COLOR_TYPE_GRAY, true, {image.pixels.begin(), image.pixels.end()});
    GreyImage back;
    std::string reason;
    ASSERT_TRUE(Decode(MakePng(layout), back, reason)) << reason;
    EXPECT_EQ(back.pixels, image.pixels);
}

TEST(ImageFile, PgmHeadersAndGreyRanges)
{
    struct Row {
        const char* what;
        std::string bytes;
        bool ok;
        std::vector<std::uint8_t> grey;  // when ok
        const char* reason;              // when refused: a part of the reason
    };
    // The maximum value rescales samples: 8 of 15 becomes 136, and 16-bit samples are read high
    // byte first, so 0x8000 becomes 128. After the maximum comes exactly one whitespace byte, and
    // nothing may follow the pixels.
    const Row rows[] = {
        {"plain", "P5\n3 1\n255\n\x00\x7F\xFF"s, true, {0, 127, 255}, ""},
        {"comments and tabs", "P5 # made by hand\n3\t1 # size\n255\r\x01\x02\x03"s, true, {1, 2, 3}, ""},
        {"15 levels", "P5 3 1 15\n\x00\x08\x0F"s, true, {0, 136, 255}, ""},
        {"16-bit", "P5 3 1 65535\n\x00\x00\x80\x00\xFF\xFF"s, true, {0, 128, 255}, ""},
        {"value above the maximum", "P5 2 1 15\n\x00\x10"s, false, {}, "above the header's maximum 15"},
        {"maximum 0", "P5 2 1 0\n\x00\x00"s, false, {}, "outside 1 to 65535"},
        {"maximum too large", "P5 2 1 65536\n\x00\x00\x00\x00"s, false, {}, "outside 1 to 65535"},
        {"width 0", "P5 0 1 255\n"s, false, {}, "the image is 0 x 1"},
        {"ten-digit number", "P5 1234567890 1 255\n"s, false, {}, "damaged PGM header"},
        {"missing height", "P5 3\n"s, false, {}, "damaged PGM header"},
        {"no space before pixels", "P5 1 1 255"s, false, {}, "damaged PGM header"},
        {"pixels cut short", "P5 3 1 255\n\x01\x02"s, false, {}, "ends early: 2 of 3 pixel bytes"},
        {"bytes after the pixels", "P5 1 1 255\n\x01\n"s, false, {}, "1 bytes follow the pixels"},
        {"text PGM", "P2 1 1 255\n7\n"s, false, {}, "text PGM (P2) image: only PNG and binary PGM"},
        {"colour PPM", "P6 1 1 255\n\x01\x02\x03"s, false, {}, "PPM (P6) image"},
    };
    for (const Row& row : rows) {
        GreyImage image;
        std::string reason;
        EXPECT_EQ(Decode(row.bytes, image, reason), row.ok) << row.what << ": " << reason;
        if (row.ok) {
            EXPECT_EQ(image.pixels, row.grey) << row.what;
        } else {
            // A refused file must leave the image empty and give a reason containing the row's
            // fragment.
            EXPECT_TRUE(image.empty()) << row.what;
            EXPECT_NE(reason.find(row.reason), std::string::npos) << row.what << ": " << reason;
        }
    }
}

TEST(ImageFile, SizeIsCheckedAgainstWhatTheCallerNeeds)
{
    const std::string png = PngOf(Pattern(320, 240)), pgm = PgmOf(Pattern(320, 240));
    for (const std::string& bytes : {png, pgm}) {
        GreyImage image;
        std::string reason;
        // kEyeImageSize accepts only 640 x 480, as the expected reason shows.
        EXPECT_FALSE(Decode(bytes, image, reason, kEyeImageSize));
        EXPECT_EQ(reason, "the image is 320 x 240, not 640 x 480");
        EXPECT_FALSE(Decode(bytes, image, reason, ImageSizeLimits::AtMost(319, 480)));
        EXPECT_EQ(reason, "the image is 320 x 240, larger than 319 x 480");
        // The four fields are the smallest width and height, then the largest.
        EXPECT_FALSE(Decode(bytes, image, reason, ImageSizeLimits{321, 1, 640, 480}));
        EXPECT_EQ(reason, "the image is 320 x 240, smaller than 321 x 1");
        EXPECT_TRUE(Decode(bytes, image, reason, ImageSizeLimits::Exactly(320, 240))) << reason;
        // Default limits accept no size at all, so every decode fails.
        EXPECT_FALSE(Decode(bytes, image, reason, ImageSizeLimits{}));
        EXPECT_EQ(reason, "no image size is accepted");
    }
}

// Files made against decoders are refused from their first bytes or their header, before any pixel buffer.
TEST(ImageFile, CraftedFilesAreRefusedWithAReason)
{
    // The eye-sized pattern passes kEyeImageSize, so these files can fail only on damage.
    const GreyImage eye = Pattern(640, 480);
    const std::string png = PngOf(eye), pgm = PgmOf(eye);
    struct Row {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    const Row rows[] = {
        {"BMP with RLE8 deltas outside the picture", testsupport::BmpWithRle8DeltasOutside(),
         "BMP image: only PNG and binary PGM (P5) images are accepted"},
        {"GIF with LZW code size 13", testsupport::GifWithLzwCodeSize13(),
         "GIF image: only PNG and binary PGM (P5) images are accepted"},
        {"PNG header of 100000 x 100000", testsupport::PngClaimingSize(100000, 100000),
         "the image is 100000 x 100000, not 640 x 480"},
        {"PNG header of 0 x 480", testsupport::PngClaimingSize(0, 480), "the image is 0 x 480, not 640 x 480"},
        {"PGM header of 30000 x 30000", testsupport::PgmHeaderClaimingHugeSize(),
         "the image is 30000 x 30000, not 640 x 480"},
        {"PNG without pixels", testsupport::PngClaimingSize(640, 480), "damaged PNG"},
        {"PNG cut in its pixels", png.substr(0, png.size() / 2), "damaged PNG"},
        {"PNG cut before IEND", png.substr(0, png.size() - 12), "damaged PNG"},
        {"PNG cut in its header", png.substr(0, 20), "damaged PNG: no image header"},
        {"PGM cut in its pixels", pgm.substr(0, pgm.size() - 1), "the file ends early"},
        {"JPEG", "\xFF\xD8\xFF\xE0\x00\x10JFIF"s, "JPEG image"},
        {"TIFF", "II*\0\x08\0\0\0"s, "TIFF image"},
        {"empty", "", "the file is empty"},
        {"text", "hello, world", "not an image of an accepted format"},
    };
    // The crafted files are only a few dozen bytes, so their huge sizes must be refused from the
    // header alone, before any pixel buffer is made.
    EXPECT_EQ(testsupport::PngClaimingSize(100000, 100000).size(), 68u);
    EXPECT_EQ(testsupport::PgmHeaderClaimingHugeSize().size(), 119u);
    for (const Row& row : rows) {
        GreyImage image;
        std::string reason;
        EXPECT_FALSE(Decode(row.bytes, image, reason, kEyeImageSize)) << row.what;
        EXPECT_TRUE(image.empty()) << row.what;
        EXPECT_NE(reason.find(row.reason), std::string::npos) << row.what << ": " << reason;
        // Reasons must stay on one line.
        EXPECT_EQ(reason.find('\n'), std::string::npos) << row.what;
    }
}

// Valid files with 1 to 8 bytes changed give an image or a clean refusal, never anything else (the
// sanitizer build checks every read and write). A fixed seed and count keep the run short and repeatable.
TEST(ImageFile, MutatedFilesGiveImagesOrCleanRefusals)
{
    const GreyImage image = Pattern(40, 30);
    std::vector<unsigned> rgb;
    for (int i = 0; i < 24 * 20 * 3; ++i) rgb.push_back(static_cast<unsigned>((i * 37) % 256));
    struct Base {
        const char* what;
        std::string bytes;
        bool repairCrcs;  // recompute the PNG check sums so that mutations reach the inflater and filters
        std::size_t span;  // mutate only the first `span` bytes (the header); 0: anywhere
    };
    // 20 x 10 pixels of two bytes each, with values truncated to char.
    const std::string grey16Pgm = [] {
        std::string bytes = "P5\n20 10\n65535\n";
        for (int i = 0; i < 200; ++i) bytes += std::string{static_cast<char>(i), static_cast<char>(i * 3)};
        return bytes;
    }();
    // A span of 33 is the PNG signature of 8 bytes plus the 25-byte IHDR chunk: length, type, 13
    // data bytes and the CRC. 13 is the length of the header "P5\n40 30\n255\n".
    const Base bases[] = {
        {"grey PNG", PngOf(image), false, 0},
        {"grey PNG, check sums repaired", PngOf(image), true, 0},
        {"grey PNG header, check sums repaired", PngOf(image), true, 33},
        {"interlaced RGB PNG, check sums repaired", MakePng(Layout(24, 20, 8, PNG_COLOR_TYPE_RGB, true, rgb)), true, 0},
        {"PGM", PgmOf(image), false, 0},
        {"PGM header", PgmOf(image), false, 13},
        {"16-bit PGM", grey16Pgm, false, 0},
    };
    // The fixed seed makes every mutant the same on each run, so a failure names a mutant that can
    // be replayed.
    std::mt19937 rng(20240514);
    for (const Base& base : bases) {
        int decoded = 0;
        for (int n = 0; n < 300; ++n) {
            std::string bytes = base.bytes;
            const int changes = 1 + static_cast<int>(rng() % 8);
            for (int c = 0; c < changes; ++c)
                bytes[rng() % (base.span ? base.span : bytes.size())] = static_cast<char>(rng() % 256);
            if (base.repairCrcs) testsupport::RepairPngCrcs(bytes);
            GreyImage out;
            std::string reason;
            // The 64 x 64 limit admits the 40 x 30 and 24 x 20 originals but refuses mutated
            // headers that claim more.
            if (DecodeGreyImage(bytes.data(), bytes.size(), ImageSizeLimits::AtMost(64, 64), out, &reason)) {
                ++decoded;
                // An accepted mutant must be self-consistent and within the limits.
                ASSERT_TRUE(out.wellFormed()) << base.what << " mutant " << n;
                ASSERT_LE(out.width, 64);
                ASSERT_LE(out.height, 64);
            } else {
                ASSERT_TRUE(out.empty()) << base.what << " mutant " << n;
                ASSERT_FALSE(reason.empty()) << base.what << " mutant " << n;
                ASSERT_EQ(reason.find('\n'), std::string::npos) << base.what << " mutant " << n << ": " << reason;
            }
        }
        // Some mutants survive (pixel bytes of a PGM, ancillary bits); most must not pass unnoticed in a PNG.
        RecordProperty(std::string(base.what) + " decoded", decoded);
    }
}

TEST(ImageFile, ReadsOnlyRegularFilesOfABoundedSize)
{
    TempFolder folder;
    const std::string good = folder.Write("eye.png", PngOf(Pattern(64, 48)));
    const std::string fifo = folder.File("fifo.png");
    // A FIFO with no writer would block an ordinary open, so it checks that the reader refuses it
    // without waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const ImageSizeLimits limits = ImageSizeLimits::AtMost(64, 48);
    // One byte over the size bound, so the file is refused on its size before its bytes are
    // parsed.
    const std::string big = folder.Write("big.png", std::string(MaxImageFileBytes(limits) + 1, 'x'));
    struct Row {
        std::string path;
        const char* reason;
    };
    const Row rows[] = {
        {fifo, "not a regular file"},  // opened without blocking: no writer ever comes
        {"/dev/zero", "not a regular file"},
        {folder.File("absent.png"), "no such file"},
        {folder.Path().string(), "is a folder"},
        {big, "larger than"},
    };
    for (const Row& row : rows) {
        GreyImage image;
        std::string reason;
        EXPECT_FALSE(ReadGreyImageFile(row.path, limits, image, &reason)) << row.path;
        EXPECT_NE(reason.find(row.reason), std::string::npos) << row.path << ": " << reason;
    }
    GreyImage image;
    std::string reason;
    ASSERT_TRUE(ReadGreyImageFile(good, limits, image, &reason)) << reason;
    EXPECT_EQ(image.pixels, Pattern(64, 48).pixels);
    // The file size bound for an eye image stays under 8 MiB.
    EXPECT_LT(MaxImageFileBytes(kEyeImageSize), std::size_t{8} << 20);
}

TEST(ImageFile, WritesWholeFilesOrNothing)
{
    TempFolder folder;
    const GreyImage image = Pattern(9, 7);
    // The uppercase .PNG extension must be accepted too.
    const std::string png = folder.File("out.PNG"), pgm = folder.File("out.pgm");
    std::string reason;
    ASSERT_TRUE(WriteImageFile(png, image, &reason)) << reason;
    ASSERT_TRUE(WriteImageFile(pgm, image, &reason)) << reason;
    for (const std::string& path : {png, pgm}) {
        GreyImage back;
        ASSERT_TRUE(ReadGreyImageFile(path, ImageSizeLimits::AtMost(9, 7), back, &reason)) << reason;
        EXPECT_EQ(back.pixels, image.pixels);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // Written files get permission bits 0644.
        EXPECT_EQ(st.st_mode & 0777, 0644u);
    }

    const std::vector<std::uint8_t> rgb = {255, 0, 0, 10, 200, 30};
    const std::string colour = folder.File("colour.png");
    // Three-channel pixels may be written to PNG and read back as grey by luminance, giving 76 and
    // 124.
    ASSERT_TRUE(WriteImageFile(colour, ImagePixels{rgb.data(), 2, 1, 3}, &reason)) << reason;
    GreyImage grey;
    ASSERT_TRUE(ReadGreyImageFile(colour, ImageSizeLimits::AtMost(2, 1), grey, &reason)) << reason;
    EXPECT_EQ(grey.pixels, (std::vector<std::uint8_t>{76, 124}));

    const std::string fifo = folder.File("fifo.png");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    GreyImage broken = image;
    broken.pixels.pop_back();
    struct Row {
        std::string path;
        ImagePixels pixels;
        const char* reason;
    };
    const Row rows[] = {
        {folder.File("eye.jpg"), {image.pixels.data(), 9, 7, 1}, "must end in .png or .pgm"},
        {folder.File("colour.pgm"), {rgb.data(), 2, 1, 3}, "must end in .png"},
        {folder.File("empty.png"), {nullptr, 0, 0, 1}, "the image is empty"},
        {folder.File("no-such-folder/eye.png"), {image.pixels.data(), 9, 7, 1}, "cannot create a file"},
        {fifo, {image.pixels.data(), 9, 7, 1}, "not a regular file"},
    };
    // The entry count from before the failing writes, to show they leave no file or temporary
    // behind.
    const auto before = std::distance(std::filesystem::directory_iterator(folder.Path()), {});
    for (const Row& row : rows) {
        EXPECT_FALSE(WriteImageFile(row.path, row.pixels, &reason)) << row.path;
        EXPECT_NE(reason.find(row.reason), std::string::npos) << row.path << ": " << reason;
    }
    // Pixels one short of 9 x 7 are refused before any file is made.
    EXPECT_FALSE(WriteImageFile(folder.File("broken.png"), broken, &reason));
    // Nothing new in the folder, no temporary file left, and the FIFO is still a FIFO.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), before);
    struct stat st {};
    // lstat examines the path itself, so this shows the FIFO was not replaced by a written file.
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}
