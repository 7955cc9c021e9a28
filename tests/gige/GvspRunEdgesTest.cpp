// Streams of a camera that keeps the stream channel's contract, and of a network that loses,
// duplicates and reorders its datagrams, at the edges of the receiver's block-id rules: ids that
// jump while neighbouring images are reordered, late copies that would take an image's room or
// be taken for a block of a new numbering, a host that holds the receive thread up. Every image
// whose datagrams reached the socket, or that the camera resent when asked, is delivered, and
// every image the camera skipped is counted lost once. Turned one datagram at a time on the
// stepped port and the test's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "GvspRunReview.h"

namespace {
namespace QV_FILE_ID {

using namespace gvspreview;
using namespace gvsptest;

class GvspRunEdges : public GvspRunReview {
  protected:
    // The camera answers a resend request from its memory of each block's image, at once.
    void AnswerFromMemory() {
        camera.SetResendSupported(true);
        camera.SetAnswer([this](int block, int first, int last) {
            for (const Bytes& d : memory[static_cast<uint32_t>(block)])
                if (const uint32_t id = Packet(d).packetId;
                    id >= static_cast<uint32_t>(first) && id <= static_cast<uint32_t>(last)) {
                    Bytes resent = d;
                    Put16(resent, 0, gige::kStatusResent);
                    Send(resent);
                }
        });
    }
    // The camera's image of block b: remembered, and expected to be delivered.
    std::vector<Bytes> Take(uint32_t block) {
        const uint64_t ts = clock += 5000;
        memory[block] = BlockDatagrams(block, ts, kNew);
        expected.push_back(Sent(block, ts, kNew));
        return memory[block];
    }
    // Whole images of the ids from first to last, one frame period each.
    void Whole(uint32_t first, uint32_t last) {
        for (uint32_t b = first; b <= last; ++b) {
            for (const Bytes& d : Take(b)) Send(d);
            Run();
            port.Advance(kFramePeriodNs);
        }
    }
    void ExpectAllDelivered() {
        std::vector<uint32_t> blocks;
        for (const Delivery& d : delivered) blocks.push_back(d.block);
        EXPECT_EQ(delivered, expected) << "blocks delivered: " << ::testing::PrintToString(blocks);
    }
    void NextCase() {
        Next();
        memory.clear();
        expected.clear();
    }
    // The end of a case whose blocks end at 6: the stream goes on whole (7 to 10) and falls idle,
    // and every image is delivered in order with none counted lost since lost.
    void EndsWithEverythingDelivered(int lost) {
        port.Advance(kFramePeriodNs);
        Whole(7, 10);
        Idle(300);
        ExpectAllDelivered();
        EXPECT_EQ(Lost() - lost, 0);
        camera.ClearRequests();
        NextCase();
    }
    // From now on every leader's handling holds the loop up that long (a busy host); 0: no more.
    void EveryLeaderTakes(int64_t ns) {
        slowLeaderNs = ns;
        camera.OnNextFrameInfo(ns == 0 ? std::function<void()>() : [this] {
            port.Advance(slowLeaderNs);
            EveryLeaderTakes(slowLeaderNs);
        });
    }

