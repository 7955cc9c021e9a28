// The GigE camera device against the simulated camera: Open's command sequence and failures,
// reference counting, the alive check and the heartbeat.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <thread>
#include <vector>

#include "GigeTestRig.h"
#include "LogCapture.h"
#include "device/CameraInitParam.h"
#include "frames/FrameBucket.h"
#include "gige/GVSPReceiver.h"
#include "services/TimerMng.h"

namespace {
namespace QV_FILE_ID {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using gigetest::Be32;
using gigetest::CameraRig;
using gigetest::Only;
using gigetest::Pairs;
using gigetest::ScopedEnv;
using qvsim::SimGvcpFault;

// Command codes the simulated camera records with each transaction; Only(camera, code) filters its
// log by them, and the tests check payloads read back as big-endian words with Be32.
constexpr uint16_t kReadReg = 0x0080;
constexpr uint16_t kWriteReg = 0x0082;
constexpr uint16_t kReadMem = 0x0084;
constexpr uint16_t kFlashRead = 0x8003;

// Only packet size, heartbeat and media type are set; every other field stays zeroed. With the
// default heartbeat of 0, OpenStream writes no heartbeat register and the camera keeps the time
// set at open, as the GigeStreamHeartbeat cases show.
CameraInitParam StreamParam(int packetSize = 1500, int heartbeat = 0) {
    CameraInitParam p{};
    p.packetSize = packetSize;
    p.heartbeat = heartbeat;
    p.mediaType = 0x01080000;
    return p;
}

// Each write command's payload is read as address/value word pairs, so one command can carry
// several writes. The bound i + 1 < size stops before a trailing odd word. The result is true if
// any recorded write set that address to that value.
bool WroteRegister(qvsim::CSimGigeCamera& camera, uint32_t address, uint32_t value) {
    for (const auto& c : Only(camera, kWriteReg)) {
        const auto words = Pairs(c);
        for (size_t i = 0; i + 1 < words.size(); i += 2)
            if (words[i] == address && words[i + 1] == value) return true;
    }
    return false;
}

// ---- Open and close --------------------------------------------------------------------------

TEST(GigeOpen, CommandSequenceAndReferenceCount) {
    // Unset, so the open writes the default heartbeat of 5000 checked in the first command below.
    ScopedEnv env("QVCAM_GIGE_DEBUG_HEARTBEAT", nullptr);
    CameraRig rig;
    qvsim::LogCapture log;
    ASSERT_EQ(rig.Open(), 0);
    // Every transaction since the rig was made, in order. The first is one write of three pairs:
    // 0x0A00 = 2, the heartbeat register 0x0938 = 5000, and 0x0954 = 0.
    const auto c = gigetest::AllTransactions(rig.Camera());
    ASSERT_GE(c.size(), 5u);
    EXPECT_EQ(c[0].command, kWriteReg);
    EXPECT_EQ(Pairs(c[0]), (std::vector<uint32_t>{0x0A00, 2, 0x0938, 5000, 0x0954, 0}));
    EXPECT_EQ(c[0].reqId, 2);  // 1 after Open, advanced once per transaction
    EXPECT_EQ(c[1].command, kReadReg);
    EXPECT_EQ(Be32(c[1].payload, 0), 0x0934u);
    EXPECT_EQ(c[2].command, kReadReg);
    EXPECT_EQ(Be32(c[2].payload, 0), 0x0D20u);
    EXPECT_EQ(c[3].command, kReadMem);
    EXPECT_EQ(Be32(c[3].payload, 0), 0x30024u);
    EXPECT_EQ(c[4].command, kFlashRead);  // the storage object reads its blocks
    EXPECT_EQ(log.Count("GigE Camera open successfully!\n"), 1);
    // The default simulated identity gives hardware type 201; the type-200 test at the end stores
    // another model code.
    EXPECT_EQ(rig.Device().GetHardwareType(), 201);
    EXPECT_TRUE(rig.Sim().Firmware().CcpHolder().has_value());
    DevAccessStatus status{};
    ASSERT_EQ(rig.Device().GetAccessStatus(&status), 0);
    EXPECT_EQ(status.openCount, 1);
    EXPECT_STREQ(status.description, "QV GiGEVison camera");

    // A second open shares the device without traffic; only the last close lets it go.
    rig.Camera().ClearCommands();
    ASSERT_EQ(rig.Open(), 0);
    rig.Close();
    // Allows time for any traffic the first close might set off to reach the camera before the log
    // is checked for emptiness.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(rig.Camera().Commands().empty());
    EXPECT_TRUE(rig.Sim().Firmware().CcpHolder().has_value());
    rig.Close();
    // Only this last close writes 0 to 0x0A00, and after it the firmware has no privilege holder.
    EXPECT_TRUE(WroteRegister(rig.Camera(), 0x0A00, 0));
    EXPECT_FALSE(rig.Sim().Firmware().CcpHolder().has_value());
    EXPECT_EQ(log.Count("GigE Camera close\r\n"), 1);
    // Closed: the in-use bits of its own answer are cleared until the camera answers again.
    EXPECT_FALSE(rig.Device().IsInUse());
}

// Values taken from the table: unset, empty and positive values below 5000 come back as 5000. "0"
// and non-numeric text give 0. "7000ms" gives its leading 7000. "-5" is returned unchanged.
TEST(GigeOpen, HeartbeatTimeoutFromTheEnvironment) {
    struct Case {
        const char* value;
        int expected;
    };
    const Case cases[] = {{nullptr, 5000},  {"", 5000}, {"1", 5000},    {"4999", 5000},
                          {"0", 0},         {"abc", 0}, {"5000", 5000}, {"20000", 20000},
                          {"7000ms", 7000}, {"-5", -5}};
    for (const Case& c : cases) {
        ScopedEnv env("QVCAM_GIGE_DEBUG_HEARTBEAT", c.value);
        EXPECT_EQ(CGigeCamera::HeartbeatTimeoutFromEnvironment(), c.expected)
            << (c.value != nullptr ? c.value : "unset");
    }
    // The value read from the environment is the one the open writes to the camera's heartbeat
    // register 0x0938.
    ScopedEnv env("QVCAM_GIGE_DEBUG_HEARTBEAT", "20000");
    CameraRig rig;
    ASSERT_EQ(rig.Open(), 0);
    EXPECT_EQ(rig.Sim().Firmware().Register(0x0938), 20000u);
}

// Each case arranges one fault on a fresh rig, then opens. It then checks the result, whether
// anyone still holds the privilege, whether the release write 0x0A00 = 0 was sent, and that the
// open count stays 0.
TEST(GigeOpen, Failures) {
    struct Case {
        const char* what;
        std::function<void(CameraRig&)> arrange;
        int expected;
        bool privilegeReleased;
        bool privilegeHeld;  // by anyone, afterwards
    };
    const Case cases[] = {
        // The camera granted the privilege, but the answers were lost: it keeps it for the dead
        // socket until its heartbeat expires.
        {"answers to the privilege request lost",
         [](CameraRig& r) {
             r.Camera().AddRule({kWriteReg, -1, SimGvcpFault::kDropAnswer});
         },
         -1, false, true},
        {"privilege held by another host",
         [](CameraRig& r) {
             // A write executed straight on the firmware, from another sender address and port, so
             // another host holds the privilege before the rig opens. The open fails with -1 and
             // sends no release.
             qvsim::CSimGigeFirmware::Request take;
             take.command = kWriteReg;
             take.payload = {0, 0, 0x0A, 0, 0, 0, 0, 2};
             take.fromIp = htonl(0x7F000009);
             take.fromPort = 4000;
             r.Sim().Firmware().Execute(take, Clock::now());
         },
         -1, false, true},
        {"flash never written",
         [](CameraRig& r) {
             // 4 MiB of 0xFF over the flash from offset 0. The open has already gained the
             // privilege when it fails, so it releases it and nobody holds it afterwards.
             const std::vector<uint8_t> erased(4u << 20, 0xFF);
             r.Sim().Firmware().WriteFlashBytes(0, erased);
         },
         CAMERA_STATUS_DEVICE_OPEN_FAILED, true, false},
        {"a model word no GigE board carries",
         [](CameraRig& r) {
             // Stored into the simulated identity. The open fails on the same path as erased
             // flash: DEVICE_OPEN_FAILED, with the privilege released.
             SimGigeImx290Options o;
             o.modelCode = 0xAA220002;  // a USB board's
             CSimGigeImx290Camera::StoreIdentity(r.Sim().Firmware(), o);
         },
         CAMERA_STATUS_DEVICE_OPEN_FAILED, true, false},
    };
    for (const Case& c : cases) {
        CameraRig rig;
        c.arrange(rig);
        EXPECT_EQ(rig.Open(), c.expected) << c.what;
        EXPECT_EQ(rig.Sim().Firmware().CcpHolder().has_value(), c.privilegeHeld) << c.what;
        EXPECT_EQ(WroteRegister(rig.Camera(), 0x0A00, 0), c.privilegeReleased) << c.what;
        DevAccessStatus status{};
        rig.Device().GetAccessStatus(&status);
        EXPECT_EQ(status.openCount, 0) << c.what;
        // The device is closed: it sends nothing.
        rig.Camera().ClearRules();
        uint32_t v = 0;
        EXPECT_EQ(rig.Device().ReadReg(0x0A00, &v, 50, 1), CAMERA_STATUS_HARDWARE_NOT_FOUND);
    }
    // Requests that never reached the camera: a later open starts over and succeeds.
    CameraRig rig;
    rig.Camera().AddRule({kWriteReg, 3, SimGvcpFault::kDropCommand});
    // The first open fails with -1. The second succeeds with the rule still installed and no reset
    // in between.
    EXPECT_EQ(rig.Open(), -1);
    EXPECT_EQ(rig.Open(), 0);
}

// ---- Alive check ----------------------------------------------------------------------------

TEST(GigeAlive, ProbeOfAnUnopenedCamera) {
    // An unopened device probes by reading 0x0A00. The probe uses request id 1, so ids do not
    // carry over from an earlier open.
    CameraRig rig;
    EXPECT_TRUE(rig.Device().CheckAlive());
    auto probes = Only(rig.Camera(), kReadReg);
    ASSERT_GE(probes.size(), 1u);  // sent again only when the answer was late
    EXPECT_EQ(probes[0].reqId, 1);
    EXPECT_EQ(Be32(probes[0].payload, 0), 0x0A00u);

    struct Case {
        const char* what;
        SimGvcpFault fault;
        int value;
    };
    // Each fault spoils one aspect of the answer: its id, its length, its status or its command
    // code. CheckAlive is false for each of them.
    const Case cases[] = {{"another id", SimGvcpFault::kWrongId, 1},
                          {"longer answer", SimGvcpFault::kLong, 4},
                          {"error status", SimGvcpFault::kErrorStatus, 0x8001},
                          {"another code", SimGvcpFault::kWrongCode, 0}};
    for (const Case& c : cases) {
        rig.Camera().ClearRules();
        rig.Camera().AddRule({kReadReg, 1, c.fault, c.value});
        EXPECT_FALSE(rig.Device().CheckAlive()) << c.what;
    }
    rig.Camera().ClearRules();
    rig.Camera().ClearCommands();
    // A muted camera never answers, so the check fails. After unmuting, the same device passes
    // again without being reopened.
    rig.Camera().Mute(true);
    EXPECT_FALSE(rig.Device().CheckAlive());
    rig.Camera().Mute(false);
    EXPECT_TRUE(rig.Device().CheckAlive());
}

TEST(GigeAlive, OpenCameraAnswersOverItsChannel) {
    CameraRig rig;
    ASSERT_EQ(rig.Open(), 0);
    EXPECT_TRUE(rig.Device().CheckAlive());
    rig.Camera().Mute(true);
    EXPECT_FALSE(rig.Device().CheckAlive());
    rig.Camera().Mute(false);
}

// ---- Heartbeat -------------------------------------------------------------------------------

int g_callbacks = 0;
// Checks that the device passes status 0 and the context given at registration, then counts the
// call. Each GigeHeartbeat test zeroes the count once its stream is open.
void CountDisconnect(void*, int status, void* context) {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(context, &g_callbacks);
    ++g_callbacks;
}

class GigeHeartbeat : public ::testing::Test {
  protected:
    // The counter is zeroed last, after the open, the stream and the callback registration. Later
    // tests then count only what their heartbeat checks report.
    void OpenStream() {
        ASSERT_EQ(rig.Open(), 0);
        CameraInitParam p = StreamParam();
        ASSERT_EQ(rig.Device().OpenStream(bucket.GetProducer(), &p), 0);
        rig.Device().SetDisconnectCallback(CountDisconnect, &g_callbacks);
        g_callbacks = 0;
    }
    void TearDown() override {
        rig.Device().SetDisconnectCallback(nullptr, nullptr);
        rig.Device().CloseStream();
    }
    CameraRig rig;
    CFrameBucket bucket{2};
};

// A pass between misses restarts the count. Two misses, a pass and two misses never make three in
// a row, so no loss reaches the bucket or the callback.
TEST_F(GigeHeartbeat, TwoMissesThenAPassIsNoLoss) {
    OpenStream();
    rig.Camera().Mute(true);
    EXPECT_EQ(rig.Device().HeartbeatCheck(100), 0);
    EXPECT_EQ(rig.Device().HeartbeatCheck(100), 0);
    rig.Camera().Mute(false);
    EXPECT_EQ(rig.Device().HeartbeatCheck(100), 0);
    rig.Camera().Mute(true);
    EXPECT_EQ(rig.Device().HeartbeatCheck(100), 0);
    EXPECT_EQ(rig.Device().HeartbeatCheck(100), 0);
    EXPECT_EQ(bucket.GetStatus(), 0);
    EXPECT_EQ(g_callbacks, 0);
    rig.Camera().Mute(false);
}

// Three misses in a row with a stream open post DEVICE_LOST to the bucket and call the callback
// once. The count then restarts, so the sixth miss reports a second time.
TEST_F(GigeHeartbeat, ThreeMissesWithAStreamReportLossOnce) {
    OpenStream();
    rig.Camera().Mute(true);
    for (int i = 0; i < 3; ++i) rig.Device().HeartbeatCheck(100);
    EXPECT_EQ(bucket.GetStatus(), CAMERA_STATUS_DEVICE_LOST);
    EXPECT_EQ(g_callbacks, 1);
    // Counting starts again: two more misses report nothing more.
    rig.Device().HeartbeatCheck(100);
    rig.Device().HeartbeatCheck(100);
    EXPECT_EQ(g_callbacks, 1);
    rig.Device().HeartbeatCheck(100);
    EXPECT_EQ(g_callbacks, 2);
    rig.Camera().Mute(false);
}

// As the test's name has it, checks made from the receive thread (argument 0) never count as
// misses. Five muted checks post nothing.
TEST_F(GigeHeartbeat, ChecksOfTheReceiveThreadNeverCount) {
    OpenStream();
    rig.Camera().Mute(true);
    for (int i = 0; i < 5; ++i) rig.Device().HeartbeatCheck(0);
    EXPECT_EQ(bucket.GetStatus(), 0);
    EXPECT_EQ(g_callbacks, 0);
    rig.Camera().Mute(false);
}

// With no stream there is no producer to post to, and four muted checks call nothing either.
TEST_F(GigeHeartbeat, WithoutAStreamNothingIsPosted) {
    ASSERT_EQ(rig.Open(), 0);
    rig.Device().SetDisconnectCallback(CountDisconnect, &g_callbacks);
    g_callbacks = 0;
    rig.Camera().Mute(true);
    for (int i = 0; i < 4; ++i) rig.Device().HeartbeatCheck(100);
    EXPECT_EQ(g_callbacks, 0);
    rig.Camera().Mute(false);
    // A closed stream's producer is forgotten: a loss afterwards posts nowhere.
    CameraInitParam p = StreamParam();
    ASSERT_EQ(rig.Device().OpenStream(bucket.GetProducer(), &p), 0);
    ASSERT_EQ(rig.Device().CloseStream(), 0);
    rig.Camera().Mute(true);
    for (int i = 0; i < 3; ++i) rig.Device().HeartbeatCheck(100);
    EXPECT_EQ(g_callbacks, 0);
    EXPECT_EQ(bucket.GetStatus(), 0);
    rig.Camera().Mute(false);
}

// A stream opened with a heartbeat time of its own: the camera gets it (raised to 5000 ms when
// shorter), the record shows what was used, and the checks go on keeping the privilege. Zero
// leaves the camera with the time of the open.
TEST(GigeStreamHeartbeat, NonZeroValueReachesTheCameraAndTheRecord) {
    struct Case {
        // Per the table, non-zero requests below 5000 are raised to 5000. The timer period is 3000
        // up to 5000, 8000 at 10000, and 10000 at 12000.
        int asked;
        int used;      // 0: nothing written
        int periodMs;  // of the heartbeat timer afterwards
    };
    // Zero first: it keeps the period of the open, which a later stream would have changed.
    const Case cases[] = {{0, 0, 3000},         {1, 5000, 3000},    {3000, 5000, 3000},
                          {4999, 5000, 3000},   {5000, 5000, 3000}, {10000, 10000, 8000},
                          {12000, 12000, 10000}};
    CameraRig rig;
    ASSERT_EQ(rig.Open(), 0);
    EXPECT_EQ(rig.Device().HeartbeatPeriodMs(), 3000);
    qvsim::CSimGigeFirmware& fw = rig.Sim().Firmware();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        // Preset before each stream, so an unwritten register still reads 7777 afterwards.
        fw.SetRegister(0x0938, 7777);  // what the camera had before this stream
        CFrameBucket bucket(2);
        CameraInitParam p = StreamParam(1500, c.asked);
        rig.Camera().ClearCommands();
        ASSERT_EQ(rig.Device().OpenStream(bucket.GetProducer(), &p), 0);
        EXPECT_EQ(p.heartbeat, c.used);
        EXPECT_EQ(rig.Device().HeartbeatPeriodMs(), c.periodMs);
        if (c.used != 0) {
            EXPECT_TRUE(WroteRegister(rig.Camera(), 0x0938, static_cast<uint32_t>(c.used)));
            EXPECT_EQ(fw.Register(0x0938), static_cast<uint32_t>(c.used));
        } else {
            // For a zero request, no write command starts with the heartbeat register.
            for (const auto& w : Only(rig.Camera(), kWriteReg)) EXPECT_NE(Pairs(w)[0], 0x0938u);
            EXPECT_EQ(fw.Register(0x0938), 7777u);
        }
        // The checks still pass and keep the privilege, through the stream's close too.
        EXPECT_EQ(rig.Device().HeartbeatCheck(100), 0);
        EXPECT_TRUE(fw.CcpHolder().has_value());
        EXPECT_EQ(bucket.GetStatus(), 0);
        ASSERT_EQ(rig.Device().CloseStream(), 0);
        EXPECT_TRUE(fw.CcpHolder().has_value());
    }
    rig.Close();
    // After the last close the heartbeat timer's period reads 0.
    EXPECT_EQ(rig.Device().HeartbeatPeriodMs(), 0);
}

// Model code 0xAA310001 gives hardware type 200. For that type, one check sends exactly one
// command: a write of 2 to 0x0A00.
TEST(GigeHeartbeatType200, RewritesThePrivilege) {
    SimGigeImx290Options o;
    o.modelCode = 0xAA310001;
    CameraRig rig(o);
    ASSERT_EQ(rig.Open(), 0);
    EXPECT_EQ(rig.Device().GetHardwareType(), 200);
    rig.Camera().ClearCommands();
    rig.Device().HeartbeatCheck(100);
    const auto c = rig.Camera().Commands();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].command, kWriteReg);
    EXPECT_EQ(Pairs(c[0]), (std::vector<uint32_t>{0x0A00, 2}));
}

}  // namespace QV_FILE_ID
}  // namespace
