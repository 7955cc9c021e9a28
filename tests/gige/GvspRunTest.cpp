// Runs of block ids through pauses and plays, against the camera test double: which blocks the
// receiver takes when the camera goes on with its ids, numbers afresh or jumps, what a pause
// leaves behind (the rest of a block it cut, whole blocks, answers to requests), blocks that
// begin out of order, and what is counted lost, through the socket on loopback. The cases about
// time turn the receive loop by hand on a clock of their own (GvspRunSteppedTest.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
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
using namespace gvsptest;

class GvspRun : public LoopbackReceiver {};

// Pause and play with a complete frame held behind an older one that waits for resent packets,
// and another frame half received: the pause hands the held frame to the pool and gives up the
// one it waited for; the half frame goes back unfilled and uncounted. After the play every block
// reaches the pool as it completes, one at a time as frames come in trigger mode.
TEST_F(GvspRun, PauseAndPlayWithAFrameHeldAndFramesAssembling) {
    Make();
    receiver->SetResendParam(true, 0, 20000, 3);  // 6 would wait 20 s for 5
    Send(Leader(5));
    Send(Data(5, 1, 0, 24));
    Send(Data(5, 3, 48, 16));  // 2 is missing: asked for
    Send(Trailer(5, 4));
    Frame(6);
    Send(Leader(7));
    Send(Data(7, 1, 0, 24));
    Settle();
    EXPECT_EQ(Statistic().uGoodFrames, 0u);

    receiver->Stop();
    auto [no, bytes] = Take();
    EXPECT_EQ(no, 6u);
    EXPECT_EQ(bytes, Expected(6));
    EXPECT_EQ(Statistic().iLostFrames, 1);

    ASSERT_EQ(receiver->Start(), 0);
    for (uint32_t block = 8; block <= 12; ++block) {
        Frame(block);
        Settle();
        std::tie(no, bytes) = Take(5000);
        EXPECT_EQ(no, block);
        EXPECT_EQ(bytes, Expected(block));
    }
    EXPECT_EQ(Statistic().uGoodFrames, 6u);
    EXPECT_EQ(Statistic().iLostFrames, 1);
}

// A pause that cuts a block: the rest of it reaches the socket after the stop has read it quiet
// (still in flight, or queued behind the thread's last batch) and before the play, which drops it.
// It starts no frame, asks for nothing and counts nothing lost, whether the camera goes on with
// its block ids or numbers afresh from 1 (its first new block then has the id of the cut one).
// The rest reaching the socket only after the start is beyond the camera device's contract
// (GvspRunReviewTest.cpp).
TEST_F(GvspRun, PauseCuttingABlockLeavesNothingForThePlay) {
    struct Case {
        const char* camera;
        std::vector<uint32_t> after;  // blocks sent after the play
    };
    const Case cases[] = {{"goes on", {3, 4, 5}}, {"numbers afresh", {1, 2, 3}}};
    Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.camera);
        const int lostBefore = Statistic().iLostFrames;
        const uint32_t goodBefore = Statistic().uGoodFrames;
        Frame(1);
        Send(Leader(2));
        Send(Data(2, 1, 0, 24));
        Settle();
        EXPECT_EQ(Take(5000).first, 1u);
        receiver->Stop();
        Send(Data(2, 2, 24, 24));
        Send(Data(2, 3, 48, 16));
        Send(Trailer(2, 4));
        camera.ClearRequests();
        ASSERT_EQ(receiver->Start(), 0);
        for (uint32_t block : c.after) {
            Frame(block);
            Settle();
            auto [no, bytes] = Take(5000);
            EXPECT_EQ(no, block);
            EXPECT_EQ(bytes, Expected(block));
        }
        EXPECT_EQ(Statistic().iLostFrames, lostBefore);
        EXPECT_EQ(Statistic().uGoodFrames - goodBefore, 1u + c.after.size());
        for (const auto& [block, first, last] : camera.Requests())
            ADD_FAILURE() << "resend asked for block " << block << " " << first << "-" << last;
        receiver->Stop();
        ASSERT_EQ(receiver->Start(), 0);
    }
}

