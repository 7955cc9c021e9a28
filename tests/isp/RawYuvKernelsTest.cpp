// The processed-raw kernels and the YUV 4:2:2 conversion against plain models of their rules,
// their identities and worked numbers, and the frames they refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "KernelTestSupport.h"
#include "RawYuvKernels.h"

using namespace qv::isp;

namespace {
namespace QV_FILE_ID {

// Checks the four processed-raw kernels and ProcessYuv422 against plain per-sample models written
// here. RawModel restates the raw rules per 2 x 2 cell: sharpening against same-position
// neighbours, then channel gains, a colour matrix built from saturation, a brightness compensation
// derived from the gains, an optional per-channel table, contrast, and finally the change of
// sample width. RunRaw and RunYuv pack a frame into the kernel's input layout and pre-fill the
// outputs with kFill and 0x77 so that refused or partial writes show, then unpack the result.
// RunYuv also places both buffers in guarded memory and runs a chosen instruction-set family. The
// tests cover random frames and settings, identities, worked numbers and refused frames.
constexpr uint32_t kBayer8 = 0x01080008u;
constexpr uint32_t kBayer12 = 0x01100010u;
constexpr uint32_t kYuv = 0x0210001Fu;
constexpr uint8_t kFill = 0xCD;

using RawKernel = int (*)(IspFrame&, const ColourSettings&, const ColourLuts&);

// A kernel with the bytes per sample it reads and writes. These widths drive the packing in
// RunRaw, the sample range in RawModel and the 4-bit shift between 8 and 12 bits.
struct RawKernelInfo {
    const char* name;
    RawKernel kernel;
    int inBytes;
    int outBytes;
};

const RawKernelInfo kRawKernels[] = {
    {"ProcessRaw8ToRaw8", &ProcessRaw8ToRaw8, 1, 1},
    {"ProcessRaw8ToRaw16", &ProcessRaw8ToRaw16, 1, 2},
    {"ProcessRaw16ToRaw16", &ProcessRaw16ToRaw16, 2, 2},
    {"ProcessRaw16ToRaw8", &ProcessRaw16ToRaw8, 2, 1},
};

// One raw run: the frame size, the settings, and one table per channel, which the model reads only
// when tableOn is set.
struct RawCase {
    int width = 8;
    int height = 8;
    ColourSettings s;
    bool tableOn = false;
    std::vector<uint16_t> tables[3];  // red, green, blue
};

// The output label a kernel must write: kBayer12 for two-byte output, kBayer8 for one. RunRaw also
// puts it in the settings in place of a requested BGR8.
uint32_t OutFormatOf(const RawKernelInfo& k) {
    return k.outBytes == 2 ? kBayer12 : kBayer8;
}

// ---- The model ---------------------------------------------------------------------------------

std::vector<int> RawModel(const RawKernelInfo& k, const std::vector<int>& raw, const RawCase& c) {
    const int W = c.width, H = c.height;
    const int vmax = k.inBytes == 1 ? 255 : 4095;
    // Samples above the input range, which RandomRaw puts into 16-bit inputs, are held to 255 or
    // 4095 before any other step.
    auto in = [&](int x, int y) { return std::min(raw[static_cast<size_t>(y) * W + x], vmax); };
    const ColourSettings& s = c.s;
    // Sharpness scaled to 1/128 units: 25 gives kk = 128, a factor of 1.0 on the difference from
    // the neighbour mean. A negative sharpness gives kk < 0, and then nothing is sharpened.
    const int64_t kk = int64_t{s.sharpness} * 128 / 25;
    // The identity matrix in 1/256 units. It is kept for mono cameras, monochrome output,
    // saturation 0 and the 16-to-8 kernel. Otherwise colorMatrix is used, with D = saturation -
    // 128 added on the diagonal and -(D / 2) off it; saturation 160 gives D = 32 and u = -16.
    int64_t m[9] = {256, 0, 0, 0, 256, 0, 0, 0, 256};
    if (!(s.monoCamera || s.monochrome || s.saturation == 0 ||
          (k.inBytes == 2 && k.outBytes == 1))) {
        const int D = s.saturation - 128, u = -(D / 2);
        for (int i = 0; i < 9; ++i)
            m[i] = s.colorMatrix[i] + ((i == 0 || i == 4 || i == 8) ? D : u);
    }
    // L weights the gains 76/150/29. comp is trunc((25500 - L) x 100 / 25500) + 100 and takes
    // effect only above 100, that is when L < 25500. For red gain 0 with green and blue at 100: L
    // = 17900, 7600 x 100 / 25500 = 29.8, so comp = 129.
    const int64_t L =
        76 * int64_t{s.redGain} + 150 * int64_t{s.greenGain} + 29 * int64_t{s.blueGain};
    const int64_t comp =
        static_cast<int64_t>(std::trunc((25500.0 - static_cast<double>(L)) * 100.0 / 25500.0)) +
        100;
    std::vector<int> out(static_cast<size_t>(W) * H);
    for (int y = 0; y < H; y += 2)
        for (int x = 0; x < W; x += 2) {
            int64_t v[4];  // G1, R, B, G2
            const int px[4] = {x, x + 1, x, x + 1}, py[4] = {y, y, y + 1, y + 1};
            for (int i = 0; i < 4; ++i) {
                int64_t sv = in(px[i], py[i]);
                // Only cells at least two samples from every edge are sharpened, so that all
                // neighbours two samples away exist. sum >> 3 is the mean of the eight
                // same-position neighbours, and a result below 0 is held at 0 but not yet clamped
                // above. Example: red 150 among zeros at kk 128 gives 150 + (128 x 150 >> 7) =
                // 300.
                if (kk > 0 && x >= 2 && x <= W - 4 && y >= 2 && y <= H - 4) {
                    int sum = 0;
                    for (int dy : {-2, 0, 2})
                        for (int dx : {-2, 0, 2})
                            if (dx != 0 || dy != 0) sum += in(px[i] + dx, py[i] + dy);
                    sv = std::max<int64_t>(sv + ((kk * (sv - (sum >> 3))) >> 7), 0);
                }
                v[i] = sv;
            }
            // Gains are in percent and are applied before the upper clamp. gm, the mean of the two
            // greens, feeds the red and blue rows, while each green output keeps its own green.
            int64_t g1 = v[0] * s.greenGain / 100, r = v[1] * s.redGain / 100,
                    b = v[2] * s.blueGain / 100, g2 = v[3] * s.greenGain / 100;
            int64_t gm = std::min<int64_t>((g1 + g2) >> 1, vmax);
            g1 = std::min<int64_t>(g1, vmax);
            g2 = std::min<int64_t>(g2, vmax);
            r = std::min<int64_t>(r, vmax);
            b = std::min<int64_t>(b, vmax);
            // Rows of m: 0-2 give red, 3-5 green and 6-8 blue, and >> 8 removes the 1/256 scale.
            // The results are stored in the same G1, R, B, G2 order as v.
            int64_t o[4] = {
                (m[3] * r + m[4] * g1 + m[5] * b) >> 8, (m[0] * r + m[1] * gm + m[2] * b) >> 8,
                (m[6] * r + m[7] * gm + m[8] * b) >> 8, (m[3] * r + m[4] * g2 + m[5] * b) >> 8};
            // Each output uses the table of its own channel: green (1) for both greens, red (0)
            // for R, blue (2) for B.
            const int tableOf[4] = {1, 0, 2, 1};
            for (int i = 0; i < 4; ++i) {
                // Within a sample the steps run in this order: compensation, clamp to the range,
                // table lookup held to vmax, then contrast about the mid value P, truncated and
                // clamped. Contrast 100 doubles the distance from P: an 8-bit 200 becomes 272 and
                // is clamped to 255.
                if (comp > 100) o[i] = o[i] * comp / 100;
                int value = static_cast<int>(std::clamp<int64_t>(o[i], 0, vmax));
                if (c.tableOn) value = std::min<int>(c.tables[tableOf[i]][value], vmax);
                if (s.contrast != 50) {
                    const int P = k.inBytes == 1 ? 128 : 2048;
                    value = static_cast<int>(
                        std::clamp(std::trunc((value - P) * (s.contrast / 50.0) + P), 0.0,
                                   static_cast<double>(vmax)));
                }
                // The width changes last: 8-bit results move up 4 bits to the 12-bit range, and
                // 12-bit results drop 4, so 3200 becomes 200.
                if (k.inBytes == 1 && k.outBytes == 2) value <<= 4;
                if (k.inBytes == 2 && k.outBytes == 1) value >>= 4;
                out[static_cast<size_t>(py[i]) * W + px[i]] = value;
            }
        }
    return out;
}

// ---- Running ------------------------------------------------------------------------------------

struct RawResult {
    int rc = 0;
    std::vector<int> out;
    std::vector<uint8_t> bytes;
    stImageInfo outInfo{};
    int demosaicKind = 0;
};

// Each sample is written as a uint16_t cut to inBytes bytes and is read back from the output the
// same way. A mediaType of 0 selects the default code for the input width, and totalLess shrinks
// TotalBytes for the short-frame refusal.
RawResult RunRaw(const RawKernelInfo& k, const std::vector<int>& raw, const RawCase& c,
                 uint32_t mediaType = 0, int totalLess = 0) {
    RawResult r;
    // Never empty, so that an empty frame still comes with buffers.
    std::vector<uint8_t> in(std::max<size_t>(raw.size() * k.inBytes, 16));
    for (size_t i = 0; i < raw.size(); ++i) {
        const uint16_t v = static_cast<uint16_t>(raw[i]);
        std::memcpy(&in[i * k.inBytes], &v, k.inBytes);
    }
    stImageInfo info{};
    info.iWidth = static_cast<UINT>(c.width);
    info.iHeight = static_cast<UINT>(c.height);
    info.TotalBytes = static_cast<UINT>(raw.size() * k.inBytes - totalLess);
    info.uiMediaType = mediaType ? mediaType : (k.inBytes == 2 ? kBayer12 : kBayer8);
    r.bytes.assign(std::max<size_t>(raw.size() * k.outBytes, 16), kFill);
    // Filled with 0x77 so that descriptor fields the kernel leaves unwritten can be seen.
    std::memset(&r.outInfo, 0x77, sizeof r.outInfo);
    // demosaicKind starts at 0. The random test expects the kernel to set it to 3 for a mono
    // camera and to 4 otherwise.
    IspFrame frame{&info, in.data(), &r.outInfo, r.bytes.data(), 0};
    auto view = [&](int ch) {
        LutView v;
        // An empty table is passed as null with size 0.
        v.table = c.tables[ch].empty() ? nullptr : c.tables[ch].data();
        v.size = static_cast<uint32_t>(c.tables[ch].size());
        v.inEffect = c.tableOn;
        return v;
    };
    ColourSettings s = c.s;
    if (s.ispOutFormat == CAMERA_MEDIA_TYPE_BGR8) s.ispOutFormat = OutFormatOf(k);
    r.rc = k.kernel(frame, s, ColourLuts{view(0), view(1), view(2)});
    r.demosaicKind = frame.demosaicKind;
    for (size_t i = 0; i < raw.size(); ++i) {
        uint16_t v = 0;
        std::memcpy(&v, &r.bytes[i * k.outBytes], k.outBytes);
        r.out.push_back(v);
    }
    return r;
}

std::vector<int> RandomRaw(std::mt19937& rng, int W, int H, int inBytes) {
    std::vector<int> raw(static_cast<size_t>(W) * H);
    const int top = inBytes == 2 ? 4095 : 255;
    for (int& v : raw) {
        v = std::uniform_int_distribution<int>(0, top)(rng);
        // For 16-bit inputs about one sample in fifty lies above 4095, up to 4096 + 59999 = 64095,
        // to exercise the clamp to the input range.
        if (inBytes == 2 && rng() % 50 == 0) v = 4096 + static_cast<int>(rng() % 60000);
    }
    return raw;
}

RawCase RandomRawCase(std::mt19937& rng, const RawKernelInfo& k, int W, int H) {
    // Values repeated in a list, such as sharpness 0 twice, come up more often. Sharpness 7000 and
    // -30 and red gain 0 probe the extremes.
    auto pick = [&](std::initializer_list<int> values) {
        std::vector<int> v(values);
        return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)];
    };
    RawCase c;
    c.width = W;
    c.height = H;
    c.s.sharpness = pick({0, 0, 10, 50, 100, 7000, -30});
    c.s.saturation = pick({0, 128, 160, 90});
    c.s.contrast = pick({50, 50, 51, 100, 20});
    c.s.monochrome = pick({0, 0, 1});
    c.s.monoCamera = pick({0, 0, 0, 1});
    c.s.redGain = static_cast<uint32_t>(pick({100, 80, 150, 400, 0}));
    c.s.greenGain = static_cast<uint32_t>(pick({100, 100, 60, 150}));
    c.s.blueGain = static_cast<uint32_t>(pick({100, 120, 250, 150}));
    const int matrix[9] = {310, -40, -14, -30, 300, -14, -6, -60, 322};
    std::copy(matrix, matrix + 9, c.s.colorMatrix);
    c.tableOn = pick({0, 1});
    const int n = k.inBytes == 2 ? 4096 : 256;
    // Each table is the identity moved by up to n / 8 either way and clamped to the sample range,
    // so lookups change values but stay in range.
    for (auto& t : c.tables) {
        t.resize(n);
        for (int i = 0; i < n; ++i)
            t[i] = static_cast<uint16_t>(
                std::clamp(i + std::uniform_int_distribution<int>(-n / 8, n / 8)(rng), 0, n - 1));
    }
    return c;
}

