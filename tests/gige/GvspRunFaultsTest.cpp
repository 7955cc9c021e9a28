// Streams a camera and a network can make, turned one datagram at a time on the receiver's
// stepped port and a clock of the test's own, after which the receiver delivers an image that is
// not one the camera sent, leaves new images undelivered, or counts images lost that never were:
// old blocks a stop left behind, the host's reset of the camera's clock, a block whose data comes
// before its leader, and a camera whose clock does not run.
#include <gtest/gtest.h>

#include <vector>

#include "GvspRunReview.h"

namespace {

using namespace gvspreview;
using namespace gvsptest;

class GvspRunFaults : public GvspRunReview {};

// A camera that empties its frame memory after a stop: the block it took last but had not sent
// (its id one after the run's last) reaches the socket after the start, one data packet short,
// and the camera, asked for that packet, does not answer. The camera numbers afresh and comes to
// that block's id while the new blocks before it wait behind the old one. Every new image is
// delivered with its own bytes, and at most the old one is counted lost.
TEST_F(GvspRunFaults, AnUnansweredOldBlockWhoseIdTheFreshRunReachesWhileTheNewOnesWait) {
    for (uint32_t last : {1u, 3u, 5u}) {
        SCOPED_TRACE(::testing::Message() << "the run before ends at block " << last);
        Make();
        camera.SetAnswer(nullptr);
        uint64_t ts = 1000;
        for (uint32_t block = 1; block <= last; ++block) Image(block, ts += 5000, kOld);
        PauseAndPlay();
        const uint32_t old = last + 1;
        Send(Leader(old, ts += 5000));
        Send(Data(old, 1, 0, 24, 0, kOld));
        Send(Data(old, 3, 48, 16, 0, kOld));  // 2 never comes
        Send(Trailer(old, 4));
        Run();
        const size_t before = delivered.size();
        const int lost = Lost();
        std::vector<Delivery> sent;
        for (uint32_t block = 1; block <= old + 4; ++block) {
            Image(block, ts += 5000, kNew);
            sent.push_back(Sent(block, ts, kNew));
        }
        EXPECT_EQ(DeliveredSince(before), sent);
        EXPECT_LE(Lost() - lost, 1);
        TearDown();
        receiver.reset();
        delivered.clear();
    }
}

// The host resets the camera's clock while it streams, and the leader of the first block of the
// new clock is lost; the camera resends it from its memory when asked. The stream goes on at
// once: every image of the new clock is delivered, none counted lost.
TEST_F(GvspRunFaults, TheFirstLeaderOfTheNewClockResentAfterTheHostsReset) {
    Make();
    camera.SetAnswer([&](int block, int first, int) {
        if (block == 41 && first == 0) Send(Leader(41, 100, 16, 4, 1, 0x0100));
    });
    for (uint32_t block = 1; block <= 40; ++block) Image(block, 5000000 + block * 5000, kOld);
    const size_t before = delivered.size();
    const int lost = Lost();
    (void)0;  // CLOCKRESET-GONE
    for (const Bytes& d : BlockDatagrams(41, 100, kNew, true, false)) Send(d);
    Run();
    port.Advance(kFramePeriodNs);
    std::vector<Delivery> sent{Sent(41, 100, kNew)};
    for (uint32_t block = 42; block <= 60; ++block) {
        Image(block, 100 + (block - 41) * 5000, kNew);
        sent.push_back(Sent(block, 100 + (block - 41) * 5000, kNew));
    }
    EXPECT_EQ(DeliveredSince(before), sent);
    EXPECT_EQ(Lost() - lost, 0);
}

// The host resets the clock of a camera that started streaming shortly before (its clock began
// with the stream, at 200 images a second), and the camera's next image comes 150 ms after the
// reset (a trigger, say): its clock then reads more than the old clock did 16 images before the
// reset. Every image of the new clock is delivered at once, none counted lost.
TEST_F(GvspRunFaults, ANewClockThatReadsMoreThanTheOldOneDidAFewImagesBefore) {
    camera.SetResendSupported(false);
    Make();
    for (uint32_t block = 1; block <= 40; ++block) Image(block, 1000 + block * 5000, kOld);
    const size_t before = delivered.size();
    const int lost = Lost();
    (void)0;  // CLOCKRESET-GONE
    port.Advance(150 * 1000000LL);
    std::vector<Delivery> sent;
    for (uint32_t block = 41; block <= 60; ++block) {
        const uint64_t ts = 150000 + (block - 41) * 5000;
        Image(block, ts, kNew);
        sent.push_back(Sent(block, ts, kNew));
    }
    EXPECT_EQ(DeliveredSince(before), sent);
    EXPECT_EQ(Lost() - lost, 0);
}

// Before a stop the camera had taken images it sent nothing of (block ids past the wrap); the
// data packets of one of them, without its leader, reach the socket after the start, after the
// new run's first block and before the new block of that id (the camera numbers afresh). No
// image is delivered with another image's bytes.
TEST_F(GvspRunFaults, DataOfAnUnsentOldImageBeforeALaterNewBlockOfItsId) {
    camera.SetResendSupported(false);
    Make();
    Image(65534, 1000, kOld);
    Image(65535, 1005, kOld);
    PauseAndPlay();
    const size_t before = delivered.size();
    Image(1, 1100, kNew);
    Send(Data(2, 1, 0, 24, 0, kOld));
    Send(Data(2, 2, 24, 24, 0, kOld));
    Run();
    Image(2, 1105, kNew);
    Image(3, 1110, kNew);
    for (const Delivery& d : DeliveredSince(before))
        EXPECT_EQ(d, Sent(d.block, d.timestamp, kNew)) << "a mixed image of block " << d.block;
    ASSERT_FALSE(DeliveredSince(before).empty());
    EXPECT_EQ(DeliveredSince(before).back(), Sent(3, 1110, kNew));
}

// A block whose leader was lost is cut by a stop; the host resets the camera's clock while it is
// paused; after the start the camera's memory brings that block's leader and first data packets,
// and the camera numbers afresh from that block's id with its new clock. The new block of that id
// is delivered with its own bytes or not at all, never completed with the old image's.
TEST_F(GvspRunFaults, AnOldLeaderAndTheNewClocksBlockOfItsIdAfterAResetWhilePaused) {
    camera.SetResendSupported(false);
    Make();
    Image(10, 1000000, kOld);
    Image(11, 1005000, kOld);
    PauseAndPlay();
    for (const Bytes& d : BlockDatagrams(1, 1100000, kOld, false, false)) Send(d);  // no leader
    Run();
    PauseAndPlay(true);
    const size_t before = delivered.size();
    Send(Leader(1, 1100000));
    Send(Data(1, 1, 0, 24, 0, kOld));
    Send(Data(1, 2, 24, 24, 0, kOld));
    Run();
    std::vector<Delivery> sent;
    for (uint32_t block = 1; block <= 4; ++block) {
        Image(block, 10 + block * 5000, kNew);
        sent.push_back(Sent(block, 10 + block * 5000, kNew));
    }
    for (const Delivery& d : DeliveredSince(before))
        EXPECT_TRUE(std::find(sent.begin(), sent.end(), d) != sent.end())
            << "block " << d.block
            << " is no image the camera sent with that id: " << ::testing::PrintToString(d);
}

// The first block after a start cannot complete (a data packet lost, resend off): a block the
// stop left (its leader newer than any met) or the camera's first block of a numbering its ids
// then leave. The camera then numbers from 1, and the first data packet of block 1 overtakes its
// leader. Blocks 1 to 3 are delivered and at most the broken block is counted lost: ids 2 to 89
// were never images.
TEST_F(GvspRunFaults, ADataFirstBlockAfterABrokenOneOfAnotherNumbering) {
    for (bool pause : {true, false}) {
        SCOPED_TRACE(pause ? "a block the stop left" : "ids that went back");
        camera.SetResendSupported(false);
        Make();
        if (pause) {
            for (uint32_t block = 86; block <= 89; ++block) Image(block, 1000 + block * 5, kOld);
            PauseAndPlay();
        }
        const size_t before = delivered.size();
        const int lost = Lost();
        Send(Leader(90, 2000));
        Send(Data(90, 1, 0, 24, 0, kOld));
        Send(Data(90, 3, 48, 16, 0, kOld));  // 2 is lost
        Send(Trailer(90, 4));
        Run();
        Send(Data(1, 1, 0, 24, 0, kNew));
        Send(Leader(1, 2005));
        Send(Data(1, 2, 24, 24, 0, kNew));
        Send(Data(1, 3, 48, 16, 0, kNew));
        Send(Trailer(1, 4));
        Run();
        Image(2, 2010, kNew);
        Image(3, 2015, kNew);
        EXPECT_EQ(
            DeliveredSince(before),
            std::vector<Delivery>({Sent(1, 2005, kNew), Sent(2, 2010, kNew), Sent(3, 2015, kNew)}));
        EXPECT_LE(Lost() - lost, 1);
        TearDown();
        receiver.reset();
        delivered.clear();
    }
}

// A run reaches block 2, whose leader was lost, when the stop comes; while paused, a late
// datagram of an older run's block 48 reaches the socket. After the start the camera's memory
// brings block 2 with its leader but without its last packets (resend off), and the camera's ids
// ran on one while it was paused: the next block is 4. At most block 2 is counted lost: the id
// the camera ran on was never an image, and it lies next to the last block the run before
// reached.
TEST_F(GvspRunFaults, ALateDatagramOfAnOlderRunReadOffAtTheStart) {
    camera.SetResendSupported(false);
    Make();
    Image(47, 1000, kOld);
    Image(48, 1005, kOld);
    PauseAndPlay();
    Image(1, 1100, kOld);
    for (const Bytes& d : BlockDatagrams(2, 1105, kOld, false, false)) Send(d);  // no leader
    Run();
    receiver->Stop();
    Send(Trailer(48, 4));  // late, read off
    port.Advance(20 * 1000000LL);
    ASSERT_EQ(receiver->Start(), 0);
    const size_t before = delivered.size();
    const int lost = Lost();
    Send(Leader(2, 1105));
    Send(Data(2, 1, 0, 24, 0, kOld));
    Send(Data(2, 2, 24, 24, 0, kOld));
    Run();
    Image(4, 1200, kNew);
    Image(5, 1205, kNew);
    EXPECT_EQ(DeliveredSince(before),
              std::vector<Delivery>({Sent(4, 1200, kNew), Sent(5, 1205, kNew)}));
    EXPECT_LE(Lost() - lost, 1);
}

// A camera whose clock does not run stamps every leader alike; it numbers afresh after a pause.
// Its new images are new, not copies of the leaders of the run before: all are delivered.
TEST_F(GvspRunFaults, ACameraWhoseClockDoesNotRunNumbersAfresh) {
    camera.SetResendSupported(false);
    Make();
    for (uint32_t block = 1; block <= 3; ++block) Image(block, 7777, kOld);
    PauseAndPlay();
    const size_t before = delivered.size();
    std::vector<Delivery> sent;
    for (uint32_t block = 1; block <= 5; ++block) {
        Image(block, 7777, kNew);
        sent.push_back(Sent(block, 7777, kNew));
    }
    EXPECT_EQ(DeliveredSince(before), sent);
    EXPECT_EQ(Lost(), 0);
}

}  // namespace
