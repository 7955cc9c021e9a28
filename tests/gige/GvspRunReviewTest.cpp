// Streams of a camera and a network that the rules for a second image of a block id, a camera
// whose clock does not run and where a run reached at its stop once misjudged: an image delivered
// that the camera did not send with that id, one delivered twice or out of the camera's order, or
// images counted lost that never were. "Today" in a case says what the receiver did before it was
// mended. Then the streams beyond the camera device's contract, where datagrams of a run before
// reach the socket after the start, and what the receiver still promises there.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "GvspRunReview.h"

namespace {
namespace QV_FILE_ID {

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

// ---- Beyond the contract -----------------------------------------------------------------------

// Datagrams of a run before reach the socket after the start: a camera that ignores or refuses
// the clear of its stream channel, or replays its memory into the channel reopened, or a network
// that holds a datagram up for longer than a pause. The receiver cannot tell them from the new
// run's and promises less: no stall (of a stretch of the new run's images sent whole, in order
// and with nothing else between them, each one from the fourth on is delivered), no image
// delivered twice, no buffer held long and none filling after Stop. Nothing written outside a
// frame is the sanitizers' to see. Whole copies of images delivered before the stop are left out:
// without a memory of the run before nothing tells them from new ones.
class GvspBeyondTheContract : public GvspRunReview {
  protected:
    // An image of the new run, sent whole. Anything else the socket got since the image before
    // begins a new stretch.
    void Fresh(uint32_t block, uint64_t timestamp, bool dataFirst = false) {
        if (datagramsSent != m_sentAfterFresh) m_stretch = fresh.size();
        if (dataFirst)
            ImageDataFirst(block, timestamp, kNew);
        else
            Image(block, timestamp, kNew);
        fresh.push_back(Sent(block, timestamp, kNew));
        m_sentAfterFresh = datagramsSent;
    }
    void ExpectTheWeakerPromises() {
        ASSERT_GE(fresh.size(), m_stretch + 4) << "no fourth image in the last stretch";
        for (size_t i = m_stretch + 3; i < fresh.size(); ++i)
            EXPECT_NE(std::find(delivered.begin(), delivered.end(), fresh[i]), delivered.end())
                << "new image " << i + 1
                << " not delivered: " << ::testing::PrintToString(fresh[i]);
        for (auto it = delivered.begin(); it != delivered.end(); ++it)
            EXPECT_EQ(std::find(it + 1, delivered.end(), *it), delivered.end())
                << "delivered twice: " << ::testing::PrintToString(*it);
        // Past the stale time and every resend try, nothing holds a buffer any more.
        Idle(400);
        ExpectNoBufferFilling("after a silence");
        receiver->Stop();
        Collect();
        ExpectNoBufferFilling("after Stop");
    }
    // A table's next case, on a receiver of its own.
    void NextCase() {
        Next();
        fresh.clear();
        m_stretch = m_sentAfterFresh = 0;
    }

    std::vector<Delivery> fresh;

