// The camera object over a fake engine: opening, starting and closing, what a delivery turns into, device
// removal, and which engine Dispose may destroy.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "bridge/icam_inf.h"
#include "platform/capture/capture_port.h"
#include "tests/bridge/camera_recorder.h"
#include "testsupport/fake_vextor3_engine.h"

using namespace BT_Lib::IRIS;
using BridgeTest::CameraRecorder;
using Corvane::testsupport::CFakeVextor3Engine;
using Corvane::testsupport::FakeBytes;
using Corvane::testsupport::FakeCompareCall;
using Corvane::testsupport::FakeEngineState;

namespace {

// The bound, in milliseconds, for each WaitIdle on the fake engine's delivery thread.
constexpr int kWaitMs = 5000;

// A preview target with a fixed 640 by 480 client area that discards every frame it is given.
class NullPreview : public Platform::Capture::IPreviewTarget {
public:
    Platform::Capture::Rect ClientRect() const override { return {0, 0, 640, 480}; }
    void Present(const Platform::Capture::Frame&, const Platform::Capture::Rect&, const Platform::Capture::Rect&) override {}
};

ByteArray Filled(std::size_t size, std::uint8_t value) { return ByteArray(size, value); }

// m_fake is declared first, so it is destroyed last, after the camera object in m_inf.
class CameraObject : public ::testing::Test {
protected:
    // A false flag passes an empty callback. The new object is built before the old one in m_inf
    // is destroyed, so the tests reset m_inf first wherever the old engine must already be gone.
    ICAM_INF& Make(bool enrol = true, bool match = true)
    {
        m_inf = std::make_unique<ICAM_INF>(enrol ? m_recorder.EnrolCallback() : CB_Enroll(),
                                           match ? m_recorder.MatchCallback() : CB_Match(), m_recorder.LogCallback(),
                                           CFakeVextor3Engine::Api());
        return *m_inf;
    }
    // Opens and starts match (or enrolment) capture.
    void Scan(ICAM_INF& inf, bool enrol)
    {
        ASSERT_TRUE(inf.openCamera(E_Camera_Type::CAMERA_VEXTOR, &m_preview));
        ASSERT_EQ(inf.startScan(enrol, true), E_SCAN_START::STARTED);
    }

    CFakeVextor3Engine m_fake;
    CameraRecorder m_recorder;
    NullPreview m_preview;
    std::unique_ptr<ICAM_INF> m_inf;
};

}  // namespace

TEST_F(CameraObject, OpenHandsTheEngineTheCreateParameters)
{
    ICAM_INF& inf = Make();
    EXPECT_FALSE(inf.Camera_Opened());
    ASSERT_TRUE(inf.openCamera(E_Camera_Type::CAMERA_VEXTOR, &m_preview));
    EXPECT_TRUE(inf.Camera_Opened());
    EXPECT_EQ(inf.State(), E_VEXTOR3_STATE::VEXTOR3_CREATED);
    // LastCreate returns the parameters of the fake's most recent Create call.
    const VEXTOR_CREATE_PARAM p = m_fake.LastCreate();
    EXPECT_EQ(p.cbSize, static_cast<int>(sizeof(VEXTOR_CREATE_PARAM)));
    EXPECT_EQ(p.nCameraType, 6);
    // The preview target pointer is handed to the engine as hWnd.
    EXPECT_EQ(p.hWnd, &m_preview);
    EXPECT_NE(p.pListener, nullptr);
    EXPECT_EQ(p.bInitCom, 1);
    EXPECT_EQ(p.pContext, nullptr);
}

TEST_F(CameraObject, OpenWithoutWindowCallbacksNeverCallsTheEngine)
{
    // Without the enrolment and match callbacks, opening fails before the engine is asked
    // anything.
    ICAM_INF& inf = Make(false, false);
    EXPECT_FALSE(inf.openCamera(E_Camera_Type::CAMERA_VEXTOR, &m_preview));
    EXPECT_TRUE(m_fake.Calls().empty());
    EXPECT_FALSE(inf.Camera_Opened());
}

