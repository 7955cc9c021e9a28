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

    uint64_t clock = 100000;
    std::map<uint32_t, std::vector<Bytes>> memory;
    std::vector<Delivery> expected;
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

// A late copy of a datagram of an older block (the network's; the block was delivered and the
// numbering has passed it) begins a frame on probation, which holds a frame and a pool buffer
// until it goes stale. With few frames it takes the room of an image of the numbering:
// - two frames, resend answered from memory: the copy arrives while block 6 (short of a data
//   packet, asked for) is assembling; block 7's leader arrives before the answer and makes room
//   by giving up the frame begun first, block 6, which the answer would have completed;
// - one frame, resend off: the copy arrives before block 6, whose first data packet overtakes
//   its leader; the data packet begins nothing (no free frame, and data alone does not take the
//   only one), so block 6 cannot complete, though all of it reached the socket.
// Without the copy every image is delivered, and with it too: a frame on probation makes room
// first, and data alone may take the only frame when it is on probation.
TEST_F(GvspRunEdges, ALateCopyOfAnOlderBlockTakesNoImagesRoom) {
    struct Case {
        const char* what;
        int frames;
        bool resend;
        bool copy;
    };
    const Case cases[] = {
        {"two frames, answered from memory, no copy", 2, true, false},
        {"two frames, answered from memory, a late copy", 2, true, true},
        {"one frame, resend off, no copy", 1, false, false},
        {"one frame, resend off, a late copy", 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        camera.SetResendSupported(c.resend);
        Make(c.frames);
        if (c.resend) AnswerFromMemory();
        const int lost = Lost();
        Whole(1, 5);
        const std::vector<Bytes> six = Take(6);
        if (c.resend) {
            // Block 6 short of data packet 2, asked for at once; block 7's leader comes before
            // the answer (it is queued behind it).
            Send(six[0]);
            Send(six[1]);
            if (c.copy) Send(memory[4].front());  // a late copy of block 4's leader
            Send(six[3]);
            Send(six[4]);
            const std::vector<Bytes> seven = Take(7);
            Send(seven[0]);
            Run();
            for (size_t i = 1; i < seven.size(); ++i) Send(seven[i]);
            Run();
        } else {
            if (c.copy) Send(memory[4].front());
            Send(six[1]);  // the first data packet overtakes the leader
            Send(six[0]);
            for (size_t i = 2; i < six.size(); ++i) Send(six[i]);
            Run();
            port.Advance(kFramePeriodNs);
            Whole(7, 7);
        }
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
// is delivered, as it is without the stall, and nothing is counted lost.
TEST_F(GvspRunEdges, AHostStallDoesNotMakeAFrameWhosePacketsWaitInTheSocketStale) {
    for (const bool stall : {false, true}) {
        SCOPED_TRACE(stall ? "a stall of 150 ms" : "no stall");
        camera.SetResendSupported(false);
        Make();
        const int lost = Lost();
        Whole(1, 3);
        const std::vector<Bytes> four = Take(4);
        const std::vector<Bytes> five = Take(5);
        for (size_t i = 0; i + 1 < four.size(); ++i) Send(four[i]);
        Run();
        if (stall) port.Advance(150 * 1000000LL);
        Send(five[0]);
        Send(four.back());
        for (size_t i = 1; i < five.size(); ++i) Send(five[i]);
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
// it at once when asked, but block 5 came whole, and block 6's leader, before the answer. Block 5
// completes and block 4 is held for its answer; then the host holds the receive thread up for
// 150 ms before it reads on. The answer was in the socket all along: block 4 is delivered, as it
// is without the stall, unless the time the thread got no turn ends the hold.
TEST_F(GvspRunEdges, AHostStallDoesNotEndTheHoldForAnAnswerWaitingInTheSocket) {
    for (const bool stall : {false, true}) {
        SCOPED_TRACE(stall ? "a stall of 150 ms" : "no stall");
        Make();
        AnswerFromMemory();
        const int lost = Lost();
        Whole(1, 3);
        const std::vector<Bytes> four = Take(4);
        const std::vector<Bytes> five = Take(5);
        const std::vector<Bytes> six = Take(6);
        size_t before = 0;  // datagrams ahead of the answer
        for (size_t i = 0; i < four.size(); ++i) {
            if (i == 2) continue;  // lost on the wire
            Send(four[i]);
            ++before;
        }
        for (const Bytes& d : five) {
            Send(d);
            ++before;
        }
        Send(six[0]);
        for (size_t i = 0; i < before; ++i) {
            receiver->Step();
            Collect();
        }
        ASSERT_FALSE(camera.Requests().empty()) << "block 4 asked for nothing";
        if (stall) port.Advance(150 * 1000000LL);
        Run();
        for (size_t i = 1; i < six.size(); ++i) Send(six[i]);
        Run();
        port.Advance(kFramePeriodNs);
        Whole(7, 10);
        Idle(300);
        ExpectAllDelivered();
        EXPECT_EQ(Lost() - lost, 0);
        camera.ClearRequests();
        NextCase();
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

}  // namespace
