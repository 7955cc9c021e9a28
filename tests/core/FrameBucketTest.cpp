/*
 * Tests a ring of frame buffers shared by one producer and several clients. The producer takes a
 * free buffer, fills it and returns it either full or broken. Clients take the newest full frame
 * they have not yet seen and later release it. A table-driven suite replays scripted steps and
 * checks which ring index each call picks. Fixture tests cover waiting, timeouts, posted status,
 * reader counts and statistics. A threaded stress test runs a producer, two consumers and periodic
 * resets together and checks that no held frame is overwritten.
 */
#include "frames/FrameBucket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace QV_FILE_ID {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Finds a buffer's ring index by comparing pointers against each slot, so every expectation in the
// tables is an index; returns -1 for a pointer that is not in the bucket.
int PositionOf(const CFrameBucket& bucket, const CFrameBuffer* frame) {
    for (int i = 0; i < bucket.GetFrameCount(); ++i)
        if (bucket.GetFrameAt(i) == frame) return i;
    return -1;
}

// ---- Scripted producer/consumer sequences ----------------------------------------------------

enum class Op {
    Get,      // producer GetEmptyFrame: expect the ring position, or -1 for a dropped frame
    Full,     // producer PutFullFrame of the buffer at position arg
    Empty,    // producer PutEmptyFrame of the buffer at position arg (a broken frame)
    Take,     // client arg takes without waiting: expect a position, or -1 for a timeout
    Release,  // client arg releases the frame it took last
    Reset,    // bucket and client reset, as at stream close
};

// For Full, Empty and Release only arg matters and expect is left 0; for Get only expect matters.
struct Step {
    Op op;
    int arg;
    int expect;
};

// The name becomes the test name, and frames goes straight to the bucket constructor, so 0 builds
// an empty pool.
struct SequenceCase {
    const char* name;
    int frames;
    std::vector<Step> steps;
};

class FrameBucketSequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(FrameBucketSequence, ChoosesBuffersAndFrames) {
    const SequenceCase& c = GetParam();
    CFrameBucket bucket(c.frames);
    CFrameBucketProducer* producer = bucket.GetProducer();
    CFrameBucketClient* clients[2] = {bucket.CreateBucketClient(), bucket.CreateBucketClient()};
    // Keeps the last frame each client took, so a Release step can hand that same frame back.
    CFrameBufferShared held[2];
    // Indexed by ring position; sized at least 1 so the zero-frame case still builds, where Get
    // returns null and stores nothing.
    std::vector<CFrameBufferShared> filling(static_cast<size_t>(std::max(c.frames, 1)));

    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        // Failures report the step index, which matches the step's position in the case's table.
        SCOPED_TRACE("step " + std::to_string(i));
        switch (s.op) {
            case Op::Get: {
                CFrameBufferShared f = producer->GetEmptyFrame();
                // A null handle is a dropped frame and is compared as -1.
                const int pos = f ? PositionOf(bucket, f.get()) : -1;
                ASSERT_EQ(pos, s.expect);
                if (f) {
                    EXPECT_EQ(f->GetState(), CFrameBuffer::kFilling);
                    // Reserves room so the buffer holds a frame before it is put back; the tests
                    // ignore its contents.
                    ASSERT_TRUE(f->Reserve(16, 16));
                    filling[static_cast<size_t>(pos)] = f;
                }
                break;
            }
            case Op::Full:
            case Op::Empty: {
                // Moving out empties the slot, so putting the same position twice without a new
                // Get fails the assertion below.
                CFrameBufferShared f = std::move(filling[static_cast<size_t>(s.arg)]);
                ASSERT_TRUE(f) << "no buffer being filled at " << s.arg;
                if (s.op == Op::Full) {
                    // The step index serves only as a distinct frame number.
                    f->SetFrameNo(static_cast<int>(i));
                    producer->PutFullFrame(f);
                    EXPECT_EQ(f->GetState(), CFrameBuffer::kFull);
                } else {
                    producer->PutEmptyFrame(f);
                    EXPECT_EQ(f->GetState(), CFrameBuffer::kFree);
                }
                break;
            }
            case Op::Take: {
                CFrameBufferShared f;
                // A timeout of 0 polls without waiting, which keeps every scripted step
                // deterministic.
                const int rc = clients[s.arg]->GetFullFrame(f, 0);
                if (s.expect < 0) {
                    EXPECT_EQ(rc, CAMERA_STATUS_TIMEOUT);
                    EXPECT_FALSE(f);
                } else {
                    ASSERT_EQ(rc, CAMERA_STATUS_SUCCESS);
                    ASSERT_EQ(PositionOf(bucket, f.get()), s.expect);
                    // A taken frame carries a reader mark; the SkipsHeldFrame case shows the
                    // producer then passes over it.
                    EXPECT_TRUE(f->HasReaders());
                    held[s.arg] = f;
                }
                break;
            }
            case Op::Release:
                ASSERT_TRUE(held[s.arg]);
                clients[s.arg]->ReleaseFrame(held[s.arg]);
                // Clearing the handle makes a second Release of the same client without a new Take
                // fail the assertion above.
                held[s.arg].reset();
                break;
            case Op::Reset:
                // The bucket is reset before its clients, as at stream close.
                bucket.Reset();
                clients[0]->Reset();
                clients[1]->Reset();
                break;
        }
    }
}

