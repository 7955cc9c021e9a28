// Test helpers of the kernel tests: memory between guard pages, work memory left as earlier
// frames leave it, and the kernel family a test runs in.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "IspRecords.h"
#include "KernelFamily.h"

namespace qvtest {

// Where a buffer placed in guarded memory lies: its first byte right after an inaccessible page,
// or its last byte right before one.
enum class GuardedEdge { kStart, kEnd };

// The edge a frame of width x height and its output lie against in the kernel tests: both
// edges over the table of shapes (whose colour frames are all of even sizes).
inline GuardedEdge EdgeFor(int width, int height) {
    return ((width + 1) / 2 + (height + 1) / 2) % 2 != 0 ? GuardedEdge::kStart : GuardedEdge::kEnd;
}

// Memory between two inaccessible pages: a buffer placed against either edge faults at once on
// a read or write past that edge, before its first byte or after its last. The sanitizers do
// not watch mapped memory, so the guard pages are what catches such an access there too. One
// region per use is kept and reused, so large frames do not pay for fresh pages on every run.
class GuardedBuffer {
  public:
    uint8_t* Place(size_t size, GuardedEdge edge = GuardedEdge::kEnd) {
        if (size > m_capacity) Grow(size);
        return edge == GuardedEdge::kStart ? m_start : m_start + m_capacity - size;
    }
    ~GuardedBuffer() {
        if (m_base != nullptr) munmap(m_base, m_total);
    }

  private:
    void Grow(size_t size) {
        if (m_base != nullptr) munmap(m_base, m_total);
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t pages = (size + page - 1) / page;
        m_total = (pages + 2) * page;
        void* base =
            mmap(nullptr, m_total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) std::abort();
        m_base = static_cast<uint8_t*>(base);
        if (mprotect(m_base, page, PROT_NONE) != 0 ||
            mprotect(m_base + (pages + 1) * page, page, PROT_NONE) != 0)
            std::abort();
        m_start = m_base + page;
        m_capacity = pages * page;
    }

    uint8_t* m_base = nullptr;
    uint8_t* m_start = nullptr;
    size_t m_total = 0;
    size_t m_capacity = 0;
};

// Work memory holding what earlier frames left there, here bytes of a pattern chosen by `seed`,
// in the whole of every buffer as large as it now is: two runs given different seeds read
// different bytes wherever a kernel reads work memory it has not written in the frame.
inline void FillWorkBuffers(qv::isp::IspWorkBuffers& work, uint32_t seed) {
    // Copied from a block of noise made once, at an offset of the seed's: cheap enough for
    // every case of a sweep, also in the sanitizer build.
    static const std::vector<uint8_t> noise = [] {
        std::vector<uint8_t> bytes(1 << 17);
        uint32_t x = 2463534242u;
        for (uint8_t& b : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<uint8_t>(x >> 7);
        }
        return bytes;
    }();
    size_t at = (static_cast<size_t>(seed) * 40503u) % (noise.size() / 2);
    auto fill = [&](void* data, size_t bytes) {
        auto* p = static_cast<uint8_t*>(data);
        while (bytes > 0) {
            const size_t n = std::min(bytes, noise.size() - at);
            std::memcpy(p, noise.data() + at, n);
            p += n;
            bytes -= n;
            at = (at + n + 1) % noise.size();
        }
    };
    fill(work.rowRing.data(), work.rowRing.size() * sizeof(uint16_t));
    fill(work.finishedRows.data(), work.finishedRows.size() * sizeof(uint16_t));
    fill(work.sampleMap.data(), work.sampleMap.size() * sizeof(uint16_t));
    fill(work.byteRows.data(), work.byteRows.size());
    fill(work.byteMap.data(), work.byteMap.size());
    fill(work.siteMaps.data(), work.siteMaps.size());
}

// Widths of the table of frame shapes every kernel family runs: narrow frames, odd multiples
// of the 8-, 16- and 32-sample vector widths, widths just past a vector, 18 and 20 on either
// side of the narrowest frame that holds a block of sixteen between two border cells, and the
// 12, 68 and 1284 of real layouts. Each kernel takes those its rules cover (the colour kernels
// even widths from 12). The sweep of every width in KernelFamilySweepTest covers the rest.
inline constexpr int kShapeWidths[] = {1,  2,  3, 5,  7,  8,  24, 40, 16, 48,  80,
                                       32, 96, 9, 17, 33, 18, 20, 12, 68, 1284};

// Runs the vector kernels in one family for the life of the object and puts the family in
// force before back afterwards. `Runs()` is false where the processor lacks the family.
class ScopedKernelFamily {
  public:
    explicit ScopedKernelFamily(qv::isp::KernelFamily family)
        : m_previous(qv::isp::ActiveKernelFamily()), m_runs(qv::isp::SelectKernelFamily(family)) {}
    ~ScopedKernelFamily() { qv::isp::SelectKernelFamily(m_previous); }
    ScopedKernelFamily(const ScopedKernelFamily&) = delete;
    ScopedKernelFamily& operator=(const ScopedKernelFamily&) = delete;
    bool Runs() const { return m_runs; }

  private:
    qv::isp::KernelFamily m_previous;
    bool m_runs;
};

}  // namespace qvtest