  private:
    size_t m_stretch = 0;         // where the last stretch of fresh images begins
    size_t m_sentAfterFresh = 0;  // datagrams sent by the end of the last fresh image
};

// A camera that empties its frame memory after a stop: the block it took last but had not sent
// (its id one after the run's last) reaches the socket after the start, one data packet short,
// and the camera, asked for that packet, does not answer. The camera numbers afresh and comes to
// that block's id while the new blocks before it wait behind the old one.
TEST_F(GvspBeyondTheContract, AnUnansweredOldBlockWhoseIdTheFreshRunReachesWhileTheNewOnesWait) {
    for (uint32_t last : {1u, 3u, 5u}) {
        SCOPED_TRACE(::testing::Message() << "the run before ends at block " << last);
        Make();
        uint64_t ts = 1000;
        for (uint32_t block = 1; block <= last; ++block) Image(block, ts += 5000, kOld);
        PauseAndPlay();
        const uint32_t old = last + 1;
        for (const Bytes& d : ShortDatagrams(old, ts += 5000, kOld)) Send(d);  // 2 never comes
        Run();
        for (uint32_t block = 1; block <= old + 8; ++block) Fresh(block, ts += 5000);
        ExpectTheWeakerPromises();
        NextCase();
    }
}

// The camera numbers afresh after a start; its memory brings a whole image of the run before that
// it had not sent, block 6, after the new run's block 1: its id follows 1, it is delivered as one
// of the run and
// counts 2 to 5 as lost. The new run's blocks 2 to 5 then come behind the last block accounted:
// ids the receiver skipped, not images it took, which begin on probation and are followed, so
// that the new run is not held back until its ids pass the old image's.
TEST_F(GvspBeyondTheContract, AnOldImageAheadOfTheNewRunsIdsHoldsNoNewImageBack) {
    camera.SetResendSupported(false);
    Make();
    for (uint32_t block = 1; block <= 5; ++block) Image(block, 1000 + block * 5, kOld);
    PauseAndPlay();
    Fresh(1, 2005);
    for (const Bytes& d : BlockDatagrams(6, 1030, kOld)) Send(d);
    Run();
    for (uint32_t block = 2; block <= 12; ++block) Fresh(block, 2005 + (block - 1) * 5);
    ExpectTheWeakerPromises();
}

// Before a stop the camera had taken images it sent nothing of (block ids past the wrap); the
// data packets of one of them, without its leader, reach the socket after the start, after the
// new run's first block and before the new block of that id (the camera numbers afresh).
TEST_F(GvspBeyondTheContract, DataOfAnUnsentOldImageBeforeALaterNewBlockOfItsId) {
    camera.SetResendSupported(false);
    Make();
    Image(65534, 1000, kOld);
    Image(65535, 1005, kOld);
    PauseAndPlay();
    Fresh(1, 1100);
    Send(Data(2, 1, 0, 24, 0, kOld));
    Send(Data(2, 2, 24, 24, 0, kOld));
    Run();
    for (uint32_t block = 2; block <= 10; ++block) Fresh(block, 1100 + (block - 1) * 5);
    ExpectTheWeakerPromises();
}

// A block whose leader was lost is cut by a stop; after the next start the camera's memory brings
// that block's leader and first data packets, and the camera numbers afresh from that block's id
// with a clock the host reset.
TEST_F(GvspBeyondTheContract, AnOldLeaderAndTheNewClocksBlockOfItsIdAfterAResetWhilePaused) {
    camera.SetResendSupported(false);
    Make();
    Image(10, 1000000, kOld);
    Image(11, 1005000, kOld);
    PauseAndPlay();
    for (const Bytes& d : BlockDatagrams(1, 1100000, kOld, false, false)) Send(d);  // no leader
    Run();
    PauseAndPlay();
    Send(Leader(1, 1100000));
    Send(Data(1, 1, 0, 24, 0, kOld));
    Send(Data(1, 2, 24, 24, 0, kOld));
    Run();
    for (uint32_t block = 1; block <= 10; ++block) Fresh(block, 10 + block * 5000);
    ExpectTheWeakerPromises();
}

// The first block after a start is one the stop left, which cannot complete (a data packet
// lost, resend off); the camera numbers from 1, and the first data packet of block 1 overtakes
// its leader.
TEST_F(GvspBeyondTheContract, ADataFirstBlockAfterABrokenOneTheStopLeft) {
    camera.SetResendSupported(false);
    Make();
    for (uint32_t block = 86; block <= 89; ++block) Image(block, 1000 + block * 5, kOld);
    PauseAndPlay();
    for (const Bytes& d : ShortDatagrams(90, 2000, kOld)) Send(d);
    Run();
    Fresh(1, 2005, true);
    for (uint32_t block = 2; block <= 40; ++block) Fresh(block, 2005 + (block - 1) * 5);
    ExpectTheWeakerPromises();
}

// A run reaches block 2, whose leader was lost, when the stop comes; while paused, a late
// datagram of an older run's block 48 reaches the socket (the start drops it). After the start
// the camera's memory brings block 2 with its leader but without its last packets (resend off),
// and the camera's ids ran on one while it was paused: the next block is 4.
TEST_F(GvspBeyondTheContract, ALateDatagramOfAnOlderRunReadOffAtTheStart) {
    camera.SetResendSupported(false);
    Make();
    Image(47, 1000, kOld);
    Image(48, 1005, kOld);
    PauseAndPlay();
    Image(1, 1100, kOld);
    for (const Bytes& d : BlockDatagrams(2, 1105, kOld, false, false)) Send(d);  // no leader
    Run();
    receiver->Stop();
    Collect();
    Send(Trailer(48, 4));
    port.Advance(20 * 1000000LL);
    ASSERT_EQ(receiver->Start(), 0);
    Send(Leader(2, 1105));
    Send(Data(2, 1, 0, 24, 0, kOld));
    Send(Data(2, 2, 24, 24, 0, kOld));
    Run();
    for (uint32_t block = 4; block <= 12; ++block) Fresh(block, 1200 + (block - 4) * 5);
    ExpectTheWeakerPromises();
}

// After a start the camera numbers afresh. Its memory held block 6 of the run before, which it
// had sent nothing of before the stop and whose leader the network loses; that image's first
// data packet arrives late, after the new run's block 5. The new block 6 follows, its first data
// packet ahead of its leader.
TEST_F(GvspBeyondTheContract, TwoImagesFirstDataPacketsWaitingForTheLeader) {
    camera.SetResendSupported(false);
    Make();
    uint64_t ts = 1000000;
    for (uint32_t block = 1; block <= 5; ++block) Image(block, ts += 5000, kOld);
    ts += 5000;  // the old block 6, never sent before the stop
    PauseAndPlay();
    for (uint32_t block = 1; block <= 5; ++block) Fresh(block, ts += 5000);
    Send(Data(6, 1, 0, 24, 0, kOld));  // late, its leader lost
    Run();
    Fresh(6, ts += 5000, true);
    for (uint32_t block = 7; block <= 12; ++block) Fresh(block, ts += 5000);
    ExpectTheWeakerPromises();
}

// As above, but the old block 6 reaches the socket whole but for its leader (data 1..3 and
// trailer), after the new run's block 5: the receiver has met two images of block 6, whose first
// data packets differ.
TEST_F(GvspBeyondTheContract, AWholeOldImageWaitingForTheLeaderAndTheNewImagesFirstPacket) {
    camera.SetResendSupported(false);
    Make();
    uint64_t ts = 1000000;
    for (uint32_t block = 1; block <= 5; ++block) Image(block, ts += 5000, kOld);
    ts += 5000;  // the old block 6, never sent before the stop
    PauseAndPlay();
    for (uint32_t block = 1; block <= 5; ++block) Fresh(block, ts += 5000);
    for (const Bytes& d : BlockDatagrams(6, 0, kOld, true, false)) Send(d);  // late, no leader
    Run();
    Fresh(6, ts += 5000, true);
    for (uint32_t block = 7; block <= 12; ++block) Fresh(block, ts += 5000);
    ExpectTheWeakerPromises();
}

// A camera whose clock does not run stamps every leader alike, and keeps its block ids running
// across a pause: blocks 1..10, a pause, then 11, 12 and on. The network delivers a copy of block
// 10's leader late, after the new run's blocks 11 and 12, whether resend is off, asked for and
// unanswered, or answered from the camera's memory.
TEST_F(GvspBeyondTheContract, AStillClocksLeaderCopyLateAfterAPauseBehindTheRunsIds) {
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
        for (uint32_t block = 1; block <= 10; ++block) Image(block, 7777, kNew);
        PauseAndPlay();
        for (uint32_t block = 11; block <= 12; ++block) Fresh(block, 7777);
        Send(Leader(10, 7777));  // the network's late copy
        Run();
        for (uint32_t block = 13; block <= 24; ++block) Fresh(block, 7777);
        ExpectTheWeakerPromises();
        NextCase();
    }
    camera.SetResendSupported(true);
}

// A camera whose ids ran on across a pause (47, 48, then 64990 on). A datagram of the first run's
// block 48, held up in the network, is the last the socket holds as the second run stops (read
// at the stop), or reaches the loop just before it; or one of block 20 of a first run that went
// on to block 40. The camera empties its frame memory after the stop: blocks 64999 and 65000,
// sent nothing of before it, reach the socket after the start; then it numbers afresh from 1.
// Today the wrap from 65000 to 1 counts 535 images lost that never were: the receiver has only
// the old blocks' ids to go by.
TEST_F(GvspBeyondTheContract, ALateDatagramOfAnOlderRunAtTheStop) {
    struct Case {
        const char* what;
        uint32_t firstRunFrom, firstRunTo;
        Bytes late;
        bool handledBeforeTheStop;
    };
    const Case cases[] = {
        {"read at the stop", 47, 48, Trailer(48, 4), false},
        {"handled just before the stop", 47, 48, Trailer(48, 4), true},
        {"of a run long gone, read at the stop", 1, 40, Data(20, 2, 24, 24, 0, kOld), false},
    };
    camera.SetResendSupported(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make();
        uint64_t ts = 1000000;
        for (uint32_t block = c.firstRunFrom; block <= c.firstRunTo; ++block)
            Image(block, ts += 5000, kOld);
        PauseAndPlay();
        for (uint32_t block = 64990; block <= 64998; ++block) Image(block, ts += 5000, kOld);
        Send(c.late);
        if (c.handledBeforeTheStop) Run();
        PauseAndPlay();
        Image(64999, ts += 5000, kOld);
        Image(65000, ts += 5000, kOld);
        for (uint32_t block = 1; block <= 20; ++block) Fresh(block, ts += 5000);
        ExpectTheWeakerPromises();
        NextCase();
    }
    camera.SetResendSupported(true);
}

// The host resets the clock of a camera that has streamed for seconds while it is paused. After
// the start the camera's ids run on with its new clock; its frame memory held an image of the old
// clock, sent nothing of before the stop, which reaches the socket late, after the new clock's
// first block: block 11 after a run without a pause, block 17 after a run whose last leaders
// span a pause of half a second.
TEST_F(GvspBeyondTheContract, AnOldClocksImageLateAfterTheNewClocksFirst) {
    camera.SetResendSupported(false);
    for (bool spanned : {false, true}) {
        SCOPED_TRACE(spanned ? "the old clock's last leaders span a pause" : "no pause before");
        Make();
        auto old = [&](uint32_t block) {
            return 5000000 + uint64_t{block} * 5000 + (spanned && block > 8 ? 500000 : 0);
        };
        const uint32_t left = spanned ? 17 : 11;
        for (uint32_t block = 1; block < left; ++block) {
            Image(block, old(block), kOld);
            if (spanned && block == 8) {
                receiver->Stop();
                Collect();
                port.Advance(500 * 1000000LL);
                ASSERT_EQ(receiver->Start(), 0);
            }
        }
        PauseAndPlay();
        for (uint32_t block = left + 1; block <= left + 29; ++block) {
            Fresh(block, 300 + (block - left - 1) * 5000);
            if (block == left + 1) Image(left, old(left), kOld);  // late, from the memory
        }
        ExpectTheWeakerPromises();
        NextCase();
    }
    camera.SetResendSupported(true);
}

// The host resets the camera's clock in two pauses, with no image met between them. After the
// second start, the leader of an image the camera sent under the clock between the resets (its
// data lost) comes, then the new clock's images, numbered afresh from that image's id.
TEST_F(GvspBeyondTheContract, ALeftoverOfTheClockBetweenTwoResetsInPauses) {
    camera.SetResendSupported(false);
    Make();
    for (uint32_t block = 1; block <= 10; ++block) Image(block, 5000000 + block * 5000, kOld);
    PauseAndPlay();
    PauseAndPlay();
    Send(Leader(1, 41725));
    Run();
    for (uint32_t block = 1; block <= 20; ++block) Fresh(block, 1956 + (block - 1) * 5000);
    ExpectTheWeakerPromises();
}

// After a pause in which the host reset the camera's clock, the leader of an image the camera sent
// before it reaches the socket alone (its data lost). The host resets the clock again, and the
// camera's next image has the block id of that leader.
TEST_F(GvspBeyondTheContract, ANewImageOfTheIdOfALoneOldLeaderAfterASecondReset) {
    camera.SetResendSupported(false);
    Make();
    for (uint32_t block = 1; block <= 3; ++block) Image(block, 95000 + block * 5000, kOld);
    PauseAndPlay();
    Send(Leader(2, 50000));  // of an image before the reset, its data lost
    Run();
    port.Advance(kFramePeriodNs);
    for (uint32_t block = 2; block <= 20; ++block) Fresh(block, 300 + (block - 2) * 5000);
    ExpectTheWeakerPromises();
}

// The rest of a block the pause cut (its leader came before the pause) reaches the socket after
// the new run's first delivery, the camera numbering afresh, so that the new run comes to that
// block id too: the next block, or one further on. The camera answers the request for the block's
// leader with nothing, with word that it is gone, or with the old block from its memory (resent
// with its old timestamp). A camera whose memory answers after the new run has settled (several
// blocks on) is the last two cases.
TEST_F(GvspBeyondTheContract, APausesTailAfterTheNewRunsFirstDelivery) {
    enum class Answer { kNone, kGone, kMemory };
    struct Case {
        const char* what;
        uint32_t cut;
        Answer answer;
        uint32_t freshBefore;  // new images before the tail comes
    };
    const Case cases[] = {
        {"next block, no answer", 2, Answer::kNone, 1},
        {"next block, gone", 2, Answer::kGone, 1},
        {"next block, from memory", 2, Answer::kMemory, 1},
        {"block ahead, no answer", 4, Answer::kNone, 1},
        {"block ahead, gone", 4, Answer::kGone, 1},
        {"block ahead, from memory", 4, Answer::kMemory, 1},
        {"next block after three, from memory", 4, Answer::kMemory, 3},
        {"block ahead after three, from memory", 6, Answer::kMemory, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make();
        for (uint32_t block = 1; block < c.cut; ++block) Image(block, 100 + block, kOld);
        Send(Leader(c.cut, 100 + c.cut));
        Send(Data(c.cut, 1, 0, 24, 0, kOld));
        Run();
        PauseAndPlay();
        camera.SetAnswer([&](int block, int first, int last) {
            const uint32_t b = static_cast<uint32_t>(block);
            for (uint32_t id = static_cast<uint32_t>(first); id <= static_cast<uint32_t>(last);
                 ++id) {
                if (c.answer == Answer::kGone) {
                    Send(Header(0x800C, b, 3, id));
                } else if (c.answer == Answer::kMemory) {
                    if (id == 0) Send(Leader(b, 100 + b, 16, 4, 1, 0x0100));
                    if (id >= 1 && id <= 3)
                        Send(Data(b, id, (id - 1) * 24, id == 3 ? 16 : 24, 0x0100, kOld));
                    if (id == 4) Send(Trailer(b, 4, 0x0100));
                }
            }
        });
        uint32_t block = 1;
        for (; block <= c.freshBefore; ++block) Fresh(block, 1000 + block);
        Send(Data(c.cut, 2, 24, 24, 0, kOld));
        Send(Data(c.cut, 3, 48, 16, 0, kOld));
        Send(Trailer(c.cut, 4));
        Run();
        Idle(300);  // asked, answered or not, and the stale time passed
        for (; block <= 12; ++block) Fresh(block, 1000 + block);
        ExpectTheWeakerPromises();
        NextCase();
    }
}

// Whole images of the run before, or the rest of one the pause cut, reach the socket after the
// start, ahead of the camera's new ones: whether the camera's ids go on or it numbers afresh, and
// whatever its clock reads. Old images whose ids the new run continues are delivered as its own.
TEST_F(GvspBeyondTheContract, ImagesOfTheRunBeforeAheadOfTheNewOnes) {
    struct Case {
        const char* what;
        std::vector<uint32_t> before;  // whole, before the stop
        uint32_t cut;                  // its leader and first data packet before the stop (0: none)
        std::vector<uint32_t> left;    // whole, after the start
        uint32_t first;                // the camera's new blocks: first, first + 1, ...
        bool continued;                // the new run continues their ids
    };
    const Case cases[] = {
        {"two blocks left, the new clock's ids go on",
         {4996, 4997, 4998},
         0,
         {4999, 5000},
         5001,
         true},
        {"a cut block's rest, ids go on", {1}, 2, {}, 3, false},
        {"a cut block's rest, ids afresh", {1}, 2, {}, 1, false},
        {"block 5000 left, ids afresh", {4998, 4999}, 0, {5000}, 1, false},
        {"block 65000 left, ids afresh", {64998, 64999}, 0, {65000}, 1, false},
    };
    camera.SetResendSupported(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make();
        auto old = [](uint32_t block) { return 1000000 + uint64_t{block} * 5000; };
        for (uint32_t block : c.before) Image(block, old(block), kOld);
        if (c.cut != 0) {
            Send(Leader(c.cut, old(c.cut)));
            Send(Data(c.cut, 1, 0, 24, 0, kOld));
            Run();
        }
        PauseAndPlay();
        const size_t before = delivered.size();
        if (c.cut != 0) {
            Send(Data(c.cut, 2, 24, 24, 0, kOld));
            Send(Data(c.cut, 3, 48, 16, 0, kOld));
            Send(Trailer(c.cut, 4));
            Run();
        }
        for (uint32_t block : c.left) Image(block, old(block), kOld);
        for (uint32_t block = c.first; block < c.first + 30; ++block)
            Fresh(block, 1000 + (block - c.first) * 5000);
        const std::vector<Delivery> since = DeliveredSince(before);
        for (uint32_t block : c.continued ? c.left : std::vector<uint32_t>{})
            EXPECT_NE(std::find(since.begin(), since.end(), Sent(block, old(block), kOld)),
                      since.end())
                << "block " << block << " left by the pause";
        ExpectTheWeakerPromises();
        NextCase();
    }
    camera.SetResendSupported(true);
}

}  // namespace QV_FILE_ID
}  // namespace
