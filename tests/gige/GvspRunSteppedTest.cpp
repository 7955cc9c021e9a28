// Runs of block ids on a clock of the test's own: the receive loop turned by hand on datagrams the
// test queues, so that what happens when is the test's to say: frames that go stale, a camera's
// clock going back, frames held behind older ones.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "GvspClockPort.h"
#include "GvspLoopbackRig.h"
#include "frames/FrameBucket.h"
#include "gige/GVSPReceiverBySocket.h"

namespace {
namespace QV_FILE_ID {

using namespace gvsptest;

// The receive loop turned by the test on datagrams it queues, with a clock it moves: no socket
// reads and no thread, so what happens when is the test's to say.
class SteppedPort final : public ClockPort {
  public:
    void Queue(const Bytes& d) { m_queue.push_back(d); }
    bool Queued() const { return !m_queue.empty(); }
    int Receive(CGVSPPacket* packets, Arrival* arrivals, int count) override {
        int n = 0;
        for (; n < count && !m_queue.empty(); ++n) {
            const Bytes& d = m_queue.front();
            std::memcpy(packets[n].Data(), d.data(), d.size());
            packets[n].length = static_cast<uint32_t>(d.size());
            packets[n].payload = nullptr;
            arrivals[n].sender = LQComponent::Address("127.0.0.1", 0).raw();
            arrivals[n].truncated = false;
            m_queue.pop_front();
        }
        return n;
    }

  private:
    std::deque<Bytes> m_queue;
};

class GvspRunStepped : public ::testing::Test {
  protected:
    void Make(int frameCount = 6) {
        if (receiver) Close();
        receiver = std::make_unique<CGVSPReceiverBySocket>(
            &camera, LQComponent::Address("127.0.0.1", sink.Port()), frameCount);
        receiver->SetPortForTest(&port);
        ASSERT_EQ(receiver->Init(24), 0);
        ASSERT_EQ(receiver->OpenStream(bucket.GetProducer()), 0);
        ASSERT_EQ(receiver->Start(), 0);
        if (client == nullptr) client = bucket.CreateBucketClient();
    }
    void Close() {
        receiver->Stop();
        receiver->CloseStream();
        receiver.reset();
    }
    void TearDown() override {
        if (receiver) Close();
        if (client != nullptr) bucket.DestroyBucketClient(client);
    }
    void Send(const Bytes& d) { port.Queue(d); }
    // Every datagram queued (answers to requests included) handled.
    void Run() {
        while (port.Queued()) receiver->Step();
    }
    // The loop's turns for ms of silence: waits, resend scans.
    void Idle(int ms) {
        const int64_t end = port.NowNs() + int64_t{ms} * 1000000;
        while (port.NowNs() < end) receiver->Step();
    }
    void Frame(uint32_t block, bool trailer = true, bool leader = true) {
        for (const Bytes& d : BlockDatagrams(block, CameraClock(), 0, trailer, leader)) Send(d);
    }
    void Image(uint32_t block, uint64_t timestamp, uint8_t salt = 0) {
        for (const Bytes& d : BlockDatagrams(block, timestamp, salt)) Send(d);
    }
    std::pair<uint32_t, Bytes> Take() {
        CFrameBufferShared f;
        if (client->GetFullFrame(f, 0) != 0) return {0, {}};
        const uint8_t* data = f->GetData();
        Bytes bytes(data, data + f->GetFilledSize());
        const uint32_t no = f->GetFrameNo();
        client->ReleaseFrame(f);
        return {no, bytes};
    }
    static Bytes Expected(uint32_t block, uint8_t salt) {
        Bytes b(64);
        for (size_t i = 0; i < b.size(); ++i) b[i] = ImageByte(block, i, salt);
        return b;
    }
    tSdkFrameStatistic Statistic() {
        tSdkFrameStatistic s{};
        bucket.GetStatistic(&s);
        return s;
    }