// Across these cases the producer's scan resumes after the position it handed out last. It skips
// buffers that are still being filled, held by a reader, or holding the newest full frame. In
// SkipsHeldFrame, buffer 0 is held, so the scan goes 1, 2, 1, 2 and returns to 0 only after the
// release. With two buffers, one held and one newest, every Get drops.
const SequenceCase kSequences[] = {
    {"RingOrderOverwritesOldestFullFrame",
     3,
     {{Op::Get, 0, 0},
      {Op::Full, 0, 0},
      {Op::Get, 0, 1},
      {Op::Full, 1, 0},
      {Op::Get, 0, 2},
      {Op::Full, 2, 0},
      {Op::Get, 0, 0},
      {Op::Full, 0, 0},
      {Op::Get, 0, 1}}},
    {"SkipsBuffersBeingFilled",
     3,
     {{Op::Get, 0, 0},
      {Op::Get, 0, 1},
      {Op::Get, 0, 2},
      {Op::Get, 0, -1},
      {Op::Full, 1, 0},
      {Op::Get, 0, -1},
      {Op::Full, 0, 0},
      {Op::Get, 0, 1}}},
    {"SkipsNewestFullFrame",
     2,
     {{Op::Get, 0, 0},
      {Op::Full, 0, 0},
      {Op::Get, 0, 1},
      {Op::Full, 1, 0},
      {Op::Get, 0, 0},
      {Op::Get, 0, -1}}},
    {"SkipsHeldFrame",
     3,
     {{Op::Get, 0, 0},
      {Op::Full, 0, 0},
      {Op::Take, 0, 0},
      {Op::Get, 0, 1},
      {Op::Full, 1, 0},
      {Op::Get, 0, 2},
      {Op::Full, 2, 0},
      {Op::Get, 0, 1},
      {Op::Full, 1, 0},
      {Op::Get, 0, 2},
      {Op::Full, 2, 0},
      {Op::Release, 0, 0},
      {Op::Get, 0, 0}}},
    {"ConsumerGetsNewestNotOldest",
     4,
     {{Op::Get, 0, 0},
      {Op::Full, 0, 0},
      {Op::Get, 0, 1},
      {Op::Full, 1, 0},
      {Op::Get, 0, 2},
      {Op::Full, 2, 0},
      {Op::Take, 0, 2},
      {Op::Take, 0, -1},
      {Op::Release, 0, 0},
      {Op::Get, 0, 3},
      {Op::Full, 3, 0},
      {Op::Take, 0, 3}}},
    {"TwoBuffersHeldFrameDropsUntilRelease",
     2,
     {{Op::Get, 0, 0},
      {Op::Full, 0, 0},
      {Op::Take, 0, 0},
      {Op::Get, 0, 1},
      {Op::Full, 1, 0},
      {Op::Get, 0, -1},
      {Op::Get, 0, -1},
      {Op::Release, 0, 0},
      {Op::Get, 0, 0}}},
    {"TwoBuffersRecoverAfterBrokenFrame",
     2,
     {{Op::Get, 0, 0},
      {Op::Full, 0, 0},
      {Op::Get, 0, 1},
      {Op::Empty, 1, 0},
      {Op::Get, 0, 1},
      {Op::Full, 1, 0},
      {Op::Take, 0, 1}}},
    {"BrokenFrameBufferIsReusedLast",
     3,
     {{Op::Get, 0, 0},
      {Op::Full, 0, 0},
      {Op::Get, 0, 1},
      {Op::Empty, 1, 0},
      {Op::Get, 0, 2},
      {Op::Full, 2, 0},
      {Op::Get, 0, 0}}},
    {"OneBufferDeliversOneFramePerStream",
     1,
     {{Op::Get, 0, 0},
      {Op::Full, 0, 0},
      {Op::Get, 0, -1},
      {Op::Take, 0, 0},
      {Op::Release, 0, 0},
      {Op::Get, 0, -1},
      {Op::Reset, 0, 0},
      {Op::Get, 0, 0}}},
    {"EmptyPoolDropsEverything", 0, {{Op::Get, 0, -1}, {Op::Get, 0, -1}, {Op::Take, 0, -1}}},
    {"ResetForgetsNewestAndRestartsScan",
     3,
     {{Op::Get, 0, 0},
      {Op::Full, 0, 0},
      {Op::Get, 0, 1},
      {Op::Full, 1, 0},
      {Op::Reset, 0, 0},
      {Op::Take, 0, -1},
      {Op::Get, 0, 0},
      {Op::Full, 0, 0},
      {Op::Take, 0, 0}}},
    // A consumer that took a frame, then let the ring go round once (a burst of triggers, say),
    // gets the frame that landed in the buffer it took last: a new frame, not the one it saw.
    {"FrameInTheBufferTakenLastAfterTheRingWraps",
     3,
     {{Op::Get, 0, 0},
      {Op::Full, 0, 0},
      {Op::Take, 0, 0},
      {Op::Release, 0, 0},
      {Op::Get, 0, 1},
      {Op::Full, 1, 0},
      {Op::Get, 0, 2},
      {Op::Full, 2, 0},
      {Op::Get, 0, 0},
      {Op::Full, 0, 0},
      {Op::Take, 0, 0},
      {Op::Take, 0, -1}}},
    {"TwoClientsShareNewestFrame",
     3,
     {{Op::Get, 0, 0},
      {Op::Full, 0, 0},
      {Op::Take, 0, 0},
      {Op::Take, 1, 0},
      {Op::Release, 0, 0},
      {Op::Get, 0, 1},
      {Op::Full, 1, 0},
      {Op::Get, 0, 2},
      {Op::Full, 2, 0},
      {Op::Get, 0, 1},
      {Op::Full, 1, 0},
      {Op::Release, 1, 0},
      {Op::Get, 0, 2}}},
};

