// Every exported function's result codes, the records' layout, the apartment flag and the serial number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

#include "engine/api/vextor3_iris_camera.h"
#include "engine/selection/image_pipeline.h"
#include "engine_test_support.h"
#include "platform/os/thread_apartment.h"
#include "platform/os/trace.h"
#include "template/algorithm_table.h"
#include "template/cipher_settings.h"
#include "template/clock_and_random.h"
#include "template/compare_entries.h"
#include "testsupport/synthetic_eye.h"

using namespace EngineTest;

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace ts = Corvane::testsupport;

// The records keep the field order of the interface in the natural layout.
static_assert(offsetof(VEXTOR_CREATE_PARAM, cbSize) < offsetof(VEXTOR_CREATE_PARAM, nCameraType) &&
                  offsetof(VEXTOR_CREATE_PARAM, nCameraType) < offsetof(VEXTOR_CREATE_PARAM, hWnd) &&
                  offsetof(VEXTOR_CREATE_PARAM, hWnd) < offsetof(VEXTOR_CREATE_PARAM, pListener) &&
                  offsetof(VEXTOR_CREATE_PARAM, pListener) < offsetof(VEXTOR_CREATE_PARAM, bInitCom) &&
                  offsetof(VEXTOR_CREATE_PARAM, bInitCom) < offsetof(VEXTOR_CREATE_PARAM, pContext),
              "create parameter field order");
// Only the relative order of the fields is checked, not exact offsets, so padding may differ
// between platforms while callers that rely on the order still agree.
static_assert(offsetof(TEMPLATE_INFO, Ticket) < offsetof(TEMPLATE_INFO, Receipt) &&
                  offsetof(TEMPLATE_INFO, Receipt) < offsetof(TEMPLATE_INFO, Match) &&
                  offsetof(TEMPLATE_INFO, Match) < offsetof(TEMPLATE_INFO, nResult),
              "template info field order");
// The image pointer must lead the record, and the radius must follow the iris Y coordinate.
static_assert(offsetof(IRIS_IMAGE_INFO, pImage) == 0 && offsetof(IRIS_IMAGE_INFO, nIrisRadius) > offsetof(IRIS_IMAGE_INFO, nIrisY),
              "image info field order");
// The capture type is passed as four bytes, with enrolment 0 and match 1; the result-code rows
// below cast 2 and -1 to it to reach values outside the enumeration.
static_assert(sizeof(CAPTURE_TYPE) == 4 && CAPTURE_ENROL == 0 && CAPTURE_MATCH == 1, "capture type");

// A stored enrolment (ticket and receipt) and enciphered match templates, all made by the template code.
struct Templates {
    // The ticket and receipt are 304 and 320 bytes, matching the sizes that
    // Vextor3_GetTemplateSize gives for kinds 2 and 3.
    Bytes ticket, receipt;
};

// Makes an enrolment (624 bytes) and a match template (7536 bytes) from one image, splits the
// enrolment into ticket and receipt, and keeps copies of those two. The match template is dropped.
// EXPECT is used rather than ASSERT because the function returns a value, so a failed step still
// returns whatever the buffers hold.
Templates EnrolImage(const ts::GreyImage& image)
{
    // These sizes are the ones Vextor3_GetTemplateSize gives for kinds 0 and 1 in the
    // KindsAndOthers test.
    Bytes enrol(624), match(7536);
    const EyeImageInput input{image.pixels.data(), image.width, image.height, nullptr, 0};
    TemplateBuffer e{enrol.data(), 624}, m{match.data(), 7536};
    EXPECT_EQ(GenerateTemplates(&input, &e, &m, nullptr), 0);
    // The split record is freed below, after its ticket and receipt have been copied out, so the
    // returned bytes do not depend on it.
    SplitRecord* split = NewSplitRecord(1, 5);
    EXPECT_EQ(SplitEnrolTemplate(&e, split), 0);
    // Exactly 304 and 320 bytes are copied, whatever the split record holds beyond that.
    Templates t{Bytes(split->ticket->data, split->ticket->data + 304), Bytes(split->receipt->data, split->receipt->data + 320)};
    FreeSplitRecord(split);
    return t;
}

// A single 7536-byte match template from the image. The Compare tests use it as the probe.
Bytes ProbeImage(const ts::GreyImage& image)
{
    Bytes probe(7536);
    const EyeImageInput input{image.pixels.data(), image.width, image.height, nullptr, 0};
    TemplateBuffer p{probe.data(), 7536};
    EXPECT_EQ(GenerateProbeTemplate(&input, &p, nullptr), 0);
    return probe;
}

// Enrolment of eye 3, capture 0; probes of the same image, of capture 1, of another eye, and one made 600 s ago.
struct CompareFixtures {
    Templates enrolled;
    Bytes sameImage, sameEye, otherEye, old;
};