    uint64_t clock = 100000;
    std::map<uint32_t, std::vector<Bytes>> memory;
    std::vector<Delivery> expected;
    int64_t slowLeaderNs = 0;
};

// The camera's ids jump (far ahead, or back), so that its next block begins on probation. That
// block's trailer comes after the leader of the block that follows it (neighbouring images
// reordered), so the second block is begun while the first is still on probation; the first then
// completes and its id is the numbering. The second is now the block right after it, inside the
// numbering: it is short of a data packet, which the camera resends from its memory when asked.
// It joins the numbering, is asked for and delivered like any block of it.
TEST_F(GvspRunEdges, ABlockBegunOnProbationThatTheNumberingReachesAsksForItsPackets) {
    struct Case {
        const char* what;
        uint32_t first, last;  // the ids before the jump
        uint32_t jumped;       // the first id after it
    };
    const Case cases[] = {
        {"ids that jump 5000 ahead", 1, 5, 5006},
        {"ids that jump back", 1000, 1010, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make();
        AnswerFromMemory();
        const int lost = Lost();
        Whole(c.first, c.last);
        const uint32_t j = c.jumped;
        const std::vector<Bytes> first = Take(j);
        const std::vector<Bytes> second = Take(j + 1);
        for (size_t i = 0; i + 1 < first.size(); ++i) Send(first[i]);
        Send(second[0]);     // the next leader overtakes the trailer
        Send(first.back());  // the jumped-to block completes: the numbering
        Send(second[1]);     // its data packet 2 is lost on the wire
        Send(second[3]);
        Send(second[4]);
        Run();
        port.Advance(kFramePeriodNs);
        Whole(j + 2, j + 8);
        Idle(300);
        ExpectAllDelivered();
        EXPECT_EQ(Lost() - lost, 0);
        bool asked = false;
        for (const auto& [block, from, to] : camera.Requests())
            asked |= static_cast<uint32_t>(block) == j + 1;
        EXPECT_TRUE(asked) << "block " << j + 1 << " asked for nothing";
        camera.ClearRequests();
        NextCase();
    }
}

// The same, resend off: after the jump the camera skips an id (it dropped that image), and the
// leader of the block after the skipped id overtakes the trailer of the jumped-to block. Once the
// jumped-to block is delivered, the next is 2 ids after it: the id between is an image the camera
// dropped, counted lost once when the later block joins the numbering.
TEST_F(GvspRunEdges, AGapAfterABlockBegunOnProbationIsCounted) {
    struct Case {
        const char* what;
        uint32_t first, last, jumped;
    };
    const Case cases[] = {
        {"ids that jump 5000 ahead", 1, 5, 5006},
        {"ids that jump back", 1000, 1010, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        camera.SetResendSupported(false);
        Make();
        const int lost = Lost();
        Whole(c.first, c.last);
        const uint32_t j = c.jumped;
        const std::vector<Bytes> first = Take(j);
        const std::vector<Bytes> after = Take(j + 2);  // j + 1 skipped by the camera
        for (size_t i = 0; i + 1 < first.size(); ++i) Send(first[i]);
        Send(after[0]);
        Send(first.back());
        for (size_t i = 1; i < after.size(); ++i) Send(after[i]);
        Run();
        port.Advance(kFramePeriodNs);
        Whole(j + 3, j + 8);
        Idle(300);
        ExpectAllDelivered();
        EXPECT_EQ(Lost() - lost, 1) << "the id the camera skipped, counted once";
        NextCase();
    }
    camera.SetResendSupported(true);
}

// A late copy of block 3's leader (the network's; the block was delivered and the run has passed
// it) arrives in the middle of block 6, with one, two or six frames, resend off or answered from
// memory. Block 6 is whole, or short of a data packet that the camera resends when asked; block
// 7's leader comes before 6's trailer, or before the answer, where frames allow. A copy of a block
// the run has passed takes no image's room: it begins, on probation, only in a free frame, which
// a block of the numbering takes from it first.
TEST_F(GvspRunEdges, ALateCopyOfAnOlderBlockTakesNoImagesRoom) {
    for (const int frames : {1, 2, 6}) {
        for (const bool resend : {false, true}) {
            SCOPED_TRACE(::testing::Message() << frames << " frames, resend " << resend);
            camera.SetResendSupported(resend);
            Make(frames);
            if (resend) AnswerFromMemory();
            const int lost = Lost();
            Whole(1, 5);
            const std::vector<Bytes> six = Take(6);
            const std::vector<Bytes> seven = Take(7);
            Send(six[0]);
            Send(six[1]);
            Send(memory[3].front());
            if (!resend) Send(six[2]);  // else lost on the wire: asked for, the answer queued
            Send(six[3]);
            // With one frame, 7 can begin only once 6 has left.
            if (frames > 1) Send(seven[0]);
            Send(six[4]);
            Run();
            for (size_t i = frames > 1 ? 1 : 0; i < seven.size(); ++i) Send(seven[i]);
            Run();
            port.Advance(kFramePeriodNs);
            Whole(8, 12);
            Idle(300);
            ExpectAllDelivered();
            EXPECT_EQ(Lost() - lost, 0);
            NextCase();
        }
    }
    camera.SetResendSupported(true);
}

// The bound of a late copy: a block up to as many ids behind the last one accounted as frames can
// assemble takes no room of the numbering's; one further behind is taken for the camera's ids
// going back, and its leader takes the only frame from the block assembling, as a new block's
// does.
TEST_F(GvspRunEdges, HowFarBehindALateCopyTakesNoRoom) {
    struct Case {
        uint32_t copy;  // of this block's leader, the last block accounted being 20
        bool taken;     // for the camera's ids going back
    };
    const Case cases[] = {{10, false}, {9, true}};
    camera.SetResendSupported(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "a copy of block " << c.copy << "'s leader");
        Make(1);
        const int lost = Lost();
        Whole(1, 20);
        std::vector<Bytes> twentyOne = Take(21);
        if (c.taken) expected.pop_back();
        Send(twentyOne[0]);
        Send(twentyOne[1]);
        Send(memory[c.copy].front());
        for (size_t i = 2; i < twentyOne.size(); ++i) Send(twentyOne[i]);
        Run();
        port.Advance(kFramePeriodNs);
        Whole(22, 25);
        Idle(300);
        ExpectAllDelivered();
        EXPECT_EQ(Lost() - lost, c.taken ? 1 : 0);
        NextCase();
    }
    camera.SetResendSupported(true);
}

// Block 4's leader is lost on the wire and its data arrive (resend off): 4 is given up without a
// leader and block 5's gap counts it. A late duplicate of 4's leader (the network's) then comes
// while block 6 assembles, with one frame, or while 6 and 7 assemble, with two. A block just
// behind the last one accounted takes no room of the numbering's, whether the run took it or
// skipped it: 6 and 7, every datagram of which arrived, are delivered, and 4 is counted once.
TEST_F(GvspRunEdges, ALateLeaderOfABlockGivenUpWithoutItTakesNoRoom) {
    for (const int frames : {1, 2}) {
        SCOPED_TRACE(::testing::Message() << frames << " frames");
        camera.SetResendSupported(false);
        Make(frames);
        const int lost = Lost();
        Whole(1, 3);
        const std::vector<Bytes> four = Take(4);
        expected.pop_back();
        for (size_t i = 1; i < four.size(); ++i) Send(four[i]);
        Run();
        Whole(5, 5);
        const std::vector<Bytes> six = Take(6);
        const std::vector<Bytes> seven = Take(7);
        Send(six[0]);
        Send(six[1]);
        if (frames > 1) Send(seven[0]);
        Send(four[0]);
        for (size_t i = 2; i < six.size(); ++i) Send(six[i]);
        for (size_t i = frames > 1 ? 1 : 0; i < seven.size(); ++i) Send(seven[i]);
        Run();
        port.Advance(kFramePeriodNs);
        Whole(8, 12);
        Idle(300);
        ExpectAllDelivered();
        EXPECT_EQ(Lost() - lost, 1) << "block 4, once";
        NextCase();
    }
    camera.SetResendSupported(true);
}

// The camera's ids go back a few within a run (its counter restarted): its new images, just
// behind the last one accounted, begin on probation like a late copy's would, complete, and are
// followed; none is dropped, and nothing is counted lost.
TEST_F(GvspRunEdges, IdsThatGoBackAFewAreFollowed) {
    for (const uint32_t back : {5u, 10u, 11u, 12u}) {
        SCOPED_TRACE(::testing::Message() << "ids back by " << back);
        camera.SetResendSupported(false);
        Make();
        const int lost = Lost();
        Whole(1, 20);
        Whole(21 - back, 26);
        Idle(300);
        ExpectAllDelivered();
        EXPECT_EQ(Lost() - lost, 0);
        NextCase();
    }
    camera.SetResendSupported(true);
}

// Room for a new block comes from a frame on probation first: a leader of a block far from the
// numbering (of a run before, or of ids that jumped and came back) holds a frame while the
// numbering's blocks assemble.
// - Two frames, answered from memory: block 6 is short of a data packet, asked for; the stray
//   leader takes the other frame; block 7's leader comes before the answer and takes the stray's
//   room, not block 6's, which the answer completes.
// - One frame, resend off: the stray leader holds the only frame when block 6's first data packet
//   (ahead of its leader) comes: data alone takes the only frame when it is on probation.
TEST_F(GvspRunEdges, RoomComesFromAFrameOnProbationFirst) {
    for (const bool resend : {true, false}) {
        SCOPED_TRACE(resend ? "two frames, answered from memory" : "one frame, resend off");
        camera.SetResendSupported(resend);
        Make(resend ? 2 : 1);
        if (resend) AnswerFromMemory();
        const int lost = Lost();
        Whole(1, 5);
        const Bytes stray = Leader(30000, 7);
        const std::vector<Bytes> six = Take(6);
        if (resend) {
            Send(six[0]);
            Send(six[1]);
            Send(stray);
            Send(six[3]);  // 2 lost on the wire: asked for, the answer queued
            Send(six[4]);
            const std::vector<Bytes> seven = Take(7);
            Send(seven[0]);
            Run();
            for (size_t i = 1; i < seven.size(); ++i) Send(seven[i]);
        } else {
            Send(stray);
            Send(six[1]);
            Send(six[0]);
            for (size_t i = 2; i < six.size(); ++i) Send(six[i]);
            Run();
            port.Advance(kFramePeriodNs);
            Whole(7, 7);
        }
        Run();
        port.Advance(kFramePeriodNs);
        Whole(8, 12);
        Idle(300);
        ExpectAllDelivered();
        EXPECT_EQ(Lost() - lost, 0);
        NextCase();
    }
    camera.SetResendSupported(true);
}

// The leaders of two neighbouring blocks reordered on the wire (5's before 4's), block 4 short of
// a data packet that the camera resends from memory; the receiver has two frames. Block 5
// completes and waits for block 4's answer; block 6's leader arrives before it and needs a frame.
// Room is taken from an incomplete frame, never a complete one: block 4 goes, and block 5, which
// came whole, is delivered.
TEST_F(GvspRunEdges, AWholeBlockIsNotGivenUpToMakeRoom) {
    Make(2);
    AnswerFromMemory();
    Whole(1, 3);
    const std::vector<Bytes> four = Take(4);
    const std::vector<Bytes> five = Take(5);
    Send(five[0]);
    Send(four[0]);
    Send(four[1]);
    Send(four[3]);  // 2 lost on the wire: asked for, the answer queued behind what follows
    Send(four[4]);
    for (size_t i = 1; i < five.size(); ++i) Send(five[i]);
    const std::vector<Bytes> six = Take(6);
    for (const Bytes& d : six) Send(d);
    Run();
    port.Advance(kFramePeriodNs);
    Whole(7, 10);
    Idle(300);
    bool fiveDelivered = false;
    std::vector<uint32_t> blocks;
    for (const Delivery& d : delivered) {
        fiveDelivered |= d == expected[4];
        blocks.push_back(d.block);
    }
    EXPECT_TRUE(fiveDelivered) << "block 5 came whole and was not delivered; delivered: "
                               << ::testing::PrintToString(blocks);
}

// Resend off. The first data packet of block 5 overtakes the whole of block 4 (a small image, a
// handful of datagrams); block 4 completes and leaves, then block 5's leader and the rest of it
// come. Every datagram of both reached the socket, in the camera's blocks: both must be delivered.
// The kept data packet is block 5's own: it is not dropped because block 4 left before the leader.
TEST_F(GvspRunEdges, DataThatOvertookAWholeSmallImage) {
    camera.SetResendSupported(false);
    Make();
    const int lost = Lost();
    Whole(1, 3);
    const std::vector<Bytes> four = Take(4);
    const std::vector<Bytes> five = Take(5);
    Send(five[1]);
    for (const Bytes& d : four) Send(d);
    Send(five[0]);
    for (size_t i = 2; i < five.size(); ++i) Send(five[i]);
    Run();
    port.Advance(kFramePeriodNs);
    Whole(6, 10);
    Idle(300);
    ExpectAllDelivered();
    EXPECT_EQ(Lost() - lost, 0);
    camera.SetResendSupported(true);
}

// A frame short of its trailer while the stream idles (a triggered camera between triggers),
// resend on and announced by the camera, but the requests cannot be sent (the control channel's
// send fails). No request goes out and none is pending, so nothing is worth waiting for: the frame
// must go stale and hand its buffer back, as it does when the requests go out and are never
// answered: a tail request that did not go out is no packet come.
TEST_F(GvspRunEdges, AFrameWhoseRequestsCannotBeSentAgesOut) {
    for (const int sendResult : {CAMERA_STATUS_SUCCESS, CAMERA_STATUS_COMM_ERROR}) {
        SCOPED_TRACE(::testing::Message() << "requests sent with " << sendResult);
        camera.SetResendSupported(true);
        camera.SetSendResult(sendResult);
        Make();
        Whole(1, 3);
        std::vector<Bytes> four = Take(4);
        four.pop_back();  // the trailer is lost on the wire
        for (const Bytes& d : four) Send(d);
        Run();
        Idle(2000);
        ExpectNoBufferFilling("after 2 s of silence");
        NextCase();
    }
    camera.SetSendResult(CAMERA_STATUS_SUCCESS);
}

// The host stalls (the receive thread gets no turn for 150 ms) after it read block 4's leader and
// data packets; meanwhile the rest of the stream reaches the socket, block 4's trailer just after
// block 5's leader (neighbouring images reordered). When the thread reads on, block 5's leader
// begins a frame and block 4, whose last packet the thread read 150 ms ago, is judged stale and
// given up (and counted lost) before its trailer, next in the socket, is read, unless the time
// the thread got no turn ages no frame. Every datagram of block 4 reached the socket in time: it
// is delivered, as it is without the stall, and nothing is counted lost. The same where the stall
// comes inside the loop's wait, which times out before they come and ends 150 ms late.
TEST_F(GvspRunEdges, AHostStallDoesNotMakeAFrameWhosePacketsWaitInTheSocketStale) {
    enum class Stall { kNone, kBetweenTurns, kInTheWait };
    for (const Stall stall : {Stall::kNone, Stall::kBetweenTurns, Stall::kInTheWait}) {
        SCOPED_TRACE(::testing::Message() << "stall " << static_cast<int>(stall));
        camera.SetResendSupported(false);
        Make();
        const int lost = Lost();
        Whole(1, 3);
        const std::vector<Bytes> four = Take(4);
        const std::vector<Bytes> five = Take(5);
        for (size_t i = 0; i + 1 < four.size(); ++i) Send(four[i]);
        Run();
        const int64_t at = port.NowNs() + 40 * 1000000LL;  // in the loop's wait, or the stall
        if (stall == Stall::kBetweenTurns) port.Advance(150 * 1000000LL);
        Send(five[0], at);
        Send(four.back(), at);
        for (size_t i = 1; i < five.size(); ++i) Send(five[i], at);
        if (stall == Stall::kInTheWait) {
            // The wait times out before they come, and the thread runs again 150 ms later: the
            // idle actions that follow the wait judge the frames first.
            port.Late(150 * 1000000LL);
            receiver->Step();
            Collect();
        }
        Run();
        port.Advance(kFramePeriodNs);
        Whole(6, 10);
        Idle(300);
        ExpectAllDelivered();
        EXPECT_EQ(Lost() - lost, 0);
        NextCase();
    }
    camera.SetResendSupported(true);
}

// The same for a frame held for a resent packet. Block 4 loses a data packet; the camera resends
// it at once when asked, but blocks 5 and 6 came whole before the answer. Block 5 completes and
// block 4 is held for its answer; then the host holds the receive thread up before it reads on,
// between two turns or inside the nap after the batch that completed block 5 (it ends late). The
// answer was in the socket all along: block 4 is delivered, as it is without the stall, whatever
// the stall's length (time the loop got no turn ends no hold), with the resend timeout only a
// little longer than the loop's own time before the answer, or the usual 30 ms.
TEST_F(GvspRunEdges, AHostStallDoesNotEndTheHoldForAnAnswerWaitingInTheSocket) {
    struct Case {
        int stallMs;
        bool inTheNap;
        int timeoutMs;  // the resend timeout
    };
    std::vector<Case> cases;
    for (const int ms : {0, 1, 5, 20, 40, 60, 99, 150})
        for (const bool inTheNap : {false, true})
            for (const int timeoutMs : {13, 30}) cases.push_back({ms, inTheNap, timeoutMs});
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "a stall of " << c.stallMs << " ms" << (c.inTheNap ? " in the nap" : "")
                     << ", resend timeout " << c.timeoutMs << " ms");
        Make();
        receiver->SetResendParam(true, 0, c.timeoutMs, 3);
        AnswerFromMemory();
        const int lost = Lost();
        Whole(1, 3);
        const std::vector<Bytes> four = Take(4);
        const std::vector<Bytes> five = Take(5);
        const std::vector<Bytes> six = Take(6);
        size_t held = 0;  // datagrams up to the one that completes block 5, which holds block 4
        for (size_t i = 0; i < four.size(); ++i) {
            if (i == 2) continue;  // lost on the wire
            Send(four[i]);
            ++held;
        }
        for (const Bytes& d : five) {
            Send(d);
            ++held;
        }
        for (const Bytes& d : six) Send(d);  // ahead of the answer
        for (size_t i = 0; i < held; ++i) {
            if (i + 1 == held && c.inTheNap) port.Late(int64_t{c.stallMs} * 1000000);
            receiver->Step();
            Collect();
        }
        ASSERT_FALSE(camera.Requests().empty()) << "block 4 asked for nothing";
        if (!c.inTheNap) port.Advance(int64_t{c.stallMs} * 1000000);
        Run();
        EndsWithEverythingDelivered(lost);
    }
}

// The camera's ids jump back, and a late copy of a datagram of the last block before the jump (the
// network's) arrives after the new numbering's first block was delivered: in the new numbering
// that id lies ahead, and the camera still has the block in its memory. The copy begins nothing:
// asked for, the camera would resend the block and it would be delivered twice, and its id
// would count the ids between as lost.
TEST_F(GvspRunEdges, ALateCopyOfTheNumberingJustLeft) {
    for (const int part : {0, 2}) {  // the leader, a data packet
        SCOPED_TRACE(::testing::Message() << "a copy of packet " << part);
        Make();
        AnswerFromMemory();
        const int lost = Lost();
        Whole(218, 220);
        Whole(1, 1);
        Send(memory[220][static_cast<size_t>(part)]);
        Run();
        port.Advance(kFramePeriodNs);
        Whole(2, 6);
        Idle(300);
        ExpectAllDelivered();
        EXPECT_EQ(Lost() - lost, 0);
        for (const auto& [block, from, to] : camera.Requests())
            ADD_FAILURE() << "asked for block " << block << " " << from << "-" << to;
        camera.ClearRequests();
        NextCase();
    }
}

// The camera stops after an image short of a packet (a triggered camera waiting for its next
// trigger), while datagrams the receiver does not take keep reaching the socket: another
// sender's on the stream's broadcast where the system refused the sender filter, stray ones too
// short for a stream packet. Each wakes the receive loop, so it never waits out its whole wait,
// where a frame ages and asks for its tail: the frame is held while they come, and no longer.
// Once they stop, the image is given up as stale and its missing tail asked for, as on a quiet
// socket.
TEST_F(GvspRunEdges, DatagramsNotTakenKeepAStaleFrameOnlyWhileTheyCome) {
    struct Case {
        const char* what;
        bool resend;
        bool trailer;  // the trailer reaches the socket (else only data packet 2 is missing)
    };
    const Case cases[] = {
        {"a data packet lost, resend off", false, true},
        {"the trailer lost, asked for, unanswered", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make();
        camera.SetResendSupported(c.resend);
        Whole(1, 3);
        std::vector<Bytes> four = BlockDatagrams(4, clock += 5000, kNew, c.trailer);
        if (c.trailer) four.erase(four.begin() + 2);
        for (const Bytes& d : four) Send(d);
        Run();
        const int64_t from = port.NowNs();
        port.Endless([] { return Bytes(4, 0); }, 1000000, from + 1000 * 1000000LL);
        while (port.NowNs() < from + 500 * 1000000LL) {
            receiver->Step();
            Collect();
        }
        port.Endless(nullptr);
        Idle(1000);
        ExpectNoBufferFilling("a second after the last datagram not taken");
        if (c.resend) {
            bool asked = false;
            for (const auto& [block, first, last] : camera.Requests())
                asked |= block == 4 && last >= 4;
            EXPECT_TRUE(asked) << "the missing trailer of block 4 never asked for";
        }
        camera.ClearRequests();
        NextCase();
    }
    camera.SetResendSupported(true);
}

// At a start the camera goes on with its ids; the network lets the leader of the run's third image
// overtake the first two, which come whole, then the rest of the third. The third's leader begins
// the run's numbering, and the first two begin behind it: neighbours overtaken at the start, which
// move the numbering's start back. Every image is delivered, in order, and none counted lost.
// (Taken for blocks outside the numbering, the first would complete on probation and give up the
// third at the front, counted, and the gap that passes the third once its data begins it again
// would count it a second time.)
TEST_F(GvspRunEdges, TheThirdImagesLeaderFirstAtAStart) {
    for (const bool resend : {false, true}) {
        SCOPED_TRACE(resend ? "answered from memory" : "resend off");
        camera.SetResendSupported(resend);
        Make();
        if (resend) AnswerFromMemory();
        const int lost = Lost();
        const std::vector<Bytes> first = Take(101);
        const std::vector<Bytes> second = Take(102);
        const std::vector<Bytes> third = Take(103);
        Send(third[0]);
        for (const Bytes& d : first) Send(d);
        for (const Bytes& d : second) Send(d);
        for (size_t i = 1; i < third.size(); ++i) Send(third[i]);
        Run();
        port.Advance(kFramePeriodNs);
        Whole(104, 110);
        Idle(300);
        ExpectAllDelivered();
        EXPECT_EQ(Lost() - lost, 0);
        NextCase();
    }
    camera.SetResendSupported(true);
}

// The bound of the numbering's start: the first block begun is 120 (its leader), and a block short
// of a data packet comes next. Up to as many ids before the numbering's start (119) as frames can
// assemble, it is a neighbour overtaken at the start: of the numbering, asked for what it misses
// (the camera resends it), delivered first, and the ids between it and 120 are images the camera
// skipped. One further before is outside the numbering: on probation, it asks nothing and is
// given up uncounted; 120 is the run's base.
TEST_F(GvspRunEdges, HowFarBeforeTheFirstBlockANeighbourMovesTheNumberingsStart) {
    struct Case {
        uint32_t block;  // the block that follows 120's leader
        bool numbering;
    };
    const Case cases[] = {{109, true}, {108, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "block " << c.block);
        Make();
        AnswerFromMemory();
        const int lost = Lost();
        const std::vector<Bytes> before = Take(c.block);
        const std::vector<Bytes> first = Take(120);
        if (!c.numbering) expected.erase(expected.begin());
        Send(first[0]);
        for (size_t i = 0; i < before.size(); ++i)
            if (i != 2) Send(before[i]);  // 2 lost on the wire
        for (size_t i = 1; i < first.size(); ++i) Send(first[i]);
        Run();
        port.Advance(kFramePeriodNs);
        Whole(121, 125);
        Idle(300);
        ExpectAllDelivered();
        EXPECT_EQ(Lost() - lost, c.numbering ? 10 : 0) << "the ids the camera skipped, 110 to 119";
        bool asked = false;
        for (const auto& [block, from, to] : camera.Requests())
            asked |= static_cast<uint32_t>(block) == c.block;
        EXPECT_EQ(asked, c.numbering);
        camera.ClearRequests();
        NextCase();
    }
}

// The camera skips ids (from 10 to 100, 89 images it dropped) and then jumps far ahead, to 4150:
// 100 is short of a data packet, which the camera resends from its memory when asked, and the
// whole of 4150 comes before the answer. 4150, more than 4094 ids after 10, begins on probation;
// 100 completes, is delivered and counts the 89 ids it skipped; 4150, complete and waiting behind
// it, is 4049 ids after 100 by then. A frame on probation leaves only delivered, its id the
// numbering then: it counts no gap.
TEST_F(GvspRunEdges, ABlockOnProbationCountsNoGapWhenTheNumberingHasComeNear) {
    Make();
    AnswerFromMemory();
    const int lost = Lost();
    Whole(1, 10);
    const std::vector<Bytes> near = Take(100);
    const std::vector<Bytes> far = Take(4150);
    for (size_t i = 0; i < near.size(); ++i)
        if (i != 2) Send(near[i]);  // 2 lost on the wire: asked for, the answer queued
    for (const Bytes& d : far) Send(d);
    Run();
    port.Advance(kFramePeriodNs);
    Whole(4151, 4155);
    Idle(300);
    ExpectAllDelivered();
    EXPECT_EQ(Lost() - lost, 89);
}

// A copy of the image delivered last, whole (every datagram of it again: the network's), comes
// once the run has passed it and the block after it: the two images after it lost their data on
// the wire, each given up as stale and counted lost, none delivered. The copy, of neither of the
// last two blocks accounted, begins on probation and completes; it is the image delivered last,
// and is not delivered a second time in a row.
TEST_F(GvspRunEdges, TheImageDeliveredLastIsNotDeliveredAgainInARow) {
    camera.SetResendSupported(false);
    Make();
    const int lost = Lost();
    Whole(1, 3);
    for (uint32_t block = 4; block <= 5; ++block) {
        Send(Leader(block, clock += 5000));
        Send(Data(block, 1, 0, 24, 0, kNew));
        Run();
        Idle(150);
    }
    for (const Bytes& d : memory[3]) Send(d);
    Run();
    port.Advance(kFramePeriodNs);
    Whole(6, 8);
    Idle(300);
    ExpectAllDelivered();
    EXPECT_EQ(Lost() - lost, 2);
    camera.SetResendSupported(true);
}

// The host stops the stream with the camera's last images still in the socket (its stream
// cleared), and the stop's read is held up: for 200 ms in the first leader it handles, four times
// the stop's cap, or in every leader it handles (a host busy for all of the read). What the socket
// holds is the ending run's, however long the read takes: every image that reached the socket
// before the stop is delivered, nothing is left for the next start to drop.
TEST_F(GvspRunEdges, AStopWhoseReadIsHeldUpReadsOn) {
    struct Case {
        int64_t heldMs;
        bool everyLeader;
    };
    const Case cases[] = {{200, false}, {6, true}, {20, true}, {200, true}};
    camera.SetResendSupported(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.everyLeader ? "every leader" : "the first leader")
                                          << " held up " << c.heldMs << " ms");
        Make();
        const int lost = Lost();
        Whole(1, 3);
        for (uint32_t block = 4; block <= 30; ++block)
            for (const Bytes& d : Take(block)) Send(d);
        if (c.everyLeader)
            EveryLeaderTakes(c.heldMs * 1000000);
        else
            camera.OnNextFrameInfo([&] { port.Advance(c.heldMs * 1000000); });
        receiver->Stop();
        EveryLeaderTakes(0);
        Collect();
        ExpectAllDelivered();
        EXPECT_EQ(Lost() - lost, 0);
        EXPECT_FALSE(port.Queued()) << "datagrams of the run left for the next start to drop";
        NextCase();
    }
    camera.SetResendSupported(true);
}