// The lambda names each instance after its case, so a failure names the scenario.
INSTANTIATE_TEST_SUITE_P(Sequences, FrameBucketSequence, testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Waiting, status and statistics ------------------------------------------------------

class FrameBucketTest : public testing::Test {
  protected:
    // Puts one complete frame whose first byte is value.
    CFrameBufferShared Produce(uint8_t value) {
        // Returns the null handle unchanged when the pool drops the frame, so callers can compare
        // it.
        CFrameBufferShared f = bucket.GetProducer()->GetEmptyFrame();
        if (!f) return f;
        EXPECT_TRUE(f->Reserve(64, 64));
        // The first byte tags the frame so a consumer can tell which one it got.
        f->GetBuffer()[0] = value;
        // Filling exactly the reserved 64 bytes makes the frame complete before it is put back.
        f->SetFilledSize(64);
        bucket.GetProducer()->PutFullFrame(f);
        return f;
    }

    // Six buffers give the fixture tests room; FrameIsFreeOnlyAfterEveryReaderReleased also bounds
    // its loop by this count.
    CFrameBucket bucket{6};
    CFrameBucketClient* client = bucket.CreateBucketClient();
};

TEST_F(FrameBucketTest, TimesOutAfterTheTimeoutWithoutAFrame) {
    CFrameBufferShared f;
    const auto start = Clock::now();
    EXPECT_EQ(client->GetFullFrame(f, 50), CAMERA_STATUS_TIMEOUT);
    // The call must actually wait out the whole 50 ms rather than return early.
    EXPECT_GE(Clock::now() - start, 50ms);
    EXPECT_FALSE(f);
}

TEST_F(FrameBucketTest, ZeroOrNegativeTimeoutReturnsAtOnce) {
    CFrameBufferShared f;
    // Zero and negative timeouts both return at once instead of blocking.
    EXPECT_EQ(client->GetFullFrame(f, 0), CAMERA_STATUS_TIMEOUT);
    EXPECT_EQ(client->GetFullFrame(f, -5), CAMERA_STATUS_TIMEOUT);
}

TEST_F(FrameBucketTest, SecondTakeWithoutNewFrameTimesOut) {
    Produce(1);
    CFrameBufferShared f;
    // The second call below waits 10 ms and times out, because the client never gets the same
    // frame twice.
    ASSERT_EQ(client->GetFullFrame(f, 10), 0);
    client->ReleaseFrame(f);
    EXPECT_EQ(client->GetFullFrame(f, 10), CAMERA_STATUS_TIMEOUT);
}

TEST_F(FrameBucketTest, WaitingConsumerWakesForNewFrame) {
    CFrameBufferShared f;
    std::thread producer([this] {
        // The delay makes it likely that the consumer is already blocked when the frame arrives.
        std::this_thread::sleep_for(20ms);
        Produce(42);
    });
    EXPECT_EQ(client->GetFullFrame(f, 5000), CAMERA_STATUS_SUCCESS);
    producer.join();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->GetData()[0], 42);
}

