// Rows of the bad-input table: enumeration, initialisation and release, capability and device
// information, image acquisition and frames.
#include <climits>
#include <string>

#include "BadInputArgs.h"

namespace badinput {

namespace {
namespace QV_FILE_ID {

// Shorthand for the parameter-invalid status that the bad cases of this file expect for inputs the
// library must refuse.
constexpr int kInvalid = CAMERA_STATUS_PARAMETER_INVALID;

// Indices no camera has: there is one.
const std::initializer_list<IntCase> kBadIndices = {
    {-1, kInvalid}, {1, kInvalid}, {INT_MAX, kInvalid}, {INT_MIN, kInvalid}};

// Time-outs a streaming camera answers with a frame or a time-out.
const std::initializer_list<IntCase> kShortTimeouts = {{0, {0, CAMERA_STATUS_TIMEOUT}},
                                                       {-1, {0, CAMERA_STATUS_TIMEOUT}},
                                                       {INT_MIN, {0, CAMERA_STATUS_TIMEOUT}},
                                                       {INT_MAX, 0}};
// The same four waits for functions that return a pointer: a short wait may give a frame pointer
// or null, and INT_MAX must give a pointer.
const std::initializer_list<IntCase> kShortTimeoutsOfPointers = {{0, {kPointer, kNull}},
                                                                 {-1, {kPointer, kNull}},
                                                                 {INT_MIN, {kPointer, kNull}},
                                                                 {INT_MAX, kPointer}};
// The same four waits for the calls whose short wait is expected to end in a general failure
// rather than a time-out status; INT_MAX must still succeed.
const std::initializer_list<IntCase> kShortTimeoutsCollapsed = {
    {0, {0, CAMERA_STATUS_FAILED}},
    {-1, {0, CAMERA_STATUS_FAILED}},
    {INT_MIN, {0, CAMERA_STATUS_FAILED}},
    {INT_MAX, 0}};

// Starts from a zero-filled record and returns whatever the query leaves in it. The status is
// ignored, so a failed query yields all zeros.
tSdkResolution CurrentResolution(HANDLE h) {
    tSdkResolution res{};
    CameraGetCurResolution(h, &res);
    return res;
}

}  // namespace QV_FILE_ID
}  // namespace

// Rows run in the order they are pushed, and that order matters. The rescans at the top leave the
// camera at index 0 for the rows after them. The release and pause rows come before the rows that
// need the camera paused or streaming again.
std::vector<Row> AcquisitionRows() {
    using namespace QV_FILE_ID;
    std::vector<Row> rows;

    // ---- Enumeration. The host-opened rescan empties the list and the USB rescan fills it
    // again, so the rows after them find the camera at index 0.
    rows.push_back(
        {"CameraEnumerateDeviceFromOpenedDevList", CAMERA_STATUS_NO_DEVICE_FOUND, [](Args& a) {
             // One entry that names no usable device.
             int fd = -1;
             unsigned vidPid = 0;
             // An array rather than a literal, so paths[0] can be a plain char* to writable
             // characters.
             char path[] = "/dev/null";
             char* paths[] = {path};
             // The count 1 matches the single-entry arrays. A count of 0 expects no device found,
             // and the negative counts expect parameter-invalid.
             return CameraEnumerateDeviceFromOpenedDevList(
                 a.Out<int>(),
                 a.Int(1,
                       {{0, CAMERA_STATUS_NO_DEVICE_FOUND}, {-1, kInvalid}, {INT_MIN, kInvalid}}),
                 a.In(&fd), a.In(&vidPid), a.In(&paths[0]));
         }});
    // Only the valid 2 and the bad -1 are expected to succeed. 0, 1 and INT_MIN are expected to
    // find no device.
    rows.push_back({"CameraEnumerateDeviceEx", 0, [](Args& a) {
                        return CameraEnumerateDeviceEx(
                            a.Out<int>(), a.Int(2, {{0, CAMERA_STATUS_NO_DEVICE_FOUND},
                                                    {1, CAMERA_STATUS_NO_DEVICE_FOUND},
                                                    {INT_MIN, CAMERA_STATUS_NO_DEVICE_FOUND},
                                                    {-1, 0}}));
                    }});
    rows.push_back(
        {"CameraEnumerateDevice", 0, [](Args& a) { return CameraEnumerateDevice(a.Out<int>()); }});
    // Index 0 is the one camera the rescans leave behind; each bad index expects
    // parameter-invalid.
    rows.push_back({"CameraGetEnumIndexInfo", 0, [](Args& a) {
                        return CameraGetEnumIndexInfo(a.Int(0, kBadIndices), a.Out<tDevInfo>());
                    }});
    // The camera's own serial number expects not-supported. An empty or unknown serial number
    // expects parameter-invalid.
    rows.push_back({"CameraGigeGetIp", CAMERA_STATUS_NOT_SUPPORTED, [](Args& a) {
                        return CameraGigeGetIp(
                            a.Text(a.Ctx().serial.c_str(), kInvalid,
                                   {{"", kInvalid}, {"NO-SUCH-CAMERA", kInvalid}}),
                            a.Out<tGigeIpConfig>());
                    }});
    // The zeroed config is never looked at on this camera, since every variant is answered by the
    // serial-number check or as not supported.
    rows.push_back({"CameraGigeSetIp", CAMERA_STATUS_NOT_SUPPORTED, [](Args& a) {
                        tGigeIpConfig config{};
                        return CameraGigeSetIp(
                            a.Text(a.Ctx().serial.c_str(), kInvalid,
                                   {{"", kInvalid}, {"NO-SUCH-CAMERA", kInvalid}}),
                            a.In(&config));
                    }});

    // ---- Initialisation and release: only the bad arguments (a valid call would open the
    // camera a second time).
    rows.push_back({"CameraInit", kSkip,
                    [](Args& a) { return CameraInit(a.Out<HANDLE>(), a.Int(0, kBadIndices)); }});
    // Only the index varies meaningfully; the two trailing zeros are passed as they are in every
    // variant.
    rows.push_back({"CameraInitEx", kSkip, [](Args& a) {
                        return CameraInitEx(a.Out<HANDLE>(), a.Int(0, kBadIndices), a.Int(0),
                                            a.Int(0));
                    }});
    // The camera is named by the friendly name the context recorded; an empty or unknown name
    // expects parameter-invalid.
    rows.push_back({"CameraInitEx2", kSkip, [](Args& a) {
                        return CameraInitEx2(
                            a.Out<HANDLE>(),
                            a.Text(a.Ctx().friendlyName.c_str(), kInvalid,
                                   {{"", kInvalid}, {"no such camera", kInvalid}}));
                    }});
    rows.push_back({"CameraInitEx3", kSkip, [](Args& a) {
                        // Static so the 4096-character serial is built once and its characters
                        // outlive every run of the lambda that hands out the pointer.
                        static const std::string longText(4096, 'S');
                        return CameraInitEx3(a.Out<HANDLE>(),
                                             a.Text(a.Ctx().serial.c_str(), kInvalid,
                                                    {{"", kInvalid},
                                                     {"NO-SUCH-CAMERA", kInvalid},
                                                     {longText.c_str(), kInvalid}}));
                    }});
    // Carries the skip marker like the init rows, so the live handle is never released by a valid
    // call.
    rows.push_back({"CameraUnInit", kSkip, [](Args& a) { return CameraUnInit(a.Handle()); }});

    // ---- Capability and device information.
    rows.push_back({"CameraGetCapability", 0, [](Args& a) {
                        return CameraGetCapability(a.Handle(), a.Out<tSdkCapability>());
                    }});
    rows.push_back({"CameraGetCurDevInfo", 0, [](Args& a) {
                        // As in the version-string row, the 0 given to Out is the status expected
                        // when this output is passed as null.
                        return CameraGetCurDevInfo(a.Handle(), a.Out<CameraCurDevInfo>(0));
                    }});
    rows.push_back({"CameraGetDeviceType", 0,
                    [](Args& a) { return CameraGetDeviceType(a.Handle(), a.Out<int>()); }});
    rows.push_back({"CameraGetFirmwareVision", 0,
                    [](Args& a) { return CameraGetFirmwareVision(a.Handle(), a.Out<char>()); }});
    rows.push_back({"CameraGetInerfaceVersion", 0,
                    [](Args& a) { return CameraGetInerfaceVersion(a.Handle(), a.Out<char>()); }});
    // Ids other than 0 to 3 and 15 go to the camera, which answers for itself.
    rows.push_back({"CameraGetIntValue", 0, [](Args& a) {
                        // Ids are answered by the camera, so kAny takes any status for the bad
                        // ids; only the valid id 0 must succeed.
                        return CameraGetIntValue(
                            a.Handle(),
                            a.Int(0, {{-1, kAny}, {16, kAny}, {INT_MAX, kAny}, {INT_MIN, kAny}}),
                            a.Out<int>());
                    }});
    // Id 0 is the sensor's channel mask; the stream restarts with the value it has.
    rows.push_back({"CameraSetIntValue", 0, [](Args& a) {
                        HANDLE h = a.Ctx().handle;
                        int mask = 0;
                        // The current mask is read first so the valid call writes back the same
                        // value and the restarted stream is unchanged.
                        CameraGetIntValue(h, 0, &mask);
                        // The bad ids accept any answer, while a mask of 0 expects
                        // parameter-invalid.
                        const int r = CameraSetIntValue(
                            a.Handle(),
                            a.Int(0, {{-1, kAny}, {16, kAny}, {INT_MAX, kAny}, {INT_MIN, kAny}}),
                            a.Int(mask, {{0, kInvalid}}));
                        return r;
                    }});

    // ---- Image acquisition.
    rows.push_back({"CameraPlay", 0, [](Args& a) { return CameraPlay(a.Handle()); }});
    // Leaves the stream paused; the callback row below pauses again itself and does not rely on
    // this.
    rows.push_back({"CameraPause", 0, [](Args& a) { return CameraPause(a.Handle()); }});
    // Set while paused (while playing the answer is always busy), and removed again.
    rows.push_back(
        {"CameraSetCallbackFunction", 0, [](Args& a) {
             HANDLE h = a.Ctx().handle;
             // Pauses through the live handle, not a.Handle(), so the pause happens even when the
             // variant under test is a bad handle.
             CameraPause(h);
             // A captureless lambda converts to the plain function pointer the typedef names; it
             // does nothing with the frames.
             const CameraFrameCallback callback = [](HANDLE, BYTE*, stImageInfo*, void*) {};
             // The 0 given with the callback is the status expected when it is passed as null.
             const int r = CameraSetCallbackFunction(a.Handle(), a.Callback(callback, 0), nullptr,
                                                     a.Out<CameraFrameCallback>(0));
             // Clears the callback on the live handle whatever the variant did, so later rows see
             // no callback installed.
             CameraSetCallbackFunction(h, nullptr, nullptr, nullptr);
             return r;
         }});
    rows.push_back({"CameraGetRawImageBuffer", 0, [](Args& a) {
                        HANDLE h = a.Ctx().handle;
                        // The frame pointer is kept so a successful call's frame can be given back
                        // below.
                        CameraFrameHandle* frame = a.Out<CameraFrameHandle>();
                        const int r =
                            CameraGetRawImageBuffer(a.Handle(), frame, a.Int(5000, kShortTimeouts));
                        // A frame obtained on success is released through the live handle at once;
                        // otherwise the camera would keep a buffer held for the rows that follow.
                        if (r == 0) CameraReleaseFrameHandle(h, *frame);
                        return r;
                    }});
    rows.push_back(
        {"CameraReleaseFrameHandle", 0,
         [](Args& a) { return CameraReleaseFrameHandle(a.Handle(), a.Frame(kInvalid, kInvalid)); },
         true});
    // PointerResult turns the returned pointer into a code comparable with kPointer or kNull. Each
    // bad variant of handle, frame or info expects null.
    rows.push_back({"CameraGetImageInfo", kPointer, [](Args& a) {
                        return PointerResult(CameraGetImageInfo(
                            a.Handle(kNull), a.Frame(kNull, kNull), a.Out<stImageInfo>(kNull)));
                    }});
    rows.push_back({"CameraGetImageTimestamp", 0, [](Args& a) {
                        return CameraGetImageTimestamp(a.Handle(), a.Frame(kInvalid, kInvalid),
                                                       a.Out<uint64_t>());
                    }});
    rows.push_back({"CameraGetImageFrameNo", 0, [](Args& a) {
                        return CameraGetImageFrameNo(a.Handle(), a.Frame(kInvalid, kInvalid),
                                                     a.Out<uint64_t>());
                    }});
    // Takes only the handle, so its bad variants are the only failures tested.
    rows.push_back(
        {"CameraResetTimestamp", 0, [](Args& a) { return CameraResetTimestamp(a.Handle()); }});
    // A mono frame of the camera's size, processed into the caller's buffer; heads that name
    // nothing the pipeline can process are refused.
    rows.push_back(
        {"CameraGetOutImageBuffer", 0, [](Args& a) {
             // One byte per pixel for 320 by 240, so 76800 bytes, matching the head's byte count.
             // Static, so the buffer is filled once and stays valid across runs.
             static std::vector<BYTE> raw(320 * 240, 0x55);
             // The head the valid call uses: 320 wide, 240 high, 76800 bytes, with the media type
             // that must be processable.
             stImageInfo head{320, 240, 320 * 240, 0x01080000, 1000.0, 10.0, 1000, {}};
             stImageInfo zero{};
             // Each variant copies the valid head and changes only the media type, so a refusal
             // can only come from that field.
             stImageInfo unknown = head;
             unknown.uiMediaType = 0xFFFFFFFF;
             stImageInfo colourOfNothing = head;
             colourOfNothing.uiMediaType = 0x02000000;
             // A zero head may be refused as invalid or as not supported; the other two heads must
             // answer not supported.
             return CameraGetOutImageBuffer(
                 a.Handle(),
                 a.In(&head, kInvalid,
                      {{"zero head", &zero, {kInvalid, CAMERA_STATUS_NOT_SUPPORTED}},
                       {"unknown media type", &unknown, CAMERA_STATUS_NOT_SUPPORTED},
                       {"colour of no size", &colourOfNothing, CAMERA_STATUS_NOT_SUPPORTED}}),
                 a.In(raw.data()), a.ImageOut());
         }});
    // A null handle gives null, but a null info output must still give a pointer. The waits follow
    // the pointer version of the short time-outs.
    rows.push_back({"CameraGetImageBufferEx", kPointer, [](Args& a) {
                        return PointerResult(
                            CameraGetImageBufferEx(a.Handle(kNull), a.Out<stImageInfo>(kPointer),
                                                   a.Int(5000, kShortTimeoutsOfPointers)));
                    }});
    // Null info is accepted here (status 0), and a short wait expects success or a general
    // failure.
    rows.push_back({"CameraGetImageBufferEx1", 0, [](Args& a) {
                        return CameraGetImageBufferEx1(a.Handle(), a.ImageOut(),
                                                       a.Out<stImageInfo>(0),
                                                       a.Int(5000, kShortTimeoutsCollapsed));
                    }});
    rows.push_back({"CameraGetImageBufferEx2", 0, [](Args& a) {
                        return CameraGetImageBufferEx2(a.Handle(), a.ImageOut(),
                                                       a.Out<stImageInfo>(0), a.Out<uint64_t>(0),
                                                       a.Int(5000, kShortTimeoutsCollapsed));
                    }});
    // Both outputs may be null and still give a pointer; only a null handle must give null.
    rows.push_back({"CameraGetImageBufferEx3", kPointer, [](Args& a) {
                        return PointerResult(CameraGetImageBufferEx3(
                            a.Handle(kNull), a.Out<stImageInfo>(kPointer),
                            a.Out<uint64_t>(kPointer), a.Int(5000, kShortTimeoutsOfPointers)));
                    }});
    rows.push_back({"CameraSnapToBuffer", 0, [](Args& a) {
                        HANDLE h = a.Ctx().handle;
                        CameraFrameHandle* frame = a.Out<CameraFrameHandle>();
                        // The unsigned wait: 0 may give a frame or a time-out, and UINT_MAX must
                        // succeed.
                        const int r = CameraSnapToBuffer(
                            a.Handle(), frame, a.Out<stImageInfo>(0), a.Out<BYTE*>(0),
                            a.UInt(5000, {{0, {0, CAMERA_STATUS_TIMEOUT}}, {UINT_MAX, 0}}));
                        // As in the raw-buffer row, a frame from a successful snap is released at
                        // once through the live handle.
                        if (r == 0) CameraReleaseFrameHandle(h, *frame);
                        return r;
                    }});
    // The current resolution as the snapshot's, and records the sensor cannot take.
    rows.push_back({"CameraSetResolutionForSnap", 0, [](Args& a) {
                        // The valid case writes back what the camera already has. Each bad record
                        // copies it and changes one thing.
                        tSdkResolution res = CurrentResolution(a.Ctx().handle);
                        tSdkResolution mode = res;
                        mode.uModeA = 7;
                        tSdkResolution skip = res;
                        skip.uModeC = 0xFFFFFFFF;
                        tSdkResolution window = res;
                        // A window wider than the image: a 320-pixel sensor width becomes 648.
                        window.iSensorWidth = res.iSensorWidth * 2 + 8;
                        tSdkResolution huge = res;
                        // Width and height near the top of the int range, on both the output and
                        // sensor sides.
                        huge.uWidth = huge.uHeight = 0x7FFFFFFC;
                        huge.iSensorWidth = huge.iSensorHeight = 0x7FFFFFFC;
                        tSdkResolution negative = res;
                        // The cast wraps -320 to 4294966976 in the unsigned field, while the
                        // sensor width holds -320 itself.
                        negative.uWidth = static_cast<UINT>(-320);
                        negative.iSensorWidth = -320;
                        tSdkResolution offset = res;
                        // Both offsets at the opposite ends of int, so any sum with the width
                        // overflows.
                        offset.iOffsetX = INT_MAX;
                        offset.iOffsetY = INT_MIN;
                        return CameraSetResolutionForSnap(
                            a.Handle(), a.In(&res, kInvalid,
                                             {{"unknown binning mode", &mode, kInvalid},
                                              {"unknown skip mode", &skip, kInvalid},
                                              {"window not the image", &window, kInvalid},
                                              {"huge", &huge, kInvalid},
                                              {"negative width", &negative, kInvalid},
                                              {"offsets at the ends", &offset, kInvalid}}));
                    }});
    rows.push_back({"CameraGetResolutionForSnap", 0, [](Args& a) {
                        return CameraGetResolutionForSnap(a.Handle(), a.Out<tSdkResolution>());
                    }});
    rows.push_back({"CameraGetFrameStatistic", 0, [](Args& a) {
                        return CameraGetFrameStatistic(a.Handle(), a.Out<tSdkFrameStatistic>());
                    }});
    // Any mode is kept (the stream restarts with it); the camera goes back to mode 0 after
    // each call, and must stream again.
    rows.push_back({"CameraSetImageTransferMode", 0, [](Args& a) {
                        // -1 and INT_MAX are both expected to be accepted.
                        const int r = CameraSetImageTransferMode(a.Handle(),
                                                                 a.Int(0, {{-1, 0}, {INT_MAX, 0}}));
                        // Mode 0 is restored through the live handle after every variant,
                        // successful or not, so the following rows find the camera streaming.
                        CameraSetImageTransferMode(a.Ctx().handle, 0);
                        return r;
                    }});
    rows.push_back({"CameraGetImageTransferMode", 0,
                    [](Args& a) { return CameraGetImageTransferMode(a.Handle(), a.Out<int>()); }});
    // USB cameras take no transfer requests.
    rows.push_back({"CameraRequestTransferImage", CAMERA_STATUS_NOT_SUPPORTED,
                    [](Args& a) { return CameraRequestTransferImage(a.Handle()); }});
    // The caller gets the rows in pushed order; the comments above rely on that order.
    return rows;
}

}  // namespace badinput
