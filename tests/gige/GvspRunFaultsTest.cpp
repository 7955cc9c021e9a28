// Streams a camera and a network can make, turned one datagram at a time on the receiver's
// stepped port and a clock of the test's own, after which the receiver once delivered an image
// that is not one the camera sent, left new images undelivered, or counted images lost that never
// were: the host's reset of the camera's clock, a block whose data comes before its leader, a
// camera whose clock does not run; runs across starts, block ids within a run, and the stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "GvspRunReview.h"

namespace {
namespace QV_FILE_ID {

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
    for (const Bytes& d : ShortDatagrams(90, 2000, kOld)) Send(d);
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
    // The run before ends with the id the new one starts with, or another.
    for (const uint32_t last : {3u, 1u}) {
        SCOPED_TRACE(::testing::Message() << "the run before ends at block " << last);
        Make();
        const int lost = Lost();
        for (uint32_t block = 1; block <= last; ++block) Image(block, 7777, kOld);
        PauseAndPlay();
        const size_t before = delivered.size();
        std::vector<Delivery> sent;
        for (uint32_t block = 1; block <= 5; ++block) {
            Image(block, 7777, kNew);
            sent.push_back(Sent(block, 7777, kNew));
        }
        EXPECT_EQ(DeliveredSince(before), sent);
        EXPECT_EQ(Lost() - lost, 0);
        Next();
    }
}

// ---- Runs across starts ------------------------------------------------------------------------

// One image as the camera sends it: whole; its first data packet ahead of its leader; short of a
// data packet (never resent); or with its leader lost on the wire and resent, when asked, from the
// camera's memory.
struct Shot {
    enum class Way { kWhole, kDataFirst, kShort, kLeaderResent };
    uint32_t block;
    uint64_t timestamp;
    Way way;
};

// What the camera sends from a start to the stop: images handled as they come, then (unread) its
// last ones still in the socket as the stop is called, which the stop's read takes. Its leftovers
// are images it sent before the stop that reach the socket only after the stop has read it quiet:
// the next start drops them.
struct CameraRun {
    std::vector<Shot> shots;
    std::vector<Shot> unread = {};
    std::vector<Shot> leftovers = {};
    int64_t pauseNs = 20 * 1000000LL;  // before this run's start
};

// count images of consecutive ids from first, stamped at 5 ms steps from timestamp (µs; 0: every
// leader stamped 0), each sent that way.
std::vector<Shot> Shots(uint32_t first, uint32_t count, uint64_t timestamp,
                        Shot::Way way = Shot::Way::kWhole) {
    std::vector<Shot> shots;
    for (uint32_t i = 0; i < count; ++i)
        shots.push_back({first + i, timestamp == 0 ? 0 : timestamp + uint64_t{i} * 5000, way});
    return shots;
}

std::vector<Shot> operator+(std::vector<Shot> a, const std::vector<Shot>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs of a camera with the host's stops and starts between them, inside the camera device's
// contract. Whatever the camera's clock does (it is the camera's, and the receiver judges none of
// it) and whatever ids a run starts from, every image that reaches the socket whole, or is made
// whole by a resend, is delivered, once, in the camera's order; nothing left over from the run
// before; and at most the images that cannot complete are counted lost.
TEST_F(GvspRunFaults, EveryImageOfARunDelivered) {
    using Way = Shot::Way;
    constexpr uint64_t kOldClock = 5000000;  // µs: the camera's clock before the host's reset
    struct Case {
        const char* what;
        bool resend;
        std::vector<CameraRun> runs;
    };
    // Thirty images from first on, the sixth one's leader resent.
    const auto withALeaderResent = [](uint32_t first, uint64_t timestamp) {
        return Shots(first, 5, timestamp) +
               Shots(first + 5, 1, timestamp + 25000, Way::kLeaderResent) +
               Shots(first + 6, 24, timestamp + 30000);
    };
    std::vector<CameraRun> pausedEvery30Ids, pausedEvery30Afresh;
    for (uint32_t run = 0; run < 20; ++run) {
        // The clock goes back once, unannounced, and runs on from there across the pauses.
        const uint64_t ts = run == 0 ? 10 * kOldClock : 300 + uint64_t{run - 1} * 30 * 5000;
        pausedEvery30Ids.push_back({.shots = Shots(1 + run * 30, 30, ts)});
        pausedEvery30Afresh.push_back({.shots = Shots(1, 30, ts)});
    }
    const Case cases[] = {
        {"the application resets the clock right after the stream's first start, an old-clock "
         "image short first",
         false,
         {{.shots = Shots(1, 1, kOldClock, Way::kShort) + Shots(2, 200, 300)}}},
        {"the application resets the clock right after a start, an old-clock image short first",
         false,
         {{.shots = Shots(1, 10, kOldClock)},
          {.shots = Shots(11, 1, kOldClock + 50000, Way::kShort) + Shots(12, 200, 300)}}},
        {"a camera that ignores the reset (or a reset whose write fails), ids go on",
         true,
         {{.shots = Shots(1, 20, 60 * kOldClock),
           .leftovers = Shots(21, 1, 60 * kOldClock + 100000)},
          {.shots = withALeaderResent(22, 60 * kOldClock + 130000)}}},
        {"a camera that ignores the reset, ids afresh",
         true,
         {{.shots = Shots(1, 20, 60 * kOldClock),
           .leftovers = Shots(21, 1, 60 * kOldClock + 100000)},
          {.shots = withALeaderResent(1, 60 * kOldClock + 130000)}}},
        {"the clock goes back without the host's reset",
         true,
         {{.shots = Shots(1, 20, 60 * kOldClock),
           .leftovers = Shots(21, 1, 60 * kOldClock + 100000)},
          {.shots = withALeaderResent(22, 300)}}},
        {"a reset in a 5 s pause, the new clock past where the old one stopped",
         true,
         {{.shots = Shots(1, 20, 1000000), .leftovers = Shots(21, 1, 1100000)},
          {.shots = withALeaderResent(1, 5020000), .pauseNs = 5000 * 1000000LL}}},
        {"the clock goes back unannounced, a pause every 30 images, ids go on", false,
         pausedEvery30Ids},
        {"the clock goes back unannounced, a pause every 30 images, ids afresh", false,
         pausedEvery30Afresh},
        {"leaders stamped 0, a block short in the socket at the stop, then ids afresh",
         false,
         {{.shots = Shots(500, 11, 0), .unread = Shots(511, 1, 0, Way::kShort)},
          {.shots = Shots(1, 30, 0)}}},
        {"ids afresh at every start, each image's first data packet ahead of its leader",
         false,
         {{.shots = Shots(1, 20, 1000, Way::kDataFirst)},
          {.shots = Shots(1, 20, 200000, Way::kDataFirst)},
          {.shots = Shots(1, 20, 400000, Way::kDataFirst)},
          {.shots = Shots(1, 20, 600000, Way::kDataFirst)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        camera.SetResendSupported(c.resend);
        Make();
        const int lost = Lost();
        int cannotComplete = 0;
        std::vector<Delivery> sent;
        std::map<uint32_t, Bytes> leaders;  // the camera's memory of the run's leaders
        camera.SetAnswer([&](int block, int first, int) {
            if (first == 0 && leaders.count(static_cast<uint32_t>(block)) != 0) {
                Bytes resent = leaders[static_cast<uint32_t>(block)];
                Put16(resent, 0, gige::kStatusResent);
                Send(resent);
            }
        });
        // An image to the socket, and what it is owed.
        const auto send = [&](const Shot& s, uint8_t salt) {
            leaders[s.block] = Leader(s.block, s.timestamp);
            for (const Bytes& d :
                 s.way == Way::kDataFirst ? DataFirstDatagrams(s.block, s.timestamp, salt)
                 : s.way == Way::kShort   ? ShortDatagrams(s.block, s.timestamp, salt)
                                          : BlockDatagrams(s.block, s.timestamp, salt))
                if (s.way != Way::kLeaderResent || Packet(d).format != gige::kFormatLeader) Send(d);
            if (s.way == Way::kShort)
                ++cannotComplete;
            else
                sent.push_back(Sent(s.block, s.timestamp, salt));
        };
        for (size_t r = 0; r < c.runs.size(); ++r) {
            const CameraRun& run = c.runs[r];
            const uint8_t salt = static_cast<uint8_t>(10 + r);
            if (r > 0) {
                receiver->Stop();
                Collect();
                for (const Shot& s : c.runs[r - 1].leftovers)
                    for (const Bytes& d : BlockDatagrams(s.block, s.timestamp, salt - 1)) Send(d);
                port.Advance(run.pauseNs);
                leaders.clear();
                ASSERT_EQ(receiver->Start(), 0);
            }
            for (const Shot& s : run.shots) {
                send(s, salt);
                Run();
                port.Advance(kFramePeriodNs);
            }
            for (const Shot& s : run.unread) send(s, salt);
        }
        receiver->Stop();
        Collect();
        std::vector<uint32_t> blocks;
        for (const Delivery& d : delivered) blocks.push_back(d.block);
        EXPECT_EQ(delivered, sent) << "blocks delivered: " << ::testing::PrintToString(blocks);
        EXPECT_LE(Lost() - lost, cannotComplete);
        Next();
    }
    camera.SetResendSupported(true);
}

// ---- Block ids within a run --------------------------------------------------------------------

// What reaches the socket, in a run of one camera: its images, one short of a data packet (resend
// off, or never answered), a late copy of an image's leader, or a whole block whose id the
// receiver takes for none (0).
struct Sight {
    enum class What { kImage, kShort, kLeaderCopy, kNoImage };
    What what;
    uint32_t block;
};

// Whole images of the ids from first to last, across the wrap where last is below first.
std::vector<Sight> Images(uint32_t first, uint32_t last) {
    std::vector<Sight> sights;
    for (uint32_t b = first;; b = b % gige::kBlockIds + 1) {
        sights.push_back({Sight::What::kImage, b});
        if (b == last) return sights;
    }
}

std::vector<Sight> operator+(std::vector<Sight> a, const std::vector<Sight>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Block ids decide within a run: a gap of 1 to 4094 ids counts the ids between as lost, once and
// across the wrap; the last block again and block id 0 start nothing; any other block is on
// probation: its frame asks for nothing and is never counted lost, and when it completes it is
// delivered and its id is the numbering the run follows, without a gap. So a camera whose ids
// jump is followed at once, and a late copy of a delivered image's leader completes nothing,
// even when the camera resends from its memory what is asked. Whether the camera stamps its
// leaders with a running clock or with 0 changes none of it.
TEST_F(GvspRunFaults, BlockIdsDecideWithinARun) {
    using What = Sight::What;
    enum class Answer { kResendOff, kNone, kMemory };
    struct Case {
        const char* what;
        std::vector<Sight> sights;
        int lost;                       // short images the camera does not resend count
        std::vector<uint32_t> unasked;  // blocks no resend request may name
    };
    const Case cases[] = {
        {"ids across the wrap", Images(65530, 65535) + Images(1, 5), 0, {}},
        {"a gap across the wrap", Images(65530, 65534) + Images(3, 5), 3, {}},
        {"block id 0 in the wrap",
         Images(65530, 65535) + std::vector<Sight>{{What::kNoImage, 0}} + Images(1, 5),
         0,
         {0}},
        {"the last block again",
         Images(1, 5) + std::vector<Sight>{{What::kNoImage, 5}} + Images(6, 10),
         0,
         {5}},
        {"4094 ids on", Images(1, 5) + Images(4099, 4105), 4093, {}},
        {"4095 ids on", Images(1, 5) + Images(4100, 4105), 0, {}},
        {"ids that jump back", Images(1000, 1010) + Images(500, 520), 0, {}},
        {"ids that jump back, the first image short",
         Images(1000, 1010) + std::vector<Sight>{{What::kShort, 500}} + Images(501, 520),
         0,
         {500}},
        {"ids that jump back, then an image short",
         Images(1000, 1010) + Images(500, 505) + std::vector<Sight>{{What::kShort, 506}} +
             Images(507, 520),
         1,
         {}},
        {"an image short in the numbering",
         Images(1, 5) + std::vector<Sight>{{What::kShort, 6}} + Images(7, 20),
         1,
         {}},
        {"a late copy of the last image's leader",
         Images(1, 3) + std::vector<Sight>{{What::kLeaderCopy, 3}} + Images(4, 20),
         0,
         {3}},
        {"a late copy of an older image's leader",
         Images(1, 3) + std::vector<Sight>{{What::kLeaderCopy, 1}} + Images(4, 20),
         0,
         {1}},
    };
    for (const bool stampedZero : {false, true}) {
        for (const Answer answer : {Answer::kResendOff, Answer::kNone, Answer::kMemory}) {
            uint64_t clock = 100000;
            const auto ts = [&] { return stampedZero ? 0 : clock += 5000; };
            for (const Case& c : cases) {
                SCOPED_TRACE(::testing::Message()
                             << c.what << (stampedZero ? ", stamped 0" : ", a running clock")
                             << ", answer " << static_cast<int>(answer));
                camera.SetResendSupported(answer != Answer::kResendOff);
                Make();
                const int lost = Lost();
                // The camera's memory: each block's image as it was sent, resent as asked.
                std::map<uint32_t, std::vector<Bytes>> memory;
                if (answer == Answer::kMemory)
                    camera.SetAnswer([&](int block, int first, int last) {
                        for (const Bytes& d : memory[static_cast<uint32_t>(block)])
                            if (const uint32_t id = Packet(d).packetId;
                                id >= static_cast<uint32_t>(first) &&
                                id <= static_cast<uint32_t>(last)) {
                                Bytes resent = d;
                                Put16(resent, 0, gige::kStatusResent);
                                Send(resent);
                            }
                    });
                std::vector<Delivery> sent;
                int repaired = 0;
                for (const Sight& s : c.sights) {
                    if (s.what == What::kLeaderCopy) {
                        Send(memory[s.block].front());
                        Run();
                        continue;
                    }
                    const uint64_t t = ts();
                    memory[s.block] = BlockDatagrams(s.block, t, kNew);
                    for (const Bytes& d : s.what == What::kShort ? ShortDatagrams(s.block, t, kNew)
                                                                 : memory[s.block])
                        Send(d);
                    Run();
                    port.Advance(kFramePeriodNs);
                    // A short image is delivered when the camera resends its packet, which it
                    // does when asked from its memory.
                    const bool asked = std::count(c.unasked.begin(), c.unasked.end(), s.block) == 0;
                    const bool repair =
                        s.what == What::kShort && answer == Answer::kMemory && asked;
                    if (s.what == What::kImage || repair) sent.push_back(Sent(s.block, t, kNew));
                    repaired += repair ? 1 : 0;
                }
                Idle(300);  // what waits is given up
                std::vector<uint32_t> blocks;
                for (const Delivery& d : delivered) blocks.push_back(d.block);
                EXPECT_EQ(delivered, sent)
                    << "blocks delivered: " << ::testing::PrintToString(blocks);
                EXPECT_EQ(Lost() - lost, c.lost - repaired);
                for (const auto& [block, first, last] : camera.Requests())
                    EXPECT_EQ(std::count(c.unasked.begin(), c.unasked.end(),
                                         static_cast<uint32_t>(block)),
                              0)
                        << "asked for block " << block << " " << first << "-" << last;
                ExpectNoBufferFilling("after the run");
                camera.ClearRequests();
                Next();
            }
        }
    }
    camera.SetResendSupported(true);
}

// Datagrams that name a block id of the run again: another image's leader or data for a block
// in assembly (a camera whose ids came round to it), and packets the camera resends. One leader
// per frame, told by its bytes and not by its timestamp: another image's leader loses the image
// the frame holds and begins the block afresh. A data packet of an id taken, or waiting for the
// leader, with other bytes gives the frame up: no image is delivered with the bytes of two. A
// resent packet starts no frame (an answer late for a block gone) and fills only an id its frame
// asked for. Blocks 1 and 2 come before, 4 to 6 after.
TEST_F(GvspRunFaults, SecondImagesAndResentPacketsOfABlockId) {
    const auto resent = [](Bytes d) {
        Put16(d, 0, gige::kStatusResent);
        return d;
    };
    struct Case {
        const char* what;
        int frameCount;
        std::vector<Bytes> datagrams;
        std::vector<Delivery> three;  // what is delivered as block 3
        int lost;
    };
    const Case cases[] = {
        {"another image's leader, newer",
         6,
         {Leader(3, 3000), Data(3, 1, 0, 24, 0, kOld), Leader(3, 4000), Data(3, 1, 0, 24, 0, kNew),
          Data(3, 2, 24, 24, 0, kNew), Data(3, 3, 48, 16, 0, kNew), Trailer(3, 4)},
         {Sent(3, 4000, kNew)},
         1},
        {"another image's leader, older",
         6,
         {Leader(3, 3000), Data(3, 1, 0, 24, 0, kOld), Leader(3, 2500), Data(3, 1, 0, 24, 0, kNew),
          Data(3, 2, 24, 24, 0, kNew), Data(3, 3, 48, 16, 0, kNew), Trailer(3, 4)},
         {Sent(3, 2500, kNew)},
         1},
        {"a data packet of an id taken, other bytes",
         6,
         {Leader(3, 3000), Data(3, 1, 0, 24, 0, kOld), Data(3, 2, 24, 24, 0, kOld),
          Data(3, 2, 24, 24, 0, kNew), Data(3, 3, 48, 16, 0, kOld), Trailer(3, 4)},
         {},
         1},
        {"two data packets of one id waiting for the leader, other bytes",
         6,
         {Data(3, 1, 0, 24, 0, kOld), Data(3, 1, 0, 24, 0, kNew), Leader(3, 3000),
          Data(3, 2, 24, 24, 0, kNew), Data(3, 3, 48, 16, 0, kNew), Trailer(3, 4)},
         {},
         1},
        {"a resent leader of a block gone, the only frame assembling",
         1,
         {Leader(3, 3000), Data(3, 1, 0, 24, 0, kNew), resent(Leader(1, 1000)),
          Data(3, 2, 24, 24, 0, kNew), Data(3, 3, 48, 16, 0, kNew), Trailer(3, 4)},
         {Sent(3, 3000, kNew)},
         0},
        {"a resent data packet nobody asked for, other bytes",
         6,
         {Leader(3, 3000), resent(Data(3, 2, 24, 24, 0, kOld)), Data(3, 1, 0, 24, 0, kNew),
          Data(3, 2, 24, 24, 0, kNew), Data(3, 3, 48, 16, 0, kNew), Trailer(3, 4)},
         {Sent(3, 3000, kNew)},
         0},
        {"a resent data packet asked for",
         6,
         {Leader(3, 3000), Data(3, 1, 0, 24, 0, kNew), Data(3, 3, 48, 16, 0, kNew), Trailer(3, 4),
          resent(Data(3, 2, 24, 24, 0, kNew))},
         {Sent(3, 3000, kNew)},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(c.frameCount);
        const int lost = Lost();
        std::vector<Delivery> sent;
        for (uint32_t block = 1; block <= 2; ++block) {
            Image(block, block * 1000, kNew);
            sent.push_back(Sent(block, block * 1000, kNew));
        }
        for (const Bytes& d : c.datagrams) Send(d);
        Run();
        port.Advance(kFramePeriodNs);
        sent.insert(sent.end(), c.three.begin(), c.three.end());
        for (uint32_t block = 4; block <= 6; ++block) {
            Image(block, block * 1000, kNew);
            sent.push_back(Sent(block, block * 1000, kNew));
        }
        Idle(300);  // what waits for an answer is given up
        std::vector<uint32_t> blocks;
        for (const Delivery& d : delivered) blocks.push_back(d.block);
        EXPECT_EQ(delivered, sent) << "blocks delivered: " << ::testing::PrintToString(blocks);
        EXPECT_EQ(Lost() - lost, c.lost);
        Next();
    }
}

// ---- The stop ----------------------------------------------------------------------------------

// Stop reads the socket passively, asking for nothing, until nothing has been readable for the
// quiet time, counted from the later of the call and the last datagram, and for the cap at most:
// to the cap when the camera's clear of its stream channel was not acknowledged. What completes is
// delivered; the rest goes back to the pool unfilled, uncounted; no buffer fills after it.
TEST_F(GvspRunFaults, StopReadsUntilQuietOrTheCap) {
    constexpr int64_t kQuiet = CGVSPReceiverBySocket::kQuietNs;
    constexpr int64_t kCap = CGVSPReceiverBySocket::kStopCapNs;
    constexpr int64_t kMs = 1000000;
    // The endless camera: a datagram every 500 µs, 20 images within the cap (the pool holds 31).
    constexpr int64_t kEvery = 500000;
    enum class Socket { kQuiet, kImage, kImageShort, kLastPacketLate, kEndless };
    struct Case {
        const char* what;
        Socket socket;
        bool streamCleared;
        int64_t endFrom, endTo;  // where the port's clock is once Stop returns, after the call
    };
    const Case cases[] = {
        {"a quiet socket", Socket::kQuiet, true, kQuiet, kQuiet},
        {"a quiet socket, the clear not acknowledged", Socket::kQuiet, false, kCap, kCap},
        {"a whole image in the socket", Socket::kImage, true, kQuiet, kQuiet},
        {"an image short of a packet in the socket", Socket::kImageShort, true, kQuiet, kQuiet},
        {"an image's last packet 4 ms after the call", Socket::kLastPacketLate, true,
         4 * kMs + kQuiet, 4 * kMs + kQuiet},
        {"a camera that goes on sending, the clear not acknowledged", Socket::kEndless, false, kCap,
         kCap + kEvery},
        {"a camera that goes on sending though the clear was acknowledged", Socket::kEndless, true,
         kCap, kCap + kEvery},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make();
        const int lost = Lost();
        std::vector<Delivery> sent;
        for (uint32_t block = 1; block <= 3; ++block) {
            Image(block, 1000 + block * 5000, kNew);
            sent.push_back(Sent(block, 1000 + block * 5000, kNew));
        }
        // Block 4, or every block from 4 on, goes to the socket as the stop is called.
        const int64_t call = port.NowNs();
        if (c.socket == Socket::kImage || c.socket == Socket::kImageShort)
            for (const Bytes& d : c.socket == Socket::kImage ? BlockDatagrams(4, 21000, kNew)
                                                             : ShortDatagrams(4, 21000, kNew))
                Send(d);
        if (c.socket == Socket::kLastPacketLate)
            for (const Bytes& d : BlockDatagrams(4, 21000, kNew))
                Send(d, Packet(d).packetId == 4 ? call + 4 * kMs : 0);
        if (c.socket == Socket::kImage || c.socket == Socket::kLastPacketLate)
            sent.push_back(Sent(4, 21000, kNew));
        uint32_t next = 4;
        std::vector<Bytes> streaming;
        if (c.socket == Socket::kEndless)
            port.Endless(
                [&] {
                    if (streaming.empty()) {
                        streaming = BlockDatagrams(next, 1000 + next * 5000, kNew);
                        ++next;
                    }
                    Bytes d = streaming.front();
                    streaming.erase(streaming.begin());
                    return d;
                },
                kEvery, call + 10 * kCap);  // long past the cap, but not for ever
        camera.ClearRequests();
        receiver->Stop(c.streamCleared);
        const int64_t took = port.NowNs() - call;
        port.Endless(nullptr);
        Collect();
        EXPECT_GE(took, c.endFrom);
        EXPECT_LE(took, c.endTo);
        // What the endless camera completed in time is delivered, in its order.
        for (uint32_t block = 4; c.socket == Socket::kEndless && sent.size() < delivered.size();
             ++block)
            sent.push_back(Sent(block, 1000 + block * 5000, kNew));
        EXPECT_EQ(delivered, sent);
        EXPECT_EQ(Lost() - lost, 0);
        EXPECT_TRUE(camera.Requests().empty()) << "the stop asked for a resend";
        ExpectNoBufferFilling("after Stop");
        Next();
    }
}

}  // namespace QV_FILE_ID
}  // namespace
