// Times a kernel in every instruction-set family the processor offers beside OpenCV's same
// work (one chain of OpenCV calls, or several ways of doing it), all within one benchmark
// iteration, so that each family's ratio to OpenCV comes from the same moments of a shared
// machine.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "KernelFamily.h"
#include "AllocCounter.h"
#include "BenchStats.h"

namespace qvbench {

class FamilyTimer {
  public:
    // One OpenCV chain per name given; a name is the suffix of its counters ("" for the one
    // chain of most benchmarks).
    explicit FamilyTimer(std::vector<std::string> chains = {""}) {
        for (std::string& name : chains) m_opencv.push_back({std::move(name), {}});
        for (qv::isp::KernelFamily f :
             {qv::isp::KernelFamily::kSse41, qv::isp::KernelFamily::kAvx2})
            if (qv::isp::KernelFamilySupported(f)) m_families.push_back({f, {}});
    }
    ~FamilyTimer() { qv::isp::SelectKernelFamily(m_initial); }
    FamilyTimer(const FamilyTimer&) = delete;
    FamilyTimer& operator=(const FamilyTimer&) = delete;

    // One frame of ours in each family (`afterOurs` runs untimed after each), then OpenCV's,
    // one frame through each of its chains (as many as were named), taking turns at going
    // first.
    template <class Ours, class AfterOurs, class... Theirs>
    void Measure(Ours&& ours, AfterOurs&& afterOurs, Theirs&&... theirs) {
        for (Family& f : m_families) {
            qv::isp::SelectKernelFamily(f.family);
            const uint64_t before = AllocationCount();
            const auto t0 = Clock::now();
            ours();
            const auto t1 = Clock::now();
            m_allocations += AllocationCount() - before;
            afterOurs();
            f.samples.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
        }
        constexpr size_t kChains = sizeof...(Theirs);
        for (size_t turn = 0; turn < kChains && turn < m_opencv.size(); ++turn) {
            const size_t c = (turn + m_frames) % kChains;
            size_t i = 0;
            ((i++ == c ? TimeChain(c, theirs) : void()), ...);
        }
        ++m_frames;
    }

    // Counters: opencv<chain>_ns_px for each chain, <family>_ns_px and ratio_<family><chain>
    // for each family and chain, and the allocations per frame of ours.
    void Report(benchmark::State& state, double pixels) {
        for (Chain& chain : m_opencv) {
            const double cvNs = Median(chain.samples) / pixels;
            state.counters["opencv" + chain.name + "_ns_px"] = cvNs;
            for (Family& f : m_families) {
                const std::string key = Key(f.family);
                const double ns = Median(f.samples) / pixels;
                state.counters[key + "_ns_px"] = ns;
                state.counters["ratio_" + key + chain.name] = cvNs > 0 ? ns / cvNs : 0.0;
            }
        }
        state.counters["allocs_per_frame"] =
            PerFrame(m_allocations, m_frames * static_cast<uint64_t>(m_families.size()));
    }

  private:
    using Clock = std::chrono::steady_clock;
    struct Family {
        qv::isp::KernelFamily family;
        std::vector<double> samples;
    };
    struct Chain {
        std::string name;
        std::vector<double> samples;
    };
    template <class Theirs>
    void TimeChain(size_t c, Theirs& theirs) {
        const auto t0 = Clock::now();
        theirs();
        const auto t1 = Clock::now();
        m_opencv[c].samples.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
    static std::string Key(qv::isp::KernelFamily family) {
        const std::string name = qv::isp::KernelFamilyName(family);
        return name == "sse4.1" ? "sse41" : name;
    }
    qv::isp::KernelFamily m_initial = qv::isp::ActiveKernelFamily();
    std::vector<Family> m_families;
    std::vector<Chain> m_opencv;
    uint64_t m_allocations = 0;
    uint64_t m_frames = 0;
};

}  // namespace qvbench
