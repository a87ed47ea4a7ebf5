/*
 * Runs the two byte-register camera drivers, Tarsel and Mirel2, against a simulated port and
 * checks what they write to the LED register at 0x0FFF, the LED state they cache, the trace lines
 * they emit and how they read the serial. The parameterized suite runs every test once per entry
 * of kModels: Attach plugs the model's simulated device, opens and binds the driver, then clears
 * the device logs so only the test's own writes are seen. The unparameterized tests use one model
 * each for the serial read's call sequence, its failure text, Close and the lock shared by
 * register operations.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "camera_test_support.h"
#include "engine/camera/byte_register_models.h"
#include "platform/os/trace.h"

using namespace CameraTest;
using namespace std::chrono_literals;

namespace {

constexpr std::uint16_t kLed = 0x0FFF;

struct ModelCase {
    const char* name;
    std::function<SimulatedDeviceConfig(const std::string& serial)> device;
    std::function<std::unique_ptr<CByteRegisterCamera>()> make;
    const char* tag;
    const char* method;
    const char* irOnText;
    // Source line numbers expected inside the trace lines, in the order the trace test makes its
    // four calls.
    int lines[4];  // IR on, IR off, code on, code off
};

const ModelCase kModels[] = {
    {"Tarsel", [](const std::string& s) { return SimulatedDeviceConfig::Tarsel(s); },
     [] { return std::make_unique<CTarselCamera>(); }, "CVRNT", "CTarselCamera::controlIrDisplayLed",
     "IR, LED ON - 0x04 | 0x02 | 0x01", {263, 268, 279, 283}},
    {"Mirel2", [](const std::string& s) { return SimulatedDeviceConfig::Mirel2(s); },
     [] { return std::make_unique<CMirel2Camera>(); }, "CVRNM", "CMirel2Camera::controlIrDisplayLed",
     "IR, LED ON - 0X04 | 0x02 | 0x01", {276, 281, 292, 296}},
};

class ByteRegisterCameraTest : public SimulatedPortTest, public ::testing::WithParamInterface<ModelCase> {
protected:
    // Attaches the model's camera (serial `serial`) and gives the driver its extension unit.
    void Attach(const std::string& serial = "")
    {
        const ModelCase& model = GetParam();
        // Without an explicit serial, the device gets the model's tag followed by a fixed suffix,
        // so GetSerial results can be compared with a known string.
        device = port->Plug(model.device(serial.empty() ? std::string(model.tag) + "2024SIM00000000000000000001" : serial));
        camera = model.make();
        ASSERT_TRUE(camera->Open(camera->GetPid(), camera->GetVid()));
        std::shared_ptr<ICaptureFilter> filter;
        ASSERT_EQ(camera->BindDevice(camera->GetPid(), camera->GetVid(), &filter), kOk);
        // Open and BindDevice may already touch the device; clearing its logs here keeps
        // WrittenValues and Writes limited to what the test itself causes.
        device->ClearLogs();
    }

    std::shared_ptr<CSimulatedDevice> device;
    std::unique_ptr<CByteRegisterCamera> camera;
};

std::string ModelName(const ::testing::TestParamInfo<ModelCase>& info) { return info.param.name; }

void PrintTo(const ModelCase& model, std::ostream* out) { *out << model.name; }

}  // namespace

TEST_P(ByteRegisterCameraTest, LedRegisterWritesFromStateZero)
{
    struct Row {
        const char* name;
        std::function<void(CByteRegisterCamera&)> calls;
        std::vector<int> writes;
        int state;
    };
    // Each row starts from a cached state of 0 and lists the LED register values written, in
    // order, and the state afterwards. Values combine as bits: IR on sets 0x07, IR off clears 0x02
    // and 0x01 and leaves 0x04, code 16 on writes 16 | 0x01 = 0x11 whatever was there, and blink
    // adds 0x20, so 0x07 | 0x20 = 0x27. A call that would not change the state writes nothing.
    const std::vector<Row> rows = {
        {"IR on", [](auto& c) { c.controlIrDisplayLed(true); }, {0x07}, 0x07},
        {"IR on then off leaves bit 0x04",
         [](auto& c) {
             c.controlIrDisplayLed(true);
             c.controlIrDisplayLed(false);
         },
         {0x07, 0x04}, 0x04},
        {"IR on twice writes once",
         [](auto& c) {
             c.controlIrDisplayLed(true);
             c.controlIrDisplayLed(true);
         },
         {0x07}, 0x07},
        {"IR off from 0 writes nothing", [](auto& c) { c.controlIrDisplayLed(false); }, {}, 0},
        {"code 16 on replaces the register",
         [](auto& c) {
             c.controlIrDisplayLed(true);
             c.controlIrDisplayLed(16, true);
         },
         {0x07, 0x11}, 0x11},
        {"code 16 off", [](auto& c) { c.controlIrDisplayLed(16, false); }, {0x01}, 0x01},
        {"blink on twice writes once",
         [](auto& c) {
             c.controlDisplayBlink(true);
             c.controlDisplayBlink(true);
         },
         {0x20}, 0x20},
        {"blink on then off",
         [](auto& c) {
             c.controlDisplayBlink(true);
             c.controlDisplayBlink(false);
         },
         {0x20, 0x00}, 0x00},
        {"blink off from 0 writes nothing", [](auto& c) { c.controlDisplayBlink(false); }, {}, 0},
        {"blink keeps the IR bits",
         [](auto& c) {
             c.controlIrDisplayLed(true);
             c.controlDisplayBlink(true);
         },
         {0x07, 0x27}, 0x27},
    };
    for (const auto& row : rows) {
        // Calling SetUp again installs a fresh simulated port, so each row gets a new device and a
        // new driver rather than the previous row's state.
        SetUp();
        Attach();
        row.calls(*camera);
        EXPECT_EQ(WrittenValues(*device, kLed), row.writes) << row.name;
        EXPECT_EQ(camera->LedState(), row.state) << row.name;
        // The write count must equal the LED write count, so any write to another register fails
        // the row.
        EXPECT_EQ(device->Writes().size(), row.writes.size()) << row.name << ": only the LED register is written";
    }
}

TEST_P(ByteRegisterCameraTest, AFailedWriteKeepsTheCachedState)
{
    Attach();
    int failures = 1;
    device->SetPropertyFault([&](const KspNode&, const std::vector<std::uint8_t>& data) {
        return !data.empty() && data[0] == 0xA1 && failures-- > 0;
    });
    EXPECT_FALSE(camera->controlIrDisplayLed(true));
    // The cache stays 0 after the failed write, so the repeated IR-on is not taken as a no-op and
    // is written.
    EXPECT_EQ(camera->LedState(), 0);
    EXPECT_TRUE(camera->controlIrDisplayLed(true)) << "the next call writes again";
    EXPECT_EQ(WrittenValues(*device, kLed), (std::vector<int>{0x07}));
    failures = 1;
    EXPECT_FALSE(camera->controlIrDisplayLed(16, true));
    // A failed code write leaves the cache at the earlier 0x07 instead of the 0x11 it would have
    // set.
    EXPECT_EQ(camera->LedState(), 0x07);
}

TEST_P(ByteRegisterCameraTest, TracesTheLedCallsInTheDriverFormat)
{
    const ModelCase& model = GetParam();
    Attach();
    std::vector<std::string> lines;
    Platform::SetTraceSink([&](const std::string& s) { lines.push_back(s); });
    camera->controlIrDisplayLed(true);
    camera->controlIrDisplayLed(false);
    camera->controlIrDisplayLed(16, true);
    camera->controlIrDisplayLed(16, false);
    Platform::SetTraceSink({});
    const std::string m = model.method;
    // The two plain IR calls also trace the value they wrote (0x7, then 0x4); the two code calls
    // trace only their method line.
    const std::vector<std::string> expected = {
        m + "{" + std::to_string(model.lines[0]) + "} = " + model.irOnText + "\n",
        "!!!!!!!!!!!!!!!!!!! 0x7\n",
        m + "{" + std::to_string(model.lines[1]) + "} = IR, LED OFF - 0x02 | 0x01\n",
        "!!!!!!!!!!!!!!!!!!! 0x4\n",
        m + "{" + std::to_string(model.lines[2]) + "} = IR, LED ON - nLED\n",
        m + "{" + std::to_string(model.lines[3]) + "} = IR, LED OFF - 0x01\n",
    };
    EXPECT_EQ(lines, expected);
}

TEST_P(ByteRegisterCameraTest, FreshSerialReadWithoutAnEngineDriver)
{
    const ModelCase& model = GetParam();
    const std::string serial = std::string(model.tag) + "2024SIM00000000000000000042";
    device = port->Plug(model.device(serial));
    auto temporary = model.make();
    // GetSerial(true) returns the cached text, which is empty before any read; GetSerial(false)
    // reads from the device without Open or BindDevice.
    EXPECT_STREQ(temporary->GetSerial(true), "") << "nothing read yet";
    const char* text = temporary->GetSerial(false);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), serial);
    // A serial read writes 0x81 to the LED register before it reads.
    EXPECT_EQ(WrittenValues(*device, kLed), (std::vector<int>{0x81}));
    EXPECT_EQ(std::string(temporary->GetSerial(true)), serial);
}

TEST_P(ByteRegisterCameraTest, AfterASerialReadTheCachedStateIsWhatTheRegisterHolds)
{
    // The serial read writes 0x81 over the LED register; a later switch must start from that value, or the
    // infrared LEDs that were on stay off (the cache would still say they are on and nothing is written).
    const struct {
        const char* name;
        bool irOn;
        int written;
    } rows[] = {
        {"IR on again", true, 0x87},
        {"IR off", false, 0x80},
    };
    for (const auto& row : rows) {
        SetUp();
        Attach();
        ASSERT_TRUE(camera->controlIrDisplayLed(true));
        ASSERT_TRUE(camera->ReadSerial());
        // After the read the cache must equal the register, 0x81, not the 0x07 it held before.
        EXPECT_EQ(camera->LedState(), device->Register(kLed)) << row.name;
        EXPECT_TRUE(camera->controlIrDisplayLed(row.irOn)) << row.name;
        // The next switch starts from 0x81: IR on gives 0x81 | 0x07 = 0x87, and IR off clears 0x02
        // and 0x01, giving 0x80.
        EXPECT_EQ(WrittenValues(*device, kLed), (std::vector<int>{0x07, 0x81, row.written})) << row.name;
        EXPECT_EQ(camera->LedState(), device->Register(kLed)) << row.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, ByteRegisterCameraTest, ::testing::ValuesIn(kModels), ModelName);

using ByteRegisterSerialTest = SimulatedPortTest;

TEST_F(ByteRegisterSerialTest, AnUntaggedFirstReadIsRepeatedAfterAPause)
{
    auto device = port->Plug(SimulatedDeviceConfig::Mirel2("CVRNM000000000000000000000000777"));
    device->SetUntaggedSerialReads(1);
    CMirel2Camera camera;
    ASSERT_NE(camera.GetSerial(false), nullptr);
    EXPECT_EQ(std::string(camera.GetSerial(true)), "CVRNM000000000000000000000000777");

    // 0x81, 300 ms, 32 register reads (latch and get), 100 ms, 32 more.
    const auto calls = device->PropertyCalls();
    // One LED write, then two passes of 32 registers with two calls each (latch, then get): 1 + 64
    // + 64 = 129.
    ASSERT_EQ(calls.size(), 1u + 64u + 64u);
    EXPECT_EQ(calls[0].data, (std::vector<std::uint8_t>{0xA1, 0xFF, 0x0F, 0x81}));
    EXPECT_GE(calls[1].time - calls[0].time, 300ms);
    EXPECT_EQ(calls[1].data, (std::vector<std::uint8_t>{0xA0, 0x60, 0x0C, 0x00}));
    EXPECT_EQ(calls[64].data.size(), 4u);
    // Latches start at 0x60 in calls[1] and go up one per register every two calls, so calls[63],
    // the 32nd latch, holds 0x60 + 31 = 0x7F.
    EXPECT_EQ(calls[63].data, (std::vector<std::uint8_t>{0xA0, 0x7F, 0x0C, 0x00}));
    // calls[64] is the first pass's last get and calls[65] the second pass's first latch, so this
    // measures the pause between the passes.
    EXPECT_GE(calls[65].time - calls[64].time, 100ms);
}

TEST_F(ByteRegisterSerialTest, AFailedPreparationLeavesTheFailureText)
{
    auto device = port->Plug(SimulatedDeviceConfig::Tarsel());
    device->SetPropertyFault([](const KspNode&, const std::vector<std::uint8_t>& data) {
        return !data.empty() && data[0] == 0xA1;
    });
    CTarselCamera camera;
    EXPECT_STREQ(camera.GetSerial(false), "FAIL READ SERIAL");
    // Every write starting with 0xA1 fails, so the 0x81 write before the read fails and neither
    // read gets a serial.
    EXPECT_FALSE(camera.ReadSerial());
}

TEST_F(ByteRegisterSerialTest, FailingReadsLeaveWhatWasReadSoFar)
{
    auto device = port->Plug(SimulatedDeviceConfig::Tarsel());
    int gets = 0;
    device->SetPropertyFault([&](const KspNode& request, const std::vector<std::uint8_t>&) {
        // The first three gets succeed and the fourth fails; the repeated read then fails at its
        // first get, so the count ends at 5.
        return (request.property.flags & kPropertyGet) != 0 && ++gets > 3;
    });
    CTarselCamera camera;
    const char* text = camera.GetSerial(false);
    ASSERT_NE(text, nullptr);
    // Three registers arrived over the failure text; the untagged result is read again (and fails at once).
    EXPECT_STREQ(text, "CVRL READ SERIAL");
    EXPECT_EQ(gets, 5);
}

TEST_F(ByteRegisterSerialTest, ASerialWithoutTheTagIsStillReturned)
{
    auto device = port->Plug(SimulatedDeviceConfig::Tarsel("XYZ-1"));
    CTarselCamera camera;
    EXPECT_STREQ(camera.GetSerial(false), "XYZ-1");
    // 1 + 128 is one LED write and two full passes of 64 calls: a serial without the model's tag
    // is read again, and the second result is still returned.
    EXPECT_EQ(device->PropertyCalls().size(), 1u + 128u) << "read twice";
}

TEST_F(ByteRegisterSerialTest, NoDeviceNoSerial)
{
    port->Plug(SimulatedDeviceConfig::Tarsel());
    CMirel2Camera camera;
    // Only a Tarsel device is plugged, so the Mirel2 driver finds no device and returns null, not
    // a failure text.
    EXPECT_EQ(camera.GetSerial(false), nullptr);
}

TEST_F(ByteRegisterSerialTest, CloseReadsTheSerialOnlyWhenNotImmediate)
{
    auto device = port->Plug(SimulatedDeviceConfig::Mirel2());
    device->SetManualPump();
    CMirel2Camera camera;
    // The same driver object is opened, run and closed twice, once per mode; the logs and port
    // calls are cleared at the start of each pass.
    for (bool immediate : {true, false}) {
        device->ClearLogs();
        port->ClearCalls();
        ASSERT_TRUE(camera.Open(camera.GetPid(), camera.GetVid()));
        ASSERT_TRUE(camera.Run(nullptr, nullptr));
        camera.controlIrDisplayLed(true);
        camera.Close(immediate);
        // Close sets the cached LED state back to 0 in both modes.
        EXPECT_EQ(camera.LedState(), 0);
        EXPECT_EQ(camera.GraphState(), CUVCCamera::kGraphClosed);
        const auto calls = port->Calls();
        // Since the port calls were cleared, exactly one Stop (immediate) or one StopWhenReady
        // (not immediate) must appear for this pass.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), immediate ? "Stop" : "StopWhenReady"), 1);
        if (immediate) {
            EXPECT_EQ(WrittenValues(*device, kLed), (std::vector<int>{0x07}));
            // Only the IR-on write happened; the serial's 0x81 write appears only in the
            // non-immediate branch.
            EXPECT_STREQ(camera.GetSerial(true), "") << "Open emptied it and nothing read it";
        } else {
            EXPECT_EQ(WrittenValues(*device, kLed), (std::vector<int>{0x07, 0x81}));
            EXPECT_STREQ(camera.GetSerial(true), "CVRNM2024SIM00000000000000000001");
        }
    }
}

TEST_F(ByteRegisterSerialTest, RegisterOperationsDoNotInterleave)
{
    auto device = port->Plug(SimulatedDeviceConfig::Mirel2());
    CMirel2Camera camera;
    ASSERT_TRUE(camera.Open(camera.GetPid(), camera.GetVid()));
    std::shared_ptr<ICaptureFilter> filter;
    ASSERT_EQ(camera.BindDevice(camera.GetPid(), camera.GetVid(), &filter), kOk);
    // LED calls of the other thread, counted when they start and when they end.
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    // At the first register read (the serial read holds the driver's lock then), wait until an LED call has
    // started and so waits for that lock: every run contends at the same point.
    std::atomic<bool> contended{false};
    // The fault hook never fails a call; it is used to pause the serial read at its first latch
    // (data starting with 0xA0) until an LED call is under way, for at most 5 seconds.
    device->SetPropertyFault([&](const KspNode&, const std::vector<std::uint8_t>& data) {
        if (!contended && !data.empty() && data[0] == 0xA0) {
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            while (started == finished && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            // An LED call has started but not finished exactly when the two counters differ.
            contended = started != finished;
        }
        return false;
    });
    std::atomic<bool> reading{true};
    std::thread leds([&] {
        // Alternating IR on and off, with blink on every third pass, keeps the LED calls changing
        // the register while the serial read runs.
        for (int i = 0; reading; ++i) {
            ++started;
            camera.controlIrDisplayLed(i % 2 == 0);
            camera.controlDisplayBlink(i % 3 == 0);
            ++finished;
        }
    });
    EXPECT_TRUE(camera.ReadSerial());
    reading = false;
    leds.join();
    EXPECT_TRUE(contended);
    EXPECT_STREQ(camera.GetSerial(true), "CVRNM2024SIM00000000000000000001");
    // Every register read is a latch immediately followed by its get.
    const auto calls = device->PropertyCalls();
    // A get whose preceding call is not a latch means an LED write got in between the two halves
    // of a register read.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].request.property.flags & kPropertyGet) {
            ASSERT_GT(i, 0u);
            EXPECT_EQ(calls[i - 1].data.at(0), 0xA0) << "call " << i;
        }
    }
    // Whatever ran last, the cached LED state is what the register holds.
    EXPECT_EQ(device->Register(kLed), camera.LedState());
}