TEST_F(CameraObject, ASecondOpenIsRefusedAndAReopenKeepsTheListener)
{
    ICAM_INF& inf = Make();
    ASSERT_TRUE(inf.openCamera(E_Camera_Type::CAMERA_VEXTOR, &m_preview));
    // The listener pointer is kept so the reopen can be checked to hand over the same listener.
    CVextor3Listener* first = m_fake.LastCreate().pListener;
    EXPECT_FALSE(inf.openCamera(E_Camera_Type::CAMERA_VEXTOR, &m_preview));
    inf.closeCamera();
    EXPECT_FALSE(inf.Camera_Opened());
    ASSERT_TRUE(inf.openCamera(E_Camera_Type::CAMERA_VEXTOR, &m_preview));
    EXPECT_EQ(m_fake.LastCreate().pListener, first);
    EXPECT_EQ(m_fake.Calls(), (std::vector<std::string>{"Create", "Destroy", "Create"}));
}

TEST_F(CameraObject, ARefusedCreateLeavesTheCameraClosedAndNothingToDestroy)
{
    // The fake refuses Create. Closing and destroying the object afterwards must call nothing
    // more, since no engine exists.
    m_fake.SetCreateResult(VEXTOR3_E_NOT_READY);
    {
        ICAM_INF& inf = Make();
        EXPECT_FALSE(inf.openCamera(E_Camera_Type::CAMERA_VEXTOR, &m_preview));
        EXPECT_EQ(inf.State(), E_VEXTOR3_STATE::VEXTOR3_CLOSED);
        inf.closeCamera();
        m_inf.reset();
    }
    EXPECT_EQ(m_fake.Calls(), std::vector<std::string>{"Create"});
}

TEST_F(CameraObject, StartScanTable)
{
    // A -401 from the start is the engine refusing its template settings only when its comparison says so
    // too (asked with an empty ticket and receipt and a blank match template of its size); otherwise the
    // engine was closed meanwhile, a failure like any other.
    struct Row {
        const char* what;
        bool open;
        bool enrol;
        int startResult;
        int compareResult;  // the comparison's answer, when the start's answer makes the bridge ask
        E_SCAN_START expected;
        const char* startCall;  // null: the engine is not asked
        bool compared;          // the comparison was asked
        E_VEXTOR3_STATE after;
    };
    const Row rows[] = {
        {"not open", false, false, VEXTOR3_OK, 0, E_SCAN_START::FAILED, nullptr, false, E_VEXTOR3_STATE::VEXTOR3_CLOSED},
        {"enrolment", true, true, VEXTOR3_OK, 0, E_SCAN_START::STARTED, "Start(0,1)", false, E_VEXTOR3_STATE::VEXTOR3_SCANNING},
        {"match", true, false, VEXTOR3_OK, 0, E_SCAN_START::STARTED, "Start(1,1)", false, E_VEXTOR3_STATE::VEXTOR3_SCANNING},
        {"refused", true, false, VEXTOR3_E_START_FAILED, 0, E_SCAN_START::FAILED, "Start(1,1)", false,
         E_VEXTOR3_STATE::VEXTOR3_CREATED},
        {"template settings refused", true, true, VEXTOR3_E_NOT_READY, VEXTOR3_E_NOT_READY, E_SCAN_START::ENGINE_NOT_READY,
         "Start(0,1)", true, E_VEXTOR3_STATE::VEXTOR3_CREATED},
        {"an engine closed meanwhile", true, true, VEXTOR3_E_NOT_READY, VEXTOR3_E_INVALID_ARGUMENT, E_SCAN_START::FAILED,
         "Start(0,1)", true, E_VEXTOR3_STATE::VEXTOR3_CREATED},
    };
    // The blank match template in the compare probe is this size: 6000 zero bytes.
    m_fake.SetMatchTemplateSize(6000);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ICAM_INF& inf = Make();
        m_fake.SetStartResult(row.startResult);
        // The lambda captures the row by reference; it is replaced in each iteration before it can
        // run.
        m_fake.SetCompare([&row](const FakeCompareCall&, double*) { return row.compareResult; });
        if (row.open) {
            ASSERT_TRUE(inf.openCamera(E_Camera_Type::CAMERA_VEXTOR, &m_preview));
        }
        // Calls are cleared after the open, so only the start call is compared. Compares are never
        // cleared, hence the count taken on the next line.
        m_fake.ClearCalls();
        const std::size_t comparedBefore = m_fake.Compares().size();
        EXPECT_EQ(inf.startScan(row.enrol, true), row.expected);
        EXPECT_EQ(m_fake.Calls(), row.startCall ? std::vector<std::string>{row.startCall} : std::vector<std::string>{});
        const std::vector<FakeCompareCall> compares = m_fake.Compares();
        ASSERT_EQ(compares.size() - comparedBefore, row.compared ? 1u : 0u);
        if (row.compared) {
            EXPECT_TRUE(compares.back().ticket.empty());
            EXPECT_TRUE(compares.back().receipt.empty());
            EXPECT_EQ(compares.back().match, ByteArray(6000, 0)) << "a blank of the engine's match template size";
        }
        EXPECT_EQ(inf.State(), row.after);
        // Each row destroys its object before the next row's Make, so no two engines overlap.
        m_inf.reset();
    }
}

