// Streams of a camera and a network that the rules for a second image of a block id, a camera
// whose clock does not run and where a run reached at its stop once misjudged: an image delivered
// that the camera did not send with that id, one delivered twice or out of the camera's order, or
// images counted lost that never were. "Today" in a case says what the receiver did before it was
// mended.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "GvspRunReview.h"

namespace {

using namespace gvspreview;
using namespace gvsptest;
namespace gige = qv::gige;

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

}  // namespace