// Blocks whose first packets come in another order than their ids, at stream start and after a
// play: frames reach the pool in block order only, a block that can no longer come in order is
// given up and counted lost once, and the last block id never moves back (the next block counts
// no gap).
TEST_F(GvspRun, BlocksStartingOutOfOrderLeaveInBlockOrder) {
    struct Case {
        const char* when;
        bool afterARun;          // a play after a stream that delivered a block
        uint32_t first, second;  // second's first packet comes before first's
        bool firstCompletesFirst;
        uint32_t good, lost;  // of the two
    };
    const Case cases[] = {
        {"start, lower completes first", false, 9, 10, true, 2, 0},
        {"start, higher completes first", false, 9, 10, false, 1, 1},
        {"start, across the wrap", false, 65535, 1, false, 1, 1},
        {"play, lower completes first", true, 40, 41, true, 2, 0},
        {"play, higher completes first", true, 60, 61, false, 1, 1},
    };
    camera.SetResendSupported(false);  // an incomplete older block waits for nothing
    Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        if (c.afterARun) {
            Frame(c.first - 5);
            Settle();
            EXPECT_EQ(Take(5000).first, c.first - 5);
        }
        receiver->Stop();
        ASSERT_EQ(receiver->Start(), 0);
        const int lostBefore = Statistic().iLostFrames;
        const uint32_t goodBefore = Statistic().uGoodFrames;
        // The camera stamped them in block order; the second's leader overtakes the first's.
        const Bytes first = Leader(c.first);
        Send(Leader(c.second));
        Send(first);
        const uint32_t order[2] = {c.firstCompletesFirst ? c.first : c.second,
                                   c.firstCompletesFirst ? c.second : c.first};
        for (uint32_t block : order) Frame(block, true, false);
        Settle();
        EXPECT_EQ(Take(5000).first, c.second);
        EXPECT_EQ(Statistic().uGoodFrames - goodBefore, c.good);
        EXPECT_EQ(Statistic().iLostFrames - lostBefore, static_cast<int>(c.lost));
        const uint32_t next = c.second % 65535 + 1;
        Frame(next);
        Settle();
        EXPECT_EQ(Take(5000).first, next);
        EXPECT_EQ(Statistic().iLostFrames - lostBefore, static_cast<int>(c.lost));
    }
}

// A block of the new run given up (an error status) behind an older block of that run that waits
// for a resend is counted once, by the gap in ids when the run passes it: the rest of it,
// arriving after the older block's delivery, begins it again (asking only for that block's
// packets), and when the next block completes it is given up uncounted, whether the camera went
// on with its ids after the play or numbers afresh from 1 (ids the pause's range had used).
TEST_F(GvspRun, BlockGivenUpBeforeTheFirstDeliveryAfterAPlayStaysGivenUp) {
    struct Case {
        const char* camera;
        uint32_t first, second, third;  // blocks sent after the play
    };
    const Case cases[] = {{"goes on", 51, 52, 53}, {"numbers afresh", 1, 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.camera);
        Make();
        Frame(50);
        Settle();
        ASSERT_EQ(Take(5000).first, 50u);
        receiver->Stop();
        ASSERT_EQ(receiver->Start(), 0);
        const int lostBefore = Statistic().iLostFrames;
        const uint32_t goodBefore = Statistic().uGoodFrames;
        // first: packet 2 missing, asked for; second: an error status gives it up.
        Send(Leader(c.first));
        Send(Data(c.first, 1, 0, 24));
        Send(Data(c.first, 3, 48, 16));
        Send(Trailer(c.first, 4));
        Send(Leader(c.second));
        Send(Data(c.second, 1, 0, 24, 0x8001));
        Settle();
        EXPECT_EQ(Statistic().iLostFrames - lostBefore, 0);
        Bytes resent = Data(c.first, 2, 24, 24);
        resent[0] = 0x01;  // status 0x0100: resent
        Send(resent);
        Settle();
        EXPECT_EQ(Take(5000).first, c.first);
        camera.ClearRequests();
        // The rest of the given-up block, then the next one.
        Send(Data(c.second, 2, 24, 24));
        Send(Data(c.second, 3, 48, 16));
        Send(Trailer(c.second, 4));
        Frame(c.third);
        Settle();
        EXPECT_EQ(Take(5000).first, c.third);
        EXPECT_EQ(Statistic().uGoodFrames - goodBefore, 2u);
        EXPECT_EQ(Statistic().iLostFrames - lostBefore, 1);
        for (const auto& [block, first, last] : camera.Requests())
            EXPECT_EQ(block, c.second) << "asked for packets " << first << "-" << last;
        receiver->Stop();
        receiver->CloseStream();
        receiver->Uninit();
        receiver.reset();
        sent = 0;
    }
}