TEST_F(CameraObject, EnrolmentDeliversCopiesOfTicketReceiptAndTheImage)
{
    ICAM_INF& inf = Make();
    Scan(inf, true);
    // These sizes are the ones the second log line reports.
    const ByteArray ticket = Filled(304, 0x31), receipt = Filled(320, 0x32);
    ASSERT_TRUE(m_fake.DeliverEnrolment(ticket, receipt));
    ASSERT_TRUE(m_fake.WaitIdle(kWaitMs));
    // The fake overwrote and freed its buffers after the callbacks: the window holds its own copies.
    const auto enrolments = m_recorder.Enrolments();
    ASSERT_EQ(enrolments.size(), 1u);
    EXPECT_EQ(enrolments[0].ticket, ticket);
    EXPECT_EQ(enrolments[0].receipt, receipt);
    EXPECT_EQ(enrolments[0].image.width, 640);
    EXPECT_EQ(enrolments[0].image.pixels[0], 0xFF5A5A5Au);
    // getCapImage must return the same pixels the enrolment callback received.
    EXPECT_EQ(inf.getCapImage().pixels, enrolments[0].image.pixels);
    EXPECT_EQ(m_recorder.Log(), (std::vector<std::string>{"홍채 선택.", "Ticket size = 304, Receipt size = 320"}));
    EXPECT_TRUE(m_recorder.Matches().empty());
}

TEST_F(CameraObject, ATemplateWithAFailedResultReachesNoWindow)
{
    ICAM_INF& inf = Make();
    Scan(inf, true);
    // A failed enrolment result produces no enrolment callback; only the first log line appears.
    ASSERT_TRUE(m_fake.DeliverEnrolment(std::nullopt, std::nullopt, VEXTOR3_E_BAD_ENROLMENT));
    ASSERT_TRUE(m_fake.WaitIdle(kWaitMs));
    EXPECT_TRUE(m_recorder.Enrolments().empty());
    EXPECT_EQ(m_recorder.Log(), std::vector<std::string>{"홍채 선택."});
}

TEST_F(CameraObject, AnEmptyListGivesARecordHoldingOnlyTheMatchTemplate)
{
    ICAM_INF& inf = Make();
    Scan(inf, false);
    // No records were set, so the match is reported with no comparison and holds only the
    // template.
    const ByteArray match = Filled(7536, 0x4D);
    ASSERT_TRUE(m_fake.DeliverMatch(match));
    ASSERT_TRUE(m_fake.WaitIdle(kWaitMs));
    const auto matches = m_recorder.Matches();
    ASSERT_EQ(matches.size(), 1u);
    ASSERT_TRUE(matches[0]);
    EXPECT_FALSE(matches[0]->Usr_ID);
    EXPECT_FALSE(matches[0]->Win_UID);
    EXPECT_FALSE(matches[0]->Win_UPW);
    EXPECT_FALSE(matches[0]->Matched);
    EXPECT_EQ(matches[0]->Match, match);
    EXPECT_TRUE(m_fake.Compares().empty());
    EXPECT_EQ(m_recorder.Log().back(), "저장된 등록 템플릿 없음.");
}

