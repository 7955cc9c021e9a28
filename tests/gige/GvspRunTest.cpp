// Runs of block ids through pauses and plays, against the camera test double on loopback: what
// a pause leaves behind (the rest of a block it cut, whole blocks), blocks that begin out of
// order, blocks older than the last one, and what is counted lost.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "GvspLoopbackRig.h"
#include "frames/FrameBucket.h"
#include "gige/GVSPReceiverBySocket.h"
#include "gige/GvspProtocol.h"

namespace {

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

// A pause that cuts a block: the rest of it reaches the socket after the pause (still in
// flight, or queued behind the thread's last batch). After the play it starts no frame, asks
// for nothing and counts nothing lost, whether the camera goes on with its block ids or
// numbers afresh from 1 (its first new block then has the id of the cut one).
TEST_F(GvspRun, PauseCuttingABlockLeavesNothingForThePlay) {
    struct Case {
        const char* camera;
        std::vector<uint32_t> after;  // blocks sent after the play
        bool tailAfterPlay;  // the cut block's tail reaches the socket only after Start read it
    };
    const Case cases[] = {{"goes on", {3, 4, 5}, false},
                          {"numbers afresh", {1, 2, 3}, false},
                          {"goes on, tail late", {3, 4, 5}, true},
                          {"numbers afresh, tail late", {1, 2, 3}, true}};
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
        const auto tail = [&] {
            Send(Data(2, 2, 24, 24));
            Send(Data(2, 3, 48, 16));
            Send(Trailer(2, 4));
        };
        if (!c.tailAfterPlay) tail();
        camera.ClearRequests();
        ASSERT_EQ(receiver->Start(), 0);
        if (c.tailAfterPlay) tail();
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
        Send(Leader(c.second));
        Send(Leader(c.first));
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

// A block of the new run given up (an error status) before an older block of that run is
// delivered stays given up: the rest of it, arriving after that first delivery, starts no frame,
// asks for nothing and is not counted lost a second time, whether the camera went on with its
// ids after the play or numbers afresh from 1 (ids the pause's range had used).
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
        EXPECT_EQ(Statistic().iLostFrames - lostBefore, 1);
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
            ADD_FAILURE() << "resend asked for block " << block << " " << first << "-" << last;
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

// A block a little older than the last one delivered (by more than the 4094 ids the wrap
// allows on that side, less than 61440) is old, not new: it is dropped, the last block id does
// not move back and no cycle of ids is counted lost; the next block after the last one follows
// with no gap. Only an id just beyond the wrap comes after.
TEST_F(GvspRun, BlockOlderThanTheLastIsNotTakenForANewOne) {
    struct Case {
        uint32_t last, stray;
        bool taken;  // stray comes after last (the wrap)
    };
    const Case cases[] = {
        {10000, 5000, false}, {10000, 9000, false}, {65000, 40000, false}, {65000, 4000, false},
        {61440, 1, false},    {61442, 1, true},     {65000, 10, true},     {65535, 4094, true},
    };
    camera.SetResendSupported(false);
    Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.last << " then " << c.stray);
        receiver->Stop();
        ASSERT_EQ(receiver->Start(), 0);
        // A run of two blocks: one alone would give way to the stray as to a new numbering.
        Frame(c.last - 1);
        Frame(c.last);
        Settle();
        EXPECT_EQ(Take(5000).first, c.last);
        const int lostBefore = Statistic().iLostFrames;
        const uint32_t goodBefore = Statistic().uGoodFrames;
        Frame(c.stray);
        const uint32_t next = c.taken ? c.stray % 65535 + 1 : c.last % 65535 + 1;
        Frame(next);
        Settle();
        EXPECT_EQ(Take(5000).first, next);
        EXPECT_EQ(Statistic().uGoodFrames - goodBefore, c.taken ? 2u : 1u);
        const int gap = c.taken ? static_cast<int>(qv::gige::BlocksBetween(c.last, c.stray)) : 0;
        EXPECT_EQ(Statistic().iLostFrames - lostBefore, gap);
    }
}

}  // namespace