// A whole block the camera sent before it stopped (a frame it had begun) that reaches the socket
// during the pause, after Stop has read the socket empty: the play starts from the camera's new
// blocks only. It is neither delivered nor counted lost, and the new run's blocks all come,
// whether the camera goes on with its ids or numbers afresh from 1.
TEST_F(GvspRun, WholeBlockReachingTheSocketDuringThePauseIsNotPlayed) {
    struct Case {
        const char* camera;
        std::vector<uint32_t> after;  // blocks sent after the play
    };
    const Case cases[] = {{"goes on", {3, 4, 5}}, {"numbers afresh", {1, 2, 3}}};
    Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.camera);
        Frame(1);
        Settle();
        EXPECT_EQ(Take(5000).first, 1u);
        receiver->Stop();
        const int lostBefore = Statistic().iLostFrames;
        const uint32_t goodBefore = Statistic().uGoodFrames;
        Frame(2);  // sent before the camera stopped, queued while paused
        camera.ClearRequests();
        ASSERT_EQ(receiver->Start(), 0);
        for (uint32_t block : c.after) {
            Frame(block);
            Settle();
            EXPECT_EQ(Take(5000).first, block);
        }
        EXPECT_EQ(Statistic().uGoodFrames - goodBefore, c.after.size());
        EXPECT_EQ(Statistic().iLostFrames, lostBefore);
        for (const auto& [block, first, last] : camera.Requests())
            ADD_FAILURE() << "resend asked for block " << block << " " << first << "-" << last;
        receiver->Stop();
        ASSERT_EQ(receiver->Start(), 0);
    }
}

// A block 1 to 4094 ids after the last one delivered follows it, the ids between counted lost,
// across the wrap's edges too; any other block, behind or further ahead, is on probation: whole, it
// is delivered and the run follows its numbering, no gap counted; short of a packet (resend off)
// it is neither delivered nor counted lost, and the run's numbering stays. The leaders'
// timestamps, older or newer than the last block's, change nothing.
TEST_F(GvspRun, BlockOffTheNumberingIsFollowedOnlyWhenItCompletes) {
    struct Case {
        uint32_t last, stray;
        int gap;  // counted lost when it follows
    };
    const Case cases[] = {
        {10000, 5000, 0}, {10000, 9000, 0},  {65000, 40000, 0}, {65000, 4000, 0},
        {61440, 1, 0},    {61442, 1, 4093},  {65000, 10, 544},  {65535, 4094, 4093},
        {65535, 4095, 0}, {10000, 10001, 0}, {10000, 14095, 0}, {10000, 14094, 4093},
    };
    camera.SetResendSupported(false);
    for (const Case& c : cases) {
        for (const bool olderStamp : {false, true}) {
            for (const bool whole : {true, false}) {
                SCOPED_TRACE(::testing::Message() << c.last << " then " << c.stray
                                                  << (olderStamp ? ", older" : ", newer")
                                                  << (whole ? ", whole" : ", short"));
                const bool follows = c.gap != 0 || c.stray == c.last % 65535 + 1;
                if (!whole && follows) continue;  // a short block of the run: counted lost
                Make();
                const uint64_t before = CameraClock();  // the stray's leader, when older
                Frame(c.last - 1);
                Frame(c.last);
                Settle();
                EXPECT_EQ(Take(5000).first, c.last);
                const int lostBefore = Statistic().iLostFrames;
                const uint32_t goodBefore = Statistic().uGoodFrames;
                const uint64_t stamp = olderStamp ? before : CameraClock();
                for (const Bytes& d :
                     whole ? BlockDatagrams(c.stray, stamp) : ShortDatagrams(c.stray, stamp))
                    Send(d);
                const uint32_t next = (whole ? c.stray : c.last) % 65535 + 1;
                Frame(next);
                Settle();
                EXPECT_EQ(Take(5000).first, next);
                EXPECT_EQ(Statistic().uGoodFrames - goodBefore, whole ? 2u : 1u);
                EXPECT_EQ(Statistic().iLostFrames - lostBefore, c.gap);
                receiver->Stop();
                receiver->CloseStream();
                receiver.reset();
                sent = 0;
            }
        }
    }
}