TEST_F(CameraObject, ARemovedCameraClosesTheStateButOnlyTheOwnerDestroysTheEngine)
{
    ICAM_INF& inf = Make();
    Scan(inf, false);
    m_fake.ClearCalls();
    // The removal arrives on the fake's thread. The object closes its state there but leaves the
    // Destroy to its owner.
    ASSERT_TRUE(m_fake.RemoveCamera());
    ASSERT_TRUE(m_fake.WaitIdle(kWaitMs));
    EXPECT_FALSE(inf.Camera_Opened());
    EXPECT_TRUE(m_fake.Calls().empty()) << "nothing destroyed from the removal thread";
    EXPECT_EQ(m_recorder.Log(), std::vector<std::string>{"장치 제거."});
    // With the state closed, a start fails without asking the engine.
    EXPECT_EQ(inf.startScan(false, true), E_SCAN_START::FAILED);
    // The window opens again: what the removal left is destroyed first.
    ASSERT_TRUE(inf.openCamera(E_Camera_Type::CAMERA_VEXTOR, &m_preview));
    // The next open first destroys the engine left behind by the removal, then creates a new one.
    EXPECT_EQ(m_fake.Calls(), (std::vector<std::string>{"Destroy", "Create"}));
}

TEST_F(CameraObject, ALateRemovalNoticeNeverDestroysTheEngineOpenedSince)
{
    ICAM_INF& inf = Make();
    Scan(inf, false);
    std::promise<void> noticeHeld, release;
    std::shared_future<void> released = release.get_future().share();
    // The removal notice is held until the window has reopened, so it arrives for an engine that
    // no longer exists.
    m_fake.beforeRemovalNotice = [&] {
        noticeHeld.set_value();
        released.wait();
    };
    ASSERT_TRUE(m_fake.RemoveCamera());
    noticeHeld.get_future().wait();
    // Meanwhile the window closes and reopens its camera (a retry).
    inf.closeCamera();
    Scan(inf, false);
    release.set_value();
    ASSERT_TRUE(m_fake.WaitIdle(kWaitMs));
    EXPECT_EQ(m_fake.State(), FakeEngineState::Capturing) << "the new run still captures";
    // The late notice adds no Destroy: the only Destroy is the one from closeCamera.
    EXPECT_EQ(m_fake.Calls(), (std::vector<std::string>{"Create", "Start(1,1)", "Destroy", "Create", "Start(1,1)"}));
    // The window hears of a removal and closes its camera: only then is the new engine destroyed.
    EXPECT_FALSE(inf.Camera_Opened());
    // Only the window's own close destroys the new engine.
    inf.closeCamera();
    EXPECT_EQ(m_fake.State(), FakeEngineState::Closed);
}

TEST_F(CameraObject, DisposeDestroysOnlyAnEngineThisObjectOpened)
{
    ICAM_INF& owner = Make();
    ASSERT_TRUE(owner.openCamera(E_Camera_Type::CAMERA_VEXTOR, &m_preview));
    {
        // A second window's object: the engine refuses it (one engine per process).
        ICAM_INF other(m_recorder.EnrolCallback(), m_recorder.MatchCallback(), nullptr, CFakeVextor3Engine::Api());
        EXPECT_FALSE(other.openCamera(E_Camera_Type::CAMERA_VEXTOR, &m_preview));
        other.Dispose();
    }
    // The other object's Dispose must not destroy the first object's engine.
    EXPECT_EQ(m_fake.State(), FakeEngineState::Ready) << "the first window's engine survives the second's Dispose";
    m_inf.reset();
    EXPECT_EQ(m_fake.State(), FakeEngineState::Closed);
    EXPECT_EQ(m_fake.Calls(), (std::vector<std::string>{"Create", "Create", "Destroy"}));
}

