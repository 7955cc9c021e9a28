// Loads the SDK library, then puts frames of each kind through the kernels in the family this
// processor runs, printing the family and a digest of every output. The settings that choose
// among a kernel's code paths take each of their values in every combination (mirrored each
// way, contrast neutral and not, sharpening on and off, tables on and off, each output format,
// each input type), on a wide frame and on narrow ones that take the kernels' narrow fallbacks;
// and each combination runs with each of a set of variants of the settings that choose paths
// inside a step: the mono-camera setting both ways (for the mono kernels, sharpening neighbours
// one or two samples away), sharpening strengths within and beyond 8 bits, gains with and
// without brightness compensation, a matrix with entries beyond 16 bits, the identity gains
// stage and grey output, a black offset, dead-pixel correction on and off.
//
// The library's exports process frames only for an opened camera, so the kernels run here are
// this program's own static copies, built from the same sources as the loaded library; loading
// the library runs its constructors and its version call, nothing more. Run on an emulated
// processor without AVX2, the program fails with SIGILL if the library needs AVX2 at load, or
// if a kernel is entered without asking for the family. Its digests must equal those of the
// same program on a processor with AVX2, since every family computes the same bytes.
//   isp_family_probe <path of libQVCameraSDK.so>
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "ColourKernels.h"
#include "KernelFamily.h"
#include "MonoKernels.h"
#include "RawYuvKernels.h"

using namespace qv::isp;

