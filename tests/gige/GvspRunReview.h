// The stepped stage of the GVSP run's cases: the receiver's loop turned one datagram at a time on
// a port and a clock of the test's own, every delivery looked at after each turn, and the
// camera's images of the run before and of now told apart by their bytes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "GvspClockPort.h"
#include "GvspLoopbackRig.h"
#include "frames/FrameBucket.h"
#include "gige/GVSPReceiverBySocket.h"

namespace gvspreview {

using namespace gvsptest;
namespace gige = qv::gige;

constexpr int64_t kFramePeriodNs = 5 * 1000000LL;  // 200 images a second
constexpr uint8_t kOld = 1, kNew = 2;              // the image bytes of the run before, of now

// One datagram per turn of the loop: every order the test queues is met as it is. A datagram may
// be queued for a later moment of the port's clock, which a wait then reaches; and the port may
// stand for a camera that never stops sending.
class SteppedPort final : public ClockPort {
  public:
    // Reaches the socket once the port's clock is at atNs (at once when that has passed), after
    // every datagram queued before it.
    void Queue(const Bytes& d, int64_t atNs = 0) { m_queue.push_back({atNs, d}); }
    bool Queued() const { return !m_queue.empty(); }
    // A camera that does not stop: from now on a datagram of next() reaches the socket every
    // everyNs, whatever the loop does, until the port's clock is at untilNs; nullptr: no more.
    void Endless(std::function<Bytes()> next, int64_t everyNs = 0, int64_t untilNs = 0) {
        m_endless = std::move(next);
        m_everyNs = everyNs;
        m_untilNs = untilNs;
        m_endlessAtNs = NowNs() + everyNs;
    }
    int Receive(CGVSPPacket* packets, Arrival* arrivals, int count) override {
        if (count < 1) return 0;
        if (m_endless && NowNs() >= m_untilNs) m_endless = nullptr;
        Bytes d;
        if (m_endless && NowNs() >= m_endlessAtNs) {
            m_endlessAtNs += m_everyNs;
            d = m_endless();
        } else if (m_endless) {
            return 0;  // the next one is still on its way
        } else {
            if (m_queue.empty() || m_queue.front().atNs > NowNs()) return 0;
            d = std::move(m_queue.front().bytes);
            m_queue.pop_front();
        }
        std::memcpy(packets[0].Data(), d.data(), d.size());
        packets[0].length = static_cast<uint32_t>(d.size());
        packets[0].payload = nullptr;
        arrivals[0].sender = LQComponent::Address("127.0.0.1", 0).raw();
        arrivals[0].truncated = false;
        return 1;
    }
    bool Wait(int ms) override {
        if (m_endless && NowNs() >= m_untilNs) m_endless = nullptr;
        if (m_endless) {
            const int64_t end = NowNs() + int64_t{ms} * 1000000;
            Advance(std::max<int64_t>(0, std::min(end, m_endlessAtNs) - NowNs()) + TakeLate());
            return NowNs() >= m_endlessAtNs;
        }
        const int64_t end = NowNs() + int64_t{ms} * 1000000;
        if (m_queue.empty() || m_queue.front().atNs > end) return ClockPort::Wait(ms);
        Advance(std::max<int64_t>(0, m_queue.front().atNs - NowNs()) + TakeLate());
        return true;
    }

