// Rows of the bad-input table: trigger, strobe and I/O lines, and the GigE stream settings (a
// USB camera keeps them and its device refuses the ones that need a GigE camera).
#include <climits>
#include <vector>

#include "BadInputArgs.h"

namespace badinput {

namespace {
namespace QV_FILE_ID {

// Shorthands for the three statuses the bad cases of this file expect.
constexpr int kInvalid = CAMERA_STATUS_PARAMETER_INVALID;
constexpr int kNotSupported = CAMERA_STATUS_NOT_SUPPORTED;
constexpr int kOutOfRange = CAMERA_STATUS_PARAMETER_OUT_OF_RANGE;

// Line indices the camera lacks, answered with `code`: below 0, its count, the handled maximum
// and beyond, and the ends of int.
std::vector<IntCase> BadLines(int count, int handled, Expect code) {
    // Example: with 2 input lines and the handled maximum 2, the cases are -1, 2, 2, INT_MAX and
    // INT_MIN. When the count equals the handled maximum, that index appears twice.
    return {{-1, code}, {count, code}, {handled, code}, {INT_MAX, code}, {INT_MIN, code}};
}

// The caller's int of a getter that must leave it alone when it fails.
constexpr int kUntouched = 0x5A5A5A5A;

// A setter of an output (or input) line's value, kept with the line's settings: the line index
// takes the bad lines, the value the given bad values. A call that succeeds is undone.
template <class V>
Row LineSetterRow(const char* name, int (*set)(HANDLE, int, V), int (*get)(HANDLE, int, V*),
                  bool input, Expect badLine, std::initializer_list<IntCase> badValues) {
    // The initializer_list's array lives only until the full expression ends, so its cases are
    // copied into a vector the lambda can own.
    std::vector<IntCase> values(badValues);
    // Everything is captured by value, because the row outlives this call.
    return {name, 0, [set, get, input, badLine, values](Args& a) {
                HANDLE h = a.Ctx().handle;
                // Input rows take the input-line count and output rows the output-line count. The
                // handled maximum below is 2 for inputs and 4 for outputs.
                const int count = input ? a.Ctx().inputLines : a.Ctx().outputLines;
                const std::vector<IntCase> lines = BadLines(count, input ? 2 : 4, badLine);
                V was{};
                get(h, 0, &was);
                // The handle, line and value are taken into locals in this order to fix the order
                // of the Args calls. Inside one function call's argument list that order would be
                // unspecified.
                HANDLE handle = a.Handle();
                const int line = a.Int(0, lines);
                // a.Int yields an int, and the cast back to V turns a case such as UINT_MAX back
                // into the unsigned value.
                const V value = static_cast<V>(a.Int(static_cast<int>(was), values));
                const int r = set(handle, line, value);
                if (r == 0) set(h, line, was);
                return r;
            }};
}

// Builds a getter row over the same bad lines. When asked, it also checks that a failed call
// leaves the caller's value alone.
template <class V>
Row LineGetterRow(const char* name, int (*get)(HANDLE, int, V*), bool input, Expect badLine,
                  bool untouchedOnFailure = false) {
    return {name, 0, [get, input, badLine, untouchedOnFailure](Args& a) {
                const int count = input ? a.Ctx().inputLines : a.Ctx().outputLines;
                const std::vector<IntCase> lines = BadLines(count, input ? 2 : 4, badLine);
                V* out = a.Out<V>();
                // The sentinel is only written when Out gave a real pointer; the null variant is
                // passed through untouched.
                if (out != nullptr) *out = static_cast<V>(kUntouched);
                const int r = get(a.Handle(), a.Int(0, lines), out);
                // Only a failed call is checked. If it changed the sentinel, the row reports
                // kMismatch instead of the call's own status.
                if (untouchedOnFailure && r != 0 && out != nullptr &&
                    *out != static_cast<V>(kUntouched))
                    return kMismatch;
                return r;
            }};
}

}  // namespace QV_FILE_ID
}  // namespace

// Rows for trigger, strobe, I/O lines and GigE stream settings, in the order the table runs them.
std::vector<Row> LineRows() {
    using namespace QV_FILE_ID;
    std::vector<Row> rows;

    // ---- Trigger.
    rows.push_back(
        {"CameraSetTriggerMode", 0, [](Args& a) {
             // Continuous mode is the valid value, which also keeps the soft-trigger row below
             // answering failed. Modes outside 0 to 2 expect parameter-invalid.
             return CameraSetTriggerMode(
                 a.Handle(),
                 a.Int(TRIGGER_MODE_CONTINUOUS,
                       {{-1, kInvalid}, {3, kInvalid}, {INT_MAX, kInvalid}, {INT_MIN, kInvalid}}));
         }});
    rows.push_back({"CameraGetTriggerMode", 0,
                    [](Args& a) { return CameraGetTriggerMode(a.Handle(), a.Out<int>()); }});
    // Continuous mode takes no software trigger.
    rows.push_back({"CameraSoftTrigger", CAMERA_STATUS_FAILED,
                    [](Args& a) { return CameraSoftTrigger(a.Handle()); }});
    // The camera takes any count as unsigned; 0 gives one frame.
    rows.push_back({"CameraSetTriggerFrameCount", 0, [](Args& a) {
                        HANDLE h = a.Ctx().handle;
                        int was = 0;
                        // The current count is read first so it can be written back after any
                        // accepted value.
                        CameraGetTriggerFrameCount(h, &was);
                        const int r = CameraSetTriggerFrameCount(
                            a.Handle(), a.Int(was, {{0, 0}, {-1, 0}, {INT_MAX, 0}, {INT_MIN, 0}}));
                        if (r == 0) CameraSetTriggerFrameCount(h, was);
                        return r;
                    }});
    rows.push_back({"CameraGetTriggerFrameCount", 0,
                    [](Args& a) { return CameraGetTriggerFrameCount(a.Handle(), a.Out<int>()); }});
    // Times are 24-bit on some boards, which refuse longer ones.
    rows.push_back({"CameraSetTriggerDelayTime", 0, [](Args& a) {
                        // The same read, set and undo pattern as the frame count, on the unsigned
                        // delay.
                        HANDLE h = a.Ctx().handle;
                        UINT was = 0;
                        CameraGetTriggerDelayTime(h, &was);
                        // 0x1000000 is the first value past 24 bits and may be accepted or refused
                        // as out of range. 0xFFFFFF, the 24-bit maximum, must be accepted.
                        const int r = CameraSetTriggerDelayTime(
                            a.Handle(), a.UInt(was, {{0x1000000, {0, kOutOfRange}},
                                                     {UINT_MAX, {0, kOutOfRange}},
                                                     {0xFFFFFF, 0}}));
                        if (r == 0) CameraSetTriggerDelayTime(h, was);
                        return r;
                    }});
    rows.push_back({"CameraGetTriggerDelayTime", 0,
                    [](Args& a) { return CameraGetTriggerDelayTime(a.Handle(), a.Out<UINT>()); }});
    // Input-line values: 0 and 0xFFFF must be accepted, and UINT_MAX may be refused as out of
    // range.
    rows.push_back(LineSetterRow<UINT>("CameraSetTriggerJitterTime", CameraSetTriggerJitterTime,
                                       CameraGetTriggerJitterTime, true, kInvalid,
                                       {{0, 0}, {0xFFFF, 0}, {UINT_MAX, {0, kOutOfRange}}}));
    rows.push_back(LineGetterRow<UINT>("CameraGetTriggerJitterTime", CameraGetTriggerJitterTime,
                                       true, kInvalid));
    // Outside hardware-trigger mode the signal type is only kept.
    rows.push_back(LineSetterRow<int>("CameraSetTriggerSignalType", CameraSetTriggerSignalType,
                                      CameraGetTriggerSignalType, true, kInvalid,
                                      {{-1, 0}, {INT_MAX, 0}, {INT_MIN, 0}}));
    // The last argument asks the row to check that a failed read leaves the caller's int holding
    // the sentinel.
    rows.push_back(LineGetterRow<int>("CameraGetTriggerSignalType", CameraGetTriggerSignalType,
                                      true, kInvalid, true));

    // ---- Strobe: output 0 is a strobe output, so its values reach the camera, which refuses
    // what it cannot hold.
    rows.push_back(LineSetterRow<int>("CameraSetStrobeMode", CameraSetStrobeMode,
                                      CameraGetStrobeMode, false, kInvalid,
                                      {{-1, kInvalid}, {2, kInvalid}, {INT_MIN, kInvalid}}));
    // Also checks that a failed read leaves the sentinel in place.
    rows.push_back(
        LineGetterRow<int>("CameraGetStrobeMode", CameraGetStrobeMode, false, kInvalid, true));
    // The same 24-bit bounds as the trigger delay, here on output lines.
    rows.push_back(LineSetterRow<UINT>(
        "CameraSetStrobeDelayTime", CameraSetStrobeDelayTime, CameraGetStrobeDelayTime, false,
        kInvalid, {{0x1000000, {0, kOutOfRange}}, {UINT_MAX, {0, kOutOfRange}}, {0xFFFFFF, 0}}));
    rows.push_back(
        LineGetterRow<UINT>("CameraGetStrobeDelayTime", CameraGetStrobeDelayTime, false, kInvalid));
    // The same 24-bit bounds apply to the pulse width.
    rows.push_back(LineSetterRow<UINT>(
        "CameraSetStrobePulseWidth", CameraSetStrobePulseWidth, CameraGetStrobePulseWidth, false,
        kInvalid, {{0x1000000, {0, kOutOfRange}}, {UINT_MAX, {0, kOutOfRange}}, {0xFFFFFF, 0}}));
    rows.push_back(LineGetterRow<UINT>("CameraGetStrobePulseWidth", CameraGetStrobePulseWidth,
                                       false, kInvalid));
    // Every polarity value is accepted, so only bad lines and handles fail.
    rows.push_back(LineSetterRow<int>("CameraSetStrobePolarity", CameraSetStrobePolarity,
                                      CameraGetStrobePolarity, false, kInvalid,
                                      {{-1, 0}, {INT_MAX, 0}, {INT_MIN, 0}}));
    rows.push_back(
        LineGetterRow<int>("CameraGetStrobePolarity", CameraGetStrobePolarity, false, kInvalid));

    // ---- I/O lines: a line the camera lacks is not supported.
    rows.push_back(LineSetterRow<int>("CameraSetOutputIOMode", CameraSetOutputIOMode,
                                      CameraGetOutputIOMode, false, kNotSupported,
                                      {{-1, kInvalid}, {3, kInvalid}, {INT_MIN, kInvalid}}));
    // Bad output lines expect not-supported here, unlike the strobe rows' parameter-invalid.
    rows.push_back(
        LineGetterRow<int>("CameraGetOutputIOMode", CameraGetOutputIOMode, false, kNotSupported));
    // The mode is kept in a byte: what does not fit is refused.
    rows.push_back(LineSetterRow<int>(
        "CameraSetInputIOMode", CameraSetInputIOMode, CameraGetInputIOMode, true, kNotSupported,
        {{-1, kInvalid}, {256, kInvalid}, {INT_MAX, kInvalid}, {INT_MIN, kInvalid}, {255, 0}}));
    rows.push_back(
        LineGetterRow<int>("CameraGetInputIOMode", CameraGetInputIOMode, true, kNotSupported));
    // Any state value is accepted; only the line decides failure.
    rows.push_back(LineSetterRow<int>("CameraSetOutputIOState", CameraSetOutputIOState,
                                      CameraGetOutputIOState, false, kNotSupported,
                                      {{-1, 0}, {INT_MAX, 0}, {INT_MIN, 0}}));
    rows.push_back(
        LineGetterRow<int>("CameraGetOutputIOState", CameraGetOutputIOState, false, kNotSupported));
    // A duty above the period is refused.
    rows.push_back(
        {"CameraSetOutputIOPWM", 0, [](Args& a) {
             HANDLE h = a.Ctx().handle;
             // PWM lines are output lines, with the same bad indices as the other output rows.
             const std::vector<IntCase> lines = BadLines(a.Ctx().outputLines, 4, kNotSupported);
             UINT period = 0, duty = 0;
             CameraGetOutputIOPWM(h, 0, &period, &duty);
             HANDLE handle = a.Handle();
             const int line = a.Int(0, lines);
             // Example with period 1000 and duty 300: a period of 0 would leave the duty above it,
             // so invalid is expected. Only a current duty of 0 lets it pass.
             const UINT p = a.UInt(period, {{0, duty == 0 ? 0 : kInvalid}, {UINT_MAX, 0}});
             // A duty of UINT_MAX exceeds any period except UINT_MAX itself; a duty of 0 is always
             // accepted.
             const UINT d = a.UInt(duty, {{UINT_MAX, period == UINT_MAX ? 0 : kInvalid}, {0, 0}});
             const int r = CameraSetOutputIOPWM(handle, line, p, d);
             // Restores the saved pair through the live handle.
             if (r == 0) CameraSetOutputIOPWM(h, line, period, duty);
             return r;
         }});
    rows.push_back({"CameraGetOutputIOPWM", 0, [](Args& a) {
                        const std::vector<IntCase> lines =
                            BadLines(a.Ctx().outputLines, 4, kNotSupported);
                        HANDLE handle = a.Handle();
                        const int line = a.Int(0, lines);
                        // Both outputs come from Out, so each can be the null variant in turn.
                        return CameraGetOutputIOPWM(handle, line, a.Out<UINT>(), a.Out<UINT>());
                    }});
    rows.push_back(
        LineGetterRow<UINT>("CameraGetInputIOState", CameraGetInputIOState, true, kNotSupported));

    // ---- GigE stream settings: kept on every camera, refused by a USB camera's device.
    // Sizes are brought into 1500 to 9000 (the stream restarts with a new one).
    rows.push_back({"CameraGigeSetTransPacketSize", 0, [](Args& a) {
                        HANDLE h = a.Ctx().handle;
                        int was = 0;
                        // The size before the call, written back after any accepted change.
                        CameraGigeGetTransPacketSize(h, &was);
                        const int r = CameraGigeSetTransPacketSize(
                            a.Handle(), a.Int(was, {{0, 0}, {-1, 0}, {INT_MAX, 0}, {INT_MIN, 0}}));
                        int now = 0;
                        // Read before the undo, so the check below sees what this variant left.
                        // For a refused variant that is the old size.
                        CameraGigeGetTransPacketSize(h, &now);
                        if (r == 0) CameraGigeSetTransPacketSize(h, was);
                        // Every variant must leave a size from 1500 to 9000 that is a multiple of
                        // 4. Example: INT_MAX must come back within that range, not stored as it
                        // is.
                        if (now < 1500 || now > 9000 || now % 4 != 0) return kMismatch;
                        return r;
                    }});
    rows.push_back({"CameraGigeGetTransPacketSize", 0, [](Args& a) {
                        return CameraGigeGetTransPacketSize(a.Handle(), a.Out<int>());
                    }});
    // The same delay again is no change; another one goes to the device, which refuses it.
    rows.push_back({"CameraGigeSetPacketDelayTime", 0, [](Args& a) {
                        HANDLE h = a.Ctx().handle;
                        int was = 0;
                        // The valid value is the current delay, which is no change and succeeds.
                        // Each other delay reaches the device and expects not-supported.
                        CameraGigeGetPacketDelayTime(h, &was);
                        return CameraGigeSetPacketDelayTime(a.Handle(),
                                                            a.Int(was, {{-1, kNotSupported},
                                                                        {1000, kNotSupported},
                                                                        {INT_MAX, kNotSupported},
                                                                        {INT_MIN, kNotSupported}}));
                    }});
    rows.push_back({"CameraGigeGetPacketDelayTime", 0, [](Args& a) {
                        return CameraGigeGetPacketDelayTime(a.Handle(), a.Out<int>());
                    }});
    rows.push_back({"CameraGigeSetResend", kNotSupported, [](Args& a) {
                        // One list serves all four integer arguments, and every case expects
                        // not-supported like the valid call.
                        const std::initializer_list<IntCase> bad = {{-1, kNotSupported},
                                                                    {INT_MAX, kNotSupported},
                                                                    {INT_MIN, kNotSupported}};
                        // Locals fix the order in which Args hands out the handle and the four
                        // integers.
                        HANDLE handle = a.Handle();
                        const int enable = a.Int(1, bad);
                        const int x = a.Int(10, bad), y = a.Int(30, bad), z = a.Int(3, bad);
                        return CameraGigeSetResend(handle, enable, x, y, z);
                    }});
    rows.push_back({"CameraGigeGetOptimalPacketSize", kNotSupported, [](Args& a) {
                        return CameraGigeGetOptimalPacketSize(a.Handle(), a.Out<int>());
                    }});
    // The caller gets the rows in pushed order.
    return rows;
}

}  // namespace badinput
