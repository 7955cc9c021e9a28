// The GVSP receiver in a random world of camera, network and host (GvspWorld.h): a fixed set of
// seeded streams, each checked after every turn of the receive loop. A failing seed prints its
// trace; GVSP_WORLD_SEED=n replays that one stream alone, GVSP_WORLD_SEEDS=a-b runs a wide range
// and sums up what failed, GVSP_WORLD_INPUT=file replays a world input of the GVSP fuzzer with
// every check of the seeded streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "GvspWorld.h"
#include "LogCapture.h"

namespace {
namespace QV_FILE_ID {

using namespace gvspworld;

constexpr int kImagesPerStream = 300;

// The failure's kind: its text without numbers.
std::string Kind(const std::string& failure) {
    std::string kind;
    const size_t colon = failure.find(": ");
    for (char c : failure.substr(colon == std::string::npos ? 0 : colon + 2))
        if (!(c >= '0' && c <= '9')) kind += c;
    return kind;
}

// The receiver's log of a stream replayed alone, for its trace.
void PrintLog(const qvsim::LogCapture& log) {
    for (const std::string& line : log.Lines()) std::printf("  log: %s", line.c_str());
}

// A world input of the fuzzer, replayed with the receiver's log as the fuzzer runs it.
bool RunInput(const char* path, std::string* trace, std::string* failure) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> input((std::istreambuf_iterator<char>(file)), {});
    return World::RunFuzzInput(input.data(), input.size(), trace, failure);
}

// Seeds 1 to `seeds`, or those the environment names; what failed is summed up by kind, and what
// was tallied: beyond the contract every kind, within it what probation left uncounted.
void RunSeeds(uint64_t seeds, bool beyondContract) {
    if (const char* path = std::getenv("GVSP_WORLD_INPUT")) {
        if (!beyondContract) return;
        qvsim::LogCapture log;
        std::string trace, failure;
        const bool held = RunInput(path, &trace, &failure);
        std::printf("%s", trace.c_str());
        PrintLog(log);
        EXPECT_TRUE(held) << failure;
        return;
    }
    uint64_t first = 1, last = seeds;
    if (const char* one = std::getenv("GVSP_WORLD_SEED")) {
        first = last = std::strtoull(one, nullptr, 10);
    } else if (const char* range = std::getenv("GVSP_WORLD_SEEDS")) {
        char* end = nullptr;
        first = std::strtoull(range, &end, 10);
        last = *end == '-' ? std::strtoull(end + 1, nullptr, 10) : first;
    }
    std::map<std::string, std::pair<int, uint64_t>> kinds;  // count, first seed
    int failed = 0;
    Tally tally;
    std::unique_ptr<qvsim::LogCapture> log;
    if (first == last) log = std::make_unique<qvsim::LogCapture>();
    for (uint64_t seed = first; seed <= last; ++seed) {
        std::string trace, failure;
        SeededChooser chooser(seed);
        const bool held = World::RunRandomStream(chooser, kImagesPerStream, &trace, &failure,
                                                 beyondContract, &tally);
        if (log) {
            std::printf("%s", trace.c_str());
            PrintLog(*log);
        }
        if (held) continue;
        ++failed;
        auto& k = kinds[Kind(failure)];
        if (k.first++ == 0) k.second = seed;
        if (failed <= 3 || first == last)
            ADD_FAILURE() << "seed " << seed << ": " << failure << "\n" << trace;
    }
    for (const auto& [kind, k] : kinds)
        std::printf("%6d streams, first seed %llu: %s\n", k.first,
                    static_cast<unsigned long long>(k.second), kind.c_str());
    if (beyondContract)
        std::printf(
            "beyond the contract, %llu streams: %d mixed, %d out of order, %d old after a "
            "start, %d over-counted, %d under-counted, %d again after older ones, %d again from "
            "a late whole copy; %d left uncounted by probation\n",
            static_cast<unsigned long long>(last - first + 1), tally.mixed, tally.outOfOrder,
            tally.oldAfterStart, tally.overCounted, tally.underCounted, tally.twice, tally.copied,
            tally.onProbation);
    else
        std::printf("%llu streams: %d lost images left uncounted by probation\n",
                    static_cast<unsigned long long>(last - first + 1), tally.onProbation);
    EXPECT_EQ(failed, 0) << "of " << last - first + 1 << " streams";
}

TEST(GvspWorld, RandomStreams) {
    RunSeeds(400, false);
}

// Blocks of a run before arrive after the start: no stall, nothing twice, no buffer held.
TEST(GvspWorld, RandomStreamsBeyondTheContract) {
    RunSeeds(400, true);
}

// The fuzzer runs its world inputs on one rig kept for all of them: a stream there, after many
// others on the same receivers, runs as on a rig of its own, trace for trace, so that an input it
// keeps replays alone (GVSP_WORLD_INPUT).
TEST(GvspWorld, AKeptRigRunsAStreamAsAFreshOne) {
    Rig kept(true);
    for (uint64_t seed = 1; seed <= 100; ++seed) {
        const bool beyondContract = seed % 2 == 0;
        std::string fresh, again, failure;
        SeededChooser a(seed), b(seed);
        const bool held =
            World::RunRandomStream(a, kImagesPerStream, &fresh, &failure, beyondContract);
        EXPECT_EQ(World::RunRandomStream(b, kImagesPerStream, &again, &failure, beyondContract,
                                         nullptr, &kept),
                  held);
        ASSERT_EQ(again, fresh) << "seed " << seed;
    }
}

// A world input the fuzzer kept (its corpus' world-8): blocks 2 and 3 of the run before reach
// the receiver after the start, among the new run's block 1; 1 is delivered, then the old 2 and
// 3, whose ids follow it; late network copies of 1's datagrams then make it whole again, and as
// 1 is no longer among the last two ids accounted it is delivered again. Beyond the contract that
// is summed up, not failed; any other image delivered twice fails the stream still.
TEST(GvspWorld, AnImageAgainOnceOlderOnesFollowedItIsSummedUp) {
    const std::vector<uint8_t> input = {
        0x57, 0x9d, 0x91, 0x4e, 0x87, 0x75, 0xf7, 0x0f, 0x5e, 0x15, 0xaa, 0x4e, 0xef, 0xc7, 0x17,
        0x7a, 0xfc, 0x2c, 0xaa, 0x1b, 0xff, 0xff, 0x00, 0xb5, 0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0x1b,
        0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0x19, 0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0x2b,
        0x2b, 0x6b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x45,
        0x45, 0x45, 0x45, 0x45, 0x45, 0x45, 0x45, 0x2c, 0x45, 0x45, 0x45, 0x45, 0x45, 0x45, 0x45,
        0x45, 0x45, 0x45, 0x45, 0x45, 0x45, 0x45, 0x45, 0x45, 0x45, 0x45, 0x45, 0x45, 0x45, 0x45};
    BytesChooser chooser(input.data() + 1, input.size() - 1);
    std::string trace, failure;
    Tally tally;
    EXPECT_TRUE(World::RunRandomStream(chooser, World::kFuzzImages, &trace, &failure, true, &tally))
        << failure << "\n"
        << trace;
    EXPECT_EQ(tally.twice, 1) << trace;
}

// Seeds of the random world beyond the contract in which an image was delivered twice in a row.
// 2278: a whole copy of an image comes 150 ms late; the two images after it cannot complete and
// are given up stale at the front while the camera is silent, which takes the image's id out of
// the last two the receiver remembers, and the copy completes as a block on probation. 13583: a
// camera numbering afresh after a short run; the tails of the run before with the ids that follow
// the new run's first image begin frames in the numbering, answered from the camera's memory with
// the old images' packets, and are given up at the front, counted; a whole copy of the new image
// that comes 12 ms late is then new to the receiver.
TEST(GvspWorld, TheSeedsThatDeliveredAnImageTwiceInARow) {
    for (uint64_t seed : {2278, 13583}) {
        std::string trace, failure;
        SeededChooser chooser(seed);
        EXPECT_TRUE(
            World::RunRandomStream(chooser, kImagesPerStream, &trace, &failure, true, nullptr))
            << "seed " << seed << ": " << failure << "\n"
            << trace;
    }
}

// ---- Streams the random world found faults in, kept as they were found --------------------------

// A world without faults of the network, whose choices are all the first ones: what happens is
// what the case says.
class GvspWorldCase : public ::testing::Test {
  protected:
    World& Make(Options o) {
        world = std::make_unique<World>(o, chooser);
        return *world;
    }
    // The blocks delivered since `from` deliveries.
    std::vector<uint32_t> DeliveredSince(size_t from) const {
        const auto& all = world->DeliveredBlocks();
        return {all.begin() + static_cast<ptrdiff_t>(std::min(from, all.size())), all.end()};
    }
    static std::vector<uint32_t> Blocks(uint32_t first, uint32_t count) {
        std::vector<uint32_t> blocks;
        for (uint32_t i = 0; i < count; ++i) blocks.push_back((first - 1 + i) % 65535 + 1);
        return blocks;
    }
    void ExpectHeld() {
        world->Finish();
        EXPECT_FALSE(world->Failed()) << world->Failure() << "\n" << world->Trace();
    }

