/*
 * Checks CBorderExtension's padding types, size limits and error texts, and checks PadImageReflect
 * pixel by pixel against a mirror formula. The same expected rows serve Extend, which resizes its
 * destination, ExtendInto, which fills a view of fixed size, and ExtendVertical, whose input and
 * output are transposed so that columns read as rows. MessageOf turns a CImageFilterError into its
 * text so that messages can be compared. Several tests also check that a refused call leaves the
 * destination's size and pixels as they were.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <vigra/error.hxx>

#include "imaging/border_extension.h"
#include "imaging/exceptions.h"
#include "testsupport/image_builders.h"

using namespace Corvane;
using testsupport::ImageFromPixels;
using ImageFilter::CImageFilterError;

namespace {

// Swaps the axes, so that extension down the columns can be compared with the row expectations.
vigra::BImage Transposed(const vigra::BImage& image)
{
    vigra::BImage t(image.height(), image.width());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) t(y, x) = image(x, y);
    return t;
}

std::vector<int> Pixels(const vigra::BImage& image) { return std::vector<int>(image.begin(), image.end()); }

vigra::BImage RandomImage(int width, int height, unsigned seed)
{
    std::mt19937 rng(seed);
    vigra::BImage image(width, height);
    for (auto it = image.begin(); it != image.end(); ++it) *it = static_cast<vigra::UInt8>(rng() % 256);
    return image;
}

// Index of the mirror without edge repeat, for any offset within one reflection.
int Reflect(int i, int n) { return i < 0 ? -i : (i >= n ? 2 * n - 2 - i : i); }

// Returns the what() text of a CImageFilterError thrown by f, or a marker when nothing is thrown.
// Any other exception type passes through.
template <class F>
std::string MessageOf(F&& f)
{
    try {
        f();
    } catch (const CImageFilterError& e) {
        return e.what();
    }
    return "<no CImageFilterError>";
}

}  // namespace

// Row 10 20 30 40 padded by 2: type 0 mirrors without repeating the edge, type 1 repeats it, type
// 2 pads with zeros and type 3 wraps around.
TEST(BorderExtension, TypesAgainstHandWrittenRows)
{
    // Two rows so that rows are known to stay apart; the second row is the first plus 1.
    const struct {
        int type;
        std::vector<int> row;
    } cases[] = {
        {0, {30, 20, 10, 20, 30, 40, 30, 20}},
        {1, {20, 10, 10, 20, 30, 40, 40, 30}},
        {2, {0, 0, 10, 20, 30, 40, 0, 0}},
        {3, {30, 40, 10, 20, 30, 40, 10, 20}},
    };
    const vigra::BImage source = ImageFromPixels(4, 2, {10, 20, 30, 40, 11, 21, 31, 41});
    for (const auto& c : cases) {
        std::vector<int> expected = c.row;
        // The second row expects each value plus one, except zero padding, which stays zero.
        for (int v : c.row) expected.push_back(v == 0 ? 0 : v + 1);
        const CBorderExtension extension(c.type);

        // Extend resizes the 3x3 destination to 8x2 and overwrites every fill value.
        vigra::BImage resized(3, 3, vigra::UInt8(99));
        extension.Extend(resized, source, 2);
        ASSERT_EQ(resized.width(), 8) << c.type;
        EXPECT_EQ(Pixels(resized), expected) << "Extend, type " << c.type;

        // ExtendInto needs a destination view of exactly width + 2 * pad by height.
        vigra::BImage fixed(8, 2, vigra::UInt8(99));
        extension.ExtendInto(ViewOf(fixed), ViewOf(source), 2);
        EXPECT_EQ(Pixels(fixed), expected) << "ExtendInto, type " << c.type;

        if (c.type == 3) continue;  // no wrap-around down the columns
        vigra::BImage vertical(1, 1, vigra::UInt8(99));
        // Transposing the source and then the result lets the row expectations check extension
        // down the columns.
        extension.ExtendVertical(vertical, ViewOf(Transposed(source)), 2);
        EXPECT_EQ(Pixels(Transposed(vertical)), expected) << "ExtendVertical, type " << c.type;
    }
}

TEST(BorderExtension, PadEqualToTheWidth)
{
    const vigra::BImage source = ImageFromPixels(4, 1, {10, 20, 30, 40});
    vigra::BImage destination;

    // With a pad equal to the width, type 1 puts the whole reversed row on each side, and type 3
    // puts the whole row.
    CBorderExtension(1).Extend(destination, source, 4);
    EXPECT_EQ(Pixels(destination), (std::vector<int>{40, 30, 20, 10, 10, 20, 30, 40, 40, 30, 20, 10}));
    CBorderExtension(3).Extend(destination, source, 4);
    EXPECT_EQ(Pixels(destination), (std::vector<int>{10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40}));

    // The mirror without edge repeat would need a fifth column: refused before it is read.
    EXPECT_THROW(CBorderExtension(0).Extend(destination, source, 4), vigra::PreconditionViolation);
    // Down the columns, type 0 again refuses a pad equal to the source's extent.
    EXPECT_THROW(CBorderExtension(0).ExtendVertical(destination, ViewOf(Transposed(source)), 4),
                 vigra::PreconditionViolation);
    // Type 3 with a pad fails down the columns even when the height would allow it.
    EXPECT_THROW(CBorderExtension(3).ExtendVertical(destination, ViewOf(Transposed(source)), 4), CImageFilterError);
}

// With pad 0 the source is copied even for types 5, -1 and 99, so the type is not checked in that
// case.
TEST(BorderExtension, PadZeroCopiesWhateverTheType)
{
    const vigra::BImage source = ImageFromPixels(3, 2, {1, 2, 3, 4, 5, 6});
    for (int type : {0, 3, 5, -1, 99}) {
        vigra::BImage destination;
        CBorderExtension(type).Extend(destination, source, 0);
        EXPECT_EQ(Pixels(destination), Pixels(source)) << type;
        vigra::BImage vertical;
        CBorderExtension(type).ExtendVertical(vertical, ViewOf(source), 0);
        EXPECT_EQ(Pixels(vertical), Pixels(source)) << type;
    }
}

TEST(BorderExtension, ErrorTexts)
{
    const vigra::BImage source = ImageFromPixels(3, 2, {1, 2, 3, 4, 5, 6});
    vigra::BImage destination;
    // The unknown type's number appears in the message.
    EXPECT_EQ(MessageOf([&] { CBorderExtension(5).Extend(destination, source, 1); }), "Unknown extension type: 5");
    EXPECT_EQ(MessageOf([&] { CBorderExtension(-2).ExtendVertical(destination, ViewOf(source), 1); }),
              "Unknown extension type: -2");
    for (int type : {0, 1, 3}) {
        // A pad wider than the 3-pixel width gets this text for types 0, 1 and 3. A pad equal to
        // the width fails with type 0 only, and then with the library's precondition error.
        EXPECT_EQ(MessageOf([&] { CBorderExtension(type).Extend(destination, source, 4); }),
                  "Source image too small (3, 2) for padding of 4")
            << type;
    }
    // The message gives the source size as (width, height) even when the height is what the pad
    // exceeds.
    EXPECT_EQ(MessageOf([&] { CBorderExtension(0).ExtendVertical(destination, ViewOf(source), 3); }),
              "Source image too small (3, 2) for padding of 3");
    // Type 3 down the columns fails even with pad 1, with the text asserted here.
    EXPECT_EQ(MessageOf([&] { CBorderExtension(3).ExtendVertical(destination, ViewOf(source), 1); }), "CAUSE");
}

TEST(BorderExtension, RefusesBadArgumentsBeforeWriting)
{
    const vigra::BImage source = ImageFromPixels(3, 2, {1, 2, 3, 4, 5, 6});
    const vigra::BImage empty;
    vigra::BImage destination(2, 2, vigra::UInt8(7));
    const CBorderExtension mirror(0);

    // A negative pad and an empty source are refused before anything is written; the check on the
    // destination below confirms it is unchanged.
    EXPECT_THROW(mirror.Extend(destination, source, -1), CImageFilterError);
    EXPECT_THROW(mirror.Extend(destination, empty, 1), CImageFilterError);
    EXPECT_THROW(mirror.ExtendVertical(destination, ViewOf(source), -1), CImageFilterError);
    EXPECT_THROW(mirror.ExtendVertical(destination, ViewOf(empty), 0), CImageFilterError);
    EXPECT_THROW(mirror.ExtendInto(ViewOf(destination), ViewOf(empty), 0), CImageFilterError);
    EXPECT_EQ(Pixels(destination), std::vector<int>(4, 7));

    // A fixed view of the wrong size is the image area's error; nothing is written.
    vigra::BImage wrong(6, 2, vigra::UInt8(7));
    // A wrong view size raises the image area's CImageError, not CImageFilterError.
    EXPECT_THROW(mirror.ExtendInto(ViewOf(wrong), ViewOf(source), 2), Image::CImageError);
    EXPECT_EQ(Pixels(wrong), std::vector<int>(12, 7));

    // A destination of the right size is not cleared by a failing extension.
    vigra::BImage sized(5, 2, vigra::UInt8(7));
    // The unknown type is refused after the size checks, and the correctly sized destination keeps
    // its old pixels.
    EXPECT_THROW(CBorderExtension(5).Extend(sized, source, 1), CImageFilterError);
    EXPECT_EQ(Pixels(sized), std::vector<int>(10, 7));
}

TEST(PadImageReflect, MatchesTheMirrorFormula)
{
    const struct {
        int width, height, padX, padY;
    } cases[] = {{5, 4, 2, 1}, {5, 4, 0, 3}, {7, 3, 6, 0}, {1, 6, 0, 2}, {4, 4, 3, 3}, {512, 150, 0, 1}};
    for (const auto& c : cases) {
        const vigra::BImage source = RandomImage(c.width, c.height, 1000u + c.width * 31u + c.padY);
        vigra::BImage destination(3, 3, vigra::UInt8(1));
        // For width 5 and pad 2, destination x 0 reads source x Reflect(-2, 5) = 2, and x 8 reads
        // Reflect(6, 5) = 10 - 2 - 6 = 2.
        PadImageReflect(destination, source, vigra::Diff2D(c.padX, c.padY), vigra::Diff2D(c.padX, c.padY));
        ASSERT_EQ(destination.width(), c.width + 2 * c.padX);
        ASSERT_EQ(destination.height(), c.height + 2 * c.padY);
        for (int y = 0; y < destination.height(); ++y)
            for (int x = 0; x < destination.width(); ++x)
                ASSERT_EQ(destination(x, y), source(Reflect(x - c.padX, c.width), Reflect(y - c.padY, c.height)))
                    << c.width << "x" << c.height << " at " << x << "," << y;
    }
}

TEST(PadImageReflect, RefusesUnequalOrNegativePadsWithoutTouchingTheDestination)
{
    const vigra::BImage source = RandomImage(6, 5, 7);
    const vigra::BImage original = RandomImage(4, 4, 8);
    const struct {
        vigra::Diff2D before, after;
    } cases[] = {
        {{2, 3}, {2, 2}}, {{1, 0}, {2, 0}}, {{-1, 0}, {-1, 0}}, {{0, -2}, {0, -2}},
    };
    for (const auto& c : cases) {
        vigra::BImage destination = original;
        // Unequal or negative pads are refused, and the destination keeps its 4x4 size and pixels.
        EXPECT_THROW(PadImageReflect(destination, source, c.before, c.after), CImageFilterError);
        EXPECT_EQ(destination.width(), 4);
        EXPECT_EQ(Pixels(destination), Pixels(original));
    }
    vigra::BImage destination = original;
    // An empty source is refused the same way.
    EXPECT_THROW(PadImageReflect(destination, vigra::BImage(), {1, 1}, {1, 1}), CImageFilterError);
    EXPECT_EQ(Pixels(destination), Pixels(original));

    // Padding as wide as the source would mirror past it.
    EXPECT_THROW(PadImageReflect(destination, source, {6, 0}, {6, 0}), vigra::PreconditionViolation);
    // A pad equal to the height (5) would reach past the source when mirrored, so the library's
    // precondition check fires.
    EXPECT_THROW(PadImageReflect(destination, source, {0, 5}, {0, 5}), vigra::PreconditionViolation);
}
