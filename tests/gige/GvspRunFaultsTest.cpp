// Streams a camera and a network can make, turned one datagram at a time on the receiver's
// stepped port and a clock of the test's own, after which the receiver once delivered an image
// that is not one the camera sent, left new images undelivered, or counted images lost that never
// were: the host's reset of the camera's clock, a block whose data comes before its leader, a
// camera whose clock does not run.
#include <gtest/gtest.h>

#include <vector>

#include "GvspRunReview.h"

namespace {

using namespace gvspreview;
using namespace gvsptest;

class GvspRunFaults : public GvspRunReview {};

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

// The first block after a start cannot complete (a data packet lost, resend off); the camera's
// ids then go back: it numbers from 1, and the first data packet of block 1 overtakes its leader.
// Every block from 1 on is delivered, also once the broken block has gone stale, and at most the
// broken block is counted lost: ids 2 to 89 were never images.
TEST_F(GvspRunFaults, ADataFirstBlockAfterABrokenOneOfAnotherNumbering) {
    camera.SetResendSupported(false);
    Make();
    Send(Leader(90, 2000));
    Send(Data(90, 1, 0, 24, 0, kOld));
    Send(Data(90, 3, 48, 16, 0, kOld));  // 2 is lost
    Send(Trailer(90, 4));
    Run();
    std::vector<Delivery> sent;
    for (uint32_t block = 1; block <= 40; ++block) {
        const uint64_t ts = 2000 + block * 5;
        if (block == 1)
            ImageDataFirst(block, ts, kNew);
        else
            Image(block, ts, kNew);
        sent.push_back(Sent(block, ts, kNew));
    }
    EXPECT_EQ(delivered, sent);
    EXPECT_LE(Lost(), 1);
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
