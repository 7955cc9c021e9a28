// Streams of a camera whose clock the host resets, or which restarts it, that the run once
// misjudged: an image delivered under another's timestamp or out of the camera's order, images of
// the new clock refused as older, or counted lost that never were. "Today" in a case says what the
// receiver did when it still judged the camera's clock; it judges none now, and none of these
// streams may bring that back. The cases whose images of before reach the socket after a start
// are among those beyond the camera device's contract (GvspRunReviewTest.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "GvspRunReview.h"

namespace {
namespace QV_FILE_ID {

using namespace gvspreview;
using namespace gvsptest;
namespace gige = qv::gige;

// The review's fixture under a suite of this file's own: the two files' tests are run apart.
class GvspRunClockReset : public GvspRunReview {};

// The host resets the clock of a camera that has streamed for seconds. Two images of the old
// clock are still on their way, and the network reorders their leaders: block 12's overtakes
// block 11's. Neither can be the new clock's first (the new clock reads a few hundred
// microseconds, these read seconds, between the run's newest and the one before). Blocks 11 and
// 12 are delivered in order, then every image of the new clock, nothing counted lost. Today the
// leader of block 11, being older than block 12's, is taken for the new clock's first: block 12
// leaves before block 11 (11 counted lost and then delivered), the run's clock is set to block
// 11's old time, and every image of the new clock is refused as older for a second (200 images).
TEST_F(GvspRunClockReset, ReorderedLeadersOfTheOldClockAfterTheHostsReset) {
    Make();
    auto old = [](uint32_t block) { return 5000000 + uint64_t{block} * 5000; };
    for (uint32_t block = 1; block <= 10; ++block) Image(block, old(block), kOld);
    const size_t before = delivered.size();
    const int lost = Lost();
    Send(Leader(12, old(12)));
    Send(Leader(11, old(11)));
    for (const Bytes& d : BlockDatagrams(11, old(11), kOld, true, false)) Send(d);
    for (const Bytes& d : BlockDatagrams(12, old(12), kOld, true, false)) Send(d);
    Run();
    port.Advance(kFramePeriodNs);
    std::vector<Delivery> sent{Sent(11, old(11), kOld), Sent(12, old(12), kOld)};
    for (uint32_t block = 13; block <= 40; ++block) {
        const uint64_t ts = 300 + (block - 13) * 5000;
        Image(block, ts, kNew);
        sent.push_back(Sent(block, ts, kNew));
    }
    std::vector<uint32_t> blocks;
    for (const Delivery& d : DeliveredSince(before)) blocks.push_back(d.block);
    EXPECT_EQ(DeliveredSince(before), sent)
        << "blocks delivered: " << ::testing::PrintToString(blocks);
    EXPECT_EQ(Lost() - lost, 0);
}

// The leader of block 6 is lost on the wire, and the camera's answer to the request for it is
// late: meanwhile the host resets the camera's clock twice (blocks 7 and 8 of the second clock,
// 9 on of the third). Block 6's leader, resent from the camera's memory, reads as the first clock
// did. Its image is delivered, and every image of the clocks after it, nothing counted lost. Today
// the late leader is taken as one of the newest clock: block 6 is placed after block 9 (counted
// lost when 7 leaves, then delivered), and the run's clock is set to its old time, so that every
// image of the new clock after it is refused as older for a second.
TEST_F(GvspRunClockReset, ALeaderResentFromBeforeTwoResetsOfTheClock) {
    Make();
    std::vector<uint32_t> asked;
    camera.SetAnswer([&](int block, int, int) { asked.push_back(static_cast<uint32_t>(block)); });
    auto old = [](uint32_t block) { return 5000000 + uint64_t{block} * 5000; };
    for (uint32_t block = 1; block <= 5; ++block) Image(block, old(block), kOld);
    const size_t before = delivered.size();
    const int lost = Lost();
    for (const Bytes& d : BlockDatagrams(6, old(6), kOld, true, false)) Send(d);
    Run();
    port.Advance(kFramePeriodNs);
    std::vector<Delivery> sent{Sent(6, old(6), kOld)};
    auto image = [&](uint32_t block, uint64_t ts) {
        Image(block, ts, kNew);
        sent.push_back(Sent(block, ts, kNew));
    };
    image(7, 300);
    image(8, 5300);
    Send(Leader(9, 200));
    Run();
    ASSERT_NE(std::find(asked.begin(), asked.end(), 6u), asked.end());
    Bytes leader = Leader(6, old(6));
    Put16(leader, 0, gige::kStatusResent);
    Send(leader);
    for (const Bytes& d : BlockDatagrams(9, 200, kNew, true, false)) Send(d);
    Run();
    port.Advance(kFramePeriodNs);
    sent.push_back(Sent(9, 200, kNew));
    for (uint32_t block = 10; block <= 30; ++block) image(block, 5200 + (block - 10) * 5000);
    // Blocks 6, 7 and 8 leave in one turn, whose order the pool does not tell (and the clocks'
    // timestamps do not sort): each image once, with its bytes, is what can be seen.
    std::vector<Delivery> got = DeliveredSince(before);
    std::vector<uint32_t> blocks;
    for (const Delivery& d : got) blocks.push_back(d.block);
    auto byBlock = [](const Delivery& a, const Delivery& b) { return a.block < b.block; };
    std::sort(got.begin(), got.end(), byBlock);
    std::sort(sent.begin(), sent.end(), byBlock);
    EXPECT_EQ(got, sent) << "blocks delivered: " << ::testing::PrintToString(blocks);
    EXPECT_EQ(Lost() - lost, 0);
}

// A camera that had streamed for a while is paused and its clock reset; after the start the new
// clock's first images come, then the camera is silent for five seconds, long enough for its new
// clock to read what the old one read at the stop. Its images after the silence are the new
// clock's, run on at the pace its first leaders kept: every one is delivered, nothing counted
// lost. Today they are taken for images of the clock before the reset, left in the camera's
// memory, and refused until the new clock has had as many leaders as that memory holds.
TEST_F(GvspRunClockReset, ANewClockThatRunsPastTheOldOnesReadingsAfterASilence) {
    camera.SetResendSupported(false);
    Make();
    for (uint32_t block = 1; block <= 10; ++block) Image(block, 5000000 + block * 5000, kOld);
    receiver->Stop();
    Collect();
    port.Advance(20 * 1000000LL);
    ASSERT_EQ(receiver->Start(), 0);
    const size_t before = delivered.size();
    const int lost = Lost();
    std::vector<Delivery> sent;
    // The new clock counts microseconds from the start, as the host's does.
    const int64_t startNs = port.NowNs();
    auto image = [&](uint32_t block) {
        const uint64_t ts = 300 + static_cast<uint64_t>(port.NowNs() - startNs) / 1000;
        Image(block, ts, kNew);
        sent.push_back(Sent(block, ts, kNew));
    };
    for (uint32_t block = 11; block <= 17; ++block) image(block);
    port.Advance(4980 * 1000000LL);
    for (uint32_t block = 18; block <= 40; ++block) image(block);
    EXPECT_EQ(DeliveredSince(before), sent);
    EXPECT_EQ(Lost() - lost, 0);
}

// The application resets the camera's clock right after it has begun to stream: block 1 reads
// 100 us, block 2 5100 us. Block 2's last data packet is late in the network, so block 2 still
// assembles when the host's reset notice comes and the new clock's first image, block 3, reads
// 3000 us: older than block 2 though its id follows block 2's. No reorder of the network puts a
// later block of one clock before an earlier one in time: block 3 is the new clock's. Blocks 1,
// 2, 3 and every one after are delivered in order, nothing counted lost. Today a leader between
// the last block accounted (1) and the newest leader met (2) is taken for a reordered one of the
// old clock: block 2 contradicts it, block 3 is refused and counted lost, and the reset notice
// stays pending for the rest of the stream.
TEST_F(GvspRunClockReset, TheNewClocksFirstLeaderAfterAResetOfAClockJustStarted) {
    camera.SetResendSupported(false);
    Make();
    const int lost = Lost();
    std::vector<Delivery> sent;
    Image(1, 100, kOld);
    sent.push_back(Sent(1, 100, kOld));
    Send(Leader(2, 5100));
    Send(Data(2, 1, 0, 24, 0, kOld));
    Send(Data(2, 2, 24, 24, 0, kOld));
    Run();
    sent.push_back(Sent(2, 5100, kOld));
    port.Advance(kFramePeriodNs);
    Send(Leader(3, 3000));
    Send(Data(2, 3, 48, 16, 0, kOld));  // block 2's, late
    Send(Trailer(2, 4));
    Send(Data(3, 1, 0, 24, 0, kNew));
    Send(Data(3, 2, 24, 24, 0, kNew));
    Send(Data(3, 3, 48, 16, 0, kNew));
    Send(Trailer(3, 4));
    Run();
    sent.push_back(Sent(3, 3000, kNew));
    port.Advance(kFramePeriodNs);
    for (uint32_t block = 4; block <= 20; ++block) {
        const uint64_t ts = 3000 + (block - 3) * 5000;
        Image(block, ts, kNew);
        sent.push_back(Sent(block, ts, kNew));
    }
    std::vector<uint32_t> blocks;
    for (const Delivery& d : delivered) blocks.push_back(d.block);
    EXPECT_EQ(delivered, sent) << "blocks delivered: " << ::testing::PrintToString(blocks);
    EXPECT_EQ(Lost() - lost, 0);
}

// A camera that numbers its blocks afresh at every start and whose clock the host resets in every
// pause. The images of the first and the third run come at the same moments of their runs, those
// of the second later: the third run's leaders read as the first run's did, under a clock the
// receiver has met since. In the third run the first images are lost on the wire. Every image
// that comes whole is delivered, none taken for a copy of one met two runs before. Today the
// third run's leaders are refused as copies until they leave the receiver's memory of leaders.
TEST_F(GvspRunClockReset, RunsWhoseLeadersReadAsTheRunBeforesDid) {
    camera.SetResendSupported(false);
    Make();
    int run = 0;
    auto ts = [&](uint32_t block) { return (run == 1 ? 2050 : 1050) + uint64_t{block - 1} * 5000; };
    std::vector<Delivery> sent;
    for (; run < 3; ++run) {
        if (run > 0) {
            receiver->Stop();
            Collect();
            port.Advance(20 * 1000000LL);
            ASSERT_EQ(receiver->Start(), 0);
        }
        const uint8_t salt = static_cast<uint8_t>(10 + run);
        for (uint32_t block = 1; block <= 12; ++block) {
            if (run == 2 && block < 5) {
                port.Advance(kFramePeriodNs);  // lost on the wire
                continue;
            }
            Image(block, ts(block), salt);
            sent.push_back(Sent(block, ts(block), salt));
        }
    }
    EXPECT_EQ(delivered, sent);
}

// The host resets the clock of a camera that has streamed for seconds twice in a row, while it
// streams, with no image of the clock between the two resets. The new clock's first two leaders
// are reordered by the network: block 12's (5300 us) overtakes block 11's (300 us); each block's
// data follows in order, block 11's first. Both are the newest clock's images, in that order:
// blocks 11, 12 and every one after are delivered in order, nothing counted lost. Today the
// second notice still waits when block 11's leader comes, older than block 12's with an id that
// follows the one met before it, and it is taken for yet another new clock: block 11 goes behind
// block 12 in assembly, block 12 (incomplete when block 11 completes) is counted lost, and the
// gap from 11 to 13 counts block 12 again.
TEST_F(GvspRunClockReset, TwoResetsInARowAndTheNewClocksFirstLeadersReordered) {
    camera.SetResendSupported(false);
    Make();
    auto old = [](uint32_t block) { return 5000000 + uint64_t{block} * 5000; };
    for (uint32_t block = 1; block <= 10; ++block) Image(block, old(block), kOld);
    const size_t before = delivered.size();
    const int lost = Lost();
    auto ts = [](uint32_t block) { return 300 + uint64_t{block - 11} * 5000; };
    Send(Leader(12, ts(12)));
    Send(Leader(11, ts(11)));
    for (const Bytes& d : BlockDatagrams(11, ts(11), kNew, true, false)) Send(d);
    for (const Bytes& d : BlockDatagrams(12, ts(12), kNew, true, false)) Send(d);
    Run();
    port.Advance(2 * kFramePeriodNs);
    std::vector<Delivery> sent{Sent(11, ts(11), kNew), Sent(12, ts(12), kNew)};
    for (uint32_t block = 13; block <= 30; ++block) {
        Image(block, ts(block), kNew);
        sent.push_back(Sent(block, ts(block), kNew));
    }
    std::vector<uint32_t> blocks;
    for (const Delivery& d : DeliveredSince(before)) blocks.push_back(d.block);
    EXPECT_EQ(DeliveredSince(before), sent)
        << "blocks delivered: " << ::testing::PrintToString(blocks);
    EXPECT_EQ(Lost() - lost, 0);
}

// A camera that had streamed for a while is paused and its clock reset. After the start the new
// clock's first image comes on time; then the host's loop is held up for 20 ms (a busy machine),
// and the next two images, 5 ms apart on the camera's clock, are handled after it; then the
// camera is silent for five seconds, long enough for the new clock to read what the old one read
// at the stop. No image left in the camera's memory comes five seconds after the new clock's
// first ones: its images after the silence are the new clock's, each delivered, nothing counted
// lost. Today the host's delay makes the new clock's pace look less than half of what it is, so
// the images after the silence are taken for the old clock's and refused until the new clock has
// had as many leaders as the camera's memory holds.
TEST_F(GvspRunClockReset, ANewClocksFirstLeadersHandledLateThenASilence) {
    camera.SetResendSupported(false);
    Make();
    for (uint32_t block = 1; block <= 10; ++block) Image(block, 5000000 + block * 5000, kOld);
    receiver->Stop();
    Collect();
    port.Advance(20 * 1000000LL);
    ASSERT_EQ(receiver->Start(), 0);
    const size_t before = delivered.size();
    const int lost = Lost();
    std::vector<Delivery> sent;
    for (uint32_t block = 11; block <= 13; ++block) {
        const uint64_t ts = 300 + uint64_t{block - 11} * 5000;
        for (const Bytes& d : BlockDatagrams(block, ts, kNew)) Send(d);
        sent.push_back(Sent(block, ts, kNew));
        if (block == 11) {
            Run();
            port.Advance(20 * 1000000LL);  // the loop gets no turn
        }
    }
    Run();
    port.Advance(4980 * 1000000LL);
    for (uint32_t block = 14; block <= 40; ++block) {
        const uint64_t ts = 5010300 + uint64_t{block - 14} * 5000;
        Image(block, ts, kNew);
        sent.push_back(Sent(block, ts, kNew));
    }
    std::vector<uint32_t> blocks;
    for (const Delivery& d : DeliveredSince(before)) blocks.push_back(d.block);
    EXPECT_EQ(DeliveredSince(before), sent)
        << "blocks delivered: " << ::testing::PrintToString(blocks);
    EXPECT_EQ(Lost() - lost, 0);
}

// The leader of block 6 is lost on the wire, its data come, and the camera's answer to the
// request for it is late: meanwhile the host resets the camera's clock once and the new clock's
// first leader (block 7, 300 us) comes. Block 6's leader, resent from the camera's memory, reads
// as the old clock did: its frame was begun before the notice, and the camera sent it whole.
// Blocks 6, 7 and every one after are delivered, nothing counted lost. Today the resent leader,
// met with a single leader of the new clock, is taken for an image of the old clock's left in the
// camera's memory (no pace of the new clock is known yet): block 6 is refused, and the gap from 5
// to 7 counts it lost.
TEST_F(GvspRunClockReset, ALeaderResentAfterTheNewClocksFirstOfOneReset) {
    Make();
    std::vector<uint32_t> asked;
    camera.SetAnswer([&](int block, int, int) { asked.push_back(static_cast<uint32_t>(block)); });
    auto old = [](uint32_t block) { return 5000000 + uint64_t{block} * 5000; };
    for (uint32_t block = 1; block <= 5; ++block) Image(block, old(block), kOld);
    const size_t before = delivered.size();
    const int lost = Lost();
    for (const Bytes& d : BlockDatagrams(6, old(6), kOld, true, false)) Send(d);
    Run();
    port.Advance(kFramePeriodNs);
    Send(Leader(7, 300));
    Run();
    ASSERT_NE(std::find(asked.begin(), asked.end(), 6u), asked.end());
    Bytes leader = Leader(6, old(6));
    Put16(leader, 0, gige::kStatusResent);
    Send(leader);
    for (const Bytes& d : BlockDatagrams(7, 300, kNew, true, false)) Send(d);
    Run();
    port.Advance(kFramePeriodNs);
    std::vector<Delivery> sent{Sent(6, old(6), kOld), Sent(7, 300, kNew)};
    for (uint32_t block = 8; block <= 30; ++block) {
        const uint64_t ts = 300 + (block - 7) * 5000;
        Image(block, ts, kNew);
        sent.push_back(Sent(block, ts, kNew));
    }
    std::vector<Delivery> got = DeliveredSince(before);
    std::vector<uint32_t> blocks;
    for (const Delivery& d : got) blocks.push_back(d.block);
    // Blocks 6 and 7 may leave in one turn, whose order the pool does not tell.
    auto byBlock = [](const Delivery& a, const Delivery& b) { return a.block < b.block; };
    std::sort(got.begin(), got.end(), byBlock);
    EXPECT_EQ(got, sent) << "blocks delivered: " << ::testing::PrintToString(blocks);
    EXPECT_EQ(Lost() - lost, 0);
}

// A camera that ignores the host's reset of its clock (it keeps running, in microseconds, from
// long before) and numbers its blocks afresh from 1 after a start. Each image it sends after the
// start is delivered, or at least counted lost: none vanishes unseen.
TEST_F(GvspRunClockReset, ACameraThatIgnoresTheResetAndNumbersAfresh) {
    camera.SetResendSupported(false);
    Make();
    const int64_t origin = port.NowNs() - 60LL * 1000 * 1000000;  // the camera ran a minute
    auto ts = [&] { return static_cast<uint64_t>(port.NowNs() - origin) / 1000; };
    for (uint32_t block = 1; block <= 20; ++block) Image(block, ts(), kOld);
    receiver->Stop();
    Collect();
    port.Advance(20 * 1000000LL);
    ASSERT_EQ(receiver->Start(), 0);
    Collect();
    const size_t before = delivered.size();
    const int lost = Lost();
    std::vector<Delivery> sent;
    for (uint32_t block = 1; block <= 30; ++block) {
        const uint64_t t = ts();
        Image(block, t, kNew);
        sent.push_back(Sent(block, t, kNew));
    }
    const std::vector<Delivery> got = DeliveredSince(before);
    EXPECT_EQ(static_cast<int>(got.size()) + (Lost() - lost), 30)
        << got.size() << " delivered, " << (Lost() - lost) << " counted lost";
    EXPECT_EQ(got, sent);
}

// The camera's clock counts microseconds. The host handles the run's first leader at once, then
// stalls: the camera's next two images wait in the socket and are handled 60 ms later. The host
// resets the clock while stopped; the camera honours it and numbers afresh after the start. Each
// new image is delivered: the stall made the camera's clock seem to run at a sixth of its pace,
// which is no reason to take the new clock's leaders for images of before.
TEST_F(GvspRunClockReset, APaceSkewedByAHostStallBeforeAReset) {
    camera.SetResendSupported(false);
    Make();
    const int64_t origin = port.NowNs() - 1000LL * 1000000;  // the camera ran a second
    const uint64_t t1 = static_cast<uint64_t>(port.NowNs() - origin) / 1000;
    Image(1, t1, kOld);
    port.Advance(55 * 1000000LL);  // the host stalls; the camera's images 2 and 3 wait
    for (const Bytes& d : BlockDatagrams(2, t1 + 5000, kOld)) Send(d);
    for (const Bytes& d : BlockDatagrams(3, t1 + 10000, kOld)) Send(d);
    Run();
    receiver->Stop();
    Collect();
    const int64_t reset = port.NowNs();  // the camera's new clock starts here
    port.Advance(20 * 1000000LL);
    ASSERT_EQ(receiver->Start(), 0);
    Collect();
    const size_t before = delivered.size();
    std::vector<Delivery> sent;
    for (uint32_t block = 1; block <= 10; ++block) {
        const uint64_t t = static_cast<uint64_t>(port.NowNs() - reset) / 1000;
        Image(block, t, kNew);
        sent.push_back(Sent(block, t, kNew));
    }
    EXPECT_EQ(DeliveredSince(before), sent);
}

}  // namespace QV_FILE_ID
}  // namespace