// ---- Tests: processed raw -----------------------------------------------------------------------

class RawKernelModel : public ::testing::TestWithParam<int> {};

TEST_P(RawKernelModel, RandomFramesAndSettings) {
    const RawKernelInfo& k = kRawKernels[GetParam()];
    std::mt19937 rng(40u + static_cast<unsigned>(GetParam()));
    // The 2 x 2 and 4 x 4 frames have no cell far enough from the edges to sharpen; the larger
    // sizes do. Each size runs 40 random cases.
    for (auto [W, H] : {std::pair{2, 2}, std::pair{4, 4}, std::pair{6, 8}, std::pair{12, 6},
                        std::pair{36, 10}, std::pair{68, 12}})
        for (int i = 0; i < 40; ++i) {
            const RawCase c = RandomRawCase(rng, k, W, H);
            const std::vector<int> raw = RandomRaw(rng, W, H, k.inBytes);
            const RawResult r = RunRaw(k, raw, c);
            ASSERT_EQ(r.rc, 0);
            ASSERT_EQ(r.out, RawModel(k, raw, c))
                << k.name << " " << W << "x" << H << " case " << i;
            EXPECT_EQ(r.outInfo.uiMediaType, OutFormatOf(k));
            EXPECT_EQ(r.outInfo.TotalBytes, static_cast<UINT>(W * H * k.outBytes));
            EXPECT_EQ(r.demosaicKind, c.s.monoCamera ? 3 : 4);
        }
}