// The pool keeps every frame until the test has looked: which images came, and in what order.
class GvspRunEveryFrame : public LoopbackReceiver {
  protected:
    GvspRunEveryFrame() : LoopbackReceiver(CFrameBucket::kMaxFrames) {}
};

// A camera that jumps its ids or numbers afresh while it runs is followed at once, as is one
// that numbers afresh or goes on after a pause, whether its clock runs on or the host resets it.
// Only the camera's images come, each with its own bytes, once, in the order it sent them, and a
// change of numbering counts nothing lost. Blocks the pause left that reach the socket after the
// start are beyond the camera device's contract (GvspRunReviewTest.cpp).
TEST_F(GvspRunEveryFrame, ANewNumberingIsFollowedAtOnce) {
    struct Case {
        const char* what;
        std::vector<uint32_t> before;  // delivered first
        bool pause;                    // then a pause and a play
        uint32_t first, count;         // the camera's blocks then
        bool clockRunsOn;              // the leader timestamps go on (else they go back)
    };
    const Case cases[] = {
        {"numbering afresh after a pause", {4998, 4999}, true, 1, 200, true},
        {"numbering afresh after a pause, clock reset", {4998, 4999}, true, 1, 200, false},
        {"ids going on after a pause, clock reset", {64998, 64999}, true, 65000, 200, false},
        {"ids jump ahead while running", {1, 2, 3, 4, 5}, false, 20000, 10, true},
        {"ids start afresh while running", {1000, 1001, 1002}, false, 1, 10, true},
        {"ids go back a little while running", {1000, 1001, 1002}, false, 990, 10, true},
    };
    constexpr uint8_t kOld = 1, kNew = 2;  // the images of the two numberings differ
    struct Sent {
        uint32_t block;
        uint64_t timestamp;
        uint8_t salt;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make();
        std::vector<Sent> images;  // what the camera sent, in its order
        std::vector<Look> looks;   // what the pool got, one look after each image
        uint64_t clock = 1000000;
        const auto send = [&](uint32_t block, uint8_t salt) {
            images.push_back({block, ++clock, salt});
            Image(block, clock, salt);
            looks.push_back(LookAtDeliveries());
        };
        const int lost = Statistic().iLostFrames;
        for (uint32_t block : c.before) send(block, kOld);
        if (c.pause) {
            receiver->Stop();
            ASSERT_EQ(receiver->Start(), 0);
        }
        if (!c.clockRunsOn) clock = 1000;
        const size_t firstNew = images.size();
        for (uint32_t i = 0; i < c.count; ++i) send(c.first + i, kNew);

        // Which image of the camera's each frame is: its place in the camera's order.
        const auto place = [&](const Delivered& d) -> size_t {
            for (size_t i = 0; i < images.size(); ++i) {
                const Sent& im = images[i];
                if (im.block != d.block || im.timestamp * 1000 != d.timestamp) continue;
                EXPECT_EQ(d.bytes, Expected(im.block, im.salt)) << "block " << d.block;
                return i;
            }
            ADD_FAILURE() << "block " << d.block << " of timestamp " << d.timestamp
                          << " is no image the camera sent";
            return images.size();
        };
        std::vector<bool> delivered(images.size(), false);
        long last = -1;  // the place of the newest image delivered so far
        for (size_t at = 0; at < looks.size(); ++at) {
            const Look& look = looks[at];
            if (!look.newest) {
                EXPECT_TRUE(look.earlier.empty()) << "look " << at;
                continue;
            }
            const size_t newest = place(*look.newest);
            if (newest == images.size()) continue;
            for (const Delivered& d : look.earlier) {
                const size_t i = place(d);
                if (i == images.size()) continue;
                EXPECT_GT(static_cast<long>(i), last) << "block " << d.block << " out of order";
                EXPECT_LT(i, newest) << "block " << d.block << " out of order";
                EXPECT_FALSE(delivered[i]) << "block " << d.block << " twice";
                delivered[i] = true;
            }
            EXPECT_GT(static_cast<long>(newest), last)
                << "block " << look.newest->block << " out of order";
            EXPECT_FALSE(delivered[newest]) << "block " << look.newest->block << " twice";
            delivered[newest] = true;
            last = std::max(last, static_cast<long>(newest));
        }
        EXPECT_TRUE(delivered[c.before.size() - 1]) << "the last block before the change";
        for (size_t i = firstNew; i < images.size(); ++i)
            EXPECT_TRUE(delivered[i]) << "new block " << images[i].block << " not delivered";
        EXPECT_EQ(Statistic().iLostFrames - lost, 0);
        receiver->Stop();
        receiver->CloseStream();
        receiver.reset();
        sent = 0;
    }
}