// A wake-up that brings no unseen frame (here: the frame taken last comes back as newest after
// a pool reset) must not end the wait early.
TEST_F(FrameBucketTest, WaitEndsWithTheFrameThatLandsInTheBufferTakenLast) {
    CFrameBufferShared f;
    Produce(1);
    ASSERT_EQ(client->GetFullFrame(f, 0), 0);
    const CFrameBuffer* first = f.get();
    client->ReleaseFrame(f);
    bucket.Reset();  // the pool's scan starts over at the buffer the client took last

    std::atomic<int> result{1};
    CFrameBufferShared got;
    std::thread consumer([&] { result = client->GetFullFrame(got, 20000); });
    // After the reset the new frame must land in the same buffer as before, and that buffer's new
    // content must end the consumer's wait.
    ASSERT_EQ(Produce(2).get(), first);
    consumer.join();
    EXPECT_EQ(result.load(), CAMERA_STATUS_SUCCESS);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->GetData()[0], 2);
}

TEST_F(FrameBucketTest, PostedStatusIsReturnedAtOnceUntilCleared) {
    Produce(1);
    // A status posted after a full frame takes precedence over that frame.
    bucket.GetProducer()->SetStatus(CAMERA_STATUS_DEVICE_LOST);
    CFrameBufferShared f;
    const auto start = Clock::now();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(client->GetFullFrame(f, 10000), CAMERA_STATUS_DEVICE_LOST);
    // Three calls with 10 s timeouts finishing well under 5 s shows that none of them waited.
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_FALSE(f);
    // Posting 0 clears the status, and the frame that was already full is delivered.
    bucket.GetProducer()->SetStatus(0);
    EXPECT_EQ(client->GetFullFrame(f, 0), CAMERA_STATUS_SUCCESS);
}

