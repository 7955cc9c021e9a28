// The controller's trigger, strobe and I/O-line settings and the GigE stream settings on the
// device double: the line checks, what reaches the device in which mode and order, what is
// stored when the device refuses, the trigger-mode change and the packet settings; and the
// export entries' own checks.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "ControllerTestBase.h"
#include "LogCapture.h"
#include "QVCameraApi.h"

namespace {
namespace QV_FILE_ID {

using ctltest::ControllerTest;
using ctltest::CTestCamera;

// A camera with all three trigger modes that reports 8 output and 4 input lines, more than the
// controller handles.
class Trigger : public ControllerTest {
  protected:
    // Replaces m_camera with a new double on each call, so a test that opens twice checks only the
    // second camera's log. The default mask 0x7 sets the three low bits; a caller passes a
    // narrower mask to drop modes. The capability counts exceed the 4 outputs and 2 inputs the
    // controller handles, so index checks against the controller's own limit can be told apart
    // from checks against the camera's counts.
    CameraControl* OpenCamera(uint32_t triggerModes = 0x7, int* r = nullptr) {
        m_camera = std::make_shared<CTestCamera>();
        m_camera->ScriptParameters(
            0, [&](CameraProperty& p) { p.triggerModeMask = triggerModes; },
            [](tSdkCapability& c) {
                c.uOutputIoCount = 8;
                c.uInputIoCount = 4;
            });
        return Open(m_camera, -1, -1, r);
    }
    // Returns every call the double has recorded, not only the recent ones; the tests make it a
    // "since" view by calling ClearCalls first, or by relying on an earlier check that the log was
    // empty.
    std::vector<std::string> CallsSince() const {
        std::vector<std::string> out;
        for (const qvsim::FakeCall& call : m_camera->Calls()) out.push_back(call.ToString());
        return out;
    }
    // Shared with the controller through Open; tests script refusals on it with SetResult and read
    // its call log.
    std::shared_ptr<CTestCamera> m_camera;
};

// ---- Line checks -----------------------------------------------------------------------------

TEST_F(Trigger, LineIndicesAreCheckedBeforeAnyDeviceCall) {
    CameraControl* c = OpenCamera();
    int i = 0;
    uint32_t u = 0, u2 = 0;
    // Table of every per-line setter and getter, so one loop applies the same index cases to all
    // of them.
    struct Op {
        const char* name;
        bool output;  // else an input line
        // Strobe and trigger-input entries report -6 for a bad index, while I/O mode, state and
        // PWM entries report -4.
        int badCode;
        std::function<int(int line)> call;
    };
    const std::vector<Op> ops = {
        {"SetStrobeMode", true, -6, [&](int l) { return c->CameraSetStrobeMode(l, 1); }},
        {"GetStrobeMode", true, -6, [&](int l) { return c->CameraGetStrobeMode(l, &i); }},
        {"SetStrobeDelayTime", true, -6, [&](int l) { return c->CameraSetStrobeDelayTime(l, 5); }},
        {"GetStrobeDelayTime", true, -6, [&](int l) { return c->CameraGetStrobeDelayTime(l, &u); }},
        {"SetStrobePulseWidth", true, -6,
         [&](int l) { return c->CameraSetStrobePulseWidth(l, 5); }},
        {"GetStrobePulseWidth", true, -6,
         [&](int l) { return c->CameraGetStrobePulseWidth(l, &u); }},
        {"SetStrobePolarity", true, -6, [&](int l) { return c->CameraSetStrobePolarity(l, 1); }},
        {"GetStrobePolarity", true, -6, [&](int l) { return c->CameraGetStrobePolarity(l, &i); }},
        {"SetOutputIOMode", true, -4, [&](int l) { return c->CameraSetOutputIOMode(l, 1); }},
        {"GetOutputIOMode", true, -4, [&](int l) { return c->CameraGetOutputIOMode(l, &i); }},
        {"SetOutputIOState", true, -4, [&](int l) { return c->CameraSetOutputIOState(l, 1); }},
        {"GetOutputIOState", true, -4, [&](int l) { return c->CameraGetOutputIOState(l, &i); }},
        {"SetOutputIOPWM", true, -4, [&](int l) { return c->CameraSetOutputIOPWM(l, 10, 5); }},
        {"GetOutputIOPWM", true, -4, [&](int l) { return c->CameraGetOutputIOPWM(l, &u, &u2); }},
        {"SetTriggerJitterTime", false, -6,
         [&](int l) { return c->CameraSetTriggerJitterTime(l, 3); }},
        {"GetTriggerJitterTime", false, -6,
         [&](int l) { return c->CameraGetTriggerJitterTime(l, &u); }},
        {"SetTriggerSignalType", false, -6,
         [&](int l) { return c->CameraSetTriggerSignalType(l, 1); }},
        {"GetTriggerSignalType", false, -6,
         [&](int l) { return c->CameraGetTriggerSignalType(l, &i); }},
        {"SetInputIOMode", false, -4, [&](int l) { return c->CameraSetInputIOMode(l, 0); }},
        {"GetInputIOMode", false, -4, [&](int l) { return c->CameraGetInputIOMode(l, &i); }},
    };
    // For outputs, indices 0..3 succeed and 4, 5, -1 and INT_MIN fail; for inputs, 0..1 succeed
    // and 2, 3, -1 and INT_MIN fail, although the camera reports 8 and 4.
    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        const int handled = op.output ? 4 : 2;
        for (int line = 0; line < handled; ++line) EXPECT_EQ(op.call(line), 0) << line;
        // Beyond what the controller handles although the camera reports more, and below 0.
        for (int line : {handled, handled + 1, -1, INT_MIN}) {
            // Cleared before each bad index so the empty-log check covers that one call and shows
            // the refusal comes before any device access.
            m_camera->ClearCalls();
            EXPECT_EQ(op.call(line), op.badCode) << line;
            EXPECT_TRUE(m_camera->Calls().empty()) << line;
        }
    }
}

// The input-state query checks only the camera's input count, and its pointer.
TEST_F(Trigger, InputStateAsksTheDevice) {
    CameraControl* c = OpenCamera();
    uint32_t state = 7;
    m_camera->ClearCalls();
    // Index 2 is accepted here although the other input operations stop at 2, because this query
    // compares against the camera's count of 4; the double answers 0, overwriting the 7.
    EXPECT_EQ(c->CameraGetInputIOState(2, &state), 0);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(CallsSince(), (std::vector<std::string>{"GetInputIOState(2)"}));
    // The scripted refusal stays in force, so the next query returns the device's own status.
    m_camera->SetResult("GetInputIOState", CAMERA_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(c->CameraGetInputIOState(0, &state), CAMERA_STATUS_NOT_SUPPORTED);
    m_camera->ClearCalls();
    // Index 4 equals the camera's input count and is refused as NOT_SUPPORTED, as is -1; the log
    // was cleared just before, so the final empty check covers both of these and the null pointer.
    EXPECT_EQ(c->CameraGetInputIOState(4, &state), CAMERA_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(c->CameraGetInputIOState(-1, &state), CAMERA_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(c->CameraGetInputIOState(0, nullptr), CAMERA_STATUS_PARAMETER_INVALID);
    EXPECT_TRUE(m_camera->Calls().empty());
}

// ---- Values by mode --------------------------------------------------------------------------

TEST_F(Trigger, ValuesOfAnotherModeAreStoredAndSentAtTheSwitch) {
    CameraControl* c = OpenCamera();
    // Output 1 starts as a general-purpose output: the same mode again sends nothing.
    m_camera->ClearCalls();
    // Returning 0 with no device call shows output 1 starts in general-purpose mode.
    EXPECT_EQ(c->CameraSetOutputIOMode(1, IOMODE_GP_OUTPUT), 0);
    EXPECT_TRUE(m_camera->Calls().empty());

    // Strobe and PWM values on a general-purpose line: stored, nothing sent.
    EXPECT_EQ(c->CameraSetStrobeMode(1, 1), 0);
    EXPECT_EQ(c->CameraSetStrobeDelayTime(1, 1200), 0);
    EXPECT_EQ(c->CameraSetStrobePolarity(1, 0), 0);
    EXPECT_EQ(c->CameraSetStrobePulseWidth(1, 300), 0);
    EXPECT_EQ(c->CameraSetOutputIOPWM(1, 100, 40), 0);
    EXPECT_TRUE(m_camera->Calls().empty());
    uint32_t delay = 0;
    EXPECT_EQ(c->CameraGetStrobeDelayTime(1, &delay), 0);
    EXPECT_EQ(delay, 1200u);

    // The switch to strobe sends mode, polarity, delay and width, then the mode.
    EXPECT_EQ(c->CameraSetOutputIOMode(1, IOMODE_STROBE_OUTPUT), 0);
    // The log was last cleared before the first mode call, so this list also proves that the five
    // setters and the delay getter before it sent nothing. The trace shows strobe mode reaching
    // the device as 0, general-purpose as 1 and PWM as 2.
    EXPECT_EQ(CallsSince(),
              (std::vector<std::string>{"SetStrobeMode(1,1)", "SetStrobePolarity(1,0)",
                                        "SetStrobeDelayTime(1,1200)", "SetStrobePulseWidth(1,300)",
                                        "SetOutputIOMode(1,0)"}));
    m_camera->ClearCalls();
    // Switching to the mode already held sends nothing, even though values are stored.
    EXPECT_EQ(c->CameraSetOutputIOMode(1, IOMODE_STROBE_OUTPUT), 0);
    EXPECT_TRUE(m_camera->Calls().empty());
    // In strobe mode a strobe value goes at once; a level is only stored.
    EXPECT_EQ(c->CameraSetStrobeDelayTime(1, 50), 0);
    EXPECT_EQ(c->CameraSetOutputIOState(1, 5), 0);
    // No clear after the previous check, so this list covers both setters: the delay goes out, the
    // level of 5 does not.
    EXPECT_EQ(CallsSince(), (std::vector<std::string>{"SetStrobeDelayTime(1,50)"}));

    // To PWM: period and duty, then the mode.
    m_camera->ClearCalls();
    EXPECT_EQ(c->CameraSetOutputIOMode(1, IOMODE_PWM_OUTPUT), 0);
    // The period and duty stored while the line was general-purpose survive the strobe period and
    // are sent as given.
    EXPECT_EQ(CallsSince(),
              (std::vector<std::string>{"SetOutputIOPWM(1,100,40)", "SetOutputIOMode(1,2)"}));
    // And the level stored meanwhile (any non-zero level drives the line) at the next switch.
    m_camera->ClearCalls();
    EXPECT_EQ(c->CameraSetOutputIOMode(1, IOMODE_GP_OUTPUT), 0);
    // The level of 5 stored in strobe mode reaches the device as 1.
    EXPECT_EQ(CallsSince(),
              (std::vector<std::string>{"SetOutputIOState(1,1)", "SetOutputIOMode(1,1)"}));
    int mode = -1;
    EXPECT_EQ(c->CameraGetOutputIOMode(1, &mode), 0);
    EXPECT_EQ(mode, IOMODE_GP_OUTPUT);

    // A stream open sends each handled line's values by its mode (strobe: mode, delay,
    // polarity, width), then its mode.
    m_camera->ClearCalls();
    // 4000 differs from the size in use, so the stream is reopened, and the reopen resends every
    // handled output.
    EXPECT_EQ(c->CameraGigeSetTransPacketSize(4000), 0);
    std::vector<std::string> lines;
    // rfind with position 0 is a prefix test; it keeps only strobe and output calls and drops the
    // rest of the stream-open traffic.
    for (const std::string& call : CallsSince())
        if (call.rfind("SetStrobe", 0) == 0 || call.rfind("SetOutput", 0) == 0)
            lines.push_back(call);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "SetStrobeMode(0,0)", "SetStrobeDelayTime(0,0)", "SetStrobePolarity(0,1)",
                         "SetStrobePulseWidth(0,1000)", "SetOutputIOMode(0,0)",
                         "SetOutputIOState(1,1)", "SetOutputIOMode(1,1)", "SetOutputIOState(2,0)",
                         "SetOutputIOMode(2,1)", "SetOutputIOState(3,0)", "SetOutputIOMode(3,1)"}));
}

TEST_F(Trigger, ModeSwitchStoresTheModeAndCombinesTheDeviceResults) {
    CameraControl* c = OpenCamera();
    ASSERT_EQ(c->CameraSetOutputIOMode(0, IOMODE_GP_OUTPUT), 0);
    m_camera->SetResult("SetStrobePolarity", CAMERA_STATUS_PARAMETER_OUT_OF_RANGE);
    // The refusal of one sent value becomes the switch's result, yet the new mode is stored, as
    // the read-back shows.
    EXPECT_EQ(c->CameraSetOutputIOMode(0, IOMODE_STROBE_OUTPUT),
              CAMERA_STATUS_PARAMETER_OUT_OF_RANGE);
    int mode = -1;
    EXPECT_EQ(c->CameraGetOutputIOMode(0, &mode), 0);
    EXPECT_EQ(mode, IOMODE_STROBE_OUTPUT);
    // A mode the lines do not have: refused before anything is sent or stored.
    m_camera->ClearCalls();
    // A bad mode reports -6, while a bad index on the same setter reports -4; 255 and 256 are
    // refused as well as 3 and -1.
    for (int bad : {3, 255, 256, -1}) EXPECT_EQ(c->CameraSetOutputIOMode(0, bad), -6) << bad;
    EXPECT_TRUE(m_camera->Calls().empty());
    EXPECT_EQ(c->CameraGetOutputIOMode(0, &mode), 0);
    EXPECT_EQ(mode, IOMODE_STROBE_OUTPUT);
}

// A device failure in the matching mode is returned and the stored value stays.
TEST_F(Trigger, DeviceFailureLeavesTheStoredValue) {
    CameraControl* c = OpenCamera();
    constexpr int kRefused = CAMERA_STATUS_PARAMETER_OUT_OF_RANGE;
    ASSERT_EQ(c->CameraSetOutputIOMode(2, IOMODE_PWM_OUTPUT), 0);
    ASSERT_EQ(c->CameraSetTriggerMode(TRIGGER_MODE_HARDWARE), 0);
    int i = 0;
    uint32_t u = 0, u2 = 0;
    // A failed read maps to -100, which no row's value can equal, so a getter failure cannot pass
    // as an unchanged value. int64_t holds both int and uint32_t values without changing their
    // sign.
    auto asInt = [&](int r) { return r == 0 ? int64_t{i} : -100; };
    auto asUint = [&](int r) { return r == 0 ? int64_t{u} : -100; };
    struct Row {
        const char* op;
        uint32_t value;  // differs from the camera's default
        std::function<int(uint32_t)> set;
        std::function<int64_t()> stored;
    };
    const std::vector<Row> rows = {
        {"SetStrobeDelayTime", 9, [&](uint32_t v) { return c->CameraSetStrobeDelayTime(0, v); },
         [&] { return asUint(c->CameraGetStrobeDelayTime(0, &u)); }},
        {"SetStrobeMode", 1, [&](uint32_t v) { return c->CameraSetStrobeMode(0, int(v)); },
         [&] { return asInt(c->CameraGetStrobeMode(0, &i)); }},
        {"SetStrobePolarity", 0, [&](uint32_t v) { return c->CameraSetStrobePolarity(0, int(v)); },
         [&] { return asInt(c->CameraGetStrobePolarity(0, &i)); }},
        {"SetStrobePulseWidth", 9, [&](uint32_t v) { return c->CameraSetStrobePulseWidth(0, v); },
         [&] { return asUint(c->CameraGetStrobePulseWidth(0, &u)); }},
        {"SetOutputIOState", 1, [&](uint32_t v) { return c->CameraSetOutputIOState(1, int(v)); },
         [&] { return asInt(c->CameraGetOutputIOState(1, &i)); }},
        {"SetOutputIOPWM", 80, [&](uint32_t v) { return c->CameraSetOutputIOPWM(2, v, 20); },
         [&] { return asUint(c->CameraGetOutputIOPWM(2, &u, &u2)); }},
        {"SetTriggerSignalType", 3,
         [&](uint32_t v) { return c->CameraSetTriggerSignalType(0, int(v)); },
         [&] { return asInt(c->CameraGetTriggerSignalType(0, &i)); }},
        {"SetTriggerJitterTime", 9, [&](uint32_t v) { return c->CameraSetTriggerJitterTime(0, v); },
         [&] { return asUint(c->CameraGetTriggerJitterTime(0, &u)); }},
        {"SetTriggerFrameCount", 4,
         [&](uint32_t v) { return c->CameraSetTriggerFrameCount(int(v)); },
         [&] { return asInt(c->CameraGetTriggerFrameCount(&i)); }},
        {"SetTriggerDelayTime", 9, [&](uint32_t v) { return c->CameraSetTriggerDelayTime(v); },
         [&] { return asUint(c->CameraGetTriggerDelayTime(&u)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.op);
        const int64_t before = row.stored();
        // Guards the test itself: if the value already matched, an accidental store would go
        // unseen.
        ASSERT_NE(before, int64_t{row.value});
        m_camera->SetResult(row.op, kRefused);
        m_camera->ClearCalls();
        EXPECT_EQ(row.set(row.value), kRefused);
        // Exactly one device call shows the value passed the controller's own checks and was
        // refused by the device, not rejected earlier.
        EXPECT_EQ(m_camera->CallCount(row.op), 1u);
        EXPECT_EQ(row.stored(), before);
        // Clearing the scripted refusal lets the retry succeed and keeps it from leaking into
        // later rows.
        m_camera->SetResult(row.op, 0);
        EXPECT_EQ(row.set(row.value), 0);
        EXPECT_EQ(row.stored(), int64_t{row.value});
    }
}

TEST_F(Trigger, PwmDutyAbovePeriodIsRefused) {
    CameraControl* c = OpenCamera();
    ASSERT_EQ(c->CameraSetOutputIOMode(0, IOMODE_PWM_OUTPUT), 0);
    m_camera->ClearCalls();
    // Duty 200 over period 100 is refused before any device call, and the stored pair stays at the
    // starting 0 and 0.
    EXPECT_EQ(c->CameraSetOutputIOPWM(0, 100, 200), CAMERA_STATUS_PARAMETER_INVALID);
    EXPECT_TRUE(m_camera->Calls().empty());
    uint32_t period = 1, duty = 1;
    EXPECT_EQ(c->CameraGetOutputIOPWM(0, &period, &duty), 0);
    EXPECT_EQ(period, 0u);
    EXPECT_EQ(duty, 0u);
    // A duty equal to the period is accepted. The log was cleared before the refused call and the
    // getter added nothing, so it holds just this one send.
    EXPECT_EQ(c->CameraSetOutputIOPWM(0, 100, 100), 0);
    EXPECT_EQ(CallsSince(), (std::vector<std::string>{"SetOutputIOPWM(0,100,100)"}));
}

// ---- Trigger mode and inputs -----------------------------------------------------------------

TEST_F(Trigger, TriggerModeOutsideTheMaskIsRefusedWithoutTouchingTheStream) {
    CameraControl* c = OpenCamera(0x3);  // continuous and software only
    m_camera->ClearCalls();
    // Covers the hardware mode the mask leaves out, numbers past the three modes (including 32 and
    // 64) and negatives; each returns PARAMETER_INVALID.
    for (int mode : {int{TRIGGER_MODE_HARDWARE}, 3, 31, 32, 33, 64, -1, INT_MIN, INT_MAX})
        EXPECT_EQ(c->CameraSetTriggerMode(mode), CAMERA_STATUS_PARAMETER_INVALID) << mode;
    // No device call means the stream was neither closed nor reopened for a refused mode.
    EXPECT_TRUE(m_camera->Calls().empty());
    int mode = -1;
    EXPECT_EQ(c->CameraGetTriggerMode(&mode), 0);
    EXPECT_EQ(mode, TRIGGER_MODE_CONTINUOUS);
    // Without the hardware trigger there are no trigger inputs to configure.
    uint32_t time = 0;
    int type = 0;
    // Input 0 is accepted by the index check under the full mask, but with this mask the
    // trigger-input operations answer NOT_SUPPORTED and send nothing.
    EXPECT_EQ(c->CameraSetTriggerJitterTime(0, 5), CAMERA_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(c->CameraGetTriggerJitterTime(0, &time), CAMERA_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(c->CameraSetTriggerSignalType(0, 1), CAMERA_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(c->CameraGetTriggerSignalType(0, &type), CAMERA_STATUS_NOT_SUPPORTED);
    EXPECT_TRUE(m_camera->Calls().empty());
}

TEST_F(Trigger, NewTriggerModeReopensTheStream) {
    CameraControl* c = OpenCamera();
    // Created before the mode change so it records that change's log line.
    qvsim::LogCapture log;
    m_camera->ClearCalls();
    EXPECT_EQ(c->CameraSetTriggerMode(TRIGGER_MODE_SOFTWARE), 0);
    const std::vector<std::string> calls = CallsSince();
    ASSERT_FALSE(calls.empty());
    // A mode change costs one close, one open and one device mode call, which carries 1 for the
    // software trigger.
    EXPECT_EQ(m_camera->CallCount("CloseStream"), 1u);
    EXPECT_EQ(m_camera->CallCount("OpenStream"), 1u);
    EXPECT_EQ(m_camera->CallsNamed({"SetTriggerMode"}).size(), 1u);
    EXPECT_EQ(m_camera->CallsNamed({"SetTriggerMode"})[0].args, (std::vector<int64_t>{1}));
    // The expected text is exact, including the double space and the trailing newline.
    EXPECT_EQ(log.Count("CameraSetTriggerMode  1\n"), 1);
    // The same mode again: nothing.
    m_camera->ClearCalls();
    EXPECT_EQ(c->CameraSetTriggerMode(TRIGGER_MODE_SOFTWARE), 0);
    EXPECT_TRUE(m_camera->Calls().empty());
    // A reopen that fails is the caller's answer.
    m_camera->SetResult("OpenStream", CAMERA_STATUS_STREAM_OPEN_FAILED);
    // The double reports STREAM_OPEN_FAILED, but the caller receives CAMERA_STATUS_FAILED.
    EXPECT_EQ(c->CameraSetTriggerMode(TRIGGER_MODE_CONTINUOUS), CAMERA_STATUS_FAILED);
}

TEST_F(Trigger, SignalTypeAndInputModeReachTheDeviceInHardwareModeOnly) {
    CameraControl* c = OpenCamera();
    m_camera->ClearCalls();
    // The default mode is continuous, so the signal type is only stored.
    EXPECT_EQ(c->CameraSetTriggerSignalType(1, 3), 0);  // continuous mode: stored only
    EXPECT_TRUE(m_camera->Calls().empty());
    ASSERT_EQ(c->CameraSetTriggerJitterTime(1, 40), 0);  // input 1 is no trigger input
    // The debounce time of 40 was stored before the switch; input 1 still has no trigger role, so
    // nothing goes out for it.
    ASSERT_EQ(c->CameraSetTriggerMode(TRIGGER_MODE_HARDWARE), 0);
    // Input 1 is no trigger input: its signal type is stored only.
    m_camera->ClearCalls();
    EXPECT_EQ(c->CameraSetTriggerSignalType(1, 2), 0);
    EXPECT_TRUE(m_camera->Calls().empty());
    // Making it one sends its signal type and debounce time; refusals do not stop the switch.
    m_camera->SetResult("SetTriggerJitterTime", CAMERA_STATUS_NOT_SUPPORTED);
    // Mode 0 makes input 1 a trigger input; the call still returns 0 although the debounce send is
    // refused.
    EXPECT_EQ(c->CameraSetInputIOMode(1, 0), 0);
    // The signal type sent is 2, the last one stored, not the 3 from continuous mode, and it
    // precedes the debounce time. The input mode itself is not in the list, so it is kept only in
    // the controller.
    EXPECT_EQ(CallsSince(), (std::vector<std::string>{"SetTriggerSignalType(1,2)",
                                                      "SetTriggerJitterTime(1,40)"}));
    int mode = -1;
    EXPECT_EQ(c->CameraGetInputIOMode(1, &mode), 0);
    EXPECT_EQ(mode, 0);
}

// The record keeps an input's mode in a byte: a mode beyond it (256 would read back as 0, a
// trigger input that was never sent its signal type) is refused with nothing sent or stored.
TEST_F(Trigger, InputModeOutsideItsByteIsRefused) {
    CameraControl* c = OpenCamera();
    ASSERT_EQ(c->CameraSetTriggerMode(TRIGGER_MODE_HARDWARE), 0);
    // Mode 5 is not 0, so input 1 is no trigger input and later refusals cannot involve sends for
    // it.
    ASSERT_EQ(c->CameraSetInputIOMode(1, 5), 0);
    m_camera->ClearCalls();
    // Held in a byte, 0x10000 and INT_MIN would become 0 and -1 would become 255; each is refused
    // instead, and the stored 5 stays.
    for (int bad : {256, 0x10000, -1, INT_MIN}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(c->CameraSetInputIOMode(1, bad), CAMERA_STATUS_PARAMETER_INVALID);
        int mode = -1;
        EXPECT_EQ(c->CameraGetInputIOMode(1, &mode), 0);
        EXPECT_EQ(mode, 5);
    }
    EXPECT_TRUE(m_camera->Calls().empty());
    // The whole byte is the device's: 255 is kept as given.
    EXPECT_EQ(c->CameraSetInputIOMode(1, 255), 0);
    int mode = -1;
    EXPECT_EQ(c->CameraGetInputIOMode(1, &mode), 0);
    EXPECT_EQ(mode, 255);
}

// The device counts frames unsigned: a negative count reaches it as its two's complement, and
// the caller reads back what it gave.
TEST_F(Trigger, NegativeFrameCountReachesTheDeviceUnsigned) {
    CameraControl* c = OpenCamera();
    m_camera->ClearCalls();
    EXPECT_EQ(c->CameraSetTriggerFrameCount(-1), 0);
    // -1 as a 32-bit unsigned value is 2^32 - 1 = 4294967295.
    EXPECT_EQ(CallsSince(), (std::vector<std::string>{"SetTriggerFrameCount(4294967295)"}));
    int count = 0;
    EXPECT_EQ(c->CameraGetTriggerFrameCount(&count), 0);
    EXPECT_EQ(count, -1);
    // A stream open in a trigger mode sends the same.
    m_camera->ClearCalls();
    ASSERT_EQ(c->CameraSetTriggerMode(TRIGGER_MODE_SOFTWARE), 0);
    // at(0) throws if no frame-count call was made, which gtest reports as a failure rather than
    // undefined access.
    EXPECT_EQ(m_camera->CallsNamed({"SetTriggerFrameCount"}).at(0).args,
              (std::vector<int64_t>{4294967295}));
}

// ---- GigE stream settings --------------------------------------------------------------------

TEST_F(Trigger, PacketSizeAndDelayAreNormalised) {
    CameraControl* c = OpenCamera();
    struct Row {
        int given;
        int stored;
    };
    // Sizes are clamped to 1500..9000 and rounded down to a multiple of 4: 1 gives 1500, 8999
    // gives 8996, 4003 gives 4000, and -1 counts as above the maximum, giving 9000. Each row
    // starts from the previous row's stored size.
    for (const Row& row : std::vector<Row>{
             {1, 1500}, {9003, 9000}, {8999, 8996}, {-1, 9000}, {1501, 1500}, {4003, 4000}}) {
        SCOPED_TRACE(row.given);
        int before = 0;
        ASSERT_EQ(c->CameraGigeGetTransPacketSize(&before), 0);
        m_camera->ClearCalls();
        EXPECT_EQ(c->CameraGigeSetTransPacketSize(row.given), 0);
        int size = 0;
        EXPECT_EQ(c->CameraGigeGetTransPacketSize(&size), 0);
        EXPECT_EQ(size, row.stored);
        // Only a new size restarts the stream, which then carries it.
        EXPECT_EQ(m_camera->CallCount("OpenStream"), before == row.stored ? 0u : 1u);
        if (before != row.stored) {
            // The reopened stream's init parameters carry the normalised size, not the given one.
            EXPECT_EQ(m_camera->LastInitParam().packetSize, row.stored);
        }
    }

    struct Delay {
        uint32_t given;
        int stored;
        size_t calls;
    };
    // Rows build on one another: 5000 is clamped to 1000 and sent; 1000 again matches the stored
    // value and sends nothing; uint32_t(-1) also clamps to 1000 and sends nothing; 999 and then 0
    // are new and sent.
    for (const Delay& d : std::vector<Delay>{
             {5000, 1000, 1}, {1000, 1000, 0}, {uint32_t(-1), 1000, 0}, {999, 999, 1}, {0, 0, 1}}) {
        SCOPED_TRACE(d.given);
        m_camera->ClearCalls();
        EXPECT_EQ(c->CameraGigeSetPacketDelayTime(d.given), 0);
        EXPECT_EQ(m_camera->CallCount("SetPacketDelay"), d.calls);
        if (d.calls == 1) {
            EXPECT_EQ(m_camera->CallsNamed({"SetPacketDelay"})[0].args,
                      (std::vector<int64_t>{d.stored}));
        }
        int delay = -5;
        EXPECT_EQ(c->CameraGigeGetPacketDelayTime(&delay), 0);
        EXPECT_EQ(delay, d.stored);
    }
    // A device without packet delay refuses it: nothing stored.
    m_camera->SetResult("SetPacketDelay", CAMERA_STATUS_NOT_SUPPORTED);
    // Unlike a failed reopen, this refusal reaches the caller unchanged, and the 0 from the last
    // row stays stored.
    EXPECT_EQ(c->CameraGigeSetPacketDelayTime(300), CAMERA_STATUS_NOT_SUPPORTED);
    int delay = -5;
    EXPECT_EQ(c->CameraGigeGetPacketDelayTime(&delay), 0);
    EXPECT_EQ(delay, 0);
}

TEST_F(Trigger, ResendAndOptimalPacketSizeAskTheDevice) {
    CameraControl* c = OpenCamera();
    m_camera->SetResult("SetResend", CAMERA_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(c->CameraGigeSetResend(0, 1, 2, 3), CAMERA_STATUS_NOT_SUPPORTED);
    m_camera->SetResult("SetResend", 0);
    // The refused call's values are not kept; only this accepted set is resent at the next stream
    // open.
    EXPECT_EQ(c->CameraGigeSetResend(7, 4, 5, 6), 0);
    // The next stream open sends what the device took.
    m_camera->ClearCalls();
    ASSERT_EQ(c->CameraSetTriggerMode(TRIGGER_MODE_SOFTWARE), 0);
    // The first argument reaches the stream open as 1 although 7 was given; the other three pass
    // as given.
    EXPECT_EQ(m_camera->CallsNamed({"SetResend"}).at(0).args, (std::vector<int64_t>{1, 4, 5, 6}));

    int size = 0;
    // The double answers 1500; the refusal below passes through as given, and a null pointer is
    // refused.
    EXPECT_EQ(c->CameraGigeGetOptimalPacketSize(&size), 0);
    EXPECT_EQ(size, 1500);
    m_camera->SetResult("GetOptimalPacketSize", CAMERA_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(c->CameraGigeGetOptimalPacketSize(&size), CAMERA_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(c->CameraGigeGetOptimalPacketSize(nullptr), CAMERA_STATUS_PARAMETER_INVALID);
}

TEST_F(Trigger, StreamSettingsNeedAnInitialisedCamera) {
    // Built on the fixture's manager but never opened, so it has no device behind it.
    CameraControl fresh(m_mgr.get());
    EXPECT_EQ(fresh.CameraSetTriggerMode(0), CAMERA_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(fresh.CameraGigeSetTransPacketSize(1500), CAMERA_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(fresh.CameraGigeSetResend(1, 1, 1, 1), CAMERA_STATUS_NOT_INITIALIZED);
    int size = 0;
    EXPECT_EQ(fresh.CameraGigeGetOptimalPacketSize(&size), CAMERA_STATUS_NOT_INITIALIZED);
    // Without a device the device operations fail quietly, and nothing is stored.
    EXPECT_EQ(fresh.CameraSetTriggerFrameCount(3), CAMERA_STATUS_FAILED);
    int count = -1;
    EXPECT_EQ(fresh.CameraGetTriggerFrameCount(&count), 0);
    EXPECT_EQ(count, 0);
}

// ---- Entries ---------------------------------------------------------------------------------

TEST_F(Trigger, EntriesCheckHandlesAndTheirOwnPointers) {
    int i = 0;
    UINT u = 0, u2 = 0;
    // Each entry runs while the braced list is built, in left-to-right order, with a null handle;
    // every one must return PARAMETER_INVALID.
    const std::vector<std::pair<const char*, int>> results = {
        {"CameraSetTriggerMode", CameraSetTriggerMode(nullptr, 0)},
        {"CameraGetTriggerMode", CameraGetTriggerMode(nullptr, &i)},
        {"CameraSoftTrigger", CameraSoftTrigger(nullptr)},
        {"CameraSetTriggerFrameCount", CameraSetTriggerFrameCount(nullptr, 1)},
        {"CameraGetTriggerFrameCount", CameraGetTriggerFrameCount(nullptr, &i)},
        {"CameraSetTriggerDelayTime", CameraSetTriggerDelayTime(nullptr, 1)},
        {"CameraGetTriggerDelayTime", CameraGetTriggerDelayTime(nullptr, &u)},
        {"CameraSetTriggerJitterTime", CameraSetTriggerJitterTime(nullptr, 0, 1)},
        {"CameraGetTriggerJitterTime", CameraGetTriggerJitterTime(nullptr, 0, &u)},
        {"CameraSetTriggerSignalType", CameraSetTriggerSignalType(nullptr, 0, 1)},
        {"CameraGetTriggerSignalType", CameraGetTriggerSignalType(nullptr, 0, &i)},
        {"CameraSetStrobeMode", CameraSetStrobeMode(nullptr, 0, 1)},
        {"CameraGetStrobeMode", CameraGetStrobeMode(nullptr, 0, &i)},
        {"CameraSetStrobeDelayTime", CameraSetStrobeDelayTime(nullptr, 0, 1)},
        {"CameraGetStrobeDelayTime", CameraGetStrobeDelayTime(nullptr, 0, &u)},
        {"CameraSetStrobePulseWidth", CameraSetStrobePulseWidth(nullptr, 0, 1)},
        {"CameraGetStrobePulseWidth", CameraGetStrobePulseWidth(nullptr, 0, &u)},
        {"CameraSetStrobePolarity", CameraSetStrobePolarity(nullptr, 0, 1)},
        {"CameraGetStrobePolarity", CameraGetStrobePolarity(nullptr, 0, &i)},
        {"CameraSetOutputIOMode", CameraSetOutputIOMode(nullptr, 0, 1)},
        {"CameraGetOutputIOMode", CameraGetOutputIOMode(nullptr, 0, &i)},
        {"CameraSetInputIOMode", CameraSetInputIOMode(nullptr, 0, 1)},
        {"CameraGetInputIOMode", CameraGetInputIOMode(nullptr, 0, &i)},
        {"CameraSetOutputIOState", CameraSetOutputIOState(nullptr, 0, 1)},
        {"CameraGetOutputIOState", CameraGetOutputIOState(nullptr, 0, &i)},
        {"CameraSetOutputIOPWM", CameraSetOutputIOPWM(nullptr, 0, 2, 1)},
        {"CameraGetOutputIOPWM", CameraGetOutputIOPWM(nullptr, 0, &u, &u2)},
        {"CameraGetInputIOState", CameraGetInputIOState(nullptr, 0, &u)},
        {"CameraGigeSetTransPacketSize", CameraGigeSetTransPacketSize(nullptr, 1500)},
        {"CameraGigeGetTransPacketSize", CameraGigeGetTransPacketSize(nullptr, &i)},
        {"CameraGigeSetPacketDelayTime", CameraGigeSetPacketDelayTime(nullptr, 1)},
        {"CameraGigeGetPacketDelayTime", CameraGigeGetPacketDelayTime(nullptr, &i)},
        {"CameraGigeSetResend", CameraGigeSetResend(nullptr, 1, 1, 1, 1)},
        {"CameraGigeGetOptimalPacketSize", CameraGigeGetOptimalPacketSize(nullptr, &i)},
    };
    for (const auto& [name, r] : results) EXPECT_EQ(r, CAMERA_STATUS_PARAMETER_INVALID) << name;

    CameraControl* c = OpenCamera();
    // The opened controller's pointer serves as the handle for the entry functions.
    HANDLE h = c;
    m_camera->ClearCalls();
    EXPECT_EQ(CameraGetInputIOState(h, 0, nullptr), CAMERA_STATUS_PARAMETER_INVALID);
    EXPECT_EQ(CameraGigeGetTransPacketSize(h, nullptr), CAMERA_STATUS_PARAMETER_INVALID);
    EXPECT_EQ(CameraGigeGetPacketDelayTime(h, nullptr), CAMERA_STATUS_PARAMETER_INVALID);
    EXPECT_EQ(CameraGetTriggerMode(h, nullptr), CAMERA_STATUS_PARAMETER_INVALID);
    EXPECT_EQ(CameraGetStrobeMode(h, 0, nullptr), CAMERA_STATUS_PARAMETER_INVALID);
    // Every null out-pointer in the calls above is refused before any device call.
    EXPECT_TRUE(m_camera->Calls().empty());

    // Signal type and strobe mode reach the caller's int only on success.
    ASSERT_EQ(CameraSetTriggerSignalType(h, 1, 4), 0);
    ASSERT_EQ(CameraSetStrobeMode(h, 3, 1), 0);
    int type = 77;
    // Input 2 lies beyond the handled inputs; the entry reports PARAMETER_INVALID and leaves the
    // caller's int at 77.
    EXPECT_EQ(CameraGetTriggerSignalType(h, 2, &type), CAMERA_STATUS_PARAMETER_INVALID);
    EXPECT_EQ(type, 77);
    EXPECT_EQ(CameraGetTriggerSignalType(h, 1, &type), 0);
    EXPECT_EQ(type, 4);
    int strobe = 77;
    // Output 4 is out of range and likewise leaves the caller's int untouched.
    EXPECT_EQ(CameraGetStrobeMode(h, 4, &strobe), CAMERA_STATUS_PARAMETER_INVALID);
    EXPECT_EQ(strobe, 77);
    EXPECT_EQ(CameraGetStrobeMode(h, 3, &strobe), 0);
    EXPECT_EQ(strobe, 1);
    // A negative packet delay counts as above the limit.
    EXPECT_EQ(CameraGigeSetPacketDelayTime(h, -1), 0);
    int delay = 0;
    EXPECT_EQ(CameraGigeGetPacketDelayTime(h, &delay), 0);
    EXPECT_EQ(delay, 1000);
}

}  // namespace QV_FILE_ID
}  // namespace