// Right after a play, a data packet that arrives before its block's leader is kept for the
// leader, as at the first start: with resend off the frame is delivered whole whether the camera
// goes on with its ids or numbers afresh, coming to ids the run before used (nothing of that run
// is left after the start). With resend on the camera is asked for the leader and nothing else.
TEST_F(GvspRun, DataBeforeItsLeaderRightAfterAPlay) {
    struct Case {
        const char* what;
        bool pause;
        uint32_t block;
        bool resend;
    };
    const Case cases[] = {{"first start", false, 3, false},
                          {"play, goes on", true, 3, false},
                          {"play, numbers afresh", true, 1, false},
                          {"play, numbers afresh, resend on", true, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        camera.SetResendSupported(c.resend);
        Make();
        if (c.pause) {
            Frame(1);
            Frame(2);
            Settle();
            EXPECT_EQ(Take(5000).first, 2u);
            receiver->Stop();
            ASSERT_EQ(receiver->Start(), 0);
        }
        camera.ClearRequests();
        const int lost = Statistic().iLostFrames;
        const uint32_t good = Statistic().uGoodFrames;
        Send(Data(c.block, 1, 0, 24));
        Send(Leader(c.block));
        Send(Data(c.block, 2, 24, 24));
        Send(Data(c.block, 3, 48, 16));
        Send(Trailer(c.block, 4));
        Settle();
        auto [no, bytes] = Take(5000);
        EXPECT_EQ(no, c.block);
        EXPECT_EQ(bytes, Expected(c.block));
        Frame(c.block + 1);
        Settle();
        EXPECT_EQ(Take(5000).first, c.block + 1);
        EXPECT_EQ(Statistic().uGoodFrames - good, 2u);
        EXPECT_EQ(Statistic().iLostFrames - lost, 0);
        for (const auto& [block, first, last] : camera.Requests())
            EXPECT_EQ(CCameraDouble::Request(block, first, last),
                      CCameraDouble::Request(static_cast<int>(c.block), 0, 0));
        receiver->Stop();
        receiver->CloseStream();
        receiver.reset();
        sent = 0;
    }
}

// Blocks whose leaders come before any block of the run is accounted, one of them far ahead in
// ids and its leader ahead of another's: once the first completes, they leave in the order of the
// run's numbering, which the ids alone tell: 9, 10 and 20 follow each other (11 to 19 counted
// lost), 30000 is a jump ahead, taken on probation, delivered last and counting nothing. A block
// behind the numbering that then comes whole (a camera whose ids went back) is delivered and
// followed, as is a jump ahead after it.
TEST_F(GvspRun, BlocksBeginningBeforeTheBaseLeaveInTheNumberingsOrder) {
    Make();
    receiver->SetResendParam(true, 0, 20000, 3);  // the complete ones wait for the older ones
    const Bytes leader9 = Leader(9), leader10 = Leader(10), leader20 = Leader(20);
    Send(leader9);
    Send(leader10);
    Send(Leader(30000));
    Send(leader20);
    Frame(30000, true, false);
    Frame(20, true, false);
    Frame(10, true, false);
    Settle();
    EXPECT_EQ(Statistic().uGoodFrames, 0u);  // all wait for 9
    Frame(9, true, false);
    Settle();
    EXPECT_EQ(Take(5000).first, 30000u);  // the newest: 30000 left last
    EXPECT_EQ(Statistic().uGoodFrames, 4u);
    EXPECT_EQ(Statistic().iLostFrames, 9);
    Frame(25);  // behind 30000
    Settle();
    EXPECT_EQ(Take(5000).first, 25u);
    Frame(30001);  // ahead of 25 by more than 4094
    Settle();
    EXPECT_EQ(Take(5000).first, 30001u);
    EXPECT_EQ(Statistic().uGoodFrames, 6u);
    EXPECT_EQ(Statistic().iLostFrames, 9);
}

// A block given up while an older one still waited for a resend belongs to the run the pause
// ended, which stops before it passes the block: neither is counted, as the stop cuts them
// short. After the play, a camera numbering afresh that comes to its id again has that block
// delivered.
TEST_F(GvspRun, BlockGivenUpBeforeAPauseIsNewAfterIt) {
    Make();
    Frame(1);
    Send(Leader(2));
    Send(Data(2, 1, 0, 24));
    Send(Data(2, 3, 48, 16));  // 2 is missing: asked for, and never resent
    Send(Trailer(2, 4));
    Send(Leader(3));
    Send(Data(3, 1, 0, 24, 0x8001));  // an error packet: 3 is given up behind 2
    Settle();
    EXPECT_EQ(Statistic().iLostFrames, 0);
    receiver->Stop();
    ASSERT_EQ(receiver->Start(), 0);
    const int lost = Statistic().iLostFrames;
    for (uint32_t block = 1; block <= 4; ++block) {
        Frame(block);
        Settle();
        EXPECT_EQ(Take(5000).first, block);
    }
    EXPECT_EQ(Statistic().iLostFrames, lost);
}

// The receive thread is held up in a leader's handling (a busy host, a GVCP command waiting for
// the control channel) when the camera sends its last images and the host stops, the camera's
// stream cleared: the images reach the socket while the thread waits, and the stop waits for the
// thread well past the stop's cap. Every one of them came before the stop and is the run's: the
// stop's read, counted from the thread's end, delivers them all; the next start would drop what
// the socket still held, counted neither delivered nor lost. The stop says how long it waited.
TEST_F(GvspRun, AStopWhileTheThreadIsHeldUpDeliversWhatReachedTheSocket) {
    camera.SetResendSupported(false);
    Make();
    qvsim::LogCapture log;
    Frame(1);
    Settle();
    const tSdkFrameStatistic before = Statistic();
    camera.HoldNext();
    Frame(2);
    ASSERT_TRUE(camera.WaitHeld(10s)) << "block 2's leader never reached the receive thread";
    // More than a batch of datagrams behind the held one.
    constexpr uint32_t kLast = 42;
    for (uint32_t block = 3; block <= kLast; ++block) Frame(block);
    constexpr auto kHeld = 500ms;  // ten times the stop's cap
    std::thread host([&] {
        std::this_thread::sleep_for(kHeld);
        camera.Release();
    });
    const auto stopping = std::chrono::steady_clock::now();
    receiver->Stop();
    const auto stopped = std::chrono::steady_clock::now();
    host.join();
    const tSdkFrameStatistic after = Statistic();
    EXPECT_EQ(after.uGoodFrames - before.uGoodFrames, kLast - 1);
    EXPECT_EQ(after.iLostFrames, before.iLostFrames);
    EXPECT_EQ(Take().first, kLast);
    int said = 0;
    for (const std::string& line : log.Lines())
        if (long long ms = 0; std::sscanf(line.c_str(), "GVSP stop waited %lld ms", &ms) == 1) {
            EXPECT_LE(ms, (stopped - stopping) / 1ms);
            ++said;
        }
    EXPECT_EQ(said, 1) << "the stop's wait for the thread not said once";
}

}  // namespace QV_FILE_ID
}  // namespace