    SeededChooser chooser{0};
    std::unique_ptr<World> world;
};

// The block the camera sent last before a stop reaches the socket only after the start, whole
// but for one data packet, and the camera numbers afresh at 200 images a second, with resend
// off, answered "gone" or not answered. Every new image is delivered with its own bytes, and at
// most the old block is counted lost.
TEST_F(GvspWorldCase, AnOldBlockMissingAPacketThenAFreshRun) {
    struct Case {
        const char* what;
        bool resend;
        Options::Answer answer;
    };
    const Case cases[] = {{"resend off", false, Options::Answer::kNone},
                          {"answered gone", true, Options::Answer::kGone},
                          {"not answered", true, Options::Answer::kNone}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options o;
        o.beyondContract = true;
        o.resendEnable = c.resend;
        o.answer = c.answer;
        o.firstBlock = 495;
        World& w = Make(o);
        for (int i = 0; i < 5; ++i) w.Image();
        Pause p;
        p.unsent = 1;  // block 500
        p.leftovers.push_back({0, 0, -1, 2, Leftover::When::kAfterStart, 0});
        p.numbering = Pause::Numbering::kAfresh;
        w.PauseAndPlay(p);
        const size_t before = w.DeliveredBlocks().size();
        const int lost = w.Lost();
        for (int i = 0; i < 60; ++i) w.Image();
        EXPECT_EQ(DeliveredSince(before), Blocks(1, 60));
        EXPECT_LE(w.Lost() - lost, 1);
        ExpectHeld();
    }
}

// A block the pause cut reaches the socket in part after the start (the rest of it, its leader
// having come before the stop; or its leader and first data packets, which never came before),
// and the camera numbers afresh up to and past that block's id: every new block is delivered,
// none mixed with the old one's bytes, and nothing is counted lost.
TEST_F(GvspWorldCase, APartOfACutBlockThenAFreshRunPastItsId) {
    struct Case {
        uint32_t cut;
        bool leaderBefore;  // the leader and first data came before the stop, the rest after
    };
    for (const Case& c : {Case{3, true}, Case{9, true}, Case{3, false}, Case{9, false}}) {
        SCOPED_TRACE(::testing::Message()
                     << "cut block " << c.cut
                     << (c.leaderBefore ? ", its rest after" : ", its beginning after"));
        Options o;
        o.beyondContract = true;
        o.resendEnable = false;
        World& w = Make(o);
        for (uint32_t i = 1; i < c.cut; ++i) w.Image();
        Pause p;
        if (c.leaderBefore) {
            p.cutAfter = 1;
            p.leftovers.push_back({0, 2, -1, -1, Leftover::When::kAfterStart, 0});
        } else {
            p.unsent = 1;
            p.leftovers.push_back({0, 0, 1, -1, Leftover::When::kAfterStart, 0});
        }
        p.numbering = Pause::Numbering::kAfresh;
        w.PauseAndPlay(p);
        const size_t before = w.DeliveredBlocks().size();
        const int lost = w.Lost();
        for (int i = 0; i < 20; ++i) w.Image();
        EXPECT_EQ(DeliveredSince(before), Blocks(1, 20));
        EXPECT_LE(w.Lost() - lost, c.leaderBefore ? 0 : 1);
        ExpectHeld();
    }
}

// A block the camera sent before the stop arrives after the start cut after its first data
// packet (its leader and first packet only), then the camera numbers afresh and comes to that
// block's id within the stale time: the new block of that id is delivered whole with its own
// bytes, never completed with the old image's.
TEST_F(GvspWorldCase, AnOldCutBlockAndTheNewBlockOfItsIdNeverMix) {
    Options o;
    o.beyondContract = true;
    o.resendEnable = false;
    World& w = Make(o);
    w.Image();
    w.Image();
    Pause p;
    p.unsent = 1;  // block 3
    p.leftovers.push_back({0, 0, 1, -1, Leftover::When::kAfterStart, 0});
    p.numbering = Pause::Numbering::kAfresh;
    w.PauseAndPlay(p);
    const size_t before = w.DeliveredBlocks().size();
    for (int i = 0; i < 5; ++i) w.Image();
    EXPECT_EQ(DeliveredSince(before), Blocks(1, 5));
    ExpectHeld();
}

// Two or three whole blocks the camera sent before the stop reach the socket only after the
// start (a camera emptying its frame memory), then the camera numbers afresh or its ids ran on
// while it was paused: every new image is delivered. The old blocks are the run's base, so where
// the new ids lie within reach after them, the ids between count images lost that were not (a
// camera beyond the contract); elsewhere nothing is counted.
TEST_F(GvspWorldCase, WholeOldBlocksThenAFreshRunOrIdsThatRanOn) {
    struct Case {
        uint32_t first;  // of the run before; then `left` blocks the stop left
        int left;
        Pause::Numbering numbering;
        int pauseMs;  // ids that ran on: one per 5 ms of it
    };
    const Case cases[] = {
        {64997, 2, Pause::Numbering::kAfresh, 20},
        {98, 2, Pause::Numbering::kRunsOn, 4995},
        {4997, 2, Pause::Numbering::kAfresh, 20},
        {4996, 3, Pause::Numbering::kAfresh, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.left << " blocks left after " << c.first + 1);
        Options o;
        o.beyondContract = true;
        o.firstBlock = c.first;
        World& w = Make(o);
        w.Image();
        w.Image();
        Pause p;
        p.unsent = c.left;
        for (int i = 0; i < c.left; ++i)
            p.leftovers.push_back({c.left - 1 - i, 0, -1, -1, Leftover::When::kAfterStart, 0});
        p.numbering = c.numbering;
        p.pauseMs = c.pauseMs;
        w.PauseAndPlay(p);
        const uint32_t next = w.NextBlock();
        const size_t before = w.DeliveredBlocks().size();
        const int lost = w.Lost();
        for (int i = 0; i < 200; ++i) w.Image();
        const std::vector<uint32_t> delivered = DeliveredSince(before);
        const std::vector<uint32_t> fresh = Blocks(next, 200);
        ASSERT_GE(delivered.size(), fresh.size());
        EXPECT_EQ(std::vector<uint32_t>(delivered.end() - 200, delivered.end()), fresh);
        const uint32_t lastOld = (c.first + static_cast<uint32_t>(c.left)) % 65535 + 1;
        if (!qv::gige::BlockAfter(lastOld, next)) {
            EXPECT_EQ(w.Lost(), lost);
        }
        ExpectHeld();
    }
}

// The first block after a start comes with a copy of its leader that arrives after the block is
// complete: it is delivered once and nothing is counted lost, whether the camera resends from its
// memory or resend is off.
TEST_F(GvspWorldCase, ADuplicatedFirstLeaderAfterAStart) {
    for (bool resend : {true, false}) {
        SCOPED_TRACE(resend ? "resend from memory" : "resend off");
        Options o;
        o.resendEnable = resend;
        o.answer = Options::Answer::kMemory;
        World& w = Make(o);
        for (int i = 0; i < 3; ++i) w.Image();
        Pause p;
        p.numbering = Pause::Numbering::kAfresh;
        w.PauseAndPlay(p);
        const size_t before = w.DeliveredBlocks().size();
        const int lost = w.Lost();
        w.Image(-1, 0);
        for (int i = 0; i < 10; ++i) w.Image();
        EXPECT_EQ(DeliveredSince(before), Blocks(1, 11));
        EXPECT_EQ(w.Lost(), lost);
        ExpectHeld();
    }
}

// After a pause and play the camera's ids jump 386 ahead, and a data packet of the block after
// the jump is lost, with resend off: whatever the receiver's frame count, the stream goes on from
// the next block (the clean stretch check of the world), counting the skipped ids and the broken
// block lost; the block that cannot complete holds no frame against the next one's leader.
TEST_F(GvspWorldCase, ABlockThatCannotCompleteDoesNotStallTheStream) {
    for (int frames : {1, 2, 6}) {
        SCOPED_TRACE(::testing::Message() << frames << " frames");
        Options o;
        o.frameCount = frames;
        o.firstBlock = 200;
        o.resendEnable = false;
        World& w = Make(o);
        for (int i = 0; i < 5; ++i) w.Image();
        Pause p;
        p.cutAfter = 2;
        w.PauseAndPlay(p);
        for (int i = 0; i < 5; ++i) w.Image();
        w.Jump(386);
        w.Image(-1, -1, 1);
        const uint32_t next = w.NextBlock();
        const size_t before = w.DeliveredBlocks().size();
        for (int i = 0; i < 30; ++i) w.Image();
        EXPECT_EQ(DeliveredSince(before), Blocks(next, 30));
        ExpectHeld();
    }
}

// With one frame, an image of before the stop that nothing of reached the receiver arrives after
// the start (its data, then its leader), and the camera, numbering afresh, sends a newer image of
// that id: the old image is counted lost once, not again when the new leader takes its frame.
TEST_F(GvspWorldCase, AnOldImageGivenWayToANewerOfItsIdIsLostOnce) {
    for (int frames : {1, 2}) {
        SCOPED_TRACE(::testing::Message() << frames << " frames");
        Options o;
        o.beyondContract = true;
        o.frameCount = frames;
        o.resendEnable = false;
        o.firstBlock = 7;
        World& w = Make(o);
        w.Image();
        Pause p;
        p.numbering = Pause::Numbering::kAfresh;
        w.PauseAndPlay(p);
        Pause q;
        q.unsent = 1;  // block 1
        q.leftovers.push_back({0, 0, 1, -1, Leftover::When::kAfterStart, 0});
        q.numbering = Pause::Numbering::kAfresh;
        w.PauseAndPlay(q);
        const int lost = w.Lost();
        const size_t before = w.DeliveredBlocks().size();
        for (int i = 0; i < 5; ++i) w.Image();
        EXPECT_EQ(DeliveredSince(before), Blocks(1, 5));
        EXPECT_LE(w.Lost() - lost, 1);
        ExpectHeld();
    }
}

// What a numbering owes: an image of it that nothing of reached the receiver, once a later one is
// delivered, is counted lost, and so are the ids the camera skipped within reach; after a jump the
// receiver cannot follow, an image lost before the new ids' first delivery is left to probation,
// tallied, not owed.
TEST_F(GvspWorldCase, WhatANumberingOwesIsCountedAndProbationTallied) {
    Options o;
    o.resendEnable = false;
    o.firstBlock = 100;
    World& w = Make(o);
    for (int i = 0; i < 5; ++i) w.Image();
    w.Image(-2);  // none of its datagrams sent: lost on the wire
    for (int i = 0; i < 3; ++i) w.Image();
    w.Jump(3);
    for (int i = 0; i < 3; ++i) w.Image();
    EXPECT_EQ(w.Lost(), 4);
    w.Jump(5000);  // ids the receiver cannot follow
    w.Image(-2);
    for (int i = 0; i < 5; ++i) w.Image();
    EXPECT_EQ(w.Lost(), 4);
    w.Image(-2);
    w.Image();
    EXPECT_EQ(w.Lost(), 5);
    ExpectHeld();
    EXPECT_EQ(w.Tallied().onProbation, 1);
}

// Beyond the contract: the image just delivered, then two blocks after it given up at the front
// (they cannot complete, and go stale while the camera is silent), which takes its id out of the
// last two the receiver remembers; then the network brings a whole copy of the image late. The
// blocks given up are the camera's next images, or the tails of its run before whose ids, a
// camera numbering afresh after a short run, follow the new run's first. The copy may be new to
// the receiver, but with no other frame delivered since the image, delivering it again is
// delivering one image twice in a row.
TEST_F(GvspWorldCase, NoImageIsDeliveredTwiceInARow) {
    for (bool tails : {false, true}) {
        SCOPED_TRACE(tails ? "the tails of the run before" : "the next images");
        Options o;
        o.beyondContract = true;
        o.resendEnable = false;
        World& w = Make(o);
        if (tails) {
            w.Image();
            Pause p;
            p.unsent = 2;  // blocks 2 and 3: their leader and first data after the new run's first
            p.leftovers.push_back({1, 0, 2, -1, Leftover::When::kAfterStart, 1});
            p.leftovers.push_back({0, 0, 2, -1, Leftover::When::kAfterStart, 1});
            p.numbering = Pause::Numbering::kAfresh;
            w.PauseAndPlay(p);
        } else {
            for (int i = 0; i < 3; ++i) w.Image();
        }
        const size_t before = w.DeliveredBlocks().size();
        w.Image(-1, -1, -1, 150);
        if (!tails) {
            w.Image(-1, -1, 1);
            w.Image(-1, -1, 1);
        }
        w.Idle(400);
        EXPECT_EQ(DeliveredSince(before).size(), 1u);
        ExpectHeld();
    }
}

}  // namespace QV_FILE_ID
}  // namespace