// A camera that ignores the clear and streams on, a datagram every 10 us, ten of them in the
// socket at the stop, on a host busy for all of the stop's read (every leader held up 20 ms, so
// that the read never catches up and never finds the socket empty): the stop ends all the same,
// after 1,024 reads, its bound against a camera that streams on faster than the read. With the
// host not busy it ends 50 ms after the read first found the socket empty.
TEST_F(GvspRunEdges, AStopAgainstACameraThatStreamsOnEnds) {
    constexpr int64_t kEvery = 10000;
    camera.SetResendSupported(false);
    for (const bool busy : {false, true}) {
        for (const bool cleared : {false, true}) {
            SCOPED_TRACE(::testing::Message() << (busy ? "a busy host" : "a quiet host")
                                              << ", the clear acknowledged " << cleared);
            Make();
            Whole(1, 3);
            uint32_t block = 4;
            std::vector<Bytes> image;
            port.Endless(
                [&] {
                    if (image.empty()) image = BlockDatagrams(block++, clock += 5000, kNew);
                    Bytes d = image.front();
                    image.erase(image.begin());
                    return d;
                },
                kEvery, port.NowNs() + 100000 * 1000000LL);
            port.Advance(10 * kEvery);  // ten datagrams in the socket at the stop
            if (busy) EveryLeaderTakes(20 * 1000000);
            const uint64_t taken = receiver->GetStats().datagrams;
            const int64_t from = port.NowNs();
            receiver->Stop(cleared);
            EveryLeaderTakes(0);
            port.Endless(nullptr);
            const uint64_t read = receiver->GetStats().datagrams - taken;
            if (busy) {
                EXPECT_EQ(read, 1024u) << "one datagram a read on this port";
            } else {
                EXPECT_GE(port.NowNs() - from, CGVSPReceiverBySocket::kStopCapNs);
                EXPECT_LE(port.NowNs() - from, CGVSPReceiverBySocket::kStopCapNs + 2 * kEvery);
            }
            NextCase();
        }
    }
    camera.SetResendSupported(true);
}

