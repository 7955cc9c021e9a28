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

// What the receiver promises of any stream its network reorders: every image delivered is one the
// camera sent with that id, once and in the camera's order, and no more images are counted lost
// than the camera sent and the pool did not get.
void ExpectInOrderOnceAndNoneOvercounted(const std::vector<Delivery>& delivered,
                                         const std::vector<Delivery>& sent, int lost) {
    std::vector<size_t> at;
    for (const Delivery& d : delivered) {
        const auto it = std::find(sent.begin(), sent.end(), d);
        if (it == sent.end()) {
            ADD_FAILURE() << "delivered an image not sent: " << ::testing::PrintToString(d);
            continue;
        }
        at.push_back(static_cast<size_t>(it - sent.begin()));
    }
    std::vector<uint32_t> blocks;
    for (const Delivery& d : delivered) blocks.push_back(d.block);
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) &&
                std::adjacent_find(at.begin(), at.end()) == at.end())
        << "not once and in the camera's order: " << ::testing::PrintToString(blocks);
    EXPECT_LE(lost, static_cast<int>(sent.size()) - static_cast<int>(delivered.size()))
        << "counted lost beyond the images not delivered: " << ::testing::PrintToString(blocks);
}

// The camera's ids jump (far ahead, or back), and the network lets the first image after the jump
// and the one after it overtake each other: the second image's leader comes first, then the
// first's leader, then the second image whole, then the rest of the first. Both begin on
// probation, the second first; it completes first and its id becomes the numbering. The first is
// now behind the numbering: delivered after the second it would leave out of the camera's order,
// and the next block's gap would count the second, delivered, as lost. The same reordering
// without a jump is the control: there the numbering orders the two.
TEST_F(GvspRunEdges, TwoImagesAfterAJumpOvertakingEachOther) {
    struct Case {
        const char* what;
        uint32_t first, last;  // the ids before the jump
        uint32_t jumped;       // the first id after it
    };
    const Case cases[] = {
        {"ids that go on (control)", 1, 5, 6},
        {"ids that jump 5000 ahead", 1, 5, 5006},
        {"ids that jump back", 1000, 1010, 500},
    };
    for (const bool resend : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << (resend ? ", resend" : ", no resend"));
            Make();
            if (resend)
                AnswerFromMemory();
            else
                camera.SetResendSupported(false);
            const int lost = Lost();
            Whole(c.first, c.last);
            const std::vector<Bytes> a = Take(c.jumped);
            const std::vector<Bytes> b = Take(c.jumped + 1);
            Send(b[0]);
            Send(a[0]);
            for (size_t i = 1; i < b.size(); ++i) Send(b[i]);
            for (size_t i = 1; i < a.size(); ++i) Send(a[i]);
            Run();
            port.Advance(kFramePeriodNs);
            Whole(c.jumped + 2, c.jumped + 8);
            Idle(300);
            ExpectInOrderOnceAndNoneOvercounted(delivered, expected, Lost() - lost);
            NextCase();
        }
    }
    camera.SetResendSupported(true);
}

// The camera's ids jump back by less than the numbering's reach, so that its ids of before the
// jump lie ahead in the new numbering. A late copy of a datagram of one of them (the network's,
// two images late) arrives once the new numbering is under way and neither of the last two
// blocks accounted is its id. It begins nothing the run asks for: asked for, the camera would
// resend that block from its memory and it would be delivered twice, out of the camera's order,
// and its id would count the ids between as lost.
TEST_F(GvspRunEdges, ALateCopyOfAnEarlierBlockOfTheNumberingJustLeft) {
    struct Case {
        const char* what;
        uint32_t copied;  // the block whose datagram is copied
        uint32_t after;   // the last block of the new numbering before the copy arrives
        size_t part;      // 0 the leader, 2 a data packet
    };
    const Case cases[] = {
        {"the leader of the block before the last, after the first new one", 1009, 500, 0},
        {"data of the block before the last, after the first new one", 1009, 500, 2},
        {"the leader of the last block, after the second new one", 1010, 501, 0},
        {"data of the last block, after the second new one", 1010, 501, 2},
    };
    for (const bool resend : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << (resend ? ", resend" : ", no resend"));
            Make();
            if (resend)
                AnswerFromMemory();
            else
                camera.SetResendSupported(false);
            const int lost = Lost();
            Whole(1000, 1010);
            Whole(500, c.after);
            Send(memory[c.copied][c.part]);
            Run();
            port.Advance(kFramePeriodNs);
            Whole(c.after + 1, c.after + 6);
            Idle(300);
            ExpectAllDelivered();
            EXPECT_EQ(Lost() - lost, 0);
            for (const auto& [block, from, to] : camera.Requests())
                if (static_cast<uint32_t>(block) == c.copied)
                    ADD_FAILURE() << "asked for block " << block << " " << from << "-" << to;
            camera.ClearRequests();
            NextCase();
        }
    }
    camera.SetResendSupported(true);
}

// At a start the camera goes on with its ids; the network lets the leader of the run's third image
// overtake the first two, which come whole, then the rest of the third. The third's leader begins
// the run's numbering; the first image begins behind it, on probation. When the first completes,
// the third, short of its data, is given up at the front and counted lost; the first is then
// delivered and its id becomes the numbering, so that the third lies ahead of the numbering
// again, and the gap that passes it counts it a second time. The third is one image lost, never
// two. With resend the third waits for its answer while the first, complete, waits behind it; the
// second's leader moves the numbering's start back before the second, whose frame then stands at
// the front with nothing asked, and the complete first one behind it has it given up at once:
// the second, every datagram of which reached the socket, is lost.
TEST_F(GvspRunEdges, TheThirdImagesLeaderFirstAtAStart) {
    for (const bool resend : {false, true}) {
        SCOPED_TRACE(resend ? "resend" : "no resend");
        Make();
        if (resend)
            AnswerFromMemory();
        else
            camera.SetResendSupported(false);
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
        ExpectInOrderOnceAndNoneOvercounted(delivered, expected, Lost() - lost);
        NextCase();
    }
    camera.SetResendSupported(true);
}

// The camera stops after an image short of a packet (a triggered camera waiting for its next
// trigger), while datagrams the receiver does not take keep reaching the socket: another
// sender's on the stream's broadcast where the system refused the sender filter, stray ones too
// short for a stream packet. Each wakes the receive loop, so it never waits out its whole wait;
// the image is given up all the same once stale, and its missing tail is asked for, as on a
// quiet socket: no frame holds a buffer while the camera sends nothing.
TEST_F(GvspRunEdges, DatagramsNotTakenDoNotKeepAStaleFrame) {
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
        ExpectNoBufferFilling("500 ms after the camera's last datagram");
        if (c.resend) {
            bool asked = false;
            for (const auto& [block, first, last] : camera.Requests())
                asked |= block == 4 && last >= 4;
            EXPECT_TRUE(asked) << "the missing trailer of block 4 never asked for";
        }
        port.Endless(nullptr);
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