// Each instance is named after its kernel, so a failure names the kernel.
INSTANTIATE_TEST_SUITE_P(Kernels, RawKernelModel, ::testing::Range(0, 4), [](const auto& info) {
    return std::string(kRawKernels[info.param].name);
});

TEST(RawKernels, NeutralSettingsAreIdentities) {
    std::mt19937 rng(1);
    // A default RawCase, under which each kernel must pass samples through apart from the width
    // change: x 16 from 8 to 16 bits, >> 4 from 16 to 8.
    RawCase c;
    c.width = 10;
    c.height = 6;
    const std::vector<int> raw8 = RandomRaw(rng, 10, 6, 1);
    std::vector<int> raw12 = RandomRaw(rng, 10, 6, 2);
    // 12-bit samples above 4095 are removed first, since the kernels clamp them and the identity
    // would not hold.
    for (int& v : raw12) v = std::min(v, 4095);
    EXPECT_EQ(RunRaw(kRawKernels[0], raw8, c).out, raw8);
    std::vector<int> times16 = raw8;
    for (int& v : times16) v *= 16;
    EXPECT_EQ(RunRaw(kRawKernels[1], raw8, c).out, times16);
    EXPECT_EQ(RunRaw(kRawKernels[2], raw12, c).out, raw12);
    std::vector<int> shifted = raw12;
    for (int& v : shifted) v >>= 4;
    EXPECT_EQ(RunRaw(kRawKernels[3], raw12, c).out, shifted);
}

