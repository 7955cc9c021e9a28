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
#include <string>
#include <vector>

#include "IspRecords.h"
#include "KernelFamily.h"

namespace qvtest {

// Where a buffer placed in guarded memory lies: its first byte right after an inaccessible page,
// or its last byte right before one.
enum class GuardedEdge { kStart, kEnd };

// How a failure names the edge a run lay against.
inline const char* EdgeName(GuardedEdge edge) {
    return edge == GuardedEdge::kStart ? "guard before" : "guard after";
}

// The edge a frame of width x height and its output lie against in the kernel tests: both
// edges over the table of shapes (whose colour frames are all of even sizes).
inline GuardedEdge EdgeFor(int width, int height) {
    return ((width + 1) / 2 + (height + 1) / 2) % 2 != 0 ? GuardedEdge::kStart : GuardedEdge::kEnd;
}

// Memory between two inaccessible pages: a buffer placed against either edge faults at once on
// a read or write past that edge, before its first byte or after its last. The sanitizers do
// not watch mapped memory, so the guard pages are what catches such an access there too. One
// region per use is kept and reused, so large frames do not pay for fresh pages on every run.
//
// The rest of the region, on the side no guard page covers, is where a write lands that goes
// astray only at some placements (a store widened to an alignment, a step that overshoots at
// some ends): each Place fills it with a pattern and `Trespass` tells whether it still holds.
// The pattern moves on by one byte at every Place, so a stray byte that equals it by chance in
// one placement differs from it in each of the 255 placements that follow.
class GuardedBuffer {
  public:
    uint8_t* Place(size_t size, GuardedEdge edge = GuardedEdge::kEnd) {
        if (m_base == nullptr || size > m_capacity) Grow(size);
        m_size = size;
        m_offset = edge == GuardedEdge::kStart ? 0 : m_capacity - size;
        m_shift = (m_shift + 1) % kPeriod;
        const uint8_t* pattern = Pattern();
        std::memcpy(m_start, pattern, m_offset);
        const size_t end = m_offset + size;
        std::memcpy(m_start + end, pattern + end, m_capacity - end);
        return m_start + m_offset;
    }

    // Empty while the rest of the region holds what the last Place wrote there; else, for each
    // side of that buffer written on, how many bytes changed and how far from the buffer they
    // lie.
    std::string Trespass() const {
        if (m_base == nullptr) return {};
        const uint8_t* pattern = Pattern();
        const size_t end = m_offset + m_size;
        std::string report;
        // Before the start, distances count from its first byte back; past the end, from the
        // byte after its last one.
        auto side = [&](size_t from, size_t to, bool before, const char* name) {
            if (std::memcmp(m_start + from, pattern + from, to - from) == 0) return;
            size_t changed = 0, nearest = SIZE_MAX, farthest = 0;
            for (size_t i = from; i < to; ++i) {
                if (m_start[i] == pattern[i]) continue;
                const size_t distance = before ? m_offset - i : i - end + 1;
                ++changed;
                nearest = std::min(nearest, distance);
                farthest = std::max(farthest, distance);
            }
            if (!report.empty()) report += "; ";
            report += std::string(name) + ": " + std::to_string(changed) + " byte(s) changed, " +
                      std::to_string(nearest) + " to " + std::to_string(farthest) + " byte(s) away";
        };
        side(0, m_offset, true, "before its start");
        side(end, m_capacity, false, "past its end");
        return report;
    }

    ~GuardedBuffer() {
        if (m_base != nullptr) munmap(m_base, m_total);
    }

  private:
    // Bytes that change from one to the next and repeat only every 256 (151 is odd), so that a
    // run of equal bytes written past a buffer matches it at one byte in 256 at most.
    static constexpr size_t kPeriod = 256;
    const uint8_t* Pattern() const { return m_pattern.data() + m_shift; }

    void Grow(size_t size) {
        if (m_base != nullptr) munmap(m_base, m_total);
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t pages = std::max<size_t>(1, (size + page - 1) / page);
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
        m_pattern.resize(m_capacity + kPeriod);
        for (size_t i = 0; i < m_pattern.size(); ++i)
            m_pattern[i] = static_cast<uint8_t>(i * 151 + 89);
    }

    uint8_t* m_base = nullptr;
    uint8_t* m_start = nullptr;
    size_t m_total = 0;
    size_t m_capacity = 0;
    // The buffer placed last: its offset in the region and its size.
    size_t m_offset = 0;
    size_t m_size = 0;
    size_t m_shift = 0;
    std::vector<uint8_t> m_pattern;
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