    CCameraDouble camera;
    CFrameBucket bucket{4};
    CFrameBucketClient* client = nullptr;
    Injector sink;  // where the receiver's dummies go
    SteppedPort port;
    std::unique_ptr<CGVSPReceiverBySocket> receiver;
};

// A frame that got no packet for the stale time of the loop's own (the stream idles) is given up
// wherever it sits in assembly, not only at the front: counted lost once, its late packets
// complete nothing, and the frames before and after it are delivered.
TEST_F(GvspRunStepped, StaleFrameGivenUpBehindAnOlderOne) {
    camera.SetResendSupported(false);
    Make();
    Image(1, 1);
    Run();
    EXPECT_EQ(Take().first, 1u);
    for (uint32_t block : {2u, 3u}) {
        Send(Leader(block, block));
        Send(Data(block, 1, 0, 24));
    }
    Run();
    Idle(60);
    Send(Data(2, 2, 24, 24));  // 2 has a packet again, 3 none
    Run();
    Idle(60);  // 3 is stale, given up; 2 is not
    Send(Leader(4, 4));
    Send(Data(2, 3, 48, 16));
    Send(Trailer(2, 4));
    Send(Data(3, 2, 24, 24));  // too late
    Send(Data(3, 3, 48, 16));
    Send(Trailer(3, 4));
    Frame(4, true, false);
    Run();
    EXPECT_EQ(Take().first, 4u);
    EXPECT_EQ(Statistic().uGoodFrames, 3u);
    EXPECT_EQ(Statistic().iLostFrames, 1);
    Image(5, 5);
    Run();
    EXPECT_EQ(Take().first, 5u);
    EXPECT_EQ(Statistic().iLostFrames, 1);
}

// A block that cannot complete though none of its packets is missing (a data packet shorter than
// the others, or an all-in packet where its leader should be), with the receiver's only frame:
// there is nothing to ask the camera for, and the frame goes stale like any other while the stream
// idles and the resend scans run. The next block then has the frame, and the block that could not
// complete is counted lost once.
TEST_F(GvspRunStepped, BlockWithNothingToAskForGoesStale) {
    struct Case {
        const char* what;
        std::vector<Bytes> packets;  // of block 2
    };
    const Case cases[] = {
        {"short data packet",
         {Leader(2, 2), Data(2, 1, 0, 20), Data(2, 2, 24, 24), Data(2, 3, 48, 16), Trailer(2, 4)}},
        {"all-in packet alone", {Header(0, 2, 4, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(1);
        const int lost = Statistic().iLostFrames;
        Image(1, 1);
        Run();
        EXPECT_EQ(Take().first, 1u);
        for (const Bytes& d : c.packets) Send(d);
        Run();
        Idle(300);
        for (uint32_t block = 3; block <= 5; ++block) {
            Image(block, block);
            Run();
            EXPECT_EQ(Take().first, block);
        }
        EXPECT_EQ(Statistic().iLostFrames - lost, 1);
    }
}

// A complete frame held behind an older one that waits for a resent packet needs no packet
// itself: however long it waits (a resend timeout above the stale time, or a receive loop that got
// no turn for longer than that), a new block does not give it up. It is delivered after the older
// one, which is delivered if its packet comes in time (time the loop got no turn not counted)
// and else counted lost.
TEST_F(GvspRunStepped, HeldFrameIsNotStale) {
    struct Case {
        const char* what;
        int timeoutMs;
        bool stall;       // the loop gets no turn for the wait, else it idles through it
        bool olderComes;  // the older frame's packet comes in time
    };
    const Case cases[] = {
        {"resend timeout 150 ms, idle", 150, false, true},
        {"resend timeout 30 ms, idle", 30, false, false},
        // The answer came while the loop got no turn: the stall does not end the hold.
        {"resend timeout 30 ms, loop stalled", 30, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make();
        receiver->SetResendParam(true, 0, c.timeoutMs, 3);
        const int lost = Statistic().iLostFrames;
        const uint32_t good = Statistic().uGoodFrames;
        Image(1, 1);
        Run();
        EXPECT_EQ(Take().first, 1u);
        Send(Leader(2, 2));
        Send(Data(2, 1, 0, 24));
        Send(Data(2, 3, 48, 16));  // 2 is missing: asked for
        Send(Trailer(2, 4));
        Image(3, 3);  // complete, held behind 2
        Run();
        if (c.stall)
            port.Advance(120 * 1000000LL);
        else
            Idle(120);
        Send(Leader(4, 4));
        Run();
        Bytes resent = Data(2, 2, 24, 24);
        resent[0] = 0x01;  // status 0x0100: resent
        Send(resent);
        Frame(4, true, false);
        Run();
        EXPECT_EQ(Take().first, 4u);
        EXPECT_EQ(Statistic().uGoodFrames - good, c.olderComes ? 4u : 3u);
        EXPECT_EQ(Statistic().iLostFrames - lost, c.olderComes ? 0 : 1);
    }
}

// A complete frame held behind an older one that waits for a resent packet waits at most the
// resend timeout, however long the older one still asks (retries to spare): then the older one is
// counted lost and the held one delivered.
TEST_F(GvspRunStepped, HeldFrameWaitsNoLongerThanTheResendTimeout) {
    Make();
    receiver->SetResendParam(true, 0, 30, 100);
    Image(1, 1);
    Run();
    EXPECT_EQ(Take().first, 1u);
    Send(Leader(2, 2));
    Send(Data(2, 1, 0, 24));
    Send(Data(2, 3, 48, 16));  // 2 is missing: asked for, and asked again every 30 ms
    Send(Trailer(2, 4));
    Image(3, 3);  // complete, held behind 2
    Run();
    EXPECT_EQ(Take().first, 0u);
    Idle(70);
    EXPECT_EQ(Take().first, 3u);
    EXPECT_EQ(Statistic().iLostFrames, 1);
}

// The camera's clock goes back in the middle of a run, whether the host reset it or the camera
// restarted it: every block of the new clock is delivered at once, whatever order a block's first
// packets come in, and nothing is counted lost.
TEST_F(GvspRunStepped, CameraClockGoingBack) {
    struct Case {
        const char* what;
        std::vector<uint32_t> old;  // blocks with the old clock
        uint32_t first;             // the blocks with the new clock: first ...
        bool dataFirst;             // their first data packet comes before their leader
    };
    const Case cases[] = {
        {"back at the third block", {1, 2}, 3, false},
        {"back at the third block, data first", {1, 2}, 3, true},
        {"back at the second block, data first", {1}, 2, true},
    };
    constexpr uint32_t kBlocks = 30;
    camera.SetResendSupported(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make();
        const int lost = Statistic().iLostFrames;
        for (uint32_t block : c.old) Image(block, 1000000 + block);
        Run();
        EXPECT_EQ(Take().first, c.old.back());
        for (uint32_t block = c.first; block < c.first + kBlocks; ++block) {
            const uint64_t stamp = 1000 + block;
            for (const Bytes& d :
                 c.dataFirst ? DataFirstDatagrams(block, stamp) : BlockDatagrams(block, stamp))
                Send(d);
            Run();
            auto [no, bytes] = Take();
            EXPECT_EQ(no, block);
            EXPECT_EQ(bytes, Expected(block, 0)) << "block " << block;
        }
        EXPECT_EQ(Statistic().iLostFrames - lost, 0);
    }
}

}  // namespace QV_FILE_ID
}  // namespace