TEST(RawKernels, Raw8ToRaw16IsRaw8ToRaw8ShiftedByFour) {
    std::mt19937 rng(2);
    // Across 200 random cases the 8-to-16 kernel must equal the 8-to-8 kernel shifted up by 4,
    // which shows that the width change comes after every other step.
    for (int i = 0; i < 200; ++i) {
        const RawCase c = RandomRawCase(rng, kRawKernels[0], 14, 8);
        const std::vector<int> raw = RandomRaw(rng, 14, 8, 1);
        std::vector<int> eight = RunRaw(kRawKernels[0], raw, c).out;
        for (int& v : eight) v <<= 4;
        ASSERT_EQ(RunRaw(kRawKernels[1], raw, c).out, eight) << "case " << i;
    }
}

TEST(RawKernels, WorkedNumbers) {
    struct Row {
        const char* what;
        int kernel;
        int flat;           // every input sample
        uint32_t gains[3];  // red, green, blue
        int saturation;
        int sharpness;
        int x, y;  // probed output sample
        int expected;
        int spike;          // value at (x, y) before processing, or -1
        bool mixingMatrix;  // a colour matrix that mixes the channels
    };
    const Row rows[] = {
        // 76 x 80 + 150 x 100 + 29 x 120 = 24560: Comp = trunc(940 x 100 / 25500) + 100 = 103.
        {"gains 80/100/120 raise by 3 %", 0, 100, {80, 100, 120}, 128, 0, 0, 0, 103, -1, false},
        {"gains 150/150/150: Comp 50 changes nothing",
         0,
         100,
         {150, 150, 150},
         128,
         0,
         0,
         0,
         150,
         -1,
         false},
        // A red 150 among 0s at sharpness 25 becomes 300, and with gain 50 % 150: clamped only
        // after the gains (green and blue gains 150 keep the compensation off).
        {"sharpened above the range, then halved",
         0,
         0,
         {50, 150, 150},
         128,
         25,
         5,
         4,
         150,
         150,
         false},
        {"the outermost two rows are not sharpened",
         0,
         100,
         {100, 100, 100},
         128,
         100,
         1,
         1,
         200,
         200,
         false},
        {"saturation 0 is the identity, not grey",
         0,
         0,
         {100, 100, 100},
         0,
         0,
         1,
         0,
         200,
         200,
         true},
        {"Raw16ToRaw8: saturation has no effect",
         3,
         0,
         {100, 100, 100},
         255,
         0,
         1,
         0,
         200,
         3200,
         true},
    };
    // Traced through RawModel: the edge row probes (1, 1), which is below 2, so the 200 is left as
    // it is. The saturation-0 row probes the red sample (1, 0), kept at 200 because the mixing
    // matrix is used only on the saturation path. In the last row the 16-to-8 kernel ignores
    // saturation 255 and stores 3200 >> 4 = 200.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const RawKernelInfo& k = kRawKernels[row.kernel];
        RawCase c;
        c.width = 12;
        c.height = 10;
        c.s.redGain = row.gains[0];
        c.s.greenGain = row.gains[1];
        c.s.blueGain = row.gains[2];
        c.s.saturation = row.saturation;
        c.s.sharpness = row.sharpness;
        if (row.mixingMatrix) {
            const int matrix[9] = {200, 40, 16, 20, 220, 16, 0, 10, 246};
            std::copy(matrix, matrix + 9, c.s.colorMatrix);
        }
        std::vector<int> raw(12 * 10, row.flat);
        if (row.spike >= 0) raw[static_cast<size_t>(row.y) * 12 + row.x] = row.spike;
        const RawResult r = RunRaw(k, raw, c);
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(r.out[static_cast<size_t>(row.y) * 12 + row.x], row.expected);
    }
    // A table entry above the sample range is held to it before the store.
    RawCase c;
    c.width = c.height = 4;
    c.tableOn = true;
    // Every entry is 4095 while the input is 8-bit, so lookups give 255, and the 8-to-16 kernel
    // then stores 255 x 16 = 4080.
    for (auto& t : c.tables) t.assign(256, 4095);
    EXPECT_EQ(RunRaw(kRawKernels[0], std::vector<int>(16, 7), c).out, std::vector<int>(16, 255));
    EXPECT_EQ(RunRaw(kRawKernels[1], std::vector<int>(16, 7), c).out, std::vector<int>(16, 4080));
}

