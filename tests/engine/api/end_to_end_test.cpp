// Enrol, then match, through the exported functions as the bridge uses them: the simulated camera sends
// synthetic eyes, and frame selection, template making and comparison are the real ones.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>

#include "engine/api/watermark_tables.h"
#include "engine_test_support.h"
#include "platform/capture/synthetic_frame_source.h"
#include "template/clock_and_random.h"

using namespace EngineTest;

namespace {

// Pixels the grey watermark marks, from its run table.
std::vector<bool> GreyWatermarkMask()
{
    std::vector<bool> marked(kFramePixels, false);
    std::size_t position = 0;
    for (std::uint32_t i = 0; i + 1 < kGreyImageWatermarkCount; i += 2) {
        position += kGreyImageWatermarkRuns[i];
        for (std::uint32_t n = 0; n < kGreyImageWatermarkRuns[i + 1] && position < marked.size(); ++n)
            marked[position++] = true;
    }
    return marked;
}

class EndToEndTest : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        device = port->Plug(SimulatedDeviceConfig::Mirel2());
        device->SetFrameSource(MakeSyntheticEyeFrameSource(kEye));
        device->SetFreeRunning(0ms);
        // As the bridge fills it.
        VEXTOR_CREATE_PARAM param{static_cast<int>(sizeof(VEXTOR_CREATE_PARAM)), 6, &preview, &listener, 1, &listener};
        ASSERT_EQ(Vextor3_Create(&param), VEXTOR3_OK);
        SlowCameraChecks();
    }
    void TearDown() override
    {
        Vextor3_Destroy();
        SetTimeSource({});
        EngineFixture::TearDown();
    }

    // Runs one capture and returns the callbacks it brought.
    std::vector<Callback> Capture(CAPTURE_TYPE type)
    {
        const std::size_t before = listener.Calls().size();
        EXPECT_EQ(Vextor3_Start(type, true), VEXTOR3_OK);
        EXPECT_TRUE(listener.WaitFor(Callback::Template, listener.Count(Callback::Template) + 1, 30s));
        Vextor3_Stop();
        const auto calls = listener.Calls();
        return std::vector<Callback>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end());
    }
    static IRIS_TEMPLATE Template(std::vector<std::uint8_t>& bytes)
    {
        return IRIS_TEMPLATE{static_cast<int>(sizeof(IRIS_TEMPLATE)), bytes.data(), static_cast<int>(bytes.size())};
    }

    static constexpr std::uint32_t kEye = 21;
    static constexpr std::uint32_t kOtherEye = 22;
    RecordingListener listener;
    RecordingPreview preview;
    std::shared_ptr<CSimulatedDevice> device;
};

// Checks that every pixel the watermark marks is lifted to 63 or more; returns how many of them lie in
// the dark pupil (within 30 pixels of the centre).
std::size_t MarkedPixelsInPupil(const std::vector<std::uint8_t>& image)
{
    const std::vector<bool> marked = GreyWatermarkMask();
    std::size_t markedInPupil = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * 640 + x;
            if (!marked[i]) continue;
            EXPECT_GE(image[i], 63) << x << "," << y;
            if (image[i] < 63) return 0;
            if ((x - 320) * (x - 320) + (y - 240) * (y - 240) < 30 * 30) ++markedInPupil;
        }
    }
    return markedInPupil;
}

TEST_F(EndToEndTest, EnrolThenMatchTheSameEyeAndRefuseAnotherOrAnOldTemplate)
{
    // Enrolment: the selected image first, then the ticket and receipt, on the listener thread.
    const auto enrolment = Capture(CAPTURE_ENROL);
    ASSERT_EQ(enrolment.size(), 2u);
    ASSERT_EQ(enrolment[0].kind, Callback::Image);
    ASSERT_EQ(enrolment[1].kind, Callback::Template);
    EXPECT_EQ(enrolment[0].thread, enrolment[1].thread);
    EXPECT_NE(enrolment[0].thread, std::this_thread::get_id());
    EXPECT_EQ(enrolment[1].context, &listener);
    const TEMPLATE_INFO& enrolled = enrolment[1].templateInfo;
    EXPECT_EQ(enrolled.nResult, VEXTOR3_OK);
    EXPECT_EQ(enrolled.Ticket.nLength, 304);
    EXPECT_EQ(enrolled.Receipt.nLength, 320);
    EXPECT_EQ(enrolled.Match.pData, nullptr);
    std::vector<std::uint8_t> ticket = enrolment[1].ticket, receipt = enrolment[1].receipt;

    // The selected image carries the watermark: every marked pixel is lifted to 63 or more, also in the
    // dark pupil, and the iris circle is the one of the synthetic eye.
    const IRIS_IMAGE_INFO& image = enrolment[0].imageInfo;
    EXPECT_EQ(image.nWidth, 640);
    EXPECT_EQ(image.nHeight, 480);
    EXPECT_NEAR(image.nIrisX, 320, 8);
    EXPECT_NEAR(image.nIrisY, 240, 8);
    EXPECT_NEAR(image.nIrisRadius, 125, 8);
    EXPECT_GT(MarkedPixelsInPupil(enrolment[0].image), 0u);

    // Match: one run that stops after one template; compared from inside the callback, as the bridge does.
    double scoreInCallback = -1.0;
    int codeInCallback = 1;
    std::atomic<bool> compared{false};
    listener.onTemplate = [&](const TEMPLATE_INFO* info) {
        const IRIS_TEMPLATE t = Template(ticket), r = Template(receipt);
        codeInCallback = Vextor3_Compare(&t, &r, &info->Match, &scoreInCallback);
        compared = true;
    };
    const auto match = Capture(CAPTURE_MATCH);
    ASSERT_TRUE(Eventually([&] { return compared.load(); }));
    listener.onTemplate = nullptr;
    ASSERT_EQ(match.size(), 2u);
    ASSERT_EQ(match[0].kind, Callback::Image);
    const TEMPLATE_INFO& matched = match[1].templateInfo;
    EXPECT_EQ(matched.nResult, VEXTOR3_OK);
    EXPECT_EQ(matched.Match.nLength, 7536);
    EXPECT_EQ(matched.Ticket.pData, nullptr);
    EXPECT_EQ(codeInCallback, VEXTOR3_OK);
    EXPECT_GT(scoreInCallback, 0.0);
    EXPECT_LT(scoreInCallback, 0.148);
    std::vector<std::uint8_t> sameEye = match[1].match;

    const IRIS_TEMPLATE t = Template(ticket), r = Template(receipt), m = Template(sameEye);
    double score = -1.0;
    EXPECT_EQ(Vextor3_Compare(&t, &r, &m, &score), VEXTOR3_OK);
    EXPECT_LT(score, 0.148);

    // Another eye in front of the camera.
    device->SetFrameSource(MakeSyntheticEyeFrameSource(kOtherEye));
    const auto other = Capture(CAPTURE_MATCH);
    ASSERT_EQ(other.size(), 2u);
    std::vector<std::uint8_t> otherEye = other[1].match;
    const IRIS_TEMPLATE o = Template(otherEye);
    score = -1.0;
    EXPECT_EQ(Vextor3_Compare(&t, &r, &o, &score), VEXTOR3_E_NO_MATCH);
    EXPECT_EQ(score, -1.0);

    // The same eye's template, 600 s later.
    const std::time_t later = std::time(nullptr) + 600;
    SetTimeSource([later] { return later; });
    EXPECT_EQ(Vextor3_Compare(&t, &r, &m, &score), VEXTOR3_E_TEMPLATE_EXPIRED);
}

}  // namespace