// Built once, on first use, inside a function-local static, so the costly template generation is
// shared by every test that compares. Eye 3, capture 0 is enrolled. It is probed by the same
// image, by capture 1 of the same eye and by eye 4. Capture 1 is also probed under a clock set
// back 600 s.
const CompareFixtures& Fixtures()
{
    static const CompareFixtures f = [] {
        CompareFixtures c;
        const ts::GreyImage first = ts::MakeSyntheticEye(ts::CaptureOf(3, 0));
        const ts::GreyImage second = ts::MakeSyntheticEye(ts::CaptureOf(3, 1));
        c.enrolled = EnrolImage(first);
        c.sameImage = ProbeImage(first);
        c.sameEye = ProbeImage(second);
        c.otherEye = ProbeImage(ts::MakeSyntheticEye(ts::CaptureOf(4, 0)));
        const std::time_t now = std::time(nullptr);
        // Every template made while this source is set is stamped 600 s in the past, which
        // Vextor3_Compare refuses as expired. The empty source set just after restores the real
        // clock for every later template.
        SetTimeSource([now] { return now - 600; });
        c.old = ProbeImage(second);
        SetTimeSource({});
        return c;
    }();
    return f;
}

// Wraps bytes in an interface record with its own size first. A length of -1 means the whole
// buffer; a length such as 303 or 7535 gives a template one byte short over the same data. The
// const_cast is needed only because the record's data pointer is not const.
IRIS_TEMPLATE Template(const Bytes& bytes, int length = -1)
{
    return IRIS_TEMPLATE{static_cast<int>(sizeof(IRIS_TEMPLATE)), const_cast<std::uint8_t*>(bytes.data()),
                         length < 0 ? static_cast<int>(bytes.size()) : length};
}

TEST(VextorCompare, ResultCodes)
{
    const CompareFixtures& f = Fixtures();
    const IRIS_TEMPLATE ticket = Template(f.enrolled.ticket), receipt = Template(f.enrolled.receipt);
    // These buffers have the right lengths but a constant fill, so they pass the length checks and
    // reach the content checks.
    const Bytes randomTicket(304, 0x3C), randomReceipt(320, 0xC3), garbageMatch(7536, 1);
    // This record has the ticket's length but no data.
    const IRIS_TEMPLATE nullData{static_cast<int>(sizeof(IRIS_TEMPLATE)), nullptr, 304};
    struct Row {
        const char* name;
        const IRIS_TEMPLATE* ticket;
        const IRIS_TEMPLATE* receipt;
        IRIS_TEMPLATE match;
        bool nullMatch;
        int code;
    };
    const IRIS_TEMPLATE shortTicket = Template(f.enrolled.ticket, 303);
    const IRIS_TEMPLATE emptyReceipt = Template(f.enrolled.receipt, 0);
    const IRIS_TEMPLATE rTicket = Template(randomTicket), rReceipt = Template(randomReceipt);
    // The rows pin down which check answers first. A null or dataless ticket is a bad enrolment,
    // but a wrong-length ticket is an invalid argument. A swapped pair gives lengths of 320 and
    // 304, so it is refused for its lengths before anything is rebuilt.
    const Row rows[] = {
        {"same eye, another capture", &ticket, &receipt, Template(f.sameEye), false, VEXTOR3_OK},
        {"null ticket", nullptr, &receipt, Template(f.sameEye), false, VEXTOR3_E_BAD_ENROLMENT},
        {"ticket without data", &nullData, &receipt, Template(f.sameEye), false, VEXTOR3_E_BAD_ENROLMENT},
        {"null receipt", &ticket, nullptr, Template(f.sameEye), false, VEXTOR3_E_BAD_ENROLMENT},
        {"303-byte ticket", &shortTicket, &receipt, Template(f.sameEye), false, VEXTOR3_E_INVALID_ARGUMENT},
        {"empty receipt", &ticket, &emptyReceipt, Template(f.sameEye), false, VEXTOR3_E_INVALID_ARGUMENT},
        {"null match", &ticket, &receipt, {}, true, VEXTOR3_E_BAD_MATCH_TEMPLATE},
        {"match without data", &ticket, &receipt, IRIS_TEMPLATE{12, nullptr, 7536}, false, VEXTOR3_E_BAD_MATCH_TEMPLATE},
        {"7535-byte match", &ticket, &receipt, Template(f.sameEye, 7535), false, VEXTOR3_E_BAD_MATCH_TEMPLATE},
        {"unreadable match", &ticket, &receipt, Template(garbageMatch), false,
         VEXTOR3_E_BAD_MATCH_TEMPLATE},
        {"not a split of an enrolment", &rTicket, &rReceipt, Template(f.sameEye), false, VEXTOR3_E_BAD_ENROLMENT},
        {"ticket and receipt swapped", &receipt, &ticket, Template(f.sameEye), false, VEXTOR3_E_INVALID_ARGUMENT},
        {"match template 600 s old", &ticket, &receipt, Template(f.old), false, VEXTOR3_E_TEMPLATE_EXPIRED},
        {"another eye", &ticket, &receipt, Template(f.otherEye), false, VEXTOR3_E_NO_MATCH},
        {"the enrolled image itself", &ticket, &receipt, Template(f.sameImage), false, VEXTOR3_E_NO_MATCH},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The sentinel -1 shows whether Compare wrote a score at all.
        double score = -1.0;
        EXPECT_EQ(Vextor3_Compare(row.ticket, row.receipt, row.nullMatch ? nullptr : &row.match, &score), row.code);
        if (row.code == VEXTOR3_OK) {
            // A success must write a score strictly between 0 and 0.148.
            EXPECT_GT(score, 0.0);
            EXPECT_LT(score, 0.148);
        } else {
            EXPECT_EQ(score, -1.0);  // written only on success
        }
    }
    // The score pointer may be null; the comparison still runs and reports success.
    const IRIS_TEMPLATE same = Template(f.sameEye);
    EXPECT_EQ(Vextor3_Compare(&ticket, &receipt, &same, nullptr), VEXTOR3_OK);
}