TEST(RawKernels, RefusedFramesTouchNothing) {
    struct Row {
        const char* what;
        int width, height;
        uint32_t mediaType;
        int totalLess;
        int tableSize;
        int status;
    };
    // Every row must be refused with its status and leave every output byte at kFill. A table of
    // 1024 entries is the wrong size for both the 256-entry and the 4096-entry kernels.
    const Row rows[] = {
        {"odd width", 7, 4, 0, 0, 0, CAMERA_STATUS_NOT_SUPPORTED},
        {"odd height", 8, 5, 0, 0, 0, CAMERA_STATUS_NOT_SUPPORTED},
        {"empty", 0, 4, 0, 0, 0, CAMERA_STATUS_NOT_SUPPORTED},
        {"other Bayer order", 8, 4, 0x01080009u, 0, 0, CAMERA_STATUS_NOT_SUPPORTED},
        {"short frame", 8, 4, 0, 1, 0, CAMERA_STATUS_DATA_INVALID},
        {"table of the wrong size", 8, 4, 0, 0, 1024, CAMERA_STATUS_PARAMETER_MISMATCH},
    };
    for (const RawKernelInfo& k : kRawKernels)
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(k.name) + ": " + row.what);
            RawCase c;
            c.width = row.width;
            c.height = row.height;
            if (row.tableSize) {
                c.tableOn = true;
                for (auto& t : c.tables) t.assign(row.tableSize, 0);
            }
            uint32_t media = row.mediaType;
            // For 16-bit kernels the other-order code becomes 0x01100011, which differs from
            // kBayer12 only in the low byte, as 0x01080009 does from kBayer8.
            if (media && k.inBytes == 2) media = 0x01100011u;
            const RawResult r =
                RunRaw(k, std::vector<int>(row.width * row.height, 9), c, media, row.totalLess);
            EXPECT_EQ(r.rc, row.status);
            EXPECT_TRUE(
                std::all_of(r.bytes.begin(), r.bytes.end(), [](uint8_t b) { return b == kFill; }));
        }
}