TEST_F(CameraObject, CallbacksAfterDisposeReachNothing)
{
    ICAM_INF& inf = Make();
    Scan(inf, false);
    // The engine keeps this bare listener pointer, and it is used after the object is gone.
    CVextor3Listener* listener = m_fake.LastCreate().pListener;
    m_inf.reset();
    // A late call through the bare pointer the engine kept: the listener lives on, detached.
    listener->OnDeviceRemoved(nullptr);
    TEMPLATE_INFO info{};
    listener->OnCorvaneTemplate(&info, nullptr);
    // The late calls reach no callback: nothing is logged or matched.
    EXPECT_TRUE(m_recorder.Log().empty());
    EXPECT_TRUE(m_recorder.Matches().empty());
}

TEST_F(CameraObject, DeliveriesRaceWithTheWindowThreadSafely)
{
    // Run under ThreadSanitizer: the engine's thread compares and stores the image while the window's
    // thread reads and changes the list and reads the image.
    ICAM_INF& inf = Make();
    // One record, so each delivered match is compared on the engine's thread.
    S_IRIS_Info entry;
    entry.Usr_ID = "a";
    entry.L_Tckt = Filled(304, 1);
    entry.L_Rcpt = Filled(320, 1);
    inf.setIrisInfo(&entry);
    Scan(inf, false);
    std::atomic<bool> done{false};
    // The window thread keeps changing the list, reading it and reading the image while the twenty
    // deliveries run.
    std::thread window([&] {
        int n = 0;
        while (!done.load()) {
            S_IRIS_Info other;
            // The ids cycle from b0 to b3, so the list entries keep changing.
            other.Usr_ID = "b" + std::to_string(n++ % 4);
            inf.setIrisInfo(&other);
            (void)inf.getIrisInfo(0);
            (void)inf.getCapImage();
            (void)inf.countIrisInfo();
        }
    });
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(m_fake.DeliverMatch(Filled(7536, static_cast<std::uint8_t>(i))));
        ASSERT_TRUE(m_fake.WaitIdle(kWaitMs));
    }
    done = true;
    window.join();
    // Every delivery still produced exactly one match record.
    EXPECT_EQ(m_recorder.Matches().size(), 20u);
}

TEST_F(CameraObject, ClosingTheCameraStopsAComparisonInProgress)
{
    ICAM_INF& inf = Make();
    // Three records, so closing during the first comparison can be seen skipping the other two.
    for (const char* id : {"a", "b", "c"}) {
        S_IRIS_Info entry;
        entry.Usr_ID = std::string(id);
        entry.L_Tckt = Filled(304, 1);
        entry.L_Rcpt = Filled(320, 1);
        inf.setIrisInfo(&entry);
    }
    Scan(inf, false);
    // The first comparison lasts until the window has begun destroying the engine.
    m_fake.SetCompare([&](const Corvane::testsupport::FakeCompareCall&, double*) {
        for (int i = 0; i < 500; ++i) {
            const auto calls = m_fake.Calls();
            if (!calls.empty() && calls.back() == "Destroy") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return static_cast<int>(VEXTOR3_E_NO_MATCH);
    });
    ASSERT_TRUE(m_fake.DeliverMatch(Filled(7536, 1)));
    while (m_fake.Compares().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    inf.closeCamera();  // returns once the engine's thread is free
    ASSERT_TRUE(m_fake.WaitIdle(kWaitMs));
    // Only the comparison in progress ran; the other two records were skipped after the close.
    EXPECT_EQ(m_fake.Compares().size(), 1u) << "the other registrations were never compared";
    EXPECT_TRUE(m_recorder.Matches().empty()) << "nobody waits for the result";
}