// An engine whose template settings are refused rebuilds no enrolment: that is -401 (not ready), never -204,
// which would blame the registration. The match template's size is still checked first; the ticket and
// receipt come after. The refusal is said once on standard error.
TEST(VextorCompare, RefusedTemplateSettingsLeaveTheEngineNotReady)
{
    // Every row would compare normally under working settings. Under the refused settings, only
    // the two rows whose checks come before the settings keep their usual codes.
    const CompareFixtures& f = Fixtures();
    const IRIS_TEMPLATE ticket = Template(f.enrolled.ticket), receipt = Template(f.enrolled.receipt);
    const IRIS_TEMPLATE shortTicket = Template(f.enrolled.ticket, 303);
    const Bytes randomTicket(304, 0x3C), randomReceipt(320, 0xC3), blank(7536, 0);
    const IRIS_TEMPLATE rTicket = Template(randomTicket), rReceipt = Template(randomReceipt);
    const struct {
        const char* name;
        const IRIS_TEMPLATE* ticket;
        const IRIS_TEMPLATE* receipt;
        IRIS_TEMPLATE match;
        int code;
    } rows[] = {
        {"same eye", &ticket, &receipt, Template(f.sameEye), VEXTOR3_E_NOT_READY},
        {"a blank match template", &ticket, &receipt, Template(blank), VEXTOR3_E_NOT_READY},
        {"not a split of an enrolment", &rTicket, &rReceipt, Template(f.sameEye), VEXTOR3_E_NOT_READY},
        {"303-byte ticket", &shortTicket, &receipt, Template(f.sameEye), VEXTOR3_E_NOT_READY},
        {"7535-byte match", &ticket, &receipt, Template(f.sameEye, 7535), VEXTOR3_E_BAD_MATCH_TEMPLATE},
        {"null ticket", nullptr, &receipt, Template(f.sameEye), VEXTOR3_E_BAD_ENROLMENT},
    };
    // This path is under a folder that does not exist, so the file is reported as missing.
    const std::string missing = ::testing::TempDir() + "iris-no-such-folder/template-cipher.cfg";
    // The reset drops any settings already resolved, so the first Compare below resolves the
    // missing path.
    Corvane::ResetTemplateSettings();
    Corvane::SetTemplateSettingsPath(missing);
    // Standard error is captured across all six calls, so the single line expected below shows
    // that the refusal is said once, not once per call.
    testing::internal::CaptureStderr();
    std::vector<int> codes;
    for (const auto& row : rows) {
        double score = -1.0;
        codes.push_back(Vextor3_Compare(row.ticket, row.receipt, &row.match, &score));
    }
    const std::string said = testing::internal::GetCapturedStderr();
    // The settings are restored before any expectation is checked. The calls after this point and
    // the other tests then run under the program's own settings.
    Corvane::ResetTemplateSettings();
    for (std::size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(codes[i], rows[i].code) << rows[i].name;
    EXPECT_EQ(said, "template cipher settings " + missing + " refused: no such file\n");

    // With its settings back the same pair rebuilds: the blank template is then refused after the rebuild.
    const IRIS_TEMPLATE blankMatch = Template(blank);
    // Once the enrolment can be rebuilt, the blank template reaches its own check and is refused
    // as a bad match template rather than as not ready.
    EXPECT_EQ(Vextor3_Compare(&ticket, &receipt, &blankMatch, nullptr), VEXTOR3_E_BAD_MATCH_TEMPLATE);
    // The random pair is likewise judged on its content once the settings work again.
    EXPECT_EQ(Vextor3_Compare(&rTicket, &rReceipt, &blankMatch, nullptr), VEXTOR3_E_BAD_ENROLMENT);
}

// Kinds 0 to 3 give the enrolment, match, ticket and receipt sizes used above. Any other kind,
// negative or huge, gives 0.
TEST(VextorTemplateSize, KindsAndOthers)
{
    const struct {
        int kind;
        int size;
    } rows[] = {{0, 624}, {1, 7536}, {2, 304}, {3, 320}, {4, 0}, {-1, 0}, {1 << 30, 0}};
    for (const auto& row : rows) EXPECT_EQ(Vextor3_GetTemplateSize(row.kind), row.size) << row.kind;
}

TEST(VextorVersion, NumbersAndAShortPrintableText)
{
    int major = -1, minor = -1, patch = -1;
    char text[64];
    // The buffer is pre-filled so that the text checks see only what Version wrote.
    std::memset(text, 'x', sizeof text);
    Vextor3_Version(&major, &minor, &patch, text);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(patch, 0);
    const std::size_t length = std::strlen(text);
    EXPECT_GT(length, 0u);
    EXPECT_LE(length, 40u);
    for (std::size_t i = 0; i < length; ++i) EXPECT_TRUE(text[i] >= 32 && text[i] <= 126);
    // Every pointer may be null, singly or all at once. These calls need only return.
    Vextor3_Version(nullptr, nullptr, nullptr, nullptr);
    Vextor3_Version(nullptr, &minor, nullptr, nullptr);
}

// Uses the engine fixture's simulated port. The create block points at the fixture's preview and
// at its listener, or at one given, and passes the fixture itself as the context. The default
// camera type is 6, and initApartment becomes bInitCom.
class ExportedLifecycleTest : public EngineFixture {
public:  // the rows of the code table call these
    VEXTOR_CREATE_PARAM Param(int cameraType = 6, CVextor3Listener* l = nullptr, std::uint8_t initApartment = 0)
    {
        return VEXTOR_CREATE_PARAM{static_cast<int>(sizeof(VEXTOR_CREATE_PARAM)), cameraType, &preview, l ? l : &listener,
                                   initApartment, this};
    }
    int Create(int cameraType = 6)
    {
        VEXTOR_CREATE_PARAM p = Param(cameraType);
        return Vextor3_Create(&p);
    }
    // The camera sends a constant frame every 5 ms by itself, so the engine receives frames
    // without the test pumping them.
    std::shared_ptr<CSimulatedDevice> Attach(SimulatedDeviceConfig config = SimulatedDeviceConfig::Mirel2())
    {
        auto d = port->Plug(config);
        d->SetFrameSource(MakeConstantFrameSource(128));
        d->SetFreeRunning(5ms);
        return d;
    }

    RecordingListener listener;
    RecordingPreview preview;
};

// Each row runs its setup and then its call. The row is then torn down to no engine and no camera,
// so the rows do not depend on each other's order.
TEST_F(ExportedLifecycleTest, ResultCodes)
{
    struct Row {
        const char* name;
        std::function<void(ExportedLifecycleTest&)> setup;
        std::function<int(ExportedLifecycleTest&)> call;
        int code;
    };
    // The setups that need an engine are stored as std::function so that later rows can capture
    // them by reference and run them before their own steps.
    const auto none = [](ExportedLifecycleTest&) {};
    const std::function<void(ExportedLifecycleTest&)> ready = [](ExportedLifecycleTest& t) {
        t.Attach();
        ASSERT_EQ(t.Create(), VEXTOR3_OK);
    };
    const std::function<void(ExportedLifecycleTest&)> capturing = [](ExportedLifecycleTest& t) {
        t.Attach();
        ASSERT_EQ(t.Create(), VEXTOR3_OK);
        ASSERT_EQ(Vextor3_Start(CAPTURE_MATCH, false), VEXTOR3_OK);
    };
    // Type 7 needs a known camera to be attached, while type 6 succeeds with no camera at all. A
    // bad capture type is refused before the engine's absence is noticed. Any second Create is not
    // ready.
    const Row rows[] = {
        {"Create without a parameter block", none, [](auto&) { return Vextor3_Create(nullptr); }, VEXTOR3_E_MISSING_PARAMETER},
        {"Create without a listener", none,
         [](auto& t) {
             VEXTOR_CREATE_PARAM p = t.Param();
             p.pListener = nullptr;
             return Vextor3_Create(&p);
         },
         VEXTOR3_E_MISSING_PARAMETER},
        {"Create for camera type 7 with no known camera", none, [](auto& t) { return t.Create(7); }, VEXTOR3_E_NOT_READY},
        {"Create for camera type 6 with no camera at all", none, [](auto& t) { return t.Create(6); }, VEXTOR3_OK},
        {"Create with an attached camera and type 7", [](auto& t) { t.Attach(); }, [](auto& t) { return t.Create(7); }, VEXTOR3_OK},
        {"second Create", ready, [](auto& t) { return t.Create(); }, VEXTOR3_E_NOT_READY},
        {"second Create while capturing", capturing, [](auto& t) { return t.Create(); }, VEXTOR3_E_NOT_READY},
        {"Start with capture type 2 and no engine", none, [](auto&) { return Vextor3_Start(CAPTURE_TYPE(2), false); }, VEXTOR3_E_INVALID_ARGUMENT},
        {"Start with capture type -1", ready, [](auto&) { return Vextor3_Start(CAPTURE_TYPE(-1), false); }, VEXTOR3_E_INVALID_ARGUMENT},
        {"Start without an engine", none, [](auto&) { return Vextor3_Start(CAPTURE_ENROL, false); }, VEXTOR3_E_NOT_READY},
        {"Start enrolment", ready, [](auto&) { return Vextor3_Start(CAPTURE_ENROL, false); }, VEXTOR3_OK},
        {"Start while capturing", capturing, [](auto&) { return Vextor3_Start(CAPTURE_MATCH, false); }, VEXTOR3_E_START_FAILED},
        {"Start with the camera gone",
         [](auto& t) {
             // The camera is plugged and then unplugged before Create, which still succeeds. Only
             // the Start finds the camera gone.
             t.port->Unplug(t.Attach());
             ASSERT_EQ(t.Create(), VEXTOR3_OK);
         },
         [](auto&) { return Vextor3_Start(CAPTURE_MATCH, true); }, VEXTOR3_E_START_FAILED},
        {"Start after Stop",
         [&](auto& t) {
             capturing(t);
             Vextor3_Stop();
         },
         [](auto&) { return Vextor3_Start(CAPTURE_MATCH, true); }, VEXTOR3_OK},
        {"Start after Destroy",
         [&](auto& t) {
             ready(t);
             Vextor3_Destroy();
         },
         [](auto&) { return Vextor3_Start(CAPTURE_MATCH, true); }, VEXTOR3_E_NOT_READY},
        {"Status without an engine or camera", none, [](auto&) { return Vextor3_Status(); }, VEXTOR3_E_NOT_CONNECTED},
        {"Status while capturing", capturing, [](auto&) { return Vextor3_Status(); }, VEXTOR3_OK},
        {"Status of a ready engine", ready, [](auto&) { return Vextor3_Status(); }, VEXTOR3_OK},
        {"GetSerial with length 4", ready, [](auto&) {
             // A length of 4 is refused as not connected even with a ready engine. The
             // serial-number test below shows the camera is then not asked at all.
             char buffer[8];
             return Vextor3_GetSerial(buffer, 4);
         }, VEXTOR3_E_NOT_CONNECTED},
        {"GetSerial into no buffer", none,
         [](auto& t) {
             t.Attach();
             return Vextor3_GetSerial(nullptr, 64);
         },
         VEXTOR3_E_NOT_CONNECTED},
        {"GetSerial without an engine or camera", none, [](auto&) {
             char buffer[64];
             return Vextor3_GetSerial(buffer, 64);
         }, VEXTOR3_E_NOT_CONNECTED},
        {"GetSerial of a first-model camera without an engine", [](auto& t) { t.Attach(SimulatedDeviceConfig::Vextor3()); },
         [](auto&) {
             char buffer[64];
             return Vextor3_GetSerial(buffer, 64);
         }, VEXTOR3_E_NOT_CONNECTED},
        {"Stop and Destroy without an engine", none, [](auto&) {
             Vextor3_Stop();
             Vextor3_Destroy();
             return 0;
         }, VEXTOR3_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.setup(*this);
        EXPECT_EQ(row.call(*this), row.code);
        // This teardown runs even after a failed row, so the next row starts with no engine and an
        // empty port.
        Vextor3_Destroy();
        for (const auto& d : port->Devices()) port->Unplug(d);
    }
}

TEST_F(ExportedLifecycleTest, CreateFailsWhenFrameSelectionCannotBeSetUp)
{
    // Frame selection exists once per process: one built for another camera model refuses this one. A
    // Create that went on would run the camera and never deliver.
    Attach();  // a Mirel2 camera: model code 7
    // This builds frame selection for model code 1 before Create sees the camera, which reports
    // model code 7.
    ASSERT_TRUE(Corvane::SetupImagePipeline(nullptr, 1));
    EXPECT_EQ(Create(), VEXTOR3_E_NOT_READY);
    EXPECT_EQ(Vextor3_Start(CAPTURE_MATCH, true), VEXTOR3_E_NOT_READY);
    EXPECT_EQ(Corvane::ImagePipelineMode(), 1);  // left as it was
    // Once the pipeline is released, the next Create can set it up for the attached camera's
    // model.
    Corvane::ReleaseImagePipeline();

    EXPECT_EQ(Create(), VEXTOR3_OK);
    EXPECT_EQ(Corvane::ImagePipelineMode(), 7);
    EXPECT_EQ(Vextor3_Start(CAPTURE_MATCH, true), VEXTOR3_OK);
}

TEST_F(ExportedLifecycleTest, CreateFailsWhenTheCloseAtExitCannotBeArrangedAndALaterOneArrangesIt)
{
    // A fresh process, where no closing is arranged yet: other tests of this program create engines.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's standard error is matched against the text below. The child prints its findings
    // there and exits with 0, so a wrong value shows up as a mismatch rather than as a crash.
    EXPECT_EXIT(
        {
            std::string traced;
            Platform::SetTraceSink([&](const std::string& line) { traced += line; });
            SetExitHandlerArranger([](void (*)()) { return -1; });
            const int refused = Create();
            bool made = false;
            {
                std::lock_guard<Platform::CRecursiveLock> guard(LibraryLock());
                made = ExistingEngine() != nullptr;
            }
            SetExitHandlerArranger(nullptr);
            const int created = Create();
            Vextor3_Destroy();
            Platform::SetTraceSink({});
            std::fprintf(stderr, "refused %d, engine %s; then %d; traced: %s", refused, made ? "made" : "not made",
                         created, traced.c_str());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "refused -401, engine not made; then 0; traced: Vextor3_Create: the engine cannot be closed at exit");
}

TEST_F(ExportedLifecycleTest, AFailedComparisonWhileCapturingSwitchesTheCaptureLedOff)
{
    // A comparison that fails switches the camera's LED and control register to 0x01 (capture code 16
    // off), in place of whatever the run had set. A match leaves it alone, and so do a match template
    // refused before any comparison (missing or of the wrong length) and any comparison without an engine.
    const CompareFixtures& f = Fixtures();
    const IRIS_TEMPLATE ticket = Template(f.enrolled.ticket), receipt = Template(f.enrolled.receipt);
    const Bytes randomTicket(304, 0x3C), randomReceipt(320, 0xC3), garbageMatch(7536, 1);
    const IRIS_TEMPLATE rTicket = Template(randomTicket), rReceipt = Template(randomReceipt);
    const IRIS_TEMPLATE shortTicket = Template(f.enrolled.ticket, 303);
    struct Row {
        const char* name;
        const IRIS_TEMPLATE* ticket;
        const IRIS_TEMPLATE* receipt;
        IRIS_TEMPLATE match;
        int code;
        std::vector<int> ledWrites;
    };
    const Row rows[] = {
        {"a match", &ticket, &receipt, Template(f.sameEye), VEXTOR3_OK, {}},
        {"another eye", &ticket, &receipt, Template(f.otherEye), VEXTOR3_E_NO_MATCH, {0x01}},
        {"a 7535-byte match template", &ticket, &receipt, Template(f.sameEye, 7535), VEXTOR3_E_BAD_MATCH_TEMPLATE, {}},
        {"an unreadable match template", &ticket, &receipt, Template(garbageMatch), VEXTOR3_E_BAD_MATCH_TEMPLATE, {0x01}},
        {"a 303-byte ticket", &shortTicket, &receipt, Template(f.sameEye), VEXTOR3_E_INVALID_ARGUMENT, {0x01}},
        {"a match template 600 s old", &ticket, &receipt, Template(f.old), VEXTOR3_E_TEMPLATE_EXPIRED, {0x01}},
        {"not a split of an enrolment", &rTicket, &rReceipt, Template(f.sameEye), VEXTOR3_E_BAD_ENROLMENT, {0x01}},
    };
    // The test uses a Mirel2 camera and a continuous match run.
    auto device = PlugMirel2();
    ASSERT_EQ(Create(), VEXTOR3_OK);
    ASSERT_EQ(Vextor3_Start(CAPTURE_MATCH, false), VEXTOR3_OK);
    // At least 16 frames are pumped before any comparison, so the LED write of frame 15 (0x07) has
    // happened and forms the starting state.
    ASSERT_TRUE(device->Pump(16, kPumpTimeout));  // past frame 15, which switches the infrared LED on
    ASSERT_EQ(LedWrites(*device), std::vector<int>{0x07});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The logs are cleared before each row, so the row sees only the writes its own comparison
        // made.
        device->ClearLogs();
        std::vector<std::string> traced;
        // Trace lines are collected only around the Compare call, so the LED-off line can be tied
        // to that one comparison.
        Platform::SetTraceSink([&](const std::string& line) { traced.push_back(line); });
        EXPECT_EQ(Vextor3_Compare(row.ticket, row.receipt, &row.match, nullptr), row.code);
        Platform::SetTraceSink({});
        EXPECT_EQ(LedWrites(*device), row.ledWrites);
        const bool ledOffTraced =
            std::find(traced.begin(), traced.end(), "CMirel2Camera::controlIrDisplayLed{296} = IR, LED OFF - 0x01\n") !=
            traced.end();
        // The traced line must appear exactly when a write to the camera happened.
        EXPECT_EQ(ledOffTraced, !row.ledWrites.empty());
    }

    // After Destroy, a failed comparison still gives its code but writes nothing to the camera.
    Vextor3_Destroy();
    device->ClearLogs();
    EXPECT_EQ(Vextor3_Compare(&ticket, &receipt, &rows[1].match, nullptr), VEXTOR3_E_NO_MATCH);
    EXPECT_TRUE(device->Writes().empty());
}

TEST_F(ExportedLifecycleTest, ASecondCreateLeavesTheRunningEngineAlone)
{
    auto device = Attach();
    ASSERT_EQ(Create(), VEXTOR3_OK);
    ASSERT_EQ(Vextor3_Start(CAPTURE_MATCH, false), VEXTOR3_OK);
    RecordingListener other;
    // A second listener is used, so that the engine's keeping the first listener can be told apart
    // from a replacement.
    VEXTOR_CREATE_PARAM p = Param(6, &other);
    EXPECT_EQ(Vextor3_Create(&p), VEXTOR3_E_NOT_READY);
    const std::uint64_t delivered = device->FramesDelivered();
    // The camera must deliver 20 more frames after the refused Create, and within the bound, so
    // the running engine was not stopped or replaced.
    ASSERT_TRUE(device->WaitForFrames(delivered + 20, WaitBound(10s)));
    EXPECT_EQ(Vextor3_Status(), VEXTOR3_OK);
    std::lock_guard<Platform::CRecursiveLock> guard(LibraryLock());
    // FrameCount is read under the library lock, like any use of the existing engine.
    EXPECT_GT(ExistingEngine()->FrameCount(), 15u);
}

// A run under template settings the engine refuses would never deliver a template, and its caller would wait
// for one forever: a refused engine is not ready. Start answers -401 for either kind of run without opening
// the camera, and the refusal is said once. Create does not judge the settings; with settings in force the
// same engine starts.
TEST_F(ExportedLifecycleTest, AnEngineThatRefusesItsTemplateSettingsStartsNoCapture)
{
    ts::TempFolder state("iris-engine-state");
    const std::string settings = state.File("template-cipher.cfg");
    const auto writeSettings = [&](const std::string& text, std::filesystem::perms mode) {
        state.Write("template-cipher.cfg", text);
        std::filesystem::permissions(settings, mode, std::filesystem::perm_options::replace);
    };
    // Settings the engine accepts, as the end of each row shows.
    const std::string sound = "key = " + std::string(64, '5') + "\niv = " + std::string(32, 'a') + "\n";
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::string reason;
    } rows[] = {
        {"missing", [] {}, "no such file"},
        {"open to others", [&] { writeSettings(sound, std::filesystem::perms(0644)); },
         "open to group or others (mode 0644; must be owner-only, e.g. 0600)"},
        {"without its iv", [&] { writeSettings("key = " + std::string(64, '5') + "\n", std::filesystem::perms(0600)); },
         "no iv"},
    };
    // Whatever fails, the test programs' settings come back.
    struct Restore {
        ~Restore() { Corvane::ResetTemplateSettings(); }
    } restore;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts from a missing file; only its arrange step writes one.
        std::filesystem::remove(settings);
        row.arrange();
        // Reset and then set the path, so the next Start resolves this row's file afresh.
        Corvane::ResetTemplateSettings();
        Corvane::SetTemplateSettingsPath(settings);
        auto device = Attach();
        // Create succeeds whatever the settings are, because they are judged only when a capture
        // starts.
        ASSERT_EQ(Create(), VEXTOR3_OK) << "made ready: its settings are judged by the start";
        testing::internal::CaptureStderr();
        // Both kinds of run are started within one capture of standard error, so a single line
        // shows that the refusal is said once for both.
        const int enrol = Vextor3_Start(CAPTURE_ENROL, true), match = Vextor3_Start(CAPTURE_MATCH, false);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(enrol, VEXTOR3_E_NOT_READY);
        EXPECT_EQ(match, VEXTOR3_E_NOT_READY);
        EXPECT_EQ(said, "template cipher settings " + settings + " refused: " + row.reason + "\n") << "said once";
        // Neither refused Start may open a stream on the camera or call the listener.
        EXPECT_EQ(device->ActiveStreams(), 0) << "the camera was opened";
        EXPECT_TRUE(listener.Calls().empty());

        // The settings in force (named again, so resolved again): the same engine starts.
        writeSettings(sound, std::filesystem::perms(0600));
        Corvane::SetTemplateSettingsPath(settings);
        EXPECT_EQ(Vextor3_Start(CAPTURE_MATCH, true), VEXTOR3_OK);
        EXPECT_EQ(device->ActiveStreams(), 1);
        // Each row destroys its engine and unplugs its camera, so the next row's Create starts
        // afresh.
        Vextor3_Destroy();
        port->Unplug(device);
    }
}