// ---- Tests: YUV 4:2:2 ---------------------------------------------------------------------------

std::vector<uint8_t> YuvModel(const std::vector<uint8_t>& in, int W, int H, uint32_t format,
                              bool mono) {
    // Each pair of pixels shares a 4-byte group U, Y0, V, Y1. One-byte formats take Y alone. RGB8
    // and BGRA8 use integer coefficients in 1/256 with shifts, and the other formats use truncated
    // floating coefficients. Monochrome sets R = G = B = Y, and a low format byte of 0x14 puts red
    // first.
    const int bpp = static_cast<int>(CAMERA_MEDIA_TYPE_BITS(format) / 8);
    std::vector<uint8_t> out(static_cast<size_t>(W) * H * bpp);
    const bool integer = format == CAMERA_MEDIA_TYPE_RGB8 || format == CAMERA_MEDIA_TYPE_BGRA8;
    const bool rgb = (format & 0xFF) == 0x14;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // x & ~1 is the first pixel of the pair, and its group starts two bytes per pixel in.
            const uint8_t* g = &in[(static_cast<size_t>(y) * W + (x & ~1)) * 2];
            const int Y = g[1 + 2 * (x & 1)], U = g[0] - 128, V = g[2] - 128;
            uint8_t* p = &out[(static_cast<size_t>(y) * W + x) * bpp];
            if (bpp == 1) {
                p[0] = static_cast<uint8_t>(Y);
                continue;
            }
            int r = Y, gg = Y, b = Y;
            if (!mono && integer) {
                // For V byte 200, V = 72, and red gains 360 x 72 >> 8 = 101.
                r = Y + ((360 * V) >> 8);
                gg = Y - ((88 * U) >> 8) - ((184 * V) >> 8);
                b = Y + ((455 * U) >> 8);
            } else if (!mono) {
                r = Y + static_cast<int>(std::trunc(1.4025 * V));
                gg = Y - static_cast<int>(std::trunc(0.3443 * U)) -
                     static_cast<int>(std::trunc(0.7144 * V));
                b = Y + static_cast<int>(std::trunc(1.773 * U));
            }
            auto c8 = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
            p[0] = c8(rgb ? r : b);
            p[1] = c8(gg);
            p[2] = c8(rgb ? b : r);
            // Four-byte formats carry an alpha byte of 255.
            if (bpp == 4) p[3] = 255;
        }
    return out;
}

struct YuvResult {
    int rc;
    std::vector<uint8_t> out;
    stImageInfo outInfo;
};

// File-wide guarded buffers that every RunYuv call reuses; Place lays each one out for the frame's
// size and edge, and Trespass is read after the call.
qvtest::GuardedBuffer g_yuvIn;
qvtest::GuardedBuffer g_yuvOut;

