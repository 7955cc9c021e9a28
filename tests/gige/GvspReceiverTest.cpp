// The GVSP receiver against a camera test double, fed by datagrams injected on loopback: block
// ids with their wrap and lost-image counting, late and old packets, packets before their
// leader, duplicates, all-in packets, stale frames, one frame starving later blocks,
// timestamps, closing with frames assembling, error statuses, foreign senders and hostile
// datagrams. Pauses and plays, and runs of block ids, are in GvspRunTest.cpp.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "GvspLoopbackRig.h"
#include "LogCapture.h"
#include "frames/FrameBucket.h"
#include "gige/GVSPReceiverBySocket.h"
#include "gige/GvspProtocol.h"

namespace {
namespace QV_FILE_ID {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace gvsptest;
using Bytes = std::vector<uint8_t>;

class GvspReceiver : public LoopbackReceiver {};

TEST_F(GvspReceiver, CompleteFramesByteExact) {
    Make();
    Frame(7);
    Settle();
    auto [no, bytes] = Take();
    EXPECT_EQ(no, 7u);
    EXPECT_EQ(bytes, Expected(7));
    // Arrival order does not matter: data before the leader, trailer first.
    Send(Trailer(8, 4));
    Send(Data(8, 3, 48, 16));
    Send(Data(8, 1, 0, 24));
    Send(Leader(8));
    Send(Data(8, 2, 24, 24));
    Send(Data(8, 2, 24, 24));  // a duplicate changes nothing
    Settle();
    std::tie(no, bytes) = Take();
    EXPECT_EQ(no, 8u);
    EXPECT_EQ(bytes, Expected(8));
    EXPECT_EQ(Statistic().uGoodFrames, 2u);
    EXPECT_EQ(Statistic().iLostFrames, 0);
}

TEST_F(GvspReceiver, LostImagesFromBlockIds) {
    struct Case {
        std::vector<uint32_t> before;  // delivered before a pause (none: a stream just opened)
        std::vector<uint32_t> blocks;
        int lost;
    };
    const Case cases[] = {
        {{}, {65534, 65535, 1}, 0},
        {{}, {65533, 65534, 1}, 1},
        {{}, {65534, 65535, 3}, 2},
        {{}, {9, 10, 13}, 2},
        {{}, {10, 13}, 2},
        {{}, {64999, 65000, 10}, 544},
        // The first block after a start is the run's base: nothing is counted below it, nor
        // from the ids the run before reached, wherever the new one lies.
        {{}, {5}, 0},
        {{1, 2}, {5, 6}, 0},
        {{3000, 3001}, {10, 12}, 1},
        {{3000, 3001}, {3003, 3005}, 1},
        {{3000, 3001}, {3001, 3002}, 0},
        {{3000, 3001}, {2999, 3000, 4000}, 999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.blocks.front());
        Make();
        for (uint32_t b : c.before) Frame(b);
        Settle();
        if (!c.before.empty()) {
            receiver->Stop();
            ASSERT_EQ(receiver->Start(), 0);
        }
        const int before = Statistic().iLostFrames;
        const uint32_t goodBefore = Statistic().uGoodFrames;
        for (uint32_t b : c.blocks) Frame(b);
        Settle();
        EXPECT_EQ(Statistic().iLostFrames - before, c.lost);
        EXPECT_EQ(Statistic().uGoodFrames - goodBefore, c.blocks.size());
        receiver->Stop();
        receiver->CloseStream();
        receiver.reset();
        sent = 0;
    }
}

// A packet of a block delivered already starts nothing. One of an older block begins a frame on
// probation: it asks the camera for nothing and, never completed, is not counted lost.
TEST_F(GvspReceiver, LatePacketsDroppedAndOldOnesCountNothing) {
    qvsim::LogCapture log;
    Make();
    Frame(100);
    Settle();
    Send(Data(100, 1, 0, 24));  // of a block completed already
    Settle();
    EXPECT_EQ(log.Count("Can't get a frame.\r\n"), 1);
    Send(Data(99, 1, 0, 24));  // of an older one
    Frame(101);
    Settle();
    EXPECT_EQ(Take().first, 101u);
    // Past the stale time: the frame of 99 is given up, and whatever the idle scans asked for
    // has been asked.
    std::this_thread::sleep_for(150ms);
    Frame(102);
    Settle();
    EXPECT_EQ(Take(5000).first, 102u);
    EXPECT_EQ(Statistic().iLostFrames, 0);
    for (const auto& [block, first, last] : camera.Requests())
        ADD_FAILURE() << "resend asked for block " << block << " " << first << "-" << last;
}

// A frame given up is counted once: not again by the gap in block ids when a later one
// completes.
TEST_F(GvspReceiver, GivenUpFramesCountOnce) {
    camera.SetResendSupported(false);  // nothing to wait for
    Make(2);
    Frame(1);
    Frame(2, false);  // no trailer
    Frame(3, false);
    Frame(4);  // no free frame: 2 goes at once; completing 4 gives up 3
    Settle();
    EXPECT_EQ(Take().first, 4u);
    EXPECT_EQ(Statistic().iLostFrames, 2);
    EXPECT_EQ(Statistic().uGoodFrames, 2u);
}

// Frames that got no packet for the stale time are given up while the stream idles too, each
// counted lost once (their leaders came); their late packets then start nothing counted, and the
// next block follows the last of them without a gap.
TEST_F(GvspReceiver, StaleFramesGivenUpWhileIdle) {
    // Without resend: the requests for a missing tail would keep the frames fresh.
    camera.SetResendSupported(false);
    Make(6);
    // 2 and 3 without their last data packet, 1 without its trailer.
    Frame(1, false);
    for (uint32_t block : {2u, 3u}) {
        Send(Leader(block));
        Send(Data(block, 1, 0, 24));
        Send(Data(block, 2, 24, 24));
    }
    Settle();
    const auto deadline = Clock::now() + 10s;
    while (Statistic().iLostFrames < 3 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(Statistic().iLostFrames, 3);
    Send(Data(2, 3, 48, 16));
    Send(Data(3, 3, 48, 16));
    Send(Trailer(2, 4));
    Send(Trailer(3, 4));
    Frame(4);
    Settle();
    EXPECT_EQ(Take(5000).first, 4u);
    EXPECT_EQ(Statistic().uGoodFrames, 1u);
    EXPECT_EQ(Statistic().iLostFrames, 3);
}

// A newer frame complete while an older one waits for packets it asked to be resent is held
// back: the resent packet completes the older one and both go to the pool in block order. Without
// the resent packet the older one is given up after the resend timeout.
TEST_F(GvspReceiver, NewerFrameWaitsForAnOlderOnesResend) {
    Make();
    // The resent packet comes when the test gets to send it, which on a busy machine may be long
    // after 6 completed: 6 waits for it as long as it takes.
    receiver->SetResendParam(true, 0, 20000, 3);
    Send(Leader(5));
    Send(Data(5, 1, 0, 24));
    Send(Data(5, 3, 48, 16));  // 2 is missing: asked for at once
    Send(Trailer(5, 4));
    Frame(6);
    Settle();
    EXPECT_EQ(Statistic().uGoodFrames, 0u);  // 6 waits for 5
    ASSERT_FALSE(camera.Requests().empty());
    Bytes resent = Data(5, 2, 24, 24);
    resent[0] = 0x01;  // status 0x0100: resent
    Send(resent);
    Settle();
    EXPECT_EQ(Statistic().uGoodFrames, 2u);
    EXPECT_EQ(Statistic().iLostFrames, 0);
    EXPECT_EQ(Take().first, 6u);  // the newest: 5 went first
    EXPECT_EQ(receiver->GetStats().resent, 1u);

    // No resent packet comes: after the resend timeout the older one is given up.
    receiver->SetResendParam(true, 0, 30, 3);
    Send(Leader(7));
    Send(Data(7, 1, 0, 24));
    Send(Data(7, 3, 48, 16));
    Send(Trailer(7, 4));
    Frame(8);
    Settle();
    const auto deadline = Clock::now() + 10s;
    while (Statistic().uGoodFrames < 3 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(Statistic().uGoodFrames, 3u);
    EXPECT_EQ(Statistic().iLostFrames, 1);
    EXPECT_EQ(Take().first, 8u);
}

// With a frame count of 1, a block that cannot complete holds the only frame against the data of
// later blocks, but not against the next block's own leader: the camera has sent it whole, and
// the stream must not stop for it.
TEST_F(GvspReceiver, OneFrameGivesWayToTheNextLeaderOnly) {
    qvsim::LogCapture log;
    camera.SetResendSupported(false);
    Make(1);
    Frame(1, false);
    Frame(2, true, false);  // no leader: nothing to take the frame
    Settle();
    EXPECT_GE(log.Count("Can't get a gvsp frame buffer from queue."), 1);
    EXPECT_EQ(Statistic().uGoodFrames, 0u);
    Send(Trailer(1, 4));
    Settle();
    EXPECT_EQ(Take().first, 1u);
    Frame(3, false);
    Frame(4);
    Settle();
    EXPECT_EQ(Take().first, 4u);
    EXPECT_EQ(Statistic().uGoodFrames, 2u);
    EXPECT_EQ(Statistic().iLostFrames, 2);  // 2 by the gap, 3 given up
}

TEST_F(GvspReceiver, AllInSetsOnlyTheFlags) {
    Make();
    Send(Leader(5));
    Send(Header(0, 5, 4, 0));  // all-in, no data: not complete
    Settle();
    EXPECT_EQ(Statistic().uGoodFrames, 0u);
    Send(Data(5, 1, 0, 24));
    Send(Data(5, 2, 24, 24));
    Send(Data(5, 3, 48, 16));
    Send(Header(0, 5, 4, 0));
    Settle();
    EXPECT_EQ(Take().first, 5u);
}

TEST_F(GvspReceiver, TimestampsTimesAThousandExceptOnType205) {
    for (int type : {201, 205}) {
        camera.SetType(type);
        Make();
        Send(Leader(9, 0x123456789ULL));
        Send(Data(9, 1, 0, 24));
        Send(Data(9, 2, 24, 24));
        Send(Data(9, 3, 48, 16));
        Send(Trailer(9, 4));
        Settle();
        if (client == nullptr) client = bucket.CreateBucketClient();
        CFrameBufferShared f;
        ASSERT_EQ(client->GetFullFrame(f, 0), 0);
        EXPECT_EQ(f->GetTimestamp(), type == 205 ? 0x123456789ULL : 0x123456789ULL * 1000);
        stImageInfo info{};
        f->GetImageInfo(&info);
        EXPECT_EQ(info.iWidth, 16u);
        EXPECT_EQ(info.TotalBytes, 64u);
        client->ReleaseFrame(f);
        receiver->Stop();
        receiver->CloseStream();
        receiver.reset();
        sent = 0;
    }
}

TEST_F(GvspReceiver, CloseWithFramesAssemblingGivesThemBack) {
    Make(4);
    Frame(1, false);
    Frame(2, false);
    Settle();
    receiver->Stop();
    ASSERT_EQ(receiver->CloseStream(), 0);
    EXPECT_EQ(Statistic().iLostFrames, 0);
    EXPECT_EQ(Statistic().uGoodFrames, 0u);
    // Every buffer of the pool is free again.
    std::vector<CFrameBufferShared> all;
    for (int i = 0; i < 4; ++i) {
        all.push_back(bucket.GetProducer()->GetEmptyFrame());
        EXPECT_NE(all.back(), nullptr) << i;
    }
    for (auto& f : all) bucket.GetProducer()->PutEmptyFrame(f);
    receiver.reset();
}

TEST_F(GvspReceiver, FrameCountAndPayloadChecks) {
    Make();
    EXPECT_EQ(receiver->SetFrameCount(3), CAMERA_STATUS_BUSY);
    receiver->Stop();
    EXPECT_EQ(receiver->SetFrameCount(0), -6);
    EXPECT_EQ(receiver->SetFrameCount(11), -6);
    EXPECT_EQ(receiver->SetFrameCount(3), 0);
    int n = 0;
    EXPECT_EQ(receiver->GetFrameCount(&n), 0);
    EXPECT_EQ(n, 3);
    CGVSPReceiverBySocket other(&camera, LQComponent::Address(), 0);
    EXPECT_EQ(other.Init(0), -6);
    EXPECT_EQ(other.Init(-36), -6);
}

TEST_F(GvspReceiver, ErrorStatusDropsTheFrameButAResendAnswerOnlyItsPacket) {
    qvsim::LogCapture log;
    Make();
    // The answer comes when the test gets to send it: until then the packet stays asked for, as
    // it would not after the default 30 ms times its three requests.
    receiver->SetResendParam(true, 0, 20000, 3);
    Frame(1);
    Send(Leader(2));
    Send(Data(2, 1, 0, 24, 0x8001));  // an error packet of the stream: the frame goes
    Settle();
    EXPECT_EQ(log.Count("frame packet status error\n"), 1);
    EXPECT_EQ(Statistic().iLostFrames, 1);
    // Packet 2 of block 3 is missing and asked for; the camera answers it is unavailable: the
    // packet is given up, not the frame, and nothing more is asked.
    camera.ClearRequests();
    Send(Leader(3));
    Send(Data(3, 1, 0, 24));
    Send(Data(3, 3, 48, 16));
    Settle();
    ASSERT_FALSE(camera.Requests().empty());
    EXPECT_EQ(camera.Requests()[0], (CCameraDouble::Request{3, 2, 2}));
    Send(Header(0x800C, 3, 3, 2));
    Settle();
    EXPECT_EQ(log.Count("frame packet status error\n"), 1);
    EXPECT_EQ(Statistic().iLostFrames, 1);
    camera.ClearRequests();
    receiver->SetResendParam(true, 0, 30, 3);
    Send(Trailer(3, 4));
    std::this_thread::sleep_for(100ms);  // past the 30 ms resend timeout: a scan would ask
    Send(Data(3, 1, 0, 24));             // (a duplicate, to run the scan)
    Settle();
    EXPECT_TRUE(camera.Requests().empty());
}

TEST_F(GvspReceiver, ForeignSendersAndHostileDatagrams) {
    Make();
    Injector foreign("127.0.0.9");
    // Another sender on the stream port: a whole frame of it is not taken (the socket's filter
    // drops it before the receiver sees it, so it is not waited for).
    for (const Bytes& d :
         {Leader(1), Data(1, 1, 0, 24), Data(1, 2, 24, 24), Data(1, 3, 48, 16), Trailer(1, 4)})
        foreign.Send(receiver->GetLocalPort(), d);
    const Bytes leader = Leader(2);
    Bytes big(9300, 0x33);
    big[4] = 3;
    big[7] = 1;
    const std::vector<Bytes> hostile = {
        {},
        {0x00},
        {0, 0, 0, 2, 3, 0, 0},                       // shorter than the header
        Bytes(leader.begin(), leader.begin() + 20),  // a 20-byte leader
        Leader(3, 0, 16, 4, 0x0002),                 // another payload type
        Leader(4, 0, 17, 4),                         // another width
        Leader(5, 0, 16, 5),                         // another height
        Data(6, 0, 0, 24),                           // data with packet id 0
        Trailer(6, 0),                               // trailer with packet id 0
        Data(6, 0xFFFFFF, 0, 24),                    // beyond every table
        Data(6, 200000, 0, 24),
        big,                 // longer than the packet buffer
        Header(0, 7, 9, 1),  // another format
        Header(0, 7, 5, 1),
        Header(0, 7, 6, 1),
        Header(0, 7, 0, 1),
    };
    for (const Bytes& d : hostile) Send(d);
    Settle();
    // Blocks the hostile datagrams started hold pool buffers until they are 100 ms old; each
    // new block then gives up the oldest.
    std::this_thread::sleep_for(150ms);
    // Data and trailer ids beyond the frame's, and a padded last packet.
    Send(Leader(8));
    Send(Data(8, 1, 0, 24));
    Send(Data(8, 2, 24, 24));
    Bytes padded = Data(8, 3, 48, 16);
    padded.resize(padded.size() + 8, 0xEE);  // 8 bytes beyond the image
    Send(padded);
    Send(Data(8, 4, 72, 24));   // the trailer's id as data
    Send(Data(8, 9, 200, 24));  // offset beyond the buffer
    Send(Trailer(8, 40));       // a trailer id beyond the frame
    Send(Trailer(8, 4));
    Settle();
    // Frame 8 may wait behind an older block that asked for packets (the one made of packets
    // without a leader), for at most the resend timeout.
    auto [no, bytes] = Take(5000);
    EXPECT_EQ(no, 8u);
    EXPECT_EQ(bytes, Expected(8));
    // Only the camera's own datagrams that are too short or too long: the other sender's never
    // reached the receive loop.
    EXPECT_EQ(receiver->GetStats().foreign, 4u);
    // The stream goes on.
    Frame(9);
    Settle();
    EXPECT_EQ(Take(5000).first, 9u);
}

// An all-in packet that begins a block finds a pool buffer with nothing expected (a fresh one,
// or one that held an earlier image): the block is not complete, is never delivered, and the
// blocks before it are still taken.
TEST_F(GvspReceiver, AllInFirstInABlockOnFreshAndReusedBuffers) {
    qvsim::LogCapture log;
    Make();
    Frame(1);
    Settle();
    EXPECT_EQ(Take().first, 1u);
    // Each all-in packet and the block after it in one go: a block begun by an all-in packet
    // goes stale (it asks for nothing) once it has waited 100 ms, and one given up then would
    // leave the older block no place in the run.
    Send(Header(0, 3, 4, 0));  // begins block 3 on a buffer never filled
    Frame(2);                  // completes: 3 is given up
    Settle();
    auto [no, bytes] = Take(5000);
    EXPECT_EQ(no, 2u);
    EXPECT_EQ(bytes, Expected(2));
    EXPECT_EQ(Statistic().uGoodFrames, 2u);
    for (uint32_t block = 4; block <= 6; ++block) Frame(block);  // the other buffers
    Settle();
    EXPECT_EQ(Take().first, 6u);
    Send(Header(0, 8, 4, 0));  // begins block 8 on the buffer that held block 2
    Frame(7);
    Settle();
    std::tie(no, bytes) = Take(5000);
    EXPECT_EQ(no, 7u);
    EXPECT_EQ(bytes, Expected(7));
    EXPECT_EQ(Statistic().uGoodFrames, 6u);
    // Block 3; 8 comes after 7 and still assembles, unless it got no packet for the stale time
    // before 7 came (a busy machine), when 7 gives it up.
    const int stale =
        log.Count("Get a frame from reading map11111, previous block id 8, block id 7\r\n");
    EXPECT_EQ(Statistic().iLostFrames, 1 + stale);
}

// An error-status packet drops its block once; the rest of that block's packets start nothing
// (no frame without a leader that would ask for it and hold the next one back).
TEST_F(GvspReceiver, ErrorStatusFollowedByTheRestOfItsBlock) {
    qvsim::LogCapture log;
    Make();
    Frame(1);
    Send(Leader(2));
    Send(Data(2, 1, 0, 24, 0x8001));
    Send(Data(2, 2, 24, 24));
    Send(Data(2, 3, 48, 16));
    Send(Trailer(2, 4));
    Settle();
    EXPECT_EQ(log.Count("frame packet status error\n"), 1);
    EXPECT_EQ(Statistic().iLostFrames, 1);
    Frame(3);
    Settle();
    EXPECT_EQ(Take().first, 3u);  // at once: nothing older waits
    EXPECT_EQ(Statistic().uGoodFrames, 2u);
    EXPECT_EQ(Statistic().iLostFrames, 1);
    for (const auto& [block, first, last] : camera.Requests()) EXPECT_NE(block, 2) << first;
}

// A camera streaming another image size than its settings describe: said once per stream
// start, and its blocks are dropped.
TEST_F(GvspReceiver, LeaderOfAnotherSizeLoggedOncePerStart) {
    qvsim::LogCapture log;
    camera.SetResendSupported(false);
    Make();
    const std::string line =
        "GVSP leader of 17 x 4 does not match the camera's image of 16 x 4, block dropped\r\n";
    for (uint32_t block = 1; block <= 3; ++block) Send(Leader(block, 0, 17, 4));
    Settle();
    EXPECT_EQ(log.Count(line), 1);
    receiver->Stop();
    ASSERT_EQ(receiver->Start(), 0);
    Send(Leader(4, 0, 17, 4));
    Send(Leader(5, 0, 17, 4));
    Settle();
    EXPECT_EQ(log.Count(line), 2);
    Frame(6);
    Settle();
    EXPECT_EQ(Take(5000).first, 6u);
}

// Blocks given up one after another, each to make room for the next, while none completes: each
// is counted lost once, by the gap in block ids when a block finally completes (one that makes
// room may be ahead of the block it makes room for), with or without its leader.
TEST_F(GvspReceiver, ManyBlocksGivenUpWithoutADelivery) {
    struct Case {
        bool leaders;
        int lostBefore;  // of the 200 blocks, before the next one completes
    };
    camera.SetResendSupported(false);
    for (const Case c : {Case{true, 0}, Case{false, 0}}) {
        SCOPED_TRACE(c.leaders ? "with leaders" : "without leaders");
        const int lost = Statistic().iLostFrames;
        const uint32_t good = Statistic().uGoodFrames;
        Make(2);
        Frame(1);
        Frame(2);
        for (uint32_t block = 3; block <= 202; ++block) {
            if (c.leaders) Send(Leader(block));
            Send(Data(block, 1, 0, 24));
        }
        Settle();
        EXPECT_EQ(Statistic().iLostFrames - lost, c.lostBefore);
        Frame(203);
        Settle();
        EXPECT_EQ(Take(5000).first, 203u);
        EXPECT_EQ(Statistic().iLostFrames - lost, 200);
        EXPECT_EQ(Statistic().uGoodFrames - good, 3u);
        receiver->Stop();
        receiver->CloseStream();
        receiver.reset();
        sent = 0;
    }
}

// Data packets out of turn, another block's packets and a duplicate right behind a leader: the
// receive puts the image bytes of the packets it expects next straight into the frame; those
// that turn out to be others must still land where they belong, and both frames come out byte
// for byte (whichever way the datagrams fall into batches).
TEST_F(GvspReceiver, PacketsOutOfTurnBehindALeaderByteExact) {
    Make();
    // The next block's leader comes only after the test has taken the frame before it: its frame
    // asks for the leader and waits for it rather than going stale, however long that takes.
    receiver->SetResendParam(true, 0, 20000, 3);
    for (uint32_t block = 1; block <= 20; block += 2) {
        SCOPED_TRACE(block);
        Send(Leader(block));
        Settle();
        Send(Data(block, 2, 24, 24));
        Send(Data(block + 1, 1, 0, 24));  // the next block, before its leader
        Send(Data(block, 1, 0, 24));
        Send(Data(block, 2, 24, 24));  // a duplicate
        Send(Data(block, 3, 48, 16));
        Send(Trailer(block, 4));
        Settle();
        auto [no, bytes] = Take(5000);
        EXPECT_EQ(no, block);
        EXPECT_EQ(bytes, Expected(block));
        Send(Leader(block + 1));
        Send(Data(block + 1, 2, 24, 24));
        Send(Data(block + 1, 3, 48, 16));
        Send(Trailer(block + 1, 4));
        Settle();
        std::tie(no, bytes) = Take(5000);
        EXPECT_EQ(no, block + 1);
        EXPECT_EQ(bytes, Expected(block + 1));
    }
    EXPECT_EQ(Statistic().iLostFrames, 0);
    EXPECT_EQ(Statistic().uGoodFrames, 20u);
}

}  // namespace QV_FILE_ID
}  // namespace
