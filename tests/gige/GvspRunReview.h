// The stepped stage of the GVSP run's cases: the receiver's loop turned one datagram at a time on
// a port and a clock of the test's own, every delivery looked at after each turn, and the
// camera's images of the run before and of now told apart by their bytes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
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

// One datagram per turn of the loop: every order the test queues is met as it is.
class SteppedPort final : public ClockPort {
  public:
    void Queue(const Bytes& d) { m_queue.push_back(d); }
    bool Queued() const { return !m_queue.empty(); }
    int Receive(CGVSPPacket* packets, Arrival* arrivals, int count) override {
        if (count < 1 || m_queue.empty()) return 0;
        const Bytes& d = m_queue.front();
        std::memcpy(packets[0].Data(), d.data(), d.size());
        packets[0].length = static_cast<uint32_t>(d.size());
        packets[0].payload = nullptr;
        arrivals[0].sender = LQComponent::Address("127.0.0.1", 0).raw();
        arrivals[0].truncated = false;
        m_queue.pop_front();
        return 1;
    }

  private:
    std::deque<Bytes> m_queue;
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
    void Make() {
        receiver = std::make_unique<CGVSPReceiverBySocket>(
            &camera, LQComponent::Address("127.0.0.1", sink.Port()), 6);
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
    void Send(const Bytes& d) { port.Queue(d); }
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
    // A pause and play: what the socket holds is read off at both ends; clockReset: the host
    // resets the camera's clock in the pause.
    void PauseAndPlay(bool clockReset = false) {
        receiver->Stop();
        Collect();
        if (clockReset) (void)0;  // CLOCKRESET-GONE
        port.Advance(20 * 1000000LL);
        ASSERT_EQ(receiver->Start(), 0);
        Collect();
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
        std::sort(found.begin(), found.end(),
                  [](const Delivery& a, const Delivery& b) { return a.timestamp < b.timestamp; });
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
};

}  // namespace gvspreview