// One frame through the kernel in `family`, the input and the output each against a guard page
// before or after them, by the shape.
YuvResult RunYuv(const std::vector<uint8_t>& in, int W, int H, uint32_t format, bool mono = false,
                 KernelFamily family = ActiveKernelFamily()) {
    YuvResult r{};
    // Selects the instruction-set family for this call only. Runs must hold, which the
    // parameterised tests ensure by skipping families the processor lacks.
    const qvtest::ScopedKernelFamily scope(family);
    EXPECT_TRUE(scope.Runs());
    stImageInfo info{};
    info.iWidth = static_cast<UINT>(W);
    info.iHeight = static_cast<UINT>(H);
    info.TotalBytes = static_cast<UINT>(in.size());
    info.uiMediaType = kYuv;
    // Output bytes per pixel come from bits 16 to 23 of the format, with a minimum of 1, so
    // refused formats still get an output buffer to check for kFill.
    const int bpp = std::max(1, static_cast<int>((format >> 16) & 0xFF) / 8);
    const size_t outSize = static_cast<size_t>(W) * H * bpp;
    const qvtest::GuardedEdge edge = qvtest::EdgeFor(W, H);
    uint8_t* out = g_yuvOut.Place(outSize, edge);
    std::memset(out, kFill, outSize);
    std::memset(&r.outInfo, 0x77, sizeof r.outInfo);
    uint8_t* copy = g_yuvIn.Place(in.size(), edge);
    std::memcpy(copy, in.data(), in.size());
    IspFrame frame{&info, copy, &r.outInfo, out, 7};
    ColourSettings s;
    s.ispOutFormat = format;
    s.monochrome = mono;
    r.rc = ProcessYuv422(frame, s);
    EXPECT_EQ(frame.demosaicKind, 7);  // left alone
    const char* side = qvtest::EdgeName(edge);
    EXPECT_EQ(g_yuvIn.Trespass(), "")
        << "ProcessYuv422 " << W << "x" << H << " " << side << ": input";
    EXPECT_EQ(g_yuvOut.Trespass(), "")
        << "ProcessYuv422 " << W << "x" << H << " " << side << ": output";
    r.out.assign(out, out + outSize);
    return r;
}

// The vector conversion in each instruction-set family.
class Yuv422Family : public ::testing::TestWithParam<KernelFamily> {
  protected:
    void SetUp() override {
        if (!KernelFamilySupported(GetParam()))
            GTEST_SKIP() << "no " << KernelFamilyName(GetParam()) << " on this processor";
    }
};

TEST_P(Yuv422Family, EveryFormatMatchesTheModelOnTheTableOfShapes) {
    std::mt19937 rng(9);
    const uint32_t formats[] = {CAMERA_MEDIA_TYPE_MONO8, CAMERA_MEDIA_TYPE_RGB8,
                                CAMERA_MEDIA_TYPE_BGR8, CAMERA_MEDIA_TYPE_RGBA8,
                                CAMERA_MEDIA_TYPE_BGRA8};
    for (int W : qvtest::kShapeWidths) {
        if (W % 2 != 0) continue;  // pairs of pixels
        // Every even width from the shared shape table, at heights 1, 3 and 9, in every format,
        // with and without monochrome.
        for (int H : {1, 3, 9})
            for (uint32_t format : formats)
                for (bool mono : {false, true}) {
                    std::vector<uint8_t> in(static_cast<size_t>(W) * H * 2);
                    for (auto& b : in) b = static_cast<uint8_t>(rng());
                    const YuvResult r = RunYuv(in, W, H, format, mono, GetParam());
                    ASSERT_EQ(r.rc, 0);
                    EXPECT_EQ(r.out, YuvModel(in, W, H, format, mono))
                        << std::hex << format << std::dec << " mono " << mono << " " << W << "x"
                        << H;
                    EXPECT_EQ(r.outInfo.uiMediaType, format);
                }
    }
}

// Every combination of U and V, in every format: the conversion's arithmetic is exact for all.
TEST_P(Yuv422Family, EveryChromaValue) {
    constexpr int W = 512, H = 256;
    std::vector<uint8_t> in(static_cast<size_t>(W) * H * 2);
    // Each pixel pair in row y gets U = p and V = y, so 256 pairs by 256 rows cover every pair of
    // U and V once, while the Y bytes vary with p and y.
    for (int y = 0; y < H; ++y)
        for (int p = 0; p < W / 2; ++p) {
            uint8_t* g = &in[(static_cast<size_t>(y) * W + 2 * p) * 2];
            g[0] = static_cast<uint8_t>(p);
            g[1] = static_cast<uint8_t>(p * 7 + y);
            g[2] = static_cast<uint8_t>(y);
            g[3] = static_cast<uint8_t>(255 - p + y * 3);
        }
    for (uint32_t format : {CAMERA_MEDIA_TYPE_RGB8, CAMERA_MEDIA_TYPE_BGR8, CAMERA_MEDIA_TYPE_RGBA8,
                            CAMERA_MEDIA_TYPE_BGRA8, CAMERA_MEDIA_TYPE_MONO8}) {
        const YuvResult r = RunYuv(in, W, H, format, false, GetParam());
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(r.out, YuvModel(in, W, H, format, false)) << std::hex << format;
    }
}

