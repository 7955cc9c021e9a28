// Good and bad calls on one streaming handle from several threads at once: setters, getters,
// calls with null pointers and out-of-range values, and frame waits. Every call answers what the
// same call answers alone, each frame waiter sees rising frame numbers, and afterwards the camera
// still streams.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "BadInputArgs.h"
#include "control/CameraControl.h"
#include "UsbEndToEndFixture.h"

namespace {
namespace QV_FILE_ID {

using namespace std::chrono_literals;
using badinput::IsStatusCode;
using e2etest::Clock;
using e2etest::CManualClock;
using e2etest::UsbEndToEnd;

// The answer the table expects from calls given a null handle or a pointer to no frame; the test
// checks those rows against it after the lone calls.
constexpr int kInvalid = CAMERA_STATUS_PARAMETER_INVALID;

// Each row is called once alone and then 40 times from a thread while other threads call theirs,
// so a row's answer must not depend on what ran before it. The name labels the mismatch messages.
struct ConcurrentRow {
    const char* name;
    std::function<int(HANDLE)> call;
};

// Settings in range and out of it; each setter's value is one the camera keeps streaming with.
std::vector<ConcurrentRow> SetterRows() {
    // Captured by value in the NaN row below: an exposure time that is no number at all, beside
    // the negative one.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {
        {"SetExposureTime 10000", [](HANDLE h) { return CameraSetExposureTime(h, 10000.0); }},
        {"SetExposureTime -1", [](HANDLE h) { return CameraSetExposureTime(h, -1.0); }},
        {"SetExposureTime NaN", [nan](HANDLE h) { return CameraSetExposureTime(h, nan); }},
        {"SetAnalogGain 1", [](HANDLE h) { return CameraSetAnalogGain(h, 1); }},
        {"SetAnalogGain INT_MAX", [](HANDLE h) { return CameraSetAnalogGain(h, INT_MAX); }},
        {"SetGamma 100", [](HANDLE h) { return CameraSetGamma(h, 100); }},
        {"SetGamma -1", [](HANDLE h) { return CameraSetGamma(h, -1); }},
        {"SetContrast 50", [](HANDLE h) { return CameraSetContrast(h, 50); }},
        {"SetContrast INT_MIN", [](HANDLE h) { return CameraSetContrast(h, INT_MIN); }},
        {"SetSharpness 0", [](HANDLE h) { return CameraSetSharpness(h, 0); }},
        {"SetMirror 0 1", [](HANDLE h) { return CameraSetMirror(h, 0, 1); }},
        {"SetMirror 0 0", [](HANDLE h) { return CameraSetMirror(h, 0, 0); }},
        {"SetMirror 7 1", [](HANDLE h) { return CameraSetMirror(h, 7, 1); }},
        {"SetAeTarget 120", [](HANDLE h) { return CameraSetAeTarget(h, 120); }},
        {"SetFrameSpeed -1", [](HANDLE h) { return CameraSetFrameSpeed(h, -1); }},
        {"SetMirror null handle", [](HANDLE) { return CameraSetMirror(nullptr, 0, 1); }},
    };
}

// Each lambda keeps its own output variables on its stack, so threads calling the same row never
// share an out-parameter.
std::vector<ConcurrentRow> GetterRows() {
    return {
        {"GetExposureTime",
         [](HANDLE h) {
             double us = 0;
             return CameraGetExposureTime(h, &us);
         }},
        {"GetExposureTime null", [](HANDLE h) { return CameraGetExposureTime(h, nullptr); }},
        {"GetAnalogGain null", [](HANDLE h) { return CameraGetAnalogGain(h, nullptr); }},
        {"GetGamma null", [](HANDLE h) { return CameraGetGamma(h, nullptr); }},
        {"GetCapability",
         [](HANDLE h) {
             tSdkCapability cap{};
             return CameraGetCapability(h, &cap);
         }},
        {"GetCapability null", [](HANDLE h) { return CameraGetCapability(h, nullptr); }},
        {"GetFrameStatistic",
         [](HANDLE h) {
             tSdkFrameStatistic s{};
             return CameraGetFrameStatistic(h, &s);
         }},
        {"GetCurResolution",
         [](HANDLE h) {
             tSdkResolution r{};
             return CameraGetCurResolution(h, &r);
         }},
        {"GetFriendlyName",
         [](HANDLE h) {
             char name[32] = {};
             return CameraGetFriendlyName(h, name);
         }},
        {"GetAeTarget null handle",
         [](HANDLE) {
             USHORT t = 0;
             return CameraGetAeTarget(nullptr, &t);
         }},
    };
}

// Frame calls with bad arguments beside the waiters that take real frames.
std::vector<ConcurrentRow> FrameRows() {
    // Static so its address outlives this function and the lambdas need no capture; the camera
    // never handed it out as a frame, so the test expects kInvalid when releasing it.
    static uint32_t notAFrame = 0;
    return {
        {"ReleaseFrameHandle null", [](HANDLE h) { return CameraReleaseFrameHandle(h, nullptr); }},
        {"ReleaseFrameHandle foreign",
         [](HANDLE h) { return CameraReleaseFrameHandle(h, &notAFrame); }},
        {"GetRawImageBuffer null",
         [](HANDLE h) { return CameraGetRawImageBuffer(h, nullptr, 50); }},
        {"GetImageFrameNo null frame",
         [](HANDLE h) {
             uint64_t no = 0;
             return CameraGetImageFrameNo(h, nullptr, &no);
         }},
    };
}

class BadInputConcurrently : public UsbEndToEnd {
  protected:
    void SetUp() override {
        UsbEndToEnd::SetUp();
        // The fixture's emulated camera, then a wait until enumeration lists one device; Init(0)
        // opens it.
        Plug(71, "BAD-CONCURRENT", 60);
        ASSERT_EQ(EnumerateUntil(1), 0);
        m_h = Init(0);
        ASSERT_NE(m_h, nullptr);
        // The loss rule's clock is the test's, which stands: on a loaded machine the emulated
        // camera's frames may stop for longer than the rule allows, and the calls are what is
        // tried here, not the rule.
        static_cast<CameraControl*>(m_h)->SetClock(&m_clock);
        ASSERT_EQ(CameraPlay(m_h), 0);
    }

