/*
 * Tests how CVextor3Camera changes one device register through the extension unit of a simulated
 * Vextor3. Each update is six property calls on node 2: address, read, address, write, address,
 * read-back. The tests check that sequence, the doubled first write after a Close, blink timing,
 * the switch-off on Close, and that updates from two threads never interleave. The fixture plugs
 * the device with manual pumping, closes a fresh camera, then opens and binds it, so every test
 * starts with register access ready and the next write counting as the first. UseUpFirstWrite
 * spends that doubled write and clears the logs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "camera_test_support.h"
#include "engine/camera/vextor3_camera.h"
#include "testsupport/wait_bound.h"

using namespace CameraTest;
using namespace std::chrono_literals;

namespace {

// The register the LED updates go to. The address calls carry it low byte first, as 0x0E, 0xC3.
constexpr std::uint16_t kRegister = 0xC30E;

class Vextor3CameraTest : public SimulatedPortTest {
protected:
    void SetUp() override
    {
        SimulatedPortTest::SetUp();
        device = port->Plug(SimulatedDeviceConfig::Vextor3());
        device->SetManualPump();
        camera = std::make_unique<CVextor3Camera>();
        // A Close makes the next LED write the first one; Open and bind for register access.
        camera->Close(true);
        Bind();
    }

    void Bind()
    {
        ASSERT_TRUE(camera->Open(camera->GetPid(), camera->GetVid()));
        // BindDevice binds the register control without running the graph. A failed ASSERT here
        // returns only from Bind, not from the test.
        std::shared_ptr<ICaptureFilter> filter;
        ASSERT_EQ(camera->BindDevice(camera->GetPid(), camera->GetVid(), &filter), kOk);
    }

    // Makes one verified write so that later writes are single.
    void UseUpFirstWrite()
    {
        // This is the first write after the fixture's Close, so it is made twice; clearing the
        // logs afterwards leaves single writes to count.
        ASSERT_TRUE(camera->controlIrDisplayLed(false));
        device->ClearLogs();
    }

    std::shared_ptr<CSimulatedDevice> device;
    std::unique_ptr<CVextor3Camera> camera;
};

}  // namespace

TEST_F(Vextor3CameraTest, OneRegisterUpdateIsSixPropertyCalls)
{
    UseUpFirstWrite();
    // Starting from 0x0104, switching on reads 0x0104, writes 0x0104 | 0x0003 = 0x0107 and reads
    // 0x0107 back. Values go low byte first, so they appear as {0x04, 0x01} and {0x07, 0x01}.
    device->SetRegister(kRegister, 0x0104);
    EXPECT_TRUE(camera->controlIrDisplayLed(true));
    const auto calls = device->PropertyCalls();
    struct Expected {
        std::uint32_t control;
        std::uint32_t flag;
        std::vector<std::uint8_t> data;
    } expected[] = {
        {8, kPropertySet, {0x0E, 0xC3}},  {10, kPropertyGet, {0x04, 0x01}}, {8, kPropertySet, {0x0E, 0xC3}},
        {10, kPropertySet, {0x07, 0x01}}, {8, kPropertySet, {0x0E, 0xC3}},  {10, kPropertyGet, {0x07, 0x01}},
    };
    ASSERT_EQ(calls.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(calls[i].request.property.set, CVextor3Camera::kPropertySet) << i;
        EXPECT_EQ(calls[i].request.property.id, expected[i].control) << i;
        EXPECT_EQ(calls[i].request.property.flags, kPropertyTopology | expected[i].flag) << i;
        EXPECT_EQ(calls[i].request.nodeId, 2u) << i;
        EXPECT_EQ(calls[i].data, expected[i].data) << i;
    }
    // Switching off clears the same two bits, restoring 0x0104.
    EXPECT_TRUE(camera->controlIrDisplayLed(false));
    EXPECT_EQ(device->Register(kRegister), 0x0104);
}

TEST_F(Vextor3CameraTest, TheFirstWriteAfterACloseIsMadeTwice)
{
    // The fixture's Close makes this the first write, so 0x0003 is written twice, at least 50 ms
    // apart.
    EXPECT_TRUE(camera->controlIrDisplayLed(true));
    auto writes = device->Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].value, 0x0003);
    EXPECT_EQ(writes[1].value, 0x0003);
    EXPECT_GE(writes[1].time - writes[0].time, 50ms);
    EXPECT_TRUE(camera->controlIrDisplayLed(false));
    EXPECT_EQ(device->Writes().size(), 3u) << "later writes are single";
}

TEST_F(Vextor3CameraTest, AnUnverifiedOrFailedUpdateReportsFalse)
{
    // Even on this first write after Close, only six calls happen: a read-back that disagrees ends
    // the update with false.
    device->SetIgnoreWrites(true);
    EXPECT_FALSE(camera->controlIrDisplayLed(true));
    EXPECT_EQ(device->PropertyCalls().size(), 6u) << "an unverified write is not repeated";
    device->SetIgnoreWrites(false);
    device->ClearLogs();

    int call = 0;
    // The fourth call is the data write (address, read, address, write). Failing it ends the
    // update after four calls and leaves the register at 0.
    device->SetPropertyFault([&](const KspNode&, const std::vector<std::uint8_t>&) { return ++call == 4; });
    EXPECT_FALSE(camera->controlIrDisplayLed(true));
    EXPECT_EQ(device->PropertyCalls().size(), 4u) << "the failing data write ends the update";
    EXPECT_EQ(device->Register(kRegister), 0);
}

TEST_F(Vextor3CameraTest, CodedLedsTurnBlinkingOff)
{
    UseUpFirstWrite();
    camera->controlDisplayBlink(true);
    EXPECT_EQ(WrittenValues(*device, kRegister), (std::vector<int>{0x0000})) << "phase 0: display LED dark";
    // With argument 16, controlIrDisplayLed returns false yet writes a steady 0x0001 and stops
    // blinking. The following call with false then writes nothing.
    EXPECT_FALSE(camera->controlIrDisplayLed(16, true));
    EXPECT_EQ(WrittenValues(*device, kRegister), (std::vector<int>{0x0000, 0x0001})) << "steady: lit";
    EXPECT_FALSE(camera->controlIrDisplayLed(16, false));
    EXPECT_EQ(device->Writes().size(), 2u) << "blinking was already off";
}

TEST_F(Vextor3CameraTest, BlinkTogglesNoFasterThanEvery33Milliseconds)
{
    UseUpFirstWrite();
    // Called every 2 ms, as frames would. Each call that toggled is bracketed by the times read just before
    // and after it, and its toggle decision lies between them: two decisions more than 33 ms apart make the
    // span from the start of the earlier call to the end of the later one longer still, however a busy
    // machine delays either call. (Without the 33 ms rule the LED would toggle at every call.)
    struct Toggle {
        std::chrono::steady_clock::time_point before, after;
    };
    std::vector<Toggle> toggles;
    // The loop ends after six toggles or when the bounded limit passes, whichever comes first.
    const auto end = std::chrono::steady_clock::now() + Corvane::testsupport::WaitBound(5s);
    while (toggles.size() < 6 && std::chrono::steady_clock::now() < end) {
        const std::size_t written = device->Writes().size();
        const auto before = std::chrono::steady_clock::now();
        camera->controlDisplayBlink(true);
        const auto after = std::chrono::steady_clock::now();
        // A toggle is detected as a change in the write count across the call.
        if (device->Writes().size() != written) toggles.push_back({before, after});
        std::this_thread::sleep_for(2ms);
    }
    const auto writes = device->Writes();
    ASSERT_EQ(toggles.size(), 6u);
    ASSERT_EQ(writes.size(), toggles.size()) << "one write for each toggle";
    for (std::size_t i = 1; i < writes.size(); ++i) {
        EXPECT_NE(writes[i].value & 1, writes[i - 1].value & 1) << "each write toggles the display LED";
        const double spanMs = std::chrono::duration<double, std::milli>(toggles[i].after - toggles[i - 1].before).count();
        EXPECT_GT(spanMs, 33.0) << "toggle " << i;
    }
    // Each toggle is one full six-call update.
    EXPECT_EQ(device->PropertyCalls().size(), writes.size() * 6);
    EXPECT_GT(camera->LastToggleInterval(), 0.0);
}

TEST_F(Vextor3CameraTest, CloseOnARunningGraphSwitchesTheIlluminatorOffFirst)
{
    ASSERT_TRUE(camera->Run(nullptr, nullptr));
    ASSERT_TRUE(camera->controlIrDisplayLed(true));
    device->ClearLogs();
    port->ClearCalls();
    const auto start = std::chrono::steady_clock::now();
    camera->Close(false);
    // Close(false) on a running graph takes at least 100 ms, writes 0x0000 to the register, stops
    // with StopWhenReady and leaves the serial readable.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_EQ(WrittenValues(*device, kRegister), (std::vector<int>{0x0000}));
    const auto calls = port->Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "StopWhenReady"), 1);
    EXPECT_STREQ(camera->GetSerial(true), "DUMMY SERIAL STRING");

    Bind();
    EXPECT_STREQ(camera->GetSerial(false), "") << "Open empties the serial field";
    ASSERT_TRUE(camera->Run(nullptr, nullptr));
    device->ClearLogs();
    camera->Close(true);
    EXPECT_TRUE(device->Writes().empty()) << "an immediate close writes nothing";
    EXPECT_STREQ(camera->GetSerial(true), "DUMMY SERIAL STRING");
}

TEST_F(Vextor3CameraTest, RegisterUpdatesFromTwoThreadsDoNotInterleave)
{
    UseUpFirstWrite();
    // A slow device: each call keeps the other thread waiting for the next free slot.
    device->SetPropertyFault([](const KspNode&, const std::vector<std::uint8_t>&) {
        std::this_thread::sleep_for(50us);
        return false;
    });
    // The flag holds the blinker until the main thread is about to start, so both loops overlap.
    std::atomic<bool> start{false};
    std::thread blinker([&] {
        while (!start) std::this_thread::yield();
        for (int i = 0; i < 40; ++i) camera->controlDisplayBlink(i % 2 == 0);
    });
    start = true;
    for (int i = 0; i < 40; ++i) camera->controlIrDisplayLed(i % 2 == 0);
    blinker.join();
    // Every update is the same six calls in a row: address, read, address, write, address, read-back.
    const auto calls = device->PropertyCalls();
    // Here 40 LED updates plus 40 blink calls give 80 updates of six calls each, 480 in all.
    ASSERT_EQ(calls.size(), 80u * 6u);
    const std::uint32_t pattern[] = {8, 10, 8, 10, 8, 10};
    const std::uint32_t flags[] = {kPropertySet, kPropertyGet, kPropertySet, kPropertySet, kPropertySet, kPropertyGet};
    // Checking the id and the Set/Get flag at every position mod 6 shows that no update's six
    // calls were split by the other thread.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        ASSERT_EQ(calls[i].request.property.id, pattern[i % 6]) << i;
        ASSERT_EQ(calls[i].request.property.flags & (kPropertyGet | kPropertySet), flags[i % 6]) << i;
    }
}