TEST_F(FrameBucketTest, FrameIsFreeOnlyAfterEveryReaderReleased) {
    CFrameBucketClient* other = bucket.CreateBucketClient();
    Produce(7);
    CFrameBufferShared a, b;
    ASSERT_EQ(client->GetFullFrame(a, 0), 0);
    ASSERT_EQ(other->GetFullFrame(b, 0), 0);
    // Both clients receive the same buffer, and each counts as a reader.
    ASSERT_EQ(a.get(), b.get());
    client->ReleaseFrame(a);
    EXPECT_TRUE(b->HasReaders());
    EXPECT_EQ(b->GetState(), CFrameBuffer::kFull);
    other->ReleaseFrame(b);
    EXPECT_FALSE(b->HasReaders());
    EXPECT_EQ(b->GetState(), CFrameBuffer::kFree);
    // Extra releases of a handle must not drive the count below zero, or the next reader of
    // that buffer would not protect it from the producer.
    client->ReleaseFrame(a);
    // After these extra releases, the loop produces frames until the ring comes back to a's
    // buffer, taking each one; six rounds cover all six buffers.
    client->ReleaseFrame(a);
    CFrameBufferShared c;
    for (int i = 0; i < 6 && c.get() != a.get(); ++i) {
        Produce(static_cast<uint8_t>(i));
        ASSERT_EQ(client->GetFullFrame(c, 0), 0);
        if (c.get() != a.get()) client->ReleaseFrame(c);
    }
    ASSERT_EQ(c.get(), a.get());
    // The fresh take must protect the buffer again, which holds only if the earlier releases left
    // the count at zero.
    EXPECT_TRUE(c->HasReaders());
    client->ReleaseFrame(c);
    bucket.DestroyBucketClient(other);
}

// Total is good plus lost frames: 2 put full plus 3 reported lost gives 5.
TEST_F(FrameBucketTest, StatisticsCountGoodAndLostFrames) {
    Produce(1);
    Produce(2);
    bucket.GetProducer()->AddLostFrames(3);
    tSdkFrameStatistic stat{};
    EXPECT_EQ(bucket.GetStatistic(&stat), 0);
    EXPECT_EQ(stat.uTotalFrames, 5u);
    EXPECT_EQ(stat.uGoodFrames, 2u);
    EXPECT_EQ(stat.iLostFrames, 3);
}

TEST(FrameBucket, FrameCountIsClampedBelow32) {
    // A count above the limit is clamped to kMaxFrames, and a negative count yields an empty pool.
    CFrameBucket big(40);
    EXPECT_EQ(big.GetFrameCount(), CFrameBucket::kMaxFrames);
    CFrameBucket none(-3);
    EXPECT_EQ(none.GetFrameCount(), 0);
}

TEST(FrameBuffer, ReserveGrowsOnlyAndResetsFill) {
    CFrameBuffer b;
    // The arguments are the expected size and the capacity: 100 and 128 here.
    ASSERT_TRUE(b.Reserve(100, 128));
    uint32_t cap = 0, expected = 0;
    uint8_t* first = b.GetBuffer(&cap, &expected);
    EXPECT_EQ(cap, 128u);
    EXPECT_EQ(expected, 100u);
    b.SetFilledSize(100);
    EXPECT_TRUE(b.IsComplete());
    // A smaller reserve keeps the existing 128-byte buffer at the same address, but clears the
    // fill so the frame is no longer complete.
    ASSERT_TRUE(b.Reserve(50, 64));
    EXPECT_EQ(b.GetBuffer(&cap), first);
    EXPECT_EQ(cap, 128u);
    EXPECT_FALSE(b.IsComplete());
    b.SetDataOffset(16);
    int room = 0;
    // An offset of 16 moves the data pointer and leaves 128 - 16 = 112 bytes of room.
    EXPECT_EQ(b.GetData(&room), first + 16);
    EXPECT_EQ(room, 112);
}