  private:
    struct Arriving {
        int64_t atNs;
        Bytes bytes;
    };
    std::deque<Arriving> m_queue;
    std::function<Bytes()> m_endless;
    int64_t m_everyNs = 0;
    int64_t m_untilNs = 0;
    int64_t m_endlessAtNs = 0;  // when its next datagram reaches the socket
};

// A frame the pool got: its block id, its leader's timestamp and its bytes.
struct Delivery {
    uint32_t block = 0;
    uint64_t timestamp = 0;
    Bytes bytes;
    bool operator==(const Delivery&) const = default;
};

inline void PrintTo(const Delivery& d, std::ostream* os) {
    *os << "blk " << d.block << " ts " << d.timestamp << " first byte "
        << (d.bytes.empty() ? -1 : d.bytes[0]) << " last byte "
        << (d.bytes.empty() ? -1 : d.bytes.back());
}

class GvspRunReview : public ::testing::Test {
  protected:
    void Make(int frameCount = 6) {
        receiver = std::make_unique<CGVSPReceiverBySocket>(
            &camera, LQComponent::Address("127.0.0.1", sink.Port()), frameCount);
        receiver->SetPortForTest(&port);
        ASSERT_EQ(receiver->Init(24), 0);
        ASSERT_EQ(receiver->OpenStream(bucket.GetProducer()), 0);
        ASSERT_EQ(receiver->Start(), 0);
        // What the pool holds from an earlier case is no delivery of this one.
        seenState.clear();
        seenNo.clear();
        for (int i = 0; i < bucket.GetFrameCount(); ++i) {
            seenState.push_back(bucket.GetFrameAt(i)->GetState());
            seenNo.push_back(bucket.GetFrameAt(i)->GetFrameNo());
        }
    }
    void TearDown() override {
        if (!receiver) return;
        receiver->Stop();
        receiver->CloseStream();
    }
    // A case of a table done: the next one starts from a receiver of its own.
    void Next() {
        TearDown();
        receiver.reset();
        delivered.clear();
        camera.SetAnswer(nullptr);
    }
    void Send(const Bytes& d, int64_t atNs = 0) {
        port.Queue(d, atNs);
        ++datagramsSent;
    }
    // Every datagram queued (answers to requests included) handled, one a turn, looking at the
    // pool after each: two deliveries of one turn are the only ones whose order is the pool's.
    void Run() {
        while (port.Queued()) {
            receiver->Step();
            Collect();
        }
    }
    // A whole image of the camera, then the rest of its frame period.
    void Image(uint32_t block, uint64_t timestamp, uint8_t salt) {
        for (const Bytes& d : BlockDatagrams(block, timestamp, salt)) Send(d);
        Run();
        port.Advance(kFramePeriodNs);
    }
    // The loop's turns for ms of silence: waits, resend scans, stale frames given up.
    void Idle(int ms) {
        const int64_t end = port.NowNs() + int64_t{ms} * 1000000;
        while (port.NowNs() < end) {
            receiver->Step();
            Collect();
        }
    }
    // A pause and play: the stop reads the socket until it is quiet, the start drops what
    // reached it since.
    void PauseAndPlay() {
        receiver->Stop();
        Collect();
        port.Advance(20 * 1000000LL);
        ASSERT_EQ(receiver->Start(), 0);
        Collect();
    }
    // The same, its first data packet ahead of its leader.
    void ImageDataFirst(uint32_t block, uint64_t timestamp, uint8_t salt) {
        for (const Bytes& d : DataFirstDatagrams(block, timestamp, salt)) Send(d);
        Run();
        port.Advance(kFramePeriodNs);
    }
    // No pool buffer in assembly: none held by a frame the receiver still keeps.
    void ExpectNoBufferFilling(const char* when) {
        for (int i = 0; i < bucket.GetFrameCount(); ++i)
            EXPECT_NE(bucket.GetFrameAt(i)->GetState(), CFrameBuffer::kFilling)
                << "buffer " << i << " " << when;
    }
    // The pool's buffers that became full since the last look.
    void Collect() {
        std::vector<Delivery> found;
        for (int i = 0; i < bucket.GetFrameCount(); ++i) {
            CFrameBuffer& f = const_cast<CFrameBuffer&>(*bucket.GetFrameAt(i));
            const size_t k = static_cast<size_t>(i);
            const int state = f.GetState();
            if (state == CFrameBuffer::kFull &&
                (seenState[k] != state || seenNo[k] != f.GetFrameNo()))
                found.push_back({f.GetFrameNo(), f.GetTimestamp() / 1000,
                                 Bytes(f.GetData(), f.GetData() + f.GetFilledSize())});
            seenState[k] = state;
            seenNo[k] = f.GetFrameNo();
        }
        // By timestamp; a camera that stamps its leaders alike (0) leaves the numbering's order.
        const uint32_t after = delivered.empty() ? 0 : delivered.back().block;
        std::sort(found.begin(), found.end(), [after](const Delivery& a, const Delivery& b) {
            return std::pair(a.timestamp, gige::BlocksBetween(after, a.block)) <
                   std::pair(b.timestamp, gige::BlocksBetween(after, b.block));
        });
        delivered.insert(delivered.end(), found.begin(), found.end());
    }
    static Delivery Sent(uint32_t block, uint64_t timestamp, uint8_t salt) {
        Bytes b(64);
        for (size_t i = 0; i < b.size(); ++i) b[i] = ImageByte(block, i, salt);
        return {block, timestamp, b};
    }
    std::vector<Delivery> DeliveredSince(size_t from) const {
        return {delivered.begin() + static_cast<ptrdiff_t>(std::min(from, delivered.size())),
                delivered.end()};
    }
    int Lost() {
        tSdkFrameStatistic s{};
        bucket.GetStatistic(&s);
        return s.iLostFrames;
    }

    CCameraDouble camera;
    CFrameBucket bucket{CFrameBucket::kMaxFrames};
    Injector sink;  // where the receiver's dummies go
    SteppedPort port;
    std::unique_ptr<CGVSPReceiverBySocket> receiver;
    std::vector<int> seenState;
    std::vector<uint32_t> seenNo;
    std::vector<Delivery> delivered;
    size_t datagramsSent = 0;  // by the camera and the network, answers included
};

}  // namespace gvspreview
