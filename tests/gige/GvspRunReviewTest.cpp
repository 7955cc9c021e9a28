// Streams of a camera and a network, turned one datagram at a time on the receiver's stepped port
// and a clock of the test's own, that the rules for a second image of a block id, a camera whose
// clock does not run, the host's resets of the camera's clock and where a run reached at its stop
// once misjudged: an image delivered that the camera did not send with that id or timestamp, one
// delivered twice or out of the camera's order, a stream that stalls, or images counted lost that
// never were. "Today" in a case says what the receiver did before it was mended.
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

namespace {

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

void PrintTo(const Delivery& d, std::ostream* os) {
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
    void PauseAndPlay() {
        receiver->Stop();
        Collect();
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

// A camera whose clock does not run stamps every leader alike. The network duplicates the leader
// of block 3 and delivers the copy late, after the block has completed. The copy is a copy: block
// 3 is delivered once, nothing is counted lost, whether resend is off, asked for and unanswered,
// or answered from the camera's memory. Today the copy is taken for a new block (its equal
// timestamp skips the check for leaders met before): it begins a frame for block 3 again, which
// the camera's memory completes (block 3 delivered twice) or which is counted lost.
TEST_F(GvspRunReview, ALateCopyOfALeaderOfACameraWhoseClockDoesNotRun) {
    enum class Answer { kResendOff, kNone, kMemory };
    for (Answer answer : {Answer::kResendOff, Answer::kNone, Answer::kMemory}) {
        SCOPED_TRACE(::testing::Message() << "answer " << static_cast<int>(answer));
        camera.SetResendSupported(answer != Answer::kResendOff);
        Make();
        const int lost = Lost();
        if (answer == Answer::kMemory)
            camera.SetAnswer([&](int block, int first, int last) {
                for (const Bytes& d : BlockDatagrams(static_cast<uint32_t>(block), 7777, kNew))
                    if (const uint32_t id = Packet(d).packetId;
                        id >= static_cast<uint32_t>(first) && id <= static_cast<uint32_t>(last)) {
                        Bytes resent = d;
                        Put16(resent, 0, gige::kStatusResent);
                        Send(resent);
                    }
            });
        std::vector<Delivery> sent;
        for (uint32_t block = 1; block <= 3; ++block) {
            Image(block, 7777, kNew);
            sent.push_back(Sent(block, 7777, kNew));
        }
        Send(Leader(3, 7777));  // the network's late copy
        Run();
        for (uint32_t block = 4; block <= 20; ++block) {
            Image(block, 7777, kNew);
            sent.push_back(Sent(block, 7777, kNew));
        }
        EXPECT_EQ(delivered, sent);
        EXPECT_EQ(Lost() - lost, 0);
        Next();
    }
    camera.SetResendSupported(true);
}

// A camera whose clock does not run; the network reorders the leaders of two blocks: the leader
// of block 5 overtakes the leader of block 4, each block's data following in order. Its blocks
// are judged by their ids: block 4 goes before block 5, and nothing comes out of the camera's
// order. Today the leader of block 4 goes behind block 5 in assembly (its timestamp is not older),
// so block 5 leaves first, block 4 is counted lost, and then block 4 is delivered after it.
TEST_F(GvspRunReview, ACameraWhoseClockDoesNotRunAndTwoLeadersReordered) {
    Make();
    for (uint32_t block = 1; block <= 3; ++block) Image(block, 7777, kNew);
    const int lost = Lost();
    const size_t before = delivered.size();
    Send(Leader(5, 7777));
    Send(Leader(4, 7777));
    for (const Bytes& d : BlockDatagrams(5, 7777, kNew, true, false)) Send(d);
    for (const Bytes& d : BlockDatagrams(4, 7777, kNew, true, false)) Send(d);
    Run();
    port.Advance(2 * kFramePeriodNs);
    for (uint32_t block = 6; block <= 10; ++block) Image(block, 7777, kNew);
    std::vector<uint32_t> blocks;
    for (const Delivery& d : DeliveredSince(before)) {
        EXPECT_EQ(d, Sent(d.block, 7777, kNew));
        blocks.push_back(d.block);
    }
    EXPECT_TRUE(std::is_sorted(blocks.begin(), blocks.end()))
        << "out of the camera's order: " << ::testing::PrintToString(blocks);
    EXPECT_LE(static_cast<size_t>(Lost() - lost) + blocks.size(), 7u)
        << "counted lost though delivered: " << ::testing::PrintToString(blocks);
}

// After a start the camera numbers afresh. Its memory held block 6 of the run before, which it
// had sent nothing of before the stop and whose leader the network loses; that image's first
// data packet arrives late, after the new run's block 5. The new block 6 follows, its first data
// packet ahead of its leader. Both first data packets wait for the leader, and they differ: two
// images of block 6 reached the frame. Whatever is delivered as block 6 is the new image byte for
// byte. Today the leader replays the waiting packets and the second one's other bytes are
// overlooked: block 6 is delivered with the old image's first 24 bytes and the new one's rest.
TEST_F(GvspRunReview, TwoImagesFirstDataPacketsWaitingForTheLeader) {
    camera.SetResendSupported(false);
    Make();
    uint64_t ts = 1000000;
    for (uint32_t block = 1; block <= 5; ++block) Image(block, ts += 5000, kOld);
    ts += 5000;  // the old block 6, never sent before the stop
    PauseAndPlay();
    const size_t before = delivered.size();
    for (uint32_t block = 1; block <= 5; ++block) Image(block, ts += 5000, kNew);
    Send(Data(6, 1, 0, 24, 0, kOld));  // late, its leader lost
    Run();
    ts += 5000;
    Send(Data(6, 1, 0, 24, 0, kNew));
    Send(Leader(6, ts));
    Send(Data(6, 2, 24, 24, 0, kNew));
    Send(Data(6, 3, 48, 16, 0, kNew));
    Send(Trailer(6, 4));
    Run();
    port.Advance(kFramePeriodNs);
    for (uint32_t block = 7; block <= 9; ++block) Image(block, ts += 5000, kNew);
    for (const Delivery& d : DeliveredSince(before))
        EXPECT_EQ(d, Sent(d.block, d.timestamp, kNew)) << "a mixed image of block " << d.block;
    ASSERT_FALSE(DeliveredSince(before).empty());
    EXPECT_EQ(DeliveredSince(before).back().block, 9u);
}

// The host resets the clock of a camera that has streamed for seconds. Two images of the old
// clock are still on their way, and the network reorders their leaders: block 12's overtakes
// block 11's. Neither can be the new clock's first (the new clock reads a few hundred
// microseconds, these read seconds, between the run's newest and the one before). Blocks 11 and
// 12 are delivered in order, then every image of the new clock, nothing counted lost. Today the
// leader of block 11, being older than block 12's, is taken for the new clock's first: block 12
// leaves before block 11 (11 counted lost and then delivered), the run's clock is set to block
// 11's old time, and every image of the new clock is refused as older for a second (200 images).
TEST_F(GvspRunReview, ReorderedLeadersOfTheOldClockAfterTheHostsReset) {
    Make();
    auto old = [](uint32_t block) { return 5000000 + uint64_t{block} * 5000; };
    for (uint32_t block = 1; block <= 10; ++block) Image(block, old(block), kOld);
    const size_t before = delivered.size();
    const int lost = Lost();
    receiver->ClockReset();
    Send(Leader(12, old(12)));
    Send(Leader(11, old(11)));
    for (const Bytes& d : BlockDatagrams(11, old(11), kOld, true, false)) Send(d);
    for (const Bytes& d : BlockDatagrams(12, old(12), kOld, true, false)) Send(d);
    Run();
    port.Advance(kFramePeriodNs);
    std::vector<Delivery> sent{Sent(11, old(11), kOld), Sent(12, old(12), kOld)};
    for (uint32_t block = 13; block <= 40; ++block) {
        const uint64_t ts = 300 + (block - 13) * 5000;
        Image(block, ts, kNew);
        sent.push_back(Sent(block, ts, kNew));
    }
    std::vector<uint32_t> blocks;
    for (const Delivery& d : DeliveredSince(before)) blocks.push_back(d.block);
    EXPECT_EQ(DeliveredSince(before), sent)
        << "blocks delivered: " << ::testing::PrintToString(blocks);
    EXPECT_EQ(Lost() - lost, 0);
}

// A camera whose ids ran on across a pause (47, 48, then 64990 on). As the second run stops, a
// late datagram of the first run's block 48 is the last the socket holds, read off at the stop.
// The camera empties its frame memory after the stop: blocks 64999 and 65000, sent nothing of
// before it, reach the socket after the start; then it numbers afresh from 1. Nothing is counted
// lost: 64999 lies next to where the run reached. Today the late datagram is taken for where the
// run reached, 64999 becomes the base of a run counted from, and the wrap to 1 counts 535 lost.
TEST_F(GvspRunReview, ALateDatagramOfAnOlderRunReadOffAtTheStop) {
    camera.SetResendSupported(false);
    Make();
    uint64_t ts = 1000000;
    Image(47, ts += 5000, kOld);
    Image(48, ts += 5000, kOld);
    PauseAndPlay();
    for (uint32_t block = 64990; block <= 64998; ++block) Image(block, ts += 5000, kOld);
    Send(Trailer(48, 4));  // late, the last the socket holds at the stop
    PauseAndPlay();
    const int lost = Lost();
    Image(64999, ts += 5000, kOld);
    Image(65000, ts += 5000, kOld);
    const size_t before = delivered.size();
    std::vector<Delivery> sent;
    for (uint32_t block = 1; block <= 20; ++block) {
        Image(block, ts += 5000, kNew);
        sent.push_back(Sent(block, ts, kNew));
    }
    EXPECT_EQ(DeliveredSince(before), sent);
    EXPECT_EQ(Lost() - lost, 0);
}

// The host resets the clock of a camera that has streamed for seconds while it is paused. After
// the start the camera's ids run on with its new clock; its frame memory held block 11 of the old
// clock, sent nothing of before the stop, which reaches the socket late, after the new clock's
// first block 12. Whether block 11 is delivered no receiver can tell for sure, but the new clock
// was met already and block 11's leader reads seconds where it reads milliseconds: every image of
// the new clock is delivered, in order, and at most block 11 is counted lost. Today block 11's
// leader is taken as newer than the new clock, sets the run's clock to its old time, and every
// image of the new clock after it is refused as older for a second (200 images).
TEST_F(GvspRunReview, AnOldClocksImageLateAfterTheNewClocksFirstWhenTheResetCameWhilePaused) {
    camera.SetResendSupported(false);
    Make();
    auto old = [](uint32_t block) { return 5000000 + uint64_t{block} * 5000; };
    for (uint32_t block = 1; block <= 10; ++block) Image(block, old(block), kOld);
    receiver->Stop();
    Collect();
    receiver->ClockReset();
    port.Advance(20 * 1000000LL);
    ASSERT_EQ(receiver->Start(), 0);
    const size_t before = delivered.size();
    const int lost = Lost();
    std::vector<Delivery> sent;
    for (uint32_t block = 12; block <= 40; ++block) {
        const uint64_t ts = 300 + (block - 12) * 5000;
        Image(block, ts, kNew);
        sent.push_back(Sent(block, ts, kNew));
        if (block == 12) Image(11, old(11), kOld);  // late, from the camera's memory
    }
    std::vector<Delivery> fresh;
    std::vector<uint32_t> blocks;
    for (const Delivery& d : DeliveredSince(before)) {
        blocks.push_back(d.block);
        if (d.block != 11) fresh.push_back(d);
    }
    EXPECT_EQ(fresh, sent) << "blocks delivered: " << ::testing::PrintToString(blocks);
    EXPECT_LE(Lost() - lost, 1);
}

// The leader of block 6 is lost on the wire, and the camera's answer to the request for it is
// late: meanwhile the host resets the camera's clock twice (blocks 7 and 8 of the second clock,
// 9 on of the third). Block 6's leader, resent from the camera's memory, reads as the first clock
// did. Its image is delivered, and every image of the clocks after it, nothing counted lost. Today
// the late leader is taken as one of the newest clock: block 6 is placed after block 9 (counted
// lost when 7 leaves, then delivered), and the run's clock is set to its old time, so that every
// image of the new clock after it is refused as older for a second.
TEST_F(GvspRunReview, ALeaderResentFromBeforeTwoResetsOfTheClock) {
    Make();
    std::vector<uint32_t> asked;
    camera.SetAnswer([&](int block, int, int) { asked.push_back(static_cast<uint32_t>(block)); });
    auto old = [](uint32_t block) { return 5000000 + uint64_t{block} * 5000; };
    for (uint32_t block = 1; block <= 5; ++block) Image(block, old(block), kOld);
    const size_t before = delivered.size();
    const int lost = Lost();
    for (const Bytes& d : BlockDatagrams(6, old(6), kOld, true, false)) Send(d);
    Run();
    port.Advance(kFramePeriodNs);
    std::vector<Delivery> sent{Sent(6, old(6), kOld)};
    auto image = [&](uint32_t block, uint64_t ts) {
        Image(block, ts, kNew);
        sent.push_back(Sent(block, ts, kNew));
    };
    receiver->ClockReset();
    image(7, 300);
    image(8, 5300);
    receiver->ClockReset();
    Send(Leader(9, 200));
    Run();
    ASSERT_NE(std::find(asked.begin(), asked.end(), 6u), asked.end());
    Bytes leader = Leader(6, old(6));
    Put16(leader, 0, gige::kStatusResent);
    Send(leader);
    for (const Bytes& d : BlockDatagrams(9, 200, kNew, true, false)) Send(d);
    Run();
    port.Advance(kFramePeriodNs);
    sent.push_back(Sent(9, 200, kNew));
    for (uint32_t block = 10; block <= 30; ++block) image(block, 5200 + (block - 10) * 5000);
    // Blocks 6, 7 and 8 leave in one turn, whose order the pool does not tell (and the clocks'
    // timestamps do not sort): each image once, with its bytes, is what can be seen.
    std::vector<Delivery> got = DeliveredSince(before);
    std::vector<uint32_t> blocks;
    for (const Delivery& d : got) blocks.push_back(d.block);
    auto byBlock = [](const Delivery& a, const Delivery& b) { return a.block < b.block; };
    std::sort(got.begin(), got.end(), byBlock);
    std::sort(sent.begin(), sent.end(), byBlock);
    EXPECT_EQ(got, sent) << "blocks delivered: " << ::testing::PrintToString(blocks);
    EXPECT_EQ(Lost() - lost, 0);
}

// The host resets the camera's clock in two pauses, with no image met between them. After the
// second start, the leader of an image the camera sent under the clock between the resets (its
// data lost) comes, then the new clock's images, numbered afresh from that image's id. Each
// image of the new clock is delivered with its own timestamp, at most the leftover counted
// lost. Today the leftover's leader meets the one notice the receiver keeps, and the new clock's
// first leader, older than it, is ignored as a copy: its image goes out under the leftover's
// timestamp, and the new clock's images after it are refused until they read later than that.
TEST_F(GvspRunReview, ALeftoverOfTheClockBetweenTwoResetsInPauses) {
    camera.SetResendSupported(false);
    Make();
    for (uint32_t block = 1; block <= 10; ++block) Image(block, 5000000 + block * 5000, kOld);
    for (int pause = 0; pause < 2; ++pause) {
        receiver->Stop();
        Collect();
        receiver->ClockReset();
        port.Advance(20 * 1000000LL);
        ASSERT_EQ(receiver->Start(), 0);
    }
    const size_t before = delivered.size();
    const int lost = Lost();
    Send(Leader(1, 41725));
    Run();
    std::vector<Delivery> sent;
    for (uint32_t block = 1; block <= 20; ++block) {
        const uint64_t ts = 1956 + (block - 1) * 5000;
        Image(block, ts, kNew);
        sent.push_back(Sent(block, ts, kNew));
    }
    EXPECT_EQ(DeliveredSince(before), sent);
    EXPECT_LE(Lost() - lost, 1);
}

// A camera that had streamed for a while is paused and its clock reset; after the start the new
// clock's first images come, then the camera is silent for five seconds, long enough for its new
// clock to read what the old one read at the stop. Its images after the silence are the new
// clock's, run on at the pace its first leaders kept: every one is delivered, nothing counted
// lost. Today they are taken for images of the clock before the reset, left in the camera's
// memory, and refused until the new clock has had as many leaders as that memory holds.
TEST_F(GvspRunReview, ANewClockThatRunsPastTheOldOnesReadingsAfterASilence) {
    camera.SetResendSupported(false);
    Make();
    for (uint32_t block = 1; block <= 10; ++block) Image(block, 5000000 + block * 5000, kOld);
    receiver->Stop();
    Collect();
    receiver->ClockReset();
    port.Advance(20 * 1000000LL);
    ASSERT_EQ(receiver->Start(), 0);
    const size_t before = delivered.size();
    const int lost = Lost();
    std::vector<Delivery> sent;
    // The new clock counts microseconds from the start, as the host's does.
    const int64_t startNs = port.NowNs();
    auto image = [&](uint32_t block) {
        const uint64_t ts = 300 + static_cast<uint64_t>(port.NowNs() - startNs) / 1000;
        Image(block, ts, kNew);
        sent.push_back(Sent(block, ts, kNew));
    };
    for (uint32_t block = 11; block <= 17; ++block) image(block);
    port.Advance(4980 * 1000000LL);
    for (uint32_t block = 18; block <= 40; ++block) image(block);
    EXPECT_EQ(DeliveredSince(before), sent);
    EXPECT_EQ(Lost() - lost, 0);
}

// A camera whose clock does not run stamps every leader alike, and keeps its block ids running
// across a pause: blocks 1..10, a pause, then 11, 12 and on. The network delivers a copy of block
// 10's leader late, after the new run's blocks 11 and 12. Block 10 was delivered before the pause
// and the run has gone past it in ids since (a camera that numbered afresh would have begun at 1):
// the copy is a copy. Every block is delivered once, in order, nothing counted lost, whether
// resend is off, asked for and unanswered, or answered from the camera's memory. Today a leader of
// such a camera met before the start is taken for a new block whatever its id: block 10 begins a
// frame again, which the camera's memory completes (delivered twice, after 12) or which is counted
// lost.
TEST_F(GvspRunReview, AStillClocksLeaderCopyLateAfterAPauseBehindTheRunsIds) {
    enum class Answer { kResendOff, kNone, kMemory };
    for (Answer answer : {Answer::kResendOff, Answer::kNone, Answer::kMemory}) {
        SCOPED_TRACE(::testing::Message() << "answer " << static_cast<int>(answer));
        camera.SetResendSupported(answer != Answer::kResendOff);
        Make();
        if (answer == Answer::kMemory)
            camera.SetAnswer([&](int block, int first, int last) {
                for (const Bytes& d : BlockDatagrams(static_cast<uint32_t>(block), 7777, kNew))
                    if (const uint32_t id = Packet(d).packetId;
                        id >= static_cast<uint32_t>(first) && id <= static_cast<uint32_t>(last)) {
                        Bytes resent = d;
                        Put16(resent, 0, gige::kStatusResent);
                        Send(resent);
                    }
            });
        std::vector<Delivery> sent;
        for (uint32_t block = 1; block <= 10; ++block) {
            Image(block, 7777, kNew);
            sent.push_back(Sent(block, 7777, kNew));
        }
        PauseAndPlay();
        const int lost = Lost();
        for (uint32_t block = 11; block <= 12; ++block) {
            Image(block, 7777, kNew);
            sent.push_back(Sent(block, 7777, kNew));
        }
        Send(Leader(10, 7777));  // the network's late copy
        Run();
        for (uint32_t block = 13; block <= 24; ++block) {
            Image(block, 7777, kNew);
            sent.push_back(Sent(block, 7777, kNew));
        }
        std::vector<uint32_t> blocks;
        for (const Delivery& d : delivered) blocks.push_back(d.block);
        EXPECT_EQ(delivered, sent) << "blocks delivered: " << ::testing::PrintToString(blocks);
        EXPECT_EQ(Lost() - lost, 0);
        Next();
    }
    camera.SetResendSupported(true);
}

// The application resets the camera's clock right after it has begun to stream: block 1 reads
// 100 us, block 2 5100 us. Block 2's last data packet is late in the network, so block 2 still
// assembles when the host's reset notice comes and the new clock's first image, block 3, reads
// 3000 us: older than block 2 though its id follows block 2's. No reorder of the network puts a
// later block of one clock before an earlier one in time: block 3 is the new clock's. Blocks 1,
// 2, 3 and every one after are delivered in order, nothing counted lost. Today a leader between
// the last block accounted (1) and the newest leader met (2) is taken for a reordered one of the
// old clock: block 2 contradicts it, block 3 is refused and counted lost, and the reset notice
// stays pending for the rest of the stream.
TEST_F(GvspRunReview, TheNewClocksFirstLeaderAfterAResetOfAClockJustStarted) {
    camera.SetResendSupported(false);
    Make();
    const int lost = Lost();
    std::vector<Delivery> sent;
    Image(1, 100, kOld);
    sent.push_back(Sent(1, 100, kOld));
    Send(Leader(2, 5100));
    Send(Data(2, 1, 0, 24, 0, kOld));
    Send(Data(2, 2, 24, 24, 0, kOld));
    Run();
    sent.push_back(Sent(2, 5100, kOld));
    port.Advance(kFramePeriodNs);
    receiver->ClockReset();
    Send(Leader(3, 3000));
    Send(Data(2, 3, 48, 16, 0, kOld));  // block 2's, late
    Send(Trailer(2, 4));
    Send(Data(3, 1, 0, 24, 0, kNew));
    Send(Data(3, 2, 24, 24, 0, kNew));
    Send(Data(3, 3, 48, 16, 0, kNew));
    Send(Trailer(3, 4));
    Run();
    sent.push_back(Sent(3, 3000, kNew));
    port.Advance(kFramePeriodNs);
    for (uint32_t block = 4; block <= 20; ++block) {
        const uint64_t ts = 3000 + (block - 3) * 5000;
        Image(block, ts, kNew);
        sent.push_back(Sent(block, ts, kNew));
    }
    std::vector<uint32_t> blocks;
    for (const Delivery& d : delivered) blocks.push_back(d.block);
    EXPECT_EQ(delivered, sent) << "blocks delivered: " << ::testing::PrintToString(blocks);
    EXPECT_EQ(Lost() - lost, 0);
}

// After a start the camera numbers afresh. Its memory held block 6 of the run before, which it
// had sent nothing of before the stop; that image reaches the socket late and whole but for its
// leader (data 1..3 and trailer), after the new run's block 5. The new block 6 follows, its first
// data packet ahead of its leader: the receiver has met two images of block 6, whose first data
// packets differ. Whatever is delivered as block 6 is the new image byte for byte. Today the
// copies kept for the leader are full with the old image's packets, the new image's first packet
// is dropped unseen, and the leader completes block 6 with the old image's bytes throughout.
TEST_F(GvspRunReview, AWholeOldImageWaitingForTheLeaderAndTheNewImagesFirstPacket) {
    camera.SetResendSupported(false);
    Make();
    uint64_t ts = 1000000;
    for (uint32_t block = 1; block <= 5; ++block) Image(block, ts += 5000, kOld);
    ts += 5000;  // the old block 6, never sent before the stop
    PauseAndPlay();
    const size_t before = delivered.size();
    for (uint32_t block = 1; block <= 5; ++block) Image(block, ts += 5000, kNew);
    for (const Bytes& d : BlockDatagrams(6, 0, kOld, true, false)) Send(d);  // late, no leader
    Run();
    ts += 5000;
    Send(Data(6, 1, 0, 24, 0, kNew));
    Send(Leader(6, ts));
    Send(Data(6, 2, 24, 24, 0, kNew));
    Send(Data(6, 3, 48, 16, 0, kNew));
    Send(Trailer(6, 4));
    Run();
    port.Advance(kFramePeriodNs);
    for (uint32_t block = 7; block <= 9; ++block) Image(block, ts += 5000, kNew);
    for (const Delivery& d : DeliveredSince(before))
        EXPECT_EQ(d, Sent(d.block, d.timestamp, kNew)) << "another image as block " << d.block;
    ASSERT_FALSE(DeliveredSince(before).empty());
    EXPECT_EQ(DeliveredSince(before).back().block, 9u);
}

// A camera whose ids run on across pauses: blocks 1..40, a pause, then 64990..64998. A datagram
// of block 20 of the first run has been held up in the network all that while; it is the last the
// socket holds as the second run stops, read off there. The camera empties its frame memory after
// the stop: blocks 64999 and 65000, sent nothing of before it, reach the socket after the start;
// then it numbers afresh from 1. Nothing is counted lost: 64999 lies next to where the second run
// reached. Today block 20 is no longer among the ids the receiver keeps as old (the first run
// went on for 20 blocks after it), so the late datagram is taken for where the second run
// reached: 64999 becomes the base of a run counted from, and the step to 1 counts 535 lost.
TEST_F(GvspRunReview, ALateDatagramOfARunLongGoneReadOffAtTheStop) {
    camera.SetResendSupported(false);
    Make();
    uint64_t ts = 1000000;
    for (uint32_t block = 1; block <= 40; ++block) Image(block, ts += 5000, kOld);
    PauseAndPlay();
    for (uint32_t block = 64990; block <= 64998; ++block) Image(block, ts += 5000, kOld);
    Send(Data(20, 2, 24, 24, 0, kOld));  // late, the last the socket holds at the stop
    PauseAndPlay();
    const int lost = Lost();
    Image(64999, ts += 5000, kOld);
    Image(65000, ts += 5000, kOld);
    const size_t before = delivered.size();
    std::vector<Delivery> sent;
    for (uint32_t block = 1; block <= 20; ++block) {
        Image(block, ts += 5000, kNew);
        sent.push_back(Sent(block, ts, kNew));
    }
    EXPECT_EQ(DeliveredSince(before), sent);
    EXPECT_EQ(Lost() - lost, 0);
}

// A camera that has streamed for seconds: blocks 1..8, a pause of half a second, blocks 9..16,
// another pause during which the host resets the camera's clock. After the start the camera's ids
// run on with its new clock; its frame memory held block 17 of the old clock, sent nothing of
// before the stop, which reaches the socket late, after the new clock's first block 18. As when
// the old clock ran without a pause: every image of the new clock is delivered, in order, and at
// most block 17 is counted lost. Today the old clock's last leaders, spanning the first pause,
// look like a clock that had not run long, so block 17 is not taken for the old clock's: its
// leader sets the run's clock to its old time, and every image of the new clock after it is
// refused as older for a second (200 images).
TEST_F(GvspRunReview, AnOldClocksImageLateAfterTheNewClocksFirstWhenItsLastLeadersSpanAPause) {
    camera.SetResendSupported(false);
    Make();
    auto old = [](uint32_t block) {
        return 5000000 + uint64_t{block} * 5000 + (block > 8 ? 500000 : 0);
    };
    for (uint32_t block = 1; block <= 8; ++block) Image(block, old(block), kOld);
    receiver->Stop();
    Collect();
    port.Advance(500 * 1000000LL);
    ASSERT_EQ(receiver->Start(), 0);
    for (uint32_t block = 9; block <= 16; ++block) Image(block, old(block), kOld);
    receiver->Stop();
    Collect();
    receiver->ClockReset();
    port.Advance(20 * 1000000LL);
    ASSERT_EQ(receiver->Start(), 0);
    const size_t before = delivered.size();
    const int lost = Lost();
    std::vector<Delivery> sent;
    for (uint32_t block = 18; block <= 46; ++block) {
        const uint64_t ts = 300 + (block - 18) * 5000;
        Image(block, ts, kNew);
        sent.push_back(Sent(block, ts, kNew));
        if (block == 18) Image(17, old(17), kOld);  // late, from the camera's memory
    }
    std::vector<Delivery> fresh;
    std::vector<uint32_t> blocks;
    for (const Delivery& d : DeliveredSince(before)) {
        blocks.push_back(d.block);
        if (d.block != 17) fresh.push_back(d);
    }
    EXPECT_EQ(fresh, sent) << "blocks delivered: " << ::testing::PrintToString(blocks);
    EXPECT_LE(Lost() - lost, 1);
}

// A camera that numbers its blocks afresh at every start and whose clock the host resets in every
// pause. The images of the first and the third run come at the same moments of their runs, those
// of the second later: the third run's leaders read as the first run's did, under a clock the
// receiver has met since. In the third run the first images are lost on the wire. Every image
// that comes whole is delivered, none taken for a copy of one met two runs before. Today the
// third run's leaders are refused as copies until they leave the receiver's memory of leaders.
TEST_F(GvspRunReview, RunsWhoseLeadersReadAsTheRunBeforesDid) {
    camera.SetResendSupported(false);
    Make();
    int run = 0;
    auto ts = [&](uint32_t block) { return (run == 1 ? 2050 : 1050) + uint64_t{block - 1} * 5000; };
    std::vector<Delivery> sent;
    for (; run < 3; ++run) {
        if (run > 0) {
            receiver->Stop();
            Collect();
            receiver->ClockReset();
            port.Advance(20 * 1000000LL);
            ASSERT_EQ(receiver->Start(), 0);
        }
        const uint8_t salt = static_cast<uint8_t>(10 + run);
        for (uint32_t block = 1; block <= 12; ++block) {
            if (run == 2 && block < 5) {
                port.Advance(kFramePeriodNs);  // lost on the wire
                continue;
            }
            Image(block, ts(block), salt);
            sent.push_back(Sent(block, ts(block), salt));
        }
    }
    EXPECT_EQ(delivered, sent);
}

// After a pause in which the host reset the camera's clock, the leader of an image the camera sent
// before it reaches the socket alone (its data lost); reading less than the clock's newest, it is
// taken for the new clock's first. The host resets the clock again, and the camera's next image
// has the block id of that leader. It is delivered with its own bytes and its own timestamp, and
// every image after it; at most the lone leader's image is counted lost. Today the new leader is
// judged by the frame the lone leader began, before the second reset: it is refused, and the new
// image's data complete that frame under the old leader's timestamp.
TEST_F(GvspRunReview, ANewImageOfTheIdOfALoneOldLeaderAfterASecondReset) {
    camera.SetResendSupported(false);
    Make();
    for (uint32_t block = 1; block <= 3; ++block) Image(block, 95000 + block * 5000, kOld);
    receiver->Stop();
    Collect();
    receiver->ClockReset();
    port.Advance(20 * 1000000LL);
    ASSERT_EQ(receiver->Start(), 0);
    const size_t before = delivered.size();
    const int lost = Lost();
    Send(Leader(2, 50000));  // of an image before the reset, its data lost
    Run();
    port.Advance(kFramePeriodNs);
    receiver->ClockReset();
    std::vector<Delivery> sent;
    for (uint32_t block = 2; block <= 20; ++block) {
        const uint64_t ts = 300 + (block - 2) * 5000;
        Image(block, ts, kNew);
        sent.push_back(Sent(block, ts, kNew));
    }
    EXPECT_EQ(DeliveredSince(before), sent);
    EXPECT_LE(Lost() - lost, 1);
}

// The host resets the clock of a camera that has streamed for seconds twice in a row, while it
// streams, with no image of the clock between the two resets. The new clock's first two leaders
// are reordered by the network: block 12's (5300 us) overtakes block 11's (300 us); each block's
// data follows in order, block 11's first. Both are the newest clock's images, in that order:
// blocks 11, 12 and every one after are delivered in order, nothing counted lost. Today the
// second notice still waits when block 11's leader comes, older than block 12's with an id that
// follows the one met before it, and it is taken for yet another new clock: block 11 goes behind
// block 12 in assembly, block 12 (incomplete when block 11 completes) is counted lost, and the
// gap from 11 to 13 counts block 12 again.
TEST_F(GvspRunReview, TwoResetsInARowAndTheNewClocksFirstLeadersReordered) {
    camera.SetResendSupported(false);
    Make();
    auto old = [](uint32_t block) { return 5000000 + uint64_t{block} * 5000; };
    for (uint32_t block = 1; block <= 10; ++block) Image(block, old(block), kOld);
    const size_t before = delivered.size();
    const int lost = Lost();
    receiver->ClockReset();
    receiver->Step();  // the loop takes the first notice before the second is given
    receiver->ClockReset();
    auto ts = [](uint32_t block) { return 300 + uint64_t{block - 11} * 5000; };
    Send(Leader(12, ts(12)));
    Send(Leader(11, ts(11)));
    for (const Bytes& d : BlockDatagrams(11, ts(11), kNew, true, false)) Send(d);
    for (const Bytes& d : BlockDatagrams(12, ts(12), kNew, true, false)) Send(d);
    Run();
    port.Advance(2 * kFramePeriodNs);
    std::vector<Delivery> sent{Sent(11, ts(11), kNew), Sent(12, ts(12), kNew)};
    for (uint32_t block = 13; block <= 30; ++block) {
        Image(block, ts(block), kNew);
        sent.push_back(Sent(block, ts(block), kNew));
    }
    std::vector<uint32_t> blocks;
    for (const Delivery& d : DeliveredSince(before)) blocks.push_back(d.block);
    EXPECT_EQ(DeliveredSince(before), sent)
        << "blocks delivered: " << ::testing::PrintToString(blocks);
    EXPECT_EQ(Lost() - lost, 0);
}

// A camera whose ids ran on across a pause (47, 48, then 64990 on). A datagram of the first run's
// block 48, held up in the network, reaches the receiver during the second run, just after block
// 64998 and before the stop (it is handled by the loop, not read off). The camera empties its
// frame memory after the stop: blocks 64999 and 65000, sent nothing of before it, come after the
// start; then it numbers afresh from 1. Nothing is counted lost: 64999 lies next to where the run
// reached. Today the late datagram's id is taken for the block the run met last whatever it is,
// so 64999 becomes the base of a run counted from, and the step to 1 counts 535 lost, just as
// when the same datagram was read off at the stop.
TEST_F(GvspRunReview, ALateDatagramOfAnOlderRunHandledJustBeforeTheStop) {
    camera.SetResendSupported(false);
    Make();
    uint64_t ts = 1000000;
    Image(47, ts += 5000, kOld);
    Image(48, ts += 5000, kOld);
    PauseAndPlay();
    for (uint32_t block = 64990; block <= 64998; ++block) Image(block, ts += 5000, kOld);
    Send(Trailer(48, 4));  // late, handled before the stop
    Run();
    PauseAndPlay();
    const int lost = Lost();
    Image(64999, ts += 5000, kOld);
    Image(65000, ts += 5000, kOld);
    const size_t before = delivered.size();
    std::vector<Delivery> sent;
    for (uint32_t block = 1; block <= 20; ++block) {
        Image(block, ts += 5000, kNew);
        sent.push_back(Sent(block, ts, kNew));
    }
    EXPECT_EQ(DeliveredSince(before), sent);
    EXPECT_EQ(Lost() - lost, 0);
}

// A camera that had streamed for a while is paused and its clock reset. After the start the new
// clock's first image comes on time; then the host's loop is held up for 20 ms (a busy machine),
// and the next two images, 5 ms apart on the camera's clock, are handled after it; then the
// camera is silent for five seconds, long enough for the new clock to read what the old one read
// at the stop. No image left in the camera's memory comes five seconds after the new clock's
// first ones: its images after the silence are the new clock's, each delivered, nothing counted
// lost. Today the host's delay makes the new clock's pace look less than half of what it is, so
// the images after the silence are taken for the old clock's and refused until the new clock has
// had as many leaders as the camera's memory holds.
TEST_F(GvspRunReview, ANewClocksFirstLeadersHandledLateThenASilence) {
    camera.SetResendSupported(false);
    Make();
    for (uint32_t block = 1; block <= 10; ++block) Image(block, 5000000 + block * 5000, kOld);
    receiver->Stop();
    Collect();
    receiver->ClockReset();
    port.Advance(20 * 1000000LL);
    ASSERT_EQ(receiver->Start(), 0);
    const size_t before = delivered.size();
    const int lost = Lost();
    std::vector<Delivery> sent;
    for (uint32_t block = 11; block <= 13; ++block) {
        const uint64_t ts = 300 + uint64_t{block - 11} * 5000;
        for (const Bytes& d : BlockDatagrams(block, ts, kNew)) Send(d);
        sent.push_back(Sent(block, ts, kNew));
        if (block == 11) {
            Run();
            port.Advance(20 * 1000000LL);  // the loop gets no turn
        }
    }
    Run();
    port.Advance(4980 * 1000000LL);
    for (uint32_t block = 14; block <= 40; ++block) {
        const uint64_t ts = 5010300 + uint64_t{block - 14} * 5000;
        Image(block, ts, kNew);
        sent.push_back(Sent(block, ts, kNew));
    }
    std::vector<uint32_t> blocks;
    for (const Delivery& d : DeliveredSince(before)) blocks.push_back(d.block);
    EXPECT_EQ(DeliveredSince(before), sent)
        << "blocks delivered: " << ::testing::PrintToString(blocks);
    EXPECT_EQ(Lost() - lost, 0);
}

// The leader of block 6 is lost on the wire, its data come, and the camera's answer to the
// request for it is late: meanwhile the host resets the camera's clock once and the new clock's
// first leader (block 7, 300 us) comes. Block 6's leader, resent from the camera's memory, reads
// as the old clock did: its frame was begun before the notice, and the camera sent it whole.
// Blocks 6, 7 and every one after are delivered, nothing counted lost. Today the resent leader,
// met with a single leader of the new clock, is taken for an image of the old clock's left in the
// camera's memory (no pace of the new clock is known yet): block 6 is refused, and the gap from 5
// to 7 counts it lost.
TEST_F(GvspRunReview, ALeaderResentAfterTheNewClocksFirstOfOneReset) {
    Make();
    std::vector<uint32_t> asked;
    camera.SetAnswer([&](int block, int, int) { asked.push_back(static_cast<uint32_t>(block)); });
    auto old = [](uint32_t block) { return 5000000 + uint64_t{block} * 5000; };
    for (uint32_t block = 1; block <= 5; ++block) Image(block, old(block), kOld);
    const size_t before = delivered.size();
    const int lost = Lost();
    for (const Bytes& d : BlockDatagrams(6, old(6), kOld, true, false)) Send(d);
    Run();
    port.Advance(kFramePeriodNs);
    receiver->ClockReset();
    Send(Leader(7, 300));
    Run();
    ASSERT_NE(std::find(asked.begin(), asked.end(), 6u), asked.end());
    Bytes leader = Leader(6, old(6));
    Put16(leader, 0, gige::kStatusResent);
    Send(leader);
    for (const Bytes& d : BlockDatagrams(7, 300, kNew, true, false)) Send(d);
    Run();
    port.Advance(kFramePeriodNs);
    std::vector<Delivery> sent{Sent(6, old(6), kOld), Sent(7, 300, kNew)};
    for (uint32_t block = 8; block <= 30; ++block) {
        const uint64_t ts = 300 + (block - 7) * 5000;
        Image(block, ts, kNew);
        sent.push_back(Sent(block, ts, kNew));
    }
    std::vector<Delivery> got = DeliveredSince(before);
    std::vector<uint32_t> blocks;
    for (const Delivery& d : got) blocks.push_back(d.block);
    // Blocks 6 and 7 may leave in one turn, whose order the pool does not tell.
    auto byBlock = [](const Delivery& a, const Delivery& b) { return a.block < b.block; };
    std::sort(got.begin(), got.end(), byBlock);
    EXPECT_EQ(got, sent) << "blocks delivered: " << ::testing::PrintToString(blocks);
    EXPECT_EQ(Lost() - lost, 0);
}

}  // namespace
