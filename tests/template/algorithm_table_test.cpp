/*
 * Tests the algorithm table and the C-style entry points it exposes. The table holds nullptr in
 * its unused slots, getters for the 624-byte enrolment and 7536-byte match sizes, and pointers to
 * the template and eye-locating functions; the tests call these both through the table and
 * directly. Argument checks come first and give kTemplateMissingArgument or kTemplateBadSize,
 * while failures after the checks give kTemplateExtractionFailed, kTemplateNoEye or
 * kTemplateFailed. ExtractTemplate needs a buffer prepared by PrepareTemplateBuffer, whose payload
 * header it follows. Successful runs, on a synthetic eye and on a real image when that is present,
 * are checked for their circles, their percentages and agreement between the two template
 * generators.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <limits>
#include <vector>

#include "template/algorithm_table.h"
#include "template/compare_entries.h"
#include "template/extraction_entries.h"
#include "template/template_matcher.h"
#include "template/template_payload.h"
#include "template/template_record.h"
#include "testsupport/image_io.h"
#include "testsupport/synthetic_eye.h"
#include "tests/template/template_test_support.h"

using namespace Corvane;
using namespace TemplateTest;
using Corvane::testsupport::EyeOf;
using Corvane::testsupport::GreyImage;
using Corvane::testsupport::MakeSyntheticEye;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Wraps a GreyImage without copying. The length is 0 here, while a nonzero length shorter than
// width * height is refused as a bad size.
EyeImageInput InputOf(const GreyImage& image, const RoiRect* roi = nullptr)
{
    return EyeImageInput{image.pixels.data(), image.width, image.height, roi, 0};
}

// A non-owning view; the vector must outlive the buffer and must not be resized while the buffer
// is in use.
TemplateBuffer BufferOf(Bytes& bytes) { return TemplateBuffer{bytes.data(), static_cast<std::int32_t>(bytes.size())}; }

// Built once on first use and shared by several tests, so the synthetic eye is generated only
// once.
const GreyImage& StandardEye()
{
    static const GreyImage eye = MakeSyntheticEye(EyeOf(7));
    return eye;
}

// Starts from ResetExtractionRequest's defaults and sets only the image, so each test can change
// one field at a time.
ExtractionRequest RequestOf(const GreyImage& image)
{
    ExtractionRequest request;
    ResetExtractionRequest(request);
    request.width = image.width;
    request.height = image.height;
    request.pixels = image.pixels.data();
    return request;
}

}  // namespace

TEST(AlgorithmTable, SlotsHoldTheirFunctionsAndTheSizes)
{
    const AlgorithmTable* table = GetAlgorithmTable();
    ASSERT_NE(table, nullptr);
    // Slots 0 and 3 to 8 must stay empty.
    const EmptySlot empty[] = {table->slot0, table->slot3, table->slot4, table->slot5,
                               table->slot6, table->slot7, table->slot8};
    for (EmptySlot slot : empty) EXPECT_EQ(slot, nullptr);
    ASSERT_NE(table->getEnrolTemplateSize, nullptr);
    ASSERT_NE(table->getProbeTemplateSize, nullptr);
    // 624 and 7536 are the capacities the generators require; the 623 and 7535 rows below are
    // refused.
    EXPECT_EQ(table->getEnrolTemplateSize(), 624);
    EXPECT_EQ(table->getProbeTemplateSize(), 7536);
    EXPECT_EQ(table->generateProbeTemplate, &GenerateProbeTemplate);
    EXPECT_EQ(table->generateTemplates, &GenerateTemplates);
    EXPECT_EQ(table->verifyTemplatePair, &VerifyTemplatePair);
    EXPECT_EQ(table->locateEye, &LocateEye);

    // With no argument the global table is read; a null table or a null slot 2 gives kMissingSlot
    // instead of a call.
    EXPECT_EQ(QueryProbeTemplateSize(), 7536);
    EXPECT_EQ(QueryProbeTemplateSize(nullptr), kMissingSlot);
    AlgorithmTable withoutSlot2 = *table;
    withoutSlot2.getProbeTemplateSize = nullptr;
    EXPECT_EQ(QueryProbeTemplateSize(&withoutSlot2), kMissingSlot);
}

TEST(AlgorithmTable, ClipRoiKeepsOnlyRegionsInsideTheFixedFrame)
{
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // A region is taken only when x and y are not negative, x + width stays below 640 and y +
    // height stays below 480; that is why 639 x 479 passes and 640 does not. A negative width and
    // height pass when the sums stay inside: {600, 400, -50, -50} gives regionX1 550, below
    // regionX0 600. The kMax row is refused.
    struct Case {
        RoiRect roi;
        bool taken;
    } cases[] = {
        {{10, 20, 100, 50}, true},     {{0, 0, 639, 479}, true},   {{0, 0, 640, 100}, false},
        {{540, 0, 100, 100}, false},   {{0, 380, 100, 100}, false}, {{-1, 0, 10, 10}, false},
        {{0, -1, 10, 10}, false},      {{kMax, 0, kMax, 10}, false}, {{600, 400, -50, -50}, true},
    };
    for (const Case& c : cases) {
        ExtractionRequest request;
        // Stale values. ClipRoi must reset eyeCheckMode to 0 in every case, and must zero all four
        // region fields when it refuses.
        request.eyeCheckMode = 12;
        request.regionX0 = request.regionY0 = request.regionX1 = request.regionY1 = 7;
        EXPECT_EQ(ClipRoi(request, c.roi), c.taken) << c.roi.x << "," << c.roi.y << "," << c.roi.width;
        EXPECT_EQ(request.eyeCheckMode, 0);
        if (c.taken) {
            EXPECT_EQ(request.regionX0, c.roi.x);
            EXPECT_EQ(request.regionY0, c.roi.y);
            EXPECT_EQ(request.regionX1, c.roi.x + c.roi.width);
            EXPECT_EQ(request.regionY1, c.roi.y + c.roi.height);
        } else {
            // ORing the four fields gives zero only if every one of them is zero.
            EXPECT_EQ(request.regionX0 | request.regionY0 | request.regionX1 | request.regionY1, 0);
        }
    }
}

TEST(AlgorithmTable, PrepareTemplateBufferWritesTheEmptyMatchHeader)
{
    // Filled with 0xEE so the test can see that only the first 4 bytes are written.
    Bytes bytes(kMatchRecordBytes, 0xEE);
    TemplateBuffer buffer = BufferOf(bytes);
    EXPECT_EQ(PrepareTemplateBuffer(&buffer), kTemplateOk);
    EXPECT_EQ(std::memcmp(bytes.data(), kMatchPayloadHeader, 4), 0);
    EXPECT_EQ(bytes[4], 0xEE);

    // A null buffer, null data, or a capacity below the 4-byte header are all reported as a
    // missing argument.
    EXPECT_EQ(PrepareTemplateBuffer(nullptr), kTemplateMissingArgument);
    TemplateBuffer noData{nullptr, 7536};
    EXPECT_EQ(PrepareTemplateBuffer(&noData), kTemplateMissingArgument);
    TemplateBuffer tooShort{bytes.data(), 3};
    EXPECT_EQ(PrepareTemplateBuffer(&tooShort), kTemplateMissingArgument);
}

TEST(AlgorithmTable, SlotsRefuseMissingAndBadArguments)
{
    // Flat grey 50 images: one just below the 100 x 100 minimum, one exactly at it, a 512 x 72
    // strip and a full frame.
    const GreyImage small(99, 120, 50), smallest(100, 100, 50), strip(512, 72, 50), large(640, 480, 50);
    Bytes enrolBytes(kEnrolRecordBytes), matchBytes(kMatchRecordBytes), shortEnrol(623), shortMatch(7535);
    TemplateBuffer enrol = BufferOf(enrolBytes), match = BufferOf(matchBytes);
    TemplateBuffer enrolTooShort = BufferOf(shortEnrol), matchTooShort = BufferOf(shortMatch);
    TemplateBuffer noData{nullptr, 7536};
    EyeImageInput noPixels = InputOf(large);
    noPixels.pixels = nullptr;
    EyeImageInput shortBuffer = InputOf(large);
    shortBuffer.length = 640 * 480 - 1;
    // 120 wide but 99 high, so the height limit is tested on its own.
    const EyeImageInput tall = InputOf(GreyImage(120, 99, 50));

    struct Case {
        const char* what;
        const EyeImageInput* image;
        TemplateBuffer* enrolment;
        TemplateBuffer* match;
        int probeCode;     // slot 9 (image, match)
        int templatesCode;  // slot 10 (image, enrolment, match)
    };
    const EyeImageInput smallInput = InputOf(small), smallestInput = InputOf(smallest), stripInput = InputOf(strip),
                        largeInput = InputOf(large);
    // Slot 9 takes no enrolment buffer. In the enrolment rows it therefore runs on the flat full
    // frame and fails only at extraction, while slot 10 refuses the arguments first.
    const Case cases[] = {
        {"null image", nullptr, &enrol, &match, kTemplateMissingArgument, kTemplateMissingArgument},
        {"null pixels", &noPixels, &enrol, &match, kTemplateMissingArgument, kTemplateMissingArgument},
        {"null enrolment", &largeInput, nullptr, &match, kTemplateExtractionFailed, kTemplateMissingArgument},
        {"null match", &largeInput, &enrol, nullptr, kTemplateMissingArgument, kTemplateMissingArgument},
        {"null match data", &largeInput, &enrol, &noData, kTemplateMissingArgument, kTemplateMissingArgument},
        {"null enrolment data", &largeInput, &noData, &match, kTemplateExtractionFailed, kTemplateMissingArgument},
        {"width 99", &smallInput, &enrol, &match, kTemplateBadSize, kTemplateBadSize},
        {"height 99", &tall, &enrol, &match, kTemplateBadSize, kTemplateBadSize},
        {"buffer shorter than the image", &shortBuffer, &enrol, &match, kTemplateBadSize, kTemplateBadSize},
        {"match capacity 7535", &largeInput, &enrol, &matchTooShort, kTemplateBadSize, kTemplateBadSize},
        {"enrolment capacity 623", &largeInput, &enrolTooShort, &match, kTemplateExtractionFailed, kTemplateBadSize},
        {"100 x 100 is accepted, but holds no eye", &smallestInput, &enrol, &match, kTemplateExtractionFailed, kTemplateExtractionFailed},
        {"a 512 x 72 strip is too low", &stripInput, &enrol, &match, kTemplateBadSize, kTemplateBadSize},
        {"no eye in a flat image", &largeInput, &enrol, &match, kTemplateExtractionFailed, kTemplateExtractionFailed},
    };
    for (const Case& c : cases) {
        EyeInfo eye;
        // Preset to 99 so the reset to -1 is visible.
        eye.pupilRadius = 99;
        EXPECT_EQ(GenerateProbeTemplate(c.image, c.match, &eye), c.probeCode) << c.what;
        EXPECT_EQ(eye.pupilRadius, -1) << c.what << ": the eye record is reset first";
        // Slot 10 is given a null eye record, and the expected codes show a null record is not
        // treated as a missing argument.
        EXPECT_EQ(GenerateTemplates(c.image, c.enrolment, c.match, nullptr), c.templatesCode) << c.what;
    }

    EyeInfo eye;
    EXPECT_EQ(LocateEye(nullptr, &eye, kLocateEyeFull), kTemplateMissingArgument);
    EXPECT_EQ(LocateEye(&noPixels, &eye, kLocateEyeFull), kTemplateMissingArgument);
    EXPECT_EQ(LocateEye(&largeInput, nullptr, kLocateEyeFull), kTemplateMissingArgument);
    EXPECT_EQ(LocateEye(&smallInput, &eye, kLocateEyeFull), kTemplateBadSize);
    EXPECT_EQ(LocateEye(&shortBuffer, &eye, kLocateEyeFull), kTemplateBadSize);
    // Each of these mode numbers is refused with kTemplateBadSize.
    for (int mode : {-1, 3, 4, 9, 13, 14})
        EXPECT_EQ(LocateEye(&largeInput, &eye, mode), kTemplateBadSize) << "mode " << mode;
}

TEST(AlgorithmTable, ExtractTemplateCodes)
{
    const GreyImage& image = StandardEye();
    Bytes bytes(kMatchRecordBytes);
    TemplateBuffer buffer = BufferOf(bytes);
    // ExtractTemplate follows the header this writes; the unprepared buffer below shows what
    // happens without it.
    ASSERT_EQ(PrepareTemplateBuffer(&buffer), kTemplateOk);
    EyeInfo eye;
    ExtractionRequest request = RequestOf(image);

    EXPECT_EQ(ExtractTemplate(nullptr, &eye, &request), kTemplateMissingArgument);
    EXPECT_EQ(ExtractTemplate(&buffer, nullptr, &request), kTemplateMissingArgument);
    EXPECT_EQ(ExtractTemplate(&buffer, &eye, nullptr), kTemplateMissingArgument);
    ExtractionRequest noPixels = request;
    noPixels.pixels = nullptr;
    EXPECT_EQ(ExtractTemplate(&buffer, &eye, &noPixels), kTemplateMissingArgument);

    ExtractionRequest unknownDevice = request;
    unknownDevice.deviceWord = 7;  // the segmentation refuses it as an invalid argument
    EXPECT_EQ(ExtractTemplate(&buffer, &eye, &unknownDevice), kTemplateBadSize);
    // The refused extraction leaves the usable percentage at -1.
    EXPECT_EQ(eye.usableIrisPercentage, -1.0);

    ExtractionRequest outsideRegion = request;
    outsideRegion.regionX1 = 700;  // beyond the image: refused by the segmentation as an invalid argument
    outsideRegion.regionY1 = 400;
    EXPECT_EQ(ExtractTemplate(&buffer, &eye, &outsideRegion), kTemplateBadSize);

    const GreyImage strip(512, 72, 90);
    ExtractionRequest stripRequest = RequestOf(strip);
    // A 512 x 72 image is too low for extraction and is reported as a bad size.
    EXPECT_EQ(ExtractTemplate(&buffer, &eye, &stripRequest), kTemplateBadSize);

    const GreyImage flat(640, 480, 170);
    ExtractionRequest flatRequest = RequestOf(flat);
    // A flat frame passes the checks but holds no eye. ExtractTemplate reports kTemplateNoEye,
    // whereas the generators report kTemplateExtractionFailed for the same kind of image.
    EXPECT_EQ(ExtractTemplate(&buffer, &eye, &flatRequest), kTemplateNoEye);

    Bytes unprepared(kMatchRecordBytes, 0);
    TemplateBuffer unpreparedBuffer = BufferOf(unprepared);
    EXPECT_EQ(ExtractTemplate(&unpreparedBuffer, &eye, &request), kTemplateFailed) << "no payload header to follow";

    // With a prepared buffer and the standard eye the extraction succeeds and leaves the header in
    // place.
    ASSERT_EQ(ExtractTemplate(&buffer, &eye, &request), kTemplateOk);
    EXPECT_EQ(std::memcmp(bytes.data(), kMatchPayloadHeader, 4), 0);
    EXPECT_EQ(eye.found, 1);
    EXPECT_NEAR(eye.pupilX, 320, 3);
    EXPECT_NEAR(eye.pupilY, 240, 3);
    EXPECT_NEAR(eye.pupilRadius, 42, 3);
    EXPECT_NEAR(eye.irisRadius, 125, 5);
    EXPECT_GT(eye.usableIrisPercentage, 70.0);
    EXPECT_LE(eye.usableIrisPercentage, 100.0);
}

// Slot 10's match record is slot 9's payload, plain; its enrolment record is the shift-0 row; the
// two templates of one extraction are identical to each other.
TEST(AlgorithmTable, GenerateTemplatesAndGenerateProbeTemplateAgree)
{
    PinnedEnvironment env;
    const GreyImage& image = StandardEye();
    const EyeImageInput input = InputOf(image);
    Bytes enrolRecord(kEnrolRecordBytes), plainMatch(kMatchRecordBytes), probe(kMatchRecordBytes);
    TemplateBuffer enrol = BufferOf(enrolRecord), plain = BufferOf(plainMatch), match = BufferOf(probe);
    EyeInfo eyeA, eyeB;
    ASSERT_EQ(GenerateTemplates(&input, &enrol, &plain, &eyeA), kTemplateOk);
    ASSERT_EQ(GenerateProbeTemplate(&input, &match, &eyeB), kTemplateOk);
    // Both generators fill the eye record identically, byte for byte.
    EXPECT_EQ(std::memcmp(&eyeA, &eyeB, sizeof eyeA), 0);
    EXPECT_EQ(eyeA.found, 1);

    std::uint8_t header[kRecordHeaderBytes];
    Bytes enrolPayload(kEnrolPayloadBytes), plainPayload(kMatchPayloadBytes), probePayload(kMatchPayloadBytes);
    ASSERT_EQ(UnpackRecord(enrolRecord.data(), enrolRecord.size(), header, enrolPayload.data(), kEnrolPayloadBytes,
                           false),
              0);
    ASSERT_EQ(UnpackRecord(plainMatch.data(), plainMatch.size(), header, plainPayload.data(), kMatchPayloadBytes,
                           false),
              0);
    ASSERT_EQ(UnpackRecord(probe.data(), probe.size(), header, probePayload.data(), kMatchPayloadBytes, true), 0);
    EXPECT_EQ(plainPayload, probePayload) << "the borrowed header bytes are restored before the match record";
    EXPECT_EQ(std::memcmp(enrolPayload.data(), kEnrolPayloadHeader, 4), 0);
    // After its 4-byte header the enrolment payload equals the match payload's row at index 6,
    // counted after that payload's own 4 header bytes.
    EXPECT_EQ(std::memcmp(enrolPayload.data() + 4, plainPayload.data() + 4 + 6 * kIrisCodeRowBytes,
                          kIrisCodeRowBytes),
              0);

    CompareResult verified;
    // The pair from one extraction gives matched 0 and a score no greater than kIdenticalDistance.
    EXPECT_EQ(VerifyTemplatePair(&enrol, &plain, &verified), kTemplateOk);
    EXPECT_EQ(verified.matched, 0);
    EXPECT_LE(verified.score, kIdenticalDistance);

    SplitHandle split;
    // Split turns the enrolment record into the form CompareSplitTemplates takes, and comparing it
    // with the probe from the same image reports kTemplateIdentical.
    ASSERT_EQ(Split(enrolRecord, split), kTemplateOk);
    CompareResult compared;
    EXPECT_EQ(CompareSplitTemplates(split.split, &match, &compared), kTemplateIdentical);

    // A region reaching x + width = 640 is not taken: the whole image is searched, with the same result.
    const RoiRect wholeFrame{0, 0, 640, 480};
    const EyeImageInput withWholeFrame = InputOf(image, &wholeFrame);
    Bytes again(kMatchRecordBytes), againPayload(kMatchPayloadBytes);
    TemplateBuffer againBuffer = BufferOf(again);
    ASSERT_EQ(GenerateProbeTemplate(&withWholeFrame, &againBuffer, nullptr), kTemplateOk);
    ASSERT_EQ(UnpackRecord(again.data(), again.size(), header, againPayload.data(), kMatchPayloadBytes, true), 0);
    // The probe from the whole-frame run is byte for byte the same as the probe without a region.
    EXPECT_EQ(againPayload, probePayload);

    // A region inside the frame is searched alone; the circles stay in image coordinates.
    const RoiRect aroundEye{160, 80, 320, 320};
    const EyeImageInput withRegion = InputOf(image, &aroundEye);
    EyeInfo inRegion;
    ASSERT_EQ(GenerateProbeTemplate(&withRegion, &againBuffer, &inRegion), kTemplateOk);
    // Tolerances of 2 and 3 pixels allow for the search seeing only the cropped region.
    EXPECT_NEAR(inRegion.pupilX, eyeA.pupilX, 2);
    EXPECT_NEAR(inRegion.pupilY, eyeA.pupilY, 2);
    EXPECT_NEAR(inRegion.irisRadius, eyeA.irisRadius, 3);
}

TEST(AlgorithmTable, LocateEyeFillsBothFlagsOrClearsTheRecord)
{
    const GreyImage& image = StandardEye();
    const EyeImageInput input = InputOf(image);
    EyeInfo eye;
    ASSERT_EQ(LocateEye(&input, &eye, kLocateEyeFull), kTemplateOk);
    EXPECT_EQ(eye.found, 1);
    EXPECT_EQ(eye.irisFound, 1);
    EXPECT_NEAR(eye.pupilX, 320, 3);
    EXPECT_NEAR(eye.pupilY, 240, 3);
    EXPECT_NEAR(eye.pupilRadius, 42, 3);
    EXPECT_NEAR(eye.irisX, 320, 3);
    EXPECT_NEAR(eye.irisRadius, 125, 5);
    EXPECT_EQ(eye.usableIrisPercentage, -1.0) << "the eye check measures no percentage";

    // Mode 1 stops at the first attempt that finds the pupil: the pupil flag alone may be set.
    EyeInfo pupilOnly;
    ASSERT_EQ(LocateEye(&input, &pupilOnly, kLocateEyePupilOnly), kTemplateOk);
    EXPECT_EQ(pupilOnly.found, 1);
    EXPECT_NEAR(pupilOnly.pupilRadius, 42, 3);
    // irisFound must agree with the radius: it is 1 exactly when an iris radius of at least 1 was
    // reported.
    EXPECT_EQ(pupilOnly.irisFound, pupilOnly.irisRadius >= 1 ? 1 : 0);

    const GreyImage flat(640, 480, 170);
    const EyeImageInput flatInput = InputOf(flat);
    EyeInfo cleared;
    EXPECT_EQ(LocateEye(&flatInput, &cleared, kLocateEyeFull), kTemplateFailed);
    // On failure every flag and coordinate is cleared; the sum and the OR are zero only if every
    // field is.
    EXPECT_EQ(cleared.found + cleared.irisFound, 0);
    EXPECT_EQ(cleared.pupilX | cleared.pupilY | cleared.pupilRadius | cleared.irisX | cleared.irisY |
                  cleared.irisRadius,
              0);

    // Mode 2 needs the square around the known pupil inside the 640 x 480 frame.
    EyeInfo nearEdge;
    // A pupil at x 620 with radius 30 gives a square reaching x 650, past the frame.
    nearEdge.pupilX = 620;
    nearEdge.pupilY = 240;
    nearEdge.pupilRadius = 30;
    EXPECT_EQ(LocateEye(&input, &nearEdge, kLocateEyeAroundPupil), kTemplateBadSize);
    EyeInfo huge;
    // These extreme values are also refused as a bad size.
    huge.pupilX = std::numeric_limits<std::int32_t>::min();
    huge.pupilRadius = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(LocateEye(&input, &huge, kLocateEyeAroundPupil), kTemplateBadSize);

    // In modes 10 to 12 the reduced copies behind the image belong to the region; a region that does not
    // fit the frame is refused rather than searched as the whole image.
    const RoiRect outside{200, 100, 440, 200};
    const EyeImageInput withOutside = InputOf(image, &outside);
    // 200 + 440 reaches 640, so the region does not fit the frame and each packed mode refuses it.
    for (int mode : {kLocateEyePacked, kLocateEyePackedPupilOnly, kLocateEyePackedSeeded}) EXPECT_EQ(LocateEye(&withOutside, &eye, mode), kTemplateBadSize) << "mode " << mode;
}

namespace {

// Mean of each f x f block of a w x h image.
std::vector<std::uint8_t> Reduced(const std::vector<std::uint8_t>& image, int w, int h, int f)
{
    // Integer mean with truncation; rows or columns that do not fill a whole block are dropped.
    std::vector<std::uint8_t> out;
    for (int y = 0; y < h / f; ++y)
        for (int x = 0; x < w / f; ++x) {
            int sum = 0;
            for (int dy = 0; dy < f; ++dy)
                for (int dx = 0; dx < f; ++dx) sum += image[(y * f + dy) * w + x * f + dx];
            // Example: a block of 1, 2, 3 and 4 sums to 10 and gives 10 / 4 = 2.
            out.push_back(static_cast<std::uint8_t>(sum / (f * f)));
        }
    return out;
}

// The capture engine's eye-check buffer: the image, then the region cut out row by row, then the region
// at half and at quarter size.
std::vector<std::uint8_t> PackedEyeCheckBuffer(const GreyImage& image, const RoiRect& roi)
{
    std::vector<std::uint8_t> region;
    for (int y = roi.y; y < roi.y + roi.height; ++y)
        for (int x = roi.x; x < roi.x + roi.width; ++x) region.push_back(image.at(x, y));
    // The full image comes first and unchanged, so the buffer begins like an ordinary image.
    std::vector<std::uint8_t> packed = image.pixels;
    const std::vector<std::uint8_t> half = Reduced(region, roi.width, roi.height, 2);
    const std::vector<std::uint8_t> quarter = Reduced(region, roi.width, roi.height, 4);
    // For a 320 x 320 region this appends 102400 region bytes, 25600 half-size bytes and 6400
    // quarter-size bytes.
    packed.insert(packed.end(), region.begin(), region.end());
    packed.insert(packed.end(), half.begin(), half.end());
    packed.insert(packed.end(), quarter.begin(), quarter.end());
    return packed;
}

}  // namespace

TEST(AlgorithmTable, LocateEyeSearchesTheEngineRegionWithinThePackedBuffer)
{
    const GreyImage& image = StandardEye();
    const RoiRect roi{160, 80, 320, 320};
    const std::vector<std::uint8_t> packed = PackedEyeCheckBuffer(image, roi);
    // The length is the whole packed size, 307200 + 102400 + 25600 + 6400 = 441600 bytes, so the
    // copies behind the image may be read.
    EyeImageInput input{packed.data(), 640, 480, &roi, packed.size()};
    EyeInfo eye;
    ASSERT_EQ(LocateEye(&input, &eye, kLocateEyePacked), kTemplateOk);
    EXPECT_EQ(eye.found, 1);
    EXPECT_NEAR(eye.pupilX, 320, 3);
    EXPECT_NEAR(eye.pupilY, 240, 3);
    EXPECT_NEAR(eye.pupilRadius, 42, 3);

    // Without the length of the packed buffer the copies behind the image are never read.
    input.length = 0;
    EyeInfo unread;
    EXPECT_NE(LocateEye(&input, &unread, kLocateEyePacked), kTemplateOk);
}

TEST(AlgorithmTable, RealEyeImageGivesTemplatesAndItsCircles)
{
    const std::string path = std::string(IRIS_FIXTURE_DIR) + "/eye-nir-640x480.png";
    // Skips the test when the fixture image is not present.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fixture folder absent";
    PinnedEnvironment env;
    const GreyImage image = testsupport::LoadGreyImage(path);
    const EyeImageInput input = InputOf(image);
    Bytes enrolRecord(kEnrolRecordBytes), plainMatch(kMatchRecordBytes);
    TemplateBuffer enrol = BufferOf(enrolRecord), plain = BufferOf(plainMatch);
    EyeInfo eye;
    ASSERT_EQ(GenerateTemplates(&input, &enrol, &plain, &eye), kTemplateOk);
    EXPECT_EQ(eye.found, 1);
    // The tolerances are wider than for the synthetic eye, and wider for the iris than for the
    // pupil.
    EXPECT_NEAR(eye.pupilX, 328, 4);
    EXPECT_NEAR(eye.pupilY, 233, 4);
    EXPECT_NEAR(eye.pupilRadius, 62, 4);
    EXPECT_NEAR(eye.irisX, 324, 6);
    EXPECT_NEAR(eye.irisY, 233, 6);
    EXPECT_NEAR(eye.irisRadius, 122, 6);
    EXPECT_GT(eye.usableIrisPercentage, 0.0);
    EXPECT_LE(eye.usableIrisPercentage, 100.0);
    // Prints the measured circles for inspection; the assertions above already pin them.
    std::printf("fixture: pupil (%d, %d) r %d, iris (%d, %d) r %d, usable %.2f %%\n", eye.pupilX, eye.pupilY,
                eye.pupilRadius, eye.irisX, eye.irisY, eye.irisRadius, eye.usableIrisPercentage);
}