// A hold across a stall at the resend's last retry: block 4 short of data packet 2, asked for;
// the camera answers only its request number `answered` (the ones before lost on the wire), held
// back until blocks 5 and 6 reach the socket; 5 completes and 4 is held; then the host stalls.
// The requests' times are the loop's own too: the stall makes no request due, so the packet is
// not given up with its answer next in the socket. Retries 1, or 3 with only the third answered.
TEST_F(GvspRunEdges, AHostStallAtTheLastRetryDoesNotEndTheHold) {
    struct Case {
        int retries;
        int answered;  // the request that is answered (1: the first)
        int stallMs;
    };
    std::vector<Case> cases;
    for (const int ms : {0, 20, 40, 150}) {
        cases.push_back({3, 1, ms});
        cases.push_back({1, 1, ms});
        cases.push_back({3, 3, ms});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "retries " << c.retries << ", request " << c.answered
                                          << " answered, a stall of " << c.stallMs << " ms");
        Make();
        receiver->SetResendParam(true, 0, 30, c.retries);
        int requests = 0;
        std::vector<Bytes> answer;
        camera.SetResendSupported(true);
        camera.SetAnswer([&](int block, int first, int last) {
            if (block != 4 || ++requests != c.answered) return;
            for (const Bytes& d : memory[4])
                if (const uint32_t id = Packet(d).packetId;
                    id >= static_cast<uint32_t>(first) && id <= static_cast<uint32_t>(last)) {
                    Bytes resent = d;
                    Put16(resent, 0, gige::kStatusResent);
                    answer.push_back(resent);
                }
        });
        const int lost = Lost();
        Whole(1, 3);
        const std::vector<Bytes> four = Take(4);
        const std::vector<Bytes> five = Take(5);
        const std::vector<Bytes> six = Take(6);
        for (size_t i = 0; i < four.size(); ++i)
            if (i != 2) Send(four[i]);
        Run();
        // The later requests come at the scans of the loop's idle waits, 30 ms apart.
        for (int turns = 0; requests < c.answered && turns < 100; ++turns) {
            receiver->Step();
            Collect();
        }
        ASSERT_EQ(requests, c.answered);
        for (const Bytes& d : five) Send(d);
        Run();
        ASSERT_EQ(delivered.size(), 3u) << "block 4 not held";
        for (const Bytes& d : six) Send(d);
        for (const Bytes& d : answer) Send(d);
        port.Advance(int64_t{c.stallMs} * 1000000);
        Run();
        EndsWithEverythingDelivered(lost);
    }
}

// ---- The stepped stage itself --------------------------------------------------------------

// A start drops everything the socket holds (what a camera sent before its stream channel was
// cleared), also where a port hands over one datagram a call: the start reads until nothing
// comes, not until a batch does not fill.
TEST_F(GvspRunEdges, TheStartDropsEverythingTheSteppedPortHolds) {
    Make();
    Whole(1, 3);
    receiver->Stop();
    Collect();
    for (const Bytes& d : BlockDatagrams(4, 999999, kOld)) Send(d);
    port.Advance(20 * 1000000LL);
    ASSERT_EQ(receiver->Start(), 0);
    EXPECT_FALSE(port.Queued()) << "datagrams of before the start left for the new run";
}

}  // namespace QV_FILE_ID
}  // namespace
