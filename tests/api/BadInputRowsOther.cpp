// Rows of the bad-input table: display, overlay and text, image files and AVI recording,
// parameter groups and files, serial numbers, user data and names, firmware upgrade, settings
// pages and the version string.
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "BadInputArgs.h"

namespace badinput {

namespace {
namespace QV_FILE_ID {

// Shorthands for the two statuses used most often in this file.
constexpr int kInvalid = CAMERA_STATUS_PARAMETER_INVALID;
constexpr int kNotSupported = CAMERA_STATUS_NOT_SUPPORTED;

// Joins the context's directory with a file name; every file the rows create is placed there.
std::string Path(const Args& a, const char* name) {
    return a.Ctx().dir + "/" + name;
}

// A path of 305 characters, built once and returned by reference so its characters stay valid for
// Text's pointer.
const std::string& LongPath() {
    static const std::string path = "/tmp/" + std::string(300, 'p');
    return path;
}

// Heads of images that name nothing an image function can use, besides the valid one.
struct Heads {
    // Each variant starts as a copy of the valid head and changes one thing. zero is
    // value-initialised, so every field is 0.
    explicit Heads(const stImageInfo& valid)
        : zero{}, unknown(valid), negative(valid), larger(valid), huge(valid) {
        unknown.uiMediaType = 0xFFFFFFFF;
        negative.iWidth = 0x80000000u;  // -2147483648 as an int
        // More pixels than the head's own byte count holds.
        larger.iWidth = 640;
        // The byte count is still the valid head's, so 640 by 480 pixels do not fit in it.
        larger.iHeight = 480;
        // 65536 times 65536 is 4294967296, which does not fit in 32 bits.
        huge.iWidth = huge.iHeight = 65536;
    }
    stImageInfo zero;
    stImageInfo unknown;
    stImageInfo negative;
    stImageInfo larger;
    stImageInfo huge;
};

// The display runs for the rows that need it, in mode 1 for those that need that.
void DisplayOn(HANDLE h, int mode = 0) {
    // Both statuses are ignored; a failure shows up in the row's own call.
    CameraDisplayInit(h, 1);
    CameraSetDisplayMode(h, mode);
}

}  // namespace QV_FILE_ID
}  // namespace

std::vector<Row> OtherRows() {
    using namespace QV_FILE_ID;
    std::vector<Row> rows;

    // ---- Display, overlay and text.
    rows.push_back(
        {"CameraDisplayInit", 0, [](Args& a) {
             // Word carries a pointer-sized value; 0, -1 and INT64_MAX are all accepted.
             return CameraDisplayInit(a.Handle(), a.Word(1, {{0, 0}, {-1, 0}, {INT64_MAX, 0}}));
         }});
    rows.push_back({"CameraSetDisplayMode", 0, [](Args& a) {
                        // The display is started in mode 0 first, and any mode value is then
                        // accepted.
                        DisplayOn(a.Ctx().handle);
                        return CameraSetDisplayMode(
                            a.Handle(), a.Int(0, {{-1, 0}, {2, 0}, {INT_MAX, 0}, {INT_MIN, 0}}));
                    }});
    rows.push_back({"CameraSetDisplayScaleRadio", 0, [](Args& a) {
                        // Scaling is set with the display in mode 1; every ratio is accepted.
                        DisplayOn(a.Ctx().handle, 1);
                        return CameraSetDisplayScaleRadio(
                            a.Handle(), a.Int(100, {{0, 0}, {-1, 0}, {INT_MAX, 0}, {INT_MIN, 0}}));
                    }});
    rows.push_back(
        {"CameraSetDisplayOffset", 0, [](Args& a) {
             DisplayOn(a.Ctx().handle, 1);
             const std::initializer_list<IntCase> bad = {{-1, 0}, {INT_MAX, 0}, {INT_MIN, 0}};
             // The handle and both offsets are taken into locals so Args sees them in a fixed
             // order.
             HANDLE handle = a.Handle();
             const int x = a.Int(0, bad);
             return CameraSetDisplayOffset(handle, x, a.Int(0, bad));
         }});
    rows.push_back({"CameraSetDisplaySize", 0, [](Args& a) {
                        DisplayOn(a.Ctx().handle);
                        const std::initializer_list<IntCase> bad = {
                            {0, 0}, {-1, 0}, {INT_MAX, 0}, {INT_MIN, 0}};
                        HANDLE handle = a.Handle();
                        // Every size is accepted, including 0 and the negative ones.
                        const int w = a.Int(320, bad);
                        return CameraSetDisplaySize(handle, w, a.Int(240, bad));
                    }});
    // Lines 0 to 8; any position and colour is kept.
    const std::vector<IntCase> badLines = {
        {-1, kInvalid}, {9, kInvalid}, {INT_MAX, kInvalid}, {INT_MIN, kInvalid}};
    // badLines is captured by copy, so the lambda keeps its own cases after this function returns.
    rows.push_back(
        {"CameraSetCrossLine", 0, [badLines](Args& a) {
             HANDLE h = a.Ctx().handle;
             int x = 0, y = 0, visible = 0;
             UINT colour = 0;
             CameraGetCrossLine(h, 0, &x, &y, &colour, &visible);
             const std::initializer_list<IntCase> position = {{-1, 0}, {INT_MAX, 0}, {INT_MIN, 0}};
             HANDLE handle = a.Handle();
             const int line = a.Int(0, badLines);
             const int nx = a.Int(x, position), ny = a.Int(y, position);
             const UINT c = a.UInt(colour, {{UINT_MAX, 0}});
             // Visibility values 7 and -1 are accepted alongside the saved one.
             const int v = a.Int(visible, {{7, 0}, {-1, 0}});
             const int r = CameraSetCrossLine(handle, line, nx, ny, c, v);
             if (r == 0) {
                 int now = -1;
                 // Only visibility is read back; null is passed for the other outputs.
                 CameraGetCrossLine(h, line, nullptr, nullptr, nullptr, &now);
                 CameraSetCrossLine(h, line, x, y, colour, visible);
                 // Visibility must be stored as 0 or 1. Example: v = 7 must read back as 1.
                 if (now != (v != 0 ? 1 : 0)) return kMismatch;
             }
             return r;
         }});
    rows.push_back({"CameraGetCrossLine", 0, [badLines](Args& a) {
                        HANDLE handle = a.Handle();
                        const int line = a.Int(0, badLines);
                        return CameraGetCrossLine(handle, line, a.Out<int>(0), a.Out<int>(0),
                                                  a.Out<UINT>(0), a.Out<int>(0));
                    }});
    // Drawn with every cross line visible, lines on and beyond the image's edges among them.
    rows.push_back({"CameraImageOverlay", 0, [](Args& a) {
                        HANDLE h = a.Ctx().handle;
                        const int at[9][2] = {{1, 1},       {319, 239},   {0, 5},
                                              {5, 0},       {320, 240},   {-1, -1},
                                              {INT_MAX, 1}, {1, INT_MIN}, {160, 120}};
                        for (int i = 0; i < 9; ++i)
                            CameraSetCrossLine(h, i, at[i][0], at[i][1], 0x00FF00FF, 1);
                        // Drawing goes into a copy, so the context's image stays clean for the
                        // rows after this one.
                        std::vector<BYTE> image = a.Ctx().image;
                        stImageInfo head = a.Ctx().imageInfo;
                        Heads other(head);
                        // The zero and unknown heads are accepted. The negative width may succeed
                        // or be refused, and the oversized heads must be refused.
                        const int r = CameraImageOverlay(
                            a.Handle(), a.In(image.data()),
                            a.In(&head, kInvalid,
                                 {{"zero head", &other.zero, 0},
                                  {"unknown media type", &other.unknown, 0},
                                  {"negative width", &other.negative, {0, kInvalid}},
                                  {"640x480 in 320x240's bytes", &other.larger, kInvalid},
                                  {"65536x65536", &other.huge, kInvalid}}));
                        // Every line is reset to hidden at 0,0 whether the call succeeded or not.
                        for (int i = 0; i < 9; ++i) CameraSetCrossLine(h, i, 0, 0, 0, 0);
                        return r;
                    }});
    rows.push_back({"CameraDisplay", 0, [](Args& a) {
                        DisplayOn(a.Ctx().handle);
                        // A copy of the context's image and head is passed, not the originals.
                        std::vector<BYTE> image = a.Ctx().image;
                        stImageInfo head = a.Ctx().imageInfo;
                        Heads other(head);
                        return CameraDisplay(a.Handle(), a.In(image.data()),
                                             a.In(&head, kInvalid,
                                                  {{"zero head", &other.zero, kInvalid},
                                                   {"unknown media type", &other.unknown, 0},
                                                   {"negative width", &other.negative, kInvalid},
                                                   {"640x480", &other.larger, kInvalid},
                                                   {"65536x65536", &other.huge, kInvalid}}));
                    }});
    rows.push_back(
        {"CameraSetDisplayCallbackFun", 0, [](Args& a) {
             DisplayOn(a.Ctx().handle);
             const CameraDisplayCallback callback = [](HANDLE, BYTE*, stImageInfo*, void*, int) {};
             // A null display callback expects parameter-invalid, and a null old-callback output
             // is accepted.
             return CameraSetDisplayCallbackFun(a.Handle(), a.Callback(callback, kInvalid), nullptr,
                                                a.Out<CameraDisplayCallback>(0));
         }});
    // No camera: the image and its head are all it draws into (this library paints no glyphs).
    rows.push_back(
        {"CameraDrawText", 0, [](Args& a) {
             // The call takes no handle, so only the image, head, font, text and numbers vary.
             std::vector<BYTE> image = a.Ctx().image;
             stImageInfo head = a.Ctx().imageInfo;
             Heads other(head);
             // Static, so the 1000-character string is built once and its pointer stays valid.
             static const std::string longText(1000, 'T');
             BYTE* pImage = a.In(image.data());
             stImageInfo* pHead =
                 a.In(&head, kInvalid,
                      {{"zero head", &other.zero, 0}, {"unknown media type", &other.unknown, 0}});
             // A null font expects a general failure, while a 1000-character font name is
             // accepted.
             const char* font = a.Text("Sans", CAMERA_STATUS_FAILED, {{longText.c_str(), 0}});
             const std::initializer_list<IntCase> number = {{-1, 0}, {INT_MAX, 0}, {INT_MIN, 0}};
             // Every size, position and extent number accepts -1 and the ends of int.
             const int fa = a.Int(12, number), fb = a.Int(0, number);
             const char* text = a.Text("text", CAMERA_STATUS_FAILED, {{longText.c_str(), 0}});
             const int x = a.Int(10, number), y = a.Int(10, number);
             const int w = a.Int(100, number), hgt = a.Int(20, number);
             return CameraDrawText(pImage, pHead, font, fa, fb, text, x, y, w, hgt,
                                   a.UInt(0xFFFFFF));
         }});

    // ---- Image files and AVI recording.
    rows.push_back({"CameraSaveImage", 0, [](Args& a) {
                        std::vector<BYTE> image = a.Ctx().image;
                        stImageInfo head = a.Ctx().imageInfo;
                        Heads other(head);
                        // The target file and a path in a folder that does not exist, which must
                        // give an I/O error.
                        const std::string path = Path(a, "saved");
                        const std::string nowhere = Path(a, "no/such/folder/saved");
                        HANDLE handle = a.Handle();
                        const char* p = a.Text(path.c_str(), kInvalid,
                                               {{"", kInvalid},
                                                {nowhere.c_str(), CAMERA_STATUS_IO_ERROR},
                                                {LongPath().c_str(), kInvalid}});
                        BYTE* pImage = a.In(image.data());
                        stImageInfo* pHead =
                            a.In(&head, kInvalid,
                                 {{"zero head", &other.zero, kInvalid},
                                  {"unknown media type", &other.unknown, kNotSupported},
                                  {"negative width", &other.negative, kInvalid},
                                  {"640x480 in 320x240's bytes", &other.larger, kInvalid},
                                  {"65536x65536", &other.huge, kInvalid}});
                        // Only type 2 of these is accepted; 0, 3, 16 and the extremes expect
                        // parameter-invalid.
                        const int type = a.Int(2, {{0, kInvalid},
                                                   {3, kInvalid},
                                                   {16, kInvalid},
                                                   {-1, kInvalid},
                                                   {INT_MAX, kInvalid},
                                                   {INT_MIN, kInvalid}});
                        // Quality accepts -1 and the ends of int.
                        return CameraSaveImage(handle, p, pImage, pHead, type,
                                               a.Int(90, {{-1, 0}, {INT_MAX, 0}, {INT_MIN, 0}}));
                    }});
    // Format and quality are kept but not used; any frame rate is written as it is.
    rows.push_back(
        {"CameraStartRecord", 0, [](Args& a) {
             HANDLE h = a.Ctx().handle;
             const std::string path = Path(a, "record.avi");
             const std::string nowhere = Path(a, "no/such/folder/record.avi");
             const std::initializer_list<IntCase> any = {
                 {0, 0}, {-1, 0}, {INT_MAX, 0}, {INT_MIN, 0}};
             HANDLE handle = a.Handle();
             // An empty path or missing folder must fail to open the file. The long path may be
             // refused first as invalid.
             const char* p =
                 a.Text(path.c_str(), kInvalid,
                        {{"", CAMERA_STATUS_FILE_OPEN_FAILED},
                         {nowhere.c_str(), CAMERA_STATUS_FILE_OPEN_FAILED},
                         {LongPath().c_str(), {kInvalid, CAMERA_STATUS_FILE_OPEN_FAILED}}});
             const int format = a.Int(0, any), quality = a.Int(90, any);
             const int rate = a.Int(15, any);
             // Format, quality and rate were taken into locals, in order, before this call.
             const int r = CameraStartRecord(handle, p, format, quality, rate);
             if (r == 0) {
                 // A frame with that rate in the header, then the file is finished.
                 std::vector<BYTE> image = a.Ctx().image;
                 stImageInfo head = a.Ctx().imageInfo;
                 // If the follow-up push or stop fails, the row reports kMismatch. Either way the
                 // recording is not left open for the next rows.
                 if (CameraPushOneFrame(h, image.data(), &head) != 0 || CameraStopRecord(h) != 0)
                     return kMismatch;
             }
             return r;
         }});
    // Within a recording whose first frame fixed the size.
    rows.push_back({"CameraPushOneFrame", 0, [](Args& a) {
                        HANDLE h = a.Ctx().handle;
                        std::vector<BYTE> image = a.Ctx().image;
                        stImageInfo head = a.Ctx().imageInfo;
                        Heads other(head);
                        stImageInfo wider = head;
                        wider.iWidth = 324;
                        wider.TotalBytes = 324 * 240 * 3;
                        std::vector<BYTE> wideImage(wider.TotalBytes);
                        const std::string path = Path(a, "push.avi");
                        // Started on the live handle with one valid frame pushed, so the
                        // recording's size is fixed before the variant under test is pushed.
                        CameraStartRecord(h, path.c_str(), 0, 90, 15);
                        CameraPushOneFrame(h, image.data(), &head);
                        BYTE* pImage = a.In(image.data());
                        const int r = CameraPushOneFrame(
                            a.Handle(), pImage,
                            a.In(&head, kInvalid,
                                 {{"zero head", &other.zero, kInvalid},
                                  {"unknown media type", &other.unknown, kNotSupported},
                                  {"negative width", &other.negative, kInvalid},
                                  {"640x480 in 320x240's bytes", &other.larger, kInvalid},
                                  {"65536x65536", &other.huge, kInvalid}}));
                        // Stopped unconditionally through the live handle, even when the variant
                        // handle was bad.
                        CameraStopRecord(h);
                        return r;
                    }});
    rows.push_back({"CameraStopRecord", 0, [](Args& a) {
                        HANDLE h = a.Ctx().handle;
                        const std::string path = Path(a, "stop.avi");
                        // A recording is opened first so that stop has something to stop.
                        CameraStartRecord(h, path.c_str(), 0, 90, 15);
                        const int r = CameraStopRecord(a.Handle());
                        // Stopped: the next stop finds no recording.
                        if (r == 0 && CameraStopRecord(h) != CAMERA_STATUS_FAILED) return kMismatch;
                        // Makes sure the live recording ends when the variant handle was bad and
                        // left it running.
                        CameraStopRecord(h);
                        return r;
                    }});

    // ---- Parameter groups and files. Any mode and group names a file; the groups 0 to 3 and
    // 255 have their own, any other is group 0's.
    rows.push_back({"CameraSetParameterMode", 0, [](Args& a) {
                        HANDLE h = a.Ctx().handle;
                        int was = 0;
                        // Read first so the original mode is restored after the row.
                        CameraGetParameterMode(h, &was);
                        const int r = CameraSetParameterMode(
                            a.Handle(), a.Int(was, {{-1, 0}, {3, 0}, {INT_MAX, 0}, {INT_MIN, 0}}));
                        // Files are named by it.
                        if (r == 0 && CameraSaveParameter(h, 1) != 0) return kMismatch;
                        // Restores the mode whether or not the call succeeded.
                        CameraSetParameterMode(h, was);
                        return r;
                    }});
    rows.push_back({"CameraGetParameterMode", 0,
                    [](Args& a) { return CameraGetParameterMode(a.Handle(), a.Out<int>()); }});
    rows.push_back({"CameraSaveParameter", 0, [](Args& a) {
                        HANDLE h = a.Ctx().handle;
                        int was = 0;
                        // The group in use is read before any save.
                        CameraGetCurrentParameterGroup(h, &was);
                        const int r = CameraSaveParameter(
                            a.Handle(),
                            a.Int(0, {{-1, 0}, {4, 0}, {255, 0}, {INT_MAX, 0}, {INT_MIN, 0}}));
                        // Saves the group in use again afterwards, with 255 saved as group 0.
                        CameraSaveParameter(h, was == 255 ? 0 : was);
                        return r;
                    }});
    // Group 2 was never saved.
    rows.push_back({"CameraLoadParameter", 0, [](Args& a) {
                        HANDLE h = a.Ctx().handle;
                        // Group 0 is saved first so loading it finds a file.
                        CameraSaveParameter(h, 0);
                        return CameraLoadParameter(
                            a.Handle(),
                            a.Int(0, {{2, CAMERA_STATUS_FILE_IO_FAILED}, {INT_MIN, 0}, {255, 0}}));
                    }});
    rows.push_back({"CameraSaveParameterToFile", 0, [](Args& a) {
                        const std::string path = Path(a, "settings.bin");
                        const std::string nowhere = Path(a, "no/such/folder/settings.bin");
                        // Every bad path, including the directory itself, expects a general
                        // failure.
                        return CameraSaveParameterToFile(
                            a.Handle(), a.Text(path.c_str(), kInvalid,
                                               {{"", CAMERA_STATUS_FAILED},
                                                {nowhere.c_str(), CAMERA_STATUS_FAILED},
                                                {a.Ctx().dir.c_str(), CAMERA_STATUS_FAILED},
                                                {LongPath().c_str(), CAMERA_STATUS_FAILED}}));
                    }});
    // Files that are no settings of this camera.
    rows.push_back(
        {"CameraReadParameterFromFile", 0, [](Args& a) {
             HANDLE h = a.Ctx().handle;
             const std::string path = Path(a, "read.bin");
             // A file saved by this camera becomes the valid input and the source of the altered
             // copies.
             CameraSaveParameterToFile(h, path.c_str());
             std::vector<char> bytes;
             {
                 // Scoped so the stream is closed before the new files are written; the whole file
                 // is read as raw bytes.
                 std::ifstream in(path, std::ios::binary);
                 bytes.assign(std::istreambuf_iterator<char>(in), {});
             }
             // Writes the content under the context directory and returns its path for a Text
             // case.
             auto write = [&](const char* name, const std::vector<char>& content) {
                 std::ofstream(Path(a, name), std::ios::binary)
                     .write(content.data(), static_cast<std::streamsize>(content.size()));
                 return Path(a, name);
             };
             std::vector<char> other = bytes;
             // Byte 8 is changed only when the file is longer than 12 bytes.
             if (other.size() > 12) other[8] ^= 0x5A;  // another camera's stamp
             const std::string otherCamera = write("other.bin", other);
             const std::string shortFile =
                 write("short.bin", std::vector<char>(bytes.begin(), bytes.begin() + 100));
             // 4096 bytes of one letter, with no settings layout at all.
             const std::string garbage = write("garbage.bin", std::vector<char>(4096, 'g'));
             const std::string empty = write("empty.bin", {});
             const std::string missing = Path(a, "missing.bin");
             return CameraReadParameterFromFile(
                 a.Handle(), a.Text(path.c_str(), kInvalid,
                                    {{otherCamera.c_str(), CAMERA_STATUS_PARAMETER_MISMATCH},
                                     {shortFile.c_str(), CAMERA_STATUS_FAILED},
                                     {garbage.c_str(), CAMERA_STATUS_FAILED},
                                     {empty.c_str(), CAMERA_STATUS_FAILED},
                                     {missing.c_str(), CAMERA_STATUS_FILE_IO_FAILED},
                                     {a.Ctx().dir.c_str(),
                                      {CAMERA_STATUS_FAILED, CAMERA_STATUS_FILE_IO_FAILED}},
                                     {"", CAMERA_STATUS_FILE_IO_FAILED}}));
         }});
    rows.push_back({"CameraGetCurrentParameterGroup", 0, [](Args& a) {
                        return CameraGetCurrentParameterGroup(a.Handle(), a.Out<int>());
                    }});

    // ---- Serial numbers, user data and names. The serial number written is the one read.
    rows.push_back({"CameraWriteSN", 0, [](Args& a) {
                        BYTE sn[32] = {};
                        // Page 1's serial number is read into a zeroed 32-byte buffer, so the
                        // valid call writes the same bytes back.
                        CameraReadSN(a.Ctx().handle, sn, 1);
                        HANDLE handle = a.Handle();
                        BYTE* p = a.In(sn);
                        // Only page 1 is accepted for writing; 0, 3, -1 and the ends of int expect
                        // parameter-invalid.
                        return CameraWriteSN(handle, p,
                                             a.Int(1, {{0, kInvalid},
                                                       {3, kInvalid},
                                                       {-1, kInvalid},
                                                       {INT_MAX, kInvalid},
                                                       {INT_MIN, kInvalid}}));
                    }});
    rows.push_back({"CameraReadSN", 0, [](Args& a) {
                        HANDLE handle = a.Handle();
                        BYTE* p = a.Out<BYTE>();
                        // Pages 0, 1 and 2 can be read; 3 and beyond, and the negative pages,
                        // expect parameter-invalid.
                        return CameraReadSN(handle, p,
                                            a.Int(0, {{1, 0},
                                                      {2, 0},
                                                      {3, kInvalid},
                                                      {-1, kInvalid},
                                                      {INT_MAX, kInvalid},
                                                      {INT_MIN, kInvalid}}));
                    }});
    // Spans that do not lie inside the user-data area, their ends wrapping among them.
    for (const bool save : {true, false}) {
        // The loop builds one save row and one load row with the same cases; save is captured by
        // value to choose the call.
        rows.push_back({save ? "CameraSaveUserData" : "CameraLoadUserData", 0, [save](Args& a) {
                            HANDLE h = a.Ctx().handle;
                            tSdkCapability cap{};
                            CameraGetCapability(h, &cap);
                            // The user-data size comes from the capability; a failed query leaves
                            // it 0.
                            const UINT size = cap.uUserDataSize;
                            // A static 64 KiB buffer serves every run and both rows.
                            static std::vector<BYTE> data(64 * 1024);
                            // Handle, offset, buffer and length are taken in this order so Args
                            // sees them in a fixed sequence.
                            HANDLE handle = a.Handle();
                            // An offset of exactly the size may be refused or accepted. Example:
                            // UINT_MAX - 7 plus the length 16 wraps to 8, so the end must not be
                            // checked by a plain sum.
                            const UINT offset = a.UInt(0, {{size, {kInvalid, 0}},
                                                           {size + 1, kInvalid},
                                                           {UINT_MAX, kInvalid},
                                                           {UINT_MAX - 7, kInvalid}});
                            BYTE* p = a.In(data.data());
                            // A length of 0 is accepted; one byte more than the area, or a length
                            // that wraps, expects parameter-invalid.
                            const UINT length = a.UInt(16, {{0, 0},
                                                            {size + 1, kInvalid},
                                                            {UINT_MAX, kInvalid},
                                                            {UINT_MAX - 7, kInvalid}});
                            return save ? CameraSaveUserData(handle, offset, p, length)
                                        : CameraLoadUserData(handle, offset, p, length);
                        }});
    }
    rows.push_back({"CameraGetFriendlyName", 0,
                    [](Args& a) { return CameraGetFriendlyName(a.Handle(), a.Out<char>()); }});
    // Names of any length are cut to 31 characters; the name is put back.
    rows.push_back({"CameraSetFriendlyName", 0, [](Args& a) {
                        HANDLE h = a.Ctx().handle;
                        static const std::string longName(1000, 'N');
                        // The context's friendly name is the valid value and is put back after any
                        // success.
                        const std::string was = a.Ctx().friendlyName;
                        const int r = CameraSetFriendlyName(
                            a.Handle(),
                            a.Text(was.c_str(), kInvalid, {{"", 0}, {longName.c_str(), 0}}));
                        if (r == 0) {
                            // A 32-byte buffer, so a stored name longer than 31 characters would
                            // overflow into the check below.
                            char now[32] = {};
                            CameraGetFriendlyName(h, now);
                            // Restored before the length check, so a kMismatch return still leaves
                            // the original name.
                            CameraSetFriendlyName(h, was.c_str());
                            if (std::strlen(now) > 31) return kMismatch;
                        }
                        return r;
                    }});

    // ---- Firmware upgrade: files that are no upgrade of this camera change nothing.
    rows.push_back({"CameraUpgrade", CAMERA_STATUS_FILE_OPEN_FAILED, [](Args& a) {
                        const std::string missing = Path(a, "missing.upg");
                        const std::string garbage = Path(a, "garbage.upg");
                        // 3000 bytes that are no upgrade of any kind; any status is accepted for
                        // it.
                        std::ofstream(garbage, std::ios::binary) << std::string(3000, 'u');
                        const std::string empty = Path(a, "empty.upg");
                        // Creates an empty file by opening and flushing it.
                        std::ofstream(empty, std::ios::binary).flush();
                        const CameraUpgradeProgressCallback progress = [](int, void*) {};
                        HANDLE handle = a.Handle();
                        // The missing file is the default and must fail to open. A null path
                        // expects parameter-invalid, and an empty path also fails to open.
                        const char* p = a.Text(missing.c_str(), kInvalid,
                                               {{garbage.c_str(), kAny},
                                                {empty.c_str(), kAny},
                                                {a.Ctx().dir.c_str(), kAny},
                                                {"", CAMERA_STATUS_FILE_OPEN_FAILED}});
                        // A null progress callback must also fail to open the file.
                        return CameraUpgrade(handle, p,
                                             a.Callback(progress, CAMERA_STATUS_FILE_OPEN_FAILED),
                                             nullptr);
                    }});
    rows.push_back({"CameraCheckFwUpdate", 0, [](Args& a) {
                        int* need = a.Out<int>();
                        // Preset to 7 so a success that does not write the flag is caught.
                        if (need != nullptr) *need = 7;
                        const int r = CameraCheckFwUpdate(a.Handle(), need);
                        // Success must report that no update is needed; need is only read when the
                        // call succeeded.
                        if (r == 0 && *need != 0) return kMismatch;
                        return r;
                    }});
    // Skipped, so the camera is never restarted by a valid call.
    rows.push_back({"CameraReboot", kSkip, [](Args& a) { return CameraReboot(a.Handle()); }});

    // ---- Settings pages and fixed answers.
    rows.push_back(
        {"CameraShowSettingPage", 0, [](Args& a) {
             // Page 1 is shown; 0, -1 and INT_MIN are accepted too.
             return CameraShowSettingPage(a.Handle(), a.Int(1, {{0, 0}, {-1, 0}, {INT_MIN, 0}}));
         }});
    rows.push_back({"CameraSetActivePage", 0, [](Args& a) {
                        HANDLE handle = a.Handle();
                        // Page masks 0 and -1 are accepted, as is every index.
                        const uintptr_t pages = a.Word(1, {{0, 0}, {-1, 0}});
                        return CameraSetActivePage(handle, pages,
                                                   a.Int(0, {{-1, 0}, {INT_MAX, 0}, {INT_MIN, 0}}));
                    }});
    rows.push_back({"CameraCreateSettingPageEx", 0,
                    [](Args& a) { return CameraCreateSettingPageEx(a.Handle()); }});
    rows.push_back({"CameraCustomizeReferWin", CAMERA_STATUS_FAILED, [](Args& a) {
                        HANDLE handle = a.Handle();
                        // Every variant, the valid one included, expects a general failure.
                        const int type = a.Int(0, {{-1, CAMERA_STATUS_FAILED}});
                        const uintptr_t parent = a.Word(0);
                        return CameraCustomizeReferWin(
                            handle, type, parent, a.Out<int>(CAMERA_STATUS_FAILED),
                            a.Out<int>(CAMERA_STATUS_FAILED), a.Out<int>(CAMERA_STATUS_FAILED),
                            a.Out<int>(CAMERA_STATUS_FAILED));
                    }});

    // ---- Version string: 31 bytes, also answered for a null buffer.
    rows.push_back({"CameraSdkGetVersionString", 0, [](Args& a) {
                        // The 0 given to Out means a null buffer must also succeed.
                        char* buffer = a.Out<char>(0);
                        // The code writes buffer[31], so it relies on Out<char> giving at least 32
                        // bytes. The 'x' marks the byte past the 31 the version may use.
                        if (buffer != nullptr) buffer[31] = 'x';
                        const int r = CameraSdkGetVersionString(buffer);
                        // The string must match exactly and byte 31 must still hold 'x'; otherwise
                        // the row reports kMismatch.
                        if (buffer != nullptr &&
                            (std::strcmp(buffer, "V1.32.0.0") != 0 || buffer[31] != 'x'))
                            return kMismatch;
                        return r;
                    }});
    // The caller gets the rows in pushed order.
    return rows;
}

}  // namespace badinput