namespace {

struct Shape {
    int width;
    int height;
};
// A frame wide enough for every kernel's widest blocks and its narrow ends, then narrow ones:
// colour frames on either side of the narrowest that holds a block of sixteen between two
// border cells, mono frames narrower than one block of sixteen and between two of thirty-two.
constexpr Shape kColourShapes[] = {{132, 12}, {20, 8}, {18, 10}};
constexpr Shape kMonoShapes[] = {{132, 12}, {33, 5}, {7, 3}};

// FNV-1a, to compare outputs across machines in one line each.
uint64_t Digest(const std::vector<uint8_t>& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

std::vector<uint8_t> Samples(int W, int H, int sampleBytes) {
    std::vector<uint8_t> raw(static_cast<size_t>(W) * H * sampleBytes);
    uint32_t x = 12345;
    for (size_t i = 0; i < raw.size(); ++i) {
        x = x * 1103515245u + 12345u;
        raw[i] = static_cast<uint8_t>(x >> 24);
    }
    if (sampleBytes == 2)  // 12-bit words, some beyond 12 bits
        for (size_t i = 1; i < raw.size(); i += 2) raw[i] &= i % 22 == 1 ? 0x1F : 0x0F;
    return raw;
}

std::vector<uint16_t> Curve(int entries) {
    std::vector<uint16_t> t(entries);
    for (int i = 0; i < entries; ++i) t[i] = static_cast<uint16_t>(entries - 1 - i / 2);
    return t;
}

// The path-choosing settings of one case, in every combination.
struct Choice {
    bool mirrorH;
    bool mirrorV;
    bool contrast;
    bool sharpen;
    bool tables;
};

constexpr int kIdentity[9] = {256, 0, 0, 0, 256, 0, 0, 0, 256};
constexpr int kMatrix[9] = {310, -40, -14, -30, 300, -14, -6, -60, 322};
constexpr int kWideMatrix[9] = {40000, -200, -39000, 0, 256, 0, 100, -50, 33000};

// The settings that choose paths inside a step, in the variants each combination runs with.
struct Variant {
    const char* name;
    bool monoCamera;
    int sharpness;  // when sharpening: 40 fits 8 bits, 7000 does not
    uint32_t gains[3];
    const int* matrix;
    int saturation;
    bool monochrome;
    int blackOffset;
    bool deadPixel;
};

// Colour kernels: gains above unity (no compensation), below it (compensation), at unity with
// the identity matrix and grey output (no gains stage), and a mono camera's mosaic.
const Variant kColourVariants[] = {
    {"gains", false, 40, {140, 100, 80}, kMatrix, 128, false, 0, true},
    {"compensated, wide matrix", false, 7000, {60, 80, 50}, kWideMatrix, 160, false, 0, true},
    {"identity stage, grey", false, 40, {100, 100, 100}, kIdentity, 0, true, 0, false},
    {"mono camera", true, 40, {140, 100, 80}, kMatrix, 128, false, 0, true},
    {"mono camera, wide strength", true, 7000, {60, 80, 50}, kMatrix, 128, false, 0, false},
};
// Mono kernels: neighbours one sample away (a mono camera) or two (a mosaic), each with a
// strength within and beyond 8 bits; a black offset makes a map without tables.
const Variant kMonoVariants[] = {
    {"step 1", true, 40, {100, 100, 100}, kIdentity, 128, false, 0, true},
    {"step 2", false, 40, {100, 100, 100}, kIdentity, 128, false, 0, true},
    {"step 1, wide strength, offset", true, 7000, {100, 100, 100}, kIdentity, 128, false, 7, false},
    {"step 2, wide strength, offset",
     false,
     7000,
     {100, 100, 100},
     kIdentity,
     128,
     false,
     7,
     false},
};

struct Input {
    const char* name;
    uint32_t type;
    int sampleBytes;
    bool mono;  // a mono kernel rather than a Bayer one
};

const Input kInputs[] = {
    {"bayer8", 0x01080008u, 1, false},
    {"bayer12", 0x01100010u, 2, false},
    {"mono8", CAMERA_MEDIA_TYPE_MONO8, 1, true},
    {"mono12", CAMERA_MEDIA_TYPE_MONO12_16, 2, true},
};

const uint32_t kOutFormats[] = {CAMERA_MEDIA_TYPE_MONO8, CAMERA_MEDIA_TYPE_RGB8,
                                CAMERA_MEDIA_TYPE_BGR8, CAMERA_MEDIA_TYPE_RGBA8,
                                CAMERA_MEDIA_TYPE_BGRA8};

int RunImage(IspFrame& frame, const Input& input, uint32_t outFormat, const Choice& c,
             const Variant& v) {
    const std::vector<uint16_t> table = Curve(input.sampleBytes == 2 ? 4096 : 256);
    const LutView lut{table.data(), static_cast<uint32_t>(table.size()), c.tables};
    IspFrameStatistics stats{90, 0, 100, 110, 70};
    IspWorkBuffers work;
    if (input.mono) {
        MonoSettings s;
        s.ispOutFormat = outFormat;
        s.sharpness = c.sharpen ? v.sharpness : 0;
        s.contrast = c.contrast ? 60 : 50;
        s.mirrorH = c.mirrorH;
        s.mirrorV = c.mirrorV;
        s.deadPixel = v.deadPixel;
        s.monoCamera = v.monoCamera;
        s.blackOffset = v.blackOffset;
        return input.sampleBytes == 2 ? ProcessMono12(frame, s, lut, stats, work)
                                      : ProcessMono8(frame, s, lut, stats, work);
    }
    ColourSettings s;
    s.ispOutFormat = outFormat;
    s.sharpness = c.sharpen ? v.sharpness : 0;
    s.contrast = c.contrast ? 60 : 50;
    s.mirrorH = c.mirrorH;
    s.mirrorV = c.mirrorV;
    s.deadPixel = v.deadPixel;
    s.monoCamera = v.monoCamera;
    s.saturation = v.saturation;
    s.monochrome = v.monochrome;
    s.redGain = v.gains[0];
    s.greenGain = v.gains[1];
    s.blueGain = v.gains[2];
    std::copy(v.matrix, v.matrix + 9, s.colorMatrix);
    return input.sampleBytes == 2 ? ProcessBayer16(frame, s, {lut, lut, lut}, stats, work)
                                  : ProcessBayer8(frame, s, {lut, lut, lut}, stats, work);
}

// One W x H frame through `run`; prints its digests and returns whether it succeeded.
template <class Run>
bool Probe(const std::string& name, int W, int H, uint32_t inType, int sampleBytes,
           uint32_t outFormat, Run&& run) {
    std::vector<uint8_t> raw = Samples(W, H, sampleBytes);
    const int bpp = static_cast<int>((outFormat >> 16) & 0xFF) / 8;
    std::vector<uint8_t> out(static_cast<size_t>(W) * H * bpp, 0xCD);
    stImageInfo in{};
    in.iWidth = static_cast<UINT>(W);
    in.iHeight = static_cast<UINT>(H);
    in.TotalBytes = static_cast<UINT>(raw.size());
    in.uiMediaType = inType;
    in.ExpTime = 5000;
    stImageInfo outInfo{};
    IspFrame frame{&in, raw.data(), &outInfo, out.data(), 0};
    const int rc = run(frame);
    std::printf("%s %dx%d rc %d out %016llx raw %016llx\n", name.c_str(), W, H, rc,
                static_cast<unsigned long long>(Digest(out)),
                static_cast<unsigned long long>(Digest(raw)));
    return rc == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <libQVCameraSDK.so>\n", argv[0]);
        return 2;
    }
    // Loading runs every constructor of the library.
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    using VersionFn = int (*)(char*);
    auto version = reinterpret_cast<VersionFn>(dlsym(lib, "CameraSdkGetVersionString"));
    char text[256] = {};
    if (version == nullptr || version(text) != 0) {
        std::fprintf(stderr, "CameraSdkGetVersionString failed\n");
        return 1;
    }
    const KernelFamily family = ActiveKernelFamily();
    std::printf("family %s\n", KernelFamilyName(family));
    if (family == KernelFamily::kAvx2 && !KernelFamilySupported(KernelFamily::kAvx2)) return 1;
    bool ok = true;
    for (const Input& input : kInputs) {
        const std::span<const Shape> shapes = input.mono ? std::span<const Shape>(kMonoShapes)
                                                         : std::span<const Shape>(kColourShapes);
        const std::span<const Variant> variants = input.mono
                                                      ? std::span<const Variant>(kMonoVariants)
                                                      : std::span<const Variant>(kColourVariants);
        for (const Shape& shape : shapes)
            for (const Variant& v : variants) {
                for (uint32_t format : kOutFormats)
                    for (int bits = 0; bits < 32; ++bits) {
                        const Choice c{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0,
                                       (bits & 8) != 0, (bits & 16) != 0};
                        const std::string name =
                            std::string(input.name) + " " + v.name + " out " +
                            std::to_string(format) + " mirror " + std::to_string(c.mirrorH) +
                            std::to_string(c.mirrorV) + " contrast " + std::to_string(c.contrast) +
                            " sharpen " + std::to_string(c.sharpen) + " tables " +
                            std::to_string(c.tables);
                        ok &= Probe(
                            name, shape.width, shape.height, input.type, input.sampleBytes, format,
                            [&](IspFrame& frame) { return RunImage(frame, input, format, c, v); });
                    }
            }
    }
    for (const Shape shape : {Shape{132, 12}, Shape{14, 3}})
        for (uint32_t format : kOutFormats)
            for (bool mono : {false, true})
                ok &=
                    Probe("yuv422 out " + std::to_string(format) + " mono " + std::to_string(mono),
                          shape.width, shape.height, 0x0210001Fu, 2, format, [&](IspFrame& frame) {
                              ColourSettings s;
                              s.ispOutFormat = format;
                              s.monochrome = mono;
                              return ProcessYuv422(frame, s);
                          });
    for (int sampleBytes : {1, 2})
        for (bool tables : {false, true}) {
            const uint32_t type = sampleBytes == 2 ? 0x01100010u : 0x01080008u;
            ok &= Probe(
                "raw" + std::to_string(8 * sampleBytes) + " tables " + std::to_string(tables),
                kColourShapes[0].width, kColourShapes[0].height, type, sampleBytes, type,
                [&](IspFrame& frame) {
                    ColourSettings s;
                    s.ispOutFormat = type;
                    s.sharpness = 40;
                    s.contrast = 60;
                    s.redGain = 140;
                    const std::vector<uint16_t> table = Curve(sampleBytes == 2 ? 4096 : 256);
                    const LutView lut{table.data(), static_cast<uint32_t>(table.size()), tables};
                    return sampleBytes == 2 ? ProcessRaw16ToRaw16(frame, s, {lut, lut, lut})
                                            : ProcessRaw8ToRaw8(frame, s, {lut, lut, lut});
                });
        }
    dlclose(lib);
    return ok ? 0 : 1;
}