// Both families are listed; SetUp skips any the processor does not have.
INSTANTIATE_TEST_SUITE_P(Families, Yuv422Family,
                         ::testing::Values(KernelFamily::kSse41, KernelFamily::kAvx2),
                         [](const auto& info) {
                             return std::string(info.param == KernelFamily::kAvx2 ? "Avx2"
                                                                                  : "Sse41");
                         });

TEST(Yuv422, WorkedNumbers) {
    // Y 250 and V 200: red clamps to 255 in both forms.
    const std::vector<uint8_t> bright = {128, 250, 200, 250};
    // RGB8 takes the integer form and BGR8 the floating form, so the clamp is probed in both.
    EXPECT_EQ(RunYuv(bright, 2, 1, CAMERA_MEDIA_TYPE_RGB8).out[0], 255);
    EXPECT_EQ(RunYuv(bright, 2, 1, CAMERA_MEDIA_TYPE_BGR8).out[2], 255);
    // V' = -1: the integer form shifts -360 down to -2, the floating form truncates -1.4025 to
    // -1, so RGB8 and BGR8 of the same frame differ in red by one.
    const std::vector<uint8_t> pair = {128, 100, 127, 100};
    EXPECT_EQ(RunYuv(pair, 2, 1, CAMERA_MEDIA_TYPE_RGB8).out[0], 98);
    EXPECT_EQ(RunYuv(pair, 2, 1, CAMERA_MEDIA_TYPE_BGR8).out[2], 99);
    // RGBA8 takes the floating form and BGRA8 the integer one, so red is 99 and 98, the reverse of
    // the three-byte pairing.
    EXPECT_EQ(RunYuv(pair, 2, 1, CAMERA_MEDIA_TYPE_RGBA8).out[0], 99);
    EXPECT_EQ(RunYuv(pair, 2, 1, CAMERA_MEDIA_TYPE_BGRA8).out[2], 98);
    // Grey output carries Y0, Y1.
    const std::vector<uint8_t> two = {10, 20, 30, 40};
    const YuvResult grey = RunYuv(two, 2, 1, CAMERA_MEDIA_TYPE_MONO8);
    EXPECT_EQ(grey.out[0], 20);
    EXPECT_EQ(grey.out[1], 40);
}

TEST(Yuv422, RefusedFramesTouchNothing) {
    const std::vector<uint8_t> in(8 * 2 * 2, 100);
    // Four codes outside the five accepted formats, each refused with nothing written to the
    // output.
    for (uint32_t format : {0x01080008u, 0x01100010u, 0x01100005u, 0x02180000u}) {
        const YuvResult r = RunYuv(in, 8, 2, format);
        EXPECT_EQ(r.rc, CAMERA_STATUS_NOT_SUPPORTED) << std::hex << format;
        EXPECT_TRUE(std::all_of(r.out.begin(), r.out.end(), [](uint8_t b) { return b == kFill; }));
    }
    // An odd width is refused as unsupported, since pixels come in pairs; a frame one byte short
    // is refused as invalid data.
    EXPECT_EQ(RunYuv(std::vector<uint8_t>(7 * 2 * 2, 1), 7, 2, CAMERA_MEDIA_TYPE_RGB8).rc,
              CAMERA_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(RunYuv(std::vector<uint8_t>(8 * 2 * 2 - 1, 1), 8, 2, CAMERA_MEDIA_TYPE_RGB8).rc,
              CAMERA_STATUS_DATA_INVALID);
    // A value-initialised IspFrame has null pointers and must be refused with PARAMETER_INVALID.
    IspFrame nothing{};
    ColourSettings s;
    s.ispOutFormat = CAMERA_MEDIA_TYPE_RGB8;
    EXPECT_EQ(ProcessYuv422(nothing, s), CAMERA_STATUS_PARAMETER_INVALID);
}

}  // namespace QV_FILE_ID
}  // namespace