// Each row runs on a fresh thread, so it starts with no apartment and leaves nothing on the test's
// own thread. The depth is read on that thread before it ends.
TEST_F(ExportedLifecycleTest, TheApartmentOfTheCallingThreadIsSetUpOnceAndUndoneByDestroy)
{
    // Each row runs on a thread of its own; its apartment depth after the calls is checked.
    struct Row {
        const char* name;
        std::function<int(ExportedLifecycleTest&)> calls;
        int code;
        int depth;
    };
    const Row rows[] = {
        {"Create without a listener keeps the set-up", [](auto& t) {
             VEXTOR_CREATE_PARAM p = t.Param(6, nullptr, 1);
             p.pListener = nullptr;
             return Vextor3_Create(&p);
         }, -3, 1},
        {"Create, then Destroy undoes it", [](auto& t) {
             VEXTOR_CREATE_PARAM p = t.Param(6, nullptr, 1);
             const int r = Vextor3_Create(&p);
             Vextor3_Destroy();
             return r;
         }, 0, 0},
        {"without bInitCom nothing is set up", [](auto& t) {
             VEXTOR_CREATE_PARAM p = t.Param(6, nullptr, 0);
             return Vextor3_Create(&p);
         }, 0, 0},
        {"a thread in the other kind of apartment is refused", [](auto& t) {
             Platform::InitializeThreadApartment(Platform::ApartmentKind::MultiThreaded);
             VEXTOR_CREATE_PARAM p = t.Param(6, nullptr, 1);
             return Vextor3_Create(&p);
         }, -600, 1},
        {"GetSerial without an engine undoes its own set-up", [](auto&) {
             char buffer[64];
             return Vextor3_GetSerial(buffer, sizeof buffer);
         }, -1, 0},
        {"GetSerial on a thread in the other kind of apartment", [](auto&) {
             Platform::InitializeThreadApartment(Platform::ApartmentKind::MultiThreaded);
             char buffer[64];
             return Vextor3_GetSerial(buffer, sizeof buffer);
         }, -600, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int code = 1, depth = -1;
        std::thread([&] {
            code = row.calls(*this);
            depth = Platform::ThreadApartmentDepth();
        }).join();
        EXPECT_EQ(code, row.code);
        EXPECT_EQ(depth, row.depth);
        // Destroy and the reset flag run on the main thread, so an engine made by a row, or the
        // apartment flag it set, does not reach the next row.
        Vextor3_Destroy();
        SetApartmentFlag(false);
    }
}

// With no engine, the serial number is read directly from the attached camera.
TEST_F(ExportedLifecycleTest, SerialNumberWithoutAnEngineIsReadFromTheCamera)
{
    auto device = Attach(SimulatedDeviceConfig::Mirel2("CVRNM2024SIM00000000000000004711"));
    char buffer[64];
    ASSERT_EQ(Vextor3_GetSerial(buffer, sizeof buffer), VEXTOR3_OK);
    EXPECT_STREQ(buffer, "CVRNM2024SIM00000000000000004711");
    char small[8];
    // An 8-byte buffer receives the first 7 characters and a terminator.
    ASSERT_EQ(Vextor3_GetSerial(small, sizeof small), VEXTOR3_OK);
    EXPECT_STREQ(small, "CVRNM20");

    device->ClearLogs();
    // A length of 4 is refused before the camera is asked, as the empty property log shows.
    EXPECT_EQ(Vextor3_GetSerial(buffer, 4), VEXTOR3_E_NOT_CONNECTED);
    EXPECT_TRUE(device->PropertyCalls().empty());
}

TEST_F(ExportedLifecycleTest, AnEarlySerialQueryIsAnsweredWhenTheRunIsClosed)
{
    // The camera configuration's latency limit is written before Create, so the 800 ms stall below
    // makes the engine take the camera as lost.
    WriteCameraConfig("MAX_CNT_LATENCE=500\n");
    auto device = Attach(SimulatedDeviceConfig::Mirel2("CVRNM2024SIM00000000000000000815"));
    ASSERT_EQ(Create(), VEXTOR3_OK);
    ASSERT_EQ(Vextor3_Start(CAPTURE_MATCH, false), VEXTOR3_OK);
    char buffer[40];
    std::memset(buffer, 'x', sizeof buffer);
    // While the run has not yet received the serial number, GetSerial succeeds with an empty
    // string. It keeps the caller's buffer and fills it later, so the buffer must outlive the run.
    ASSERT_EQ(Vextor3_GetSerial(buffer, sizeof buffer), VEXTOR3_OK);  // the camera has not given it yet
    EXPECT_STREQ(buffer, "");

    device->SetStalled(true);
    std::this_thread::sleep_for(800ms);
    // The test checks the buffer, filled earlier in the test, only after this call has closed the
    // run.
    EXPECT_EQ(Vextor3_Status(), VEXTOR3_E_NOT_CONNECTED);  // closes the run gently: the driver reads the serial number
    EXPECT_STREQ(buffer, "CVRNM2024SIM00000000000000000815");
}

}  // namespace