    // Stands until the test moves it; the waiters' deadline uses the real Clock instead.
    CManualClock m_clock;
    HANDLE m_h = nullptr;
};

TEST_F(BadInputConcurrently, CallsFromSeveralThreadsWhileStreaming) {
    HANDLE h = m_h;
    // What each call answers alone, before any thread starts.
    std::vector<std::vector<ConcurrentRow>> groups = {SetterRows(), GetterRows(), FrameRows()};
    // alone[g][i] holds the answer of row i of group g called by itself; the threads compare every
    // later answer with it.
    std::vector<std::vector<int>> alone(groups.size());
    for (size_t g = 0; g < groups.size(); ++g)
        for (const ConcurrentRow& row : groups[g]) {
            const int r = row.call(h);
            EXPECT_TRUE(IsStatusCode(r)) << row.name << " answered " << r;
            alone[g].push_back(r);
        }
    // Null handles and pointers to no frame fail (the table pins every answer).
    for (size_t g = 0; g < groups.size(); ++g)
        for (size_t i = 0; i < groups[g].size(); ++i) {
            // Only names holding these pieces are checked: "SetMirror null handle", "GetAeTarget
            // null handle" and "ReleaseFrameHandle foreign" match, while "GetExposureTime null"
            // does not, so null out-pointers are pinned only by matching their lone answer.
            const std::string name = groups[g][i].name;
            if (name.find("null handle") != std::string::npos ||
                name.find("foreign") != std::string::npos) {
                EXPECT_EQ(alone[g][i], kInvalid) << name;
            }
        }

    // With 16 setter rows the setter thread makes 640 calls; the getter and frame threads make 400
    // and 160.
    constexpr int kRounds = 40;
    // Counts caller threads still running; waiters go on while it is above 0, so frame waits
    // overlap the bad calls.
    std::atomic<int> callersLeft{static_cast<int>(groups.size())};
    std::vector<std::thread> threads;
    // One vector per group, each filled only by its own thread, so no lock is needed; they are
    // read only after the joins.
    std::vector<std::string> mismatches[3];
    for (size_t g = 0; g < groups.size(); ++g)
        threads.emplace_back([&, g] {
            for (int round = 0; round < kRounds; ++round)
                for (size_t i = 0; i < groups[g].size(); ++i) {
                    const int r = groups[g][i].call(h);
                    if (r != alone[g][i])
                        mismatches[g].push_back(std::string(groups[g][i].name) + " answered " +
                                                std::to_string(r) + ", alone " +
                                                std::to_string(alone[g][i]));
                }
            --callersLeft;
        });

    // Two raw-frame waiters and one processed-frame waiter, until the callers are done and
    // each has had frames.
    constexpr int kWaiters = 2;
    // The highest frame number any raw waiter has seen; the final check needs a frame above it.
    std::atomic<uint64_t> newest{0};
    std::vector<std::string> waiterFaults[kWaiters + 1];
    int frames[kWaiters + 1] = {};
    // Bounds every waiter if frames stop: 120 s of real time, whatever the callers do.
    const auto deadline = Clock::now() + 120s;
    for (int w = 0; w < kWaiters; ++w)
        threads.emplace_back([&, w] {
            uint64_t last = 0;
            // A waiter stops only when the callers are done and it has at least 3 frames, or at
            // the deadline.
            while (Clock::now() < deadline && (callersLeft > 0 || frames[w] < 3)) {
                CameraFrameHandle f = nullptr;
                const int r = CameraGetRawImageBuffer(h, &f, 2000);
                // A timeout is retried; any other failure is recorded and ends this waiter.
                if (r == CAMERA_STATUS_TIMEOUT) continue;
                if (r != 0) {
                    waiterFaults[w].push_back("frame wait answered " + std::to_string(r));
                    break;
                }
                uint64_t no = 0;
                if (CameraGetImageFrameNo(h, f, &no) != 0) waiterFaults[w].push_back("no number");
                // Skipped numbers are allowed, since the two raw waiters take frames from the same
                // stream; an equal or lower number is a fault.
                if (no <= last)
                    waiterFaults[w].push_back("frame " + std::to_string(no) + " after " +
                                              std::to_string(last));
                last = no;
                uint64_t seen = newest.load();
                // On failure compare_exchange_weak reloads seen, so the loop ends once the stored
                // value is at least no or the store succeeds: newest only rises.
                while (no > seen && !newest.compare_exchange_weak(seen, no)) {
                }
                if (CameraReleaseFrameHandle(h, f) != 0)
                    waiterFaults[w].push_back("release failed");
                ++frames[w];
            }
        });
    threads.emplace_back([&] {
        while (Clock::now() < deadline && (callersLeft > 0 || frames[kWaiters] < 3)) {
            stImageInfo info{};
            // A null buffer counts as no frame and is retried, as a timeout is above.
            if (CameraGetImageBufferEx(h, &info, 2000) == nullptr) continue;
            if (info.iWidth <= 0 || info.iHeight <= 0)
                waiterFaults[kWaiters].push_back("processed frame without a size");
            ++frames[kWaiters];
        }
    });
    // Joining first makes the per-thread vectors and counters safe to read below.
    for (std::thread& t : threads) t.join();

    for (size_t g = 0; g < groups.size(); ++g) {
        // The message, and so front(), is evaluated only when the expectation fails, that is, when
        // the vector is not empty.
        EXPECT_TRUE(mismatches[g].empty())
            << mismatches[g].size() << " calls, the first " << mismatches[g].front();
    }
    for (int w = 0; w <= kWaiters; ++w) {
        EXPECT_TRUE(waiterFaults[w].empty()) << "waiter " << w << ": " << waiterFaults[w].front();
        EXPECT_GE(frames[w], 3) << "waiter " << w;
    }

    // Still streaming: a newer frame than any a waiter saw.
    ASSERT_EQ(CameraPlay(h), 0);
    CameraFrameHandle f = nullptr;
    ASSERT_EQ(CameraGetRawImageBuffer(h, &f, 10000), 0);
    uint64_t no = 0;
    EXPECT_EQ(CameraGetImageFrameNo(h, f, &no), 0);
    // A number above every one the waiters saw shows frames kept coming after the concurrent
    // calls.
    EXPECT_GT(no, newest.load());
    EXPECT_EQ(CameraReleaseFrameHandle(h, f), 0);
}

}  // namespace QV_FILE_ID
}  // namespace