// A buffer handed out by the pool expects nothing, fresh or after a complete frame: it is not
// complete before the producer reserves a frame in it.
TEST(FrameBuffer, HandedOutEmptyAndIncomplete) {
    CFrameBucket bucket(1);
    CFrameBufferShared f = bucket.GetProducer()->GetEmptyFrame();
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->IsComplete());
    ASSERT_TRUE(f->Reserve(10, 16));
    f->SetFilledSize(10);
    ASSERT_TRUE(f->IsComplete());
    bucket.GetProducer()->PutEmptyFrame(f);
    // With one buffer the producer gets the same buffer back, and the earlier frame's expected
    // size and fill must be cleared.
    f = bucket.GetProducer()->GetEmptyFrame();
    ASSERT_NE(f, nullptr);
    // Primed to 1 so the test can see GetBuffer overwrite it.
    uint32_t expected = 1;
    f->GetBuffer(nullptr, &expected);
    EXPECT_EQ(expected, 0u);
    EXPECT_EQ(f->GetFilledSize(), 0u);
    EXPECT_FALSE(f->IsComplete());
}

// ---- Stress: producer, two consumers and stream resets at once (run under TSan in CI) ----

TEST(FrameBucketStress, ConcurrentProducerConsumersAndResets) {
    // Each frame fills all 4096 bytes with the low byte of its number, so a partial overwrite
    // shows up as a mismatch.
    constexpr size_t kSize = 4096;
    CFrameBucket bucket(4);
    CFrameBucketProducer* producer = bucket.GetProducer();
    std::atomic<bool> stop{false};
    std::atomic<int> corrupt{0};
    std::atomic<int> delivered{0};

    std::thread prod([&] {
        for (uint32_t n = 1; !stop; ++n) {
            CFrameBufferShared f = producer->GetEmptyFrame();
            if (!f) {
                // A dropped frame is counted as lost, and the thread yields so consumers can
                // release buffers.
                producer->AddLostFrames(1);
                std::this_thread::yield();
                continue;
            }
            f->Reserve(kSize, kSize);
            std::memset(f->GetBuffer(), static_cast<int>(n & 0xFF), kSize);
            f->SetFrameNo(static_cast<int>(n));
            f->SetFilledSize(kSize);
            // Every 13th frame is returned broken, which exercises PutEmptyFrame under load.
            if (n % 13 == 0)
                producer->PutEmptyFrame(f);
            else
                producer->PutFullFrame(f);
        }
    });
    auto consume = [&] {
        CFrameBucketClient* client = bucket.CreateBucketClient();
        while (!stop) {
            CFrameBufferShared f;
            // Any nonzero result, including a 20 ms timeout, loops back so the thread sees the
            // stop flag promptly.
            if (client->GetFullFrame(f, 20) != 0) continue;
            // The producer must never write into a frame that a consumer holds.
            const uint8_t* data = f->GetData();
            // Every 97th byte is sampled against the low byte of the frame number; a mismatch
            // means the frame changed while held.
            const uint8_t expected = static_cast<uint8_t>(f->GetFrameNo() & 0xFF);
            for (size_t i = 0; i < kSize; i += 97)
                if (data[i] != expected) ++corrupt;
            ++delivered;
            client->ReleaseFrame(f);
        }
        // Each consumer destroys its own client before its thread ends.
        bucket.DestroyBucketClient(client);
    };
    std::thread c1(consume), c2(consume);
    std::thread resetter([&] {
        while (!stop) {
            std::this_thread::sleep_for(5ms);
            // Resets every 5 ms so resets race with taking and putting frames.
            bucket.Reset();
        }
    });
    // Half a second of traffic, and on until the consumers have checked a few hundred frames:
    // a busy machine may give them few turns.
    std::this_thread::sleep_for(500ms);
    // The 60 s deadline ends the wait even if the consumers never reach 200 frames; the final
    // expectation then fails.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (delivered.load() < 200 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    // Stops all loops and joins every thread before reading the counters.
    stop = true;
    prod.join();
    c1.join();
    c2.join();
    resetter.join();
    EXPECT_EQ(corrupt.load(), 0);
    EXPECT_GE(delivered.load(), 200);
}

}  // namespace QV_FILE_ID
}  // namespace
