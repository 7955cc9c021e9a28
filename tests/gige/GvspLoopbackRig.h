// The GVSP receiver on loopback against a camera test double: datagrams built by hand are sent
// to the receiver's socket from 127.0.0.1 (the camera) or another loopback address (a foreign
// sender), and the frames it hands to a pool (of four buffers, unless the fixture asks for more)
// are taken back byte for byte: the newest one, or every one delivered since the last look.
#pragma once

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "GvspTestRig.h"
#include "frames/FrameBucket.h"
#include "gige/GVSPReceiverBySocket.h"

namespace gvsptest {

using Bytes = std::vector<uint8_t>;

// A block of 64 bytes at a payload of 24, as the receivers under test take it: its leader with
// that timestamp, data packets 1..3 (an image of that salt) and trailer 4, each end left out on
// request.
inline std::vector<Bytes> BlockDatagrams(uint32_t block, uint64_t timestamp = CameraClock(),
                                         uint8_t salt = 0, bool trailer = true,
                                         bool leader = true) {
    std::vector<Bytes> datagrams;
    if (leader) datagrams.push_back(Leader(block, timestamp));
    datagrams.push_back(Data(block, 1, 0, 24, 0, salt));
    datagrams.push_back(Data(block, 2, 24, 24, 0, salt));
    datagrams.push_back(Data(block, 3, 48, 16, 0, salt));
    if (trailer) datagrams.push_back(Trailer(block, 4));
    return datagrams;
}

// The same block with its first data packet ahead of its leader, as the network may reorder them.
inline std::vector<Bytes> DataFirstDatagrams(uint32_t block, uint64_t timestamp, uint8_t salt = 0) {
    std::vector<Bytes> datagrams = BlockDatagrams(block, timestamp, salt);
    std::swap(datagrams[0], datagrams[1]);
    return datagrams;
}

// The same block short of its data packet 2, lost on the wire.
inline std::vector<Bytes> ShortDatagrams(uint32_t block, uint64_t timestamp, uint8_t salt = 0) {
    std::vector<Bytes> datagrams = BlockDatagrams(block, timestamp, salt);
    datagrams.erase(datagrams.begin() + 2);
    return datagrams;
}

// A socket on 127.0.0.1 (the "camera") or another loopback address (a foreign sender).
class Injector {
  public:
    explicit Injector(const char* ip = "127.0.0.1") {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, ip, &a.sin_addr);
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~Injector() { close(m_fd); }
    uint16_t Port() const { return m_port; }
    void Send(uint16_t port, const Bytes& d) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(m_fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

  private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// A frame the pool got: its number, its timestamp as the pool carries it, its bytes.
struct Delivered {
    uint32_t block = 0;
    uint64_t timestamp = 0;
    Bytes bytes;
    bool operator==(const Delivered&) const = default;
};

// What the pool got between two looks: every frame, the newest one apart. The others came
// before it, in an order the pool does not keep.
struct Look {
    std::vector<Delivered> earlier;
    std::optional<Delivered> newest;
};

class LoopbackReceiver : public ::testing::Test {
  protected:
    static constexpr int kPayload = 24;  // 64 bytes: data packets 1..3 (24, 24, 16), trailer 4

    LoopbackReceiver() = default;
    // A pool of that many buffers: CFrameBucket::kMaxFrames for tests that look at every frame.
    explicit LoopbackReceiver(int poolFrames) : bucket(poolFrames) {}

    void Make(int frameCount = 6, int payload = kPayload) {
        receiver = std::make_unique<CGVSPReceiverBySocket>(
            &camera, LQComponent::Address("127.0.0.1", injector.Port()), frameCount);
        ASSERT_EQ(receiver->Init(payload), 0);
        ASSERT_EQ(receiver->OpenStream(bucket.GetProducer()), 0);
        ASSERT_EQ(receiver->Start(), 0);
    }
    void TearDown() override {
        if (receiver) {
            receiver->Stop();
            receiver->CloseStream();
            receiver->Uninit();
        }
        if (client) bucket.DestroyBucketClient(client);
    }
    void Send(const Bytes& d) {
        injector.Send(receiver->GetLocalPort(), d);
        ++sent;
    }
    // Waits until the receive thread has looked at everything sent so far.
    void Settle() {
        using namespace std::chrono_literals;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto s = receiver->GetStats();
            if (s.datagrams + s.foreign >= sent) return;
            std::this_thread::sleep_for(1ms);
        }
        FAIL() << "datagrams not taken in time";
    }
    // A whole block (each end left out on request) stamped by the camera's running clock.
    void Frame(uint32_t block, bool trailer = true, bool leader = true) {
        for (const Bytes& d : BlockDatagrams(block, CameraClock(), 0, trailer, leader)) Send(d);
    }
    // A whole block with its leader's timestamp and an image of that salt.
    void Image(uint32_t block, uint64_t timestamp, uint8_t salt = 0) {
        for (const Bytes& d : BlockDatagrams(block, timestamp, salt)) Send(d);
    }
    tSdkFrameStatistic Statistic() {
        tSdkFrameStatistic s{};
        bucket.GetStatistic(&s);
        return s;
    }
    // The newest full frame not taken yet: its number and bytes (number 0: none).
    std::pair<uint32_t, Bytes> Take(int timeoutMs = 0) {
        if (client == nullptr) client = bucket.CreateBucketClient();
        CFrameBufferShared f;
        if (client->GetFullFrame(f, timeoutMs) != 0) return {0, {}};
        const uint8_t* data = f->GetData();
        Bytes bytes(data, data + f->GetFilledSize());
        const uint32_t no = f->GetFrameNo();
        client->ReleaseFrame(f);
        return {no, bytes};
    }
    // Every frame delivered since the last look (the first: since the pool was made), once the
    // receive thread has handled all that was sent; a test that looks takes no frame otherwise.
    // A consumer of the pool gets only the newest frame; the others are read where they lie,
    // which takes a pool whose ring does not come round to them before the look (a ring of
    // CFrameBucket::kMaxFrames, a few blocks between looks) and a receiver that holds nothing
    // back for later (no frame waiting for a resend), so that the pool stands still while the
    // test reads it.
    Look LookAtDeliveries() {
        Settle();
        if (client == nullptr) client = bucket.CreateBucketClient();
        const int count = bucket.GetFrameCount();
        m_seenAt.resize(static_cast<size_t>(count));
        const uint32_t good = Statistic().uGoodFrames;
        Look look;
        CFrameBufferShared newest;
        if (client->GetFullFrame(newest, 0) == 0) look.newest = Read(*newest);
        size_t seen = look.newest ? 1 : 0;
        for (int i = 0; i < count; ++i) {
            const CFrameBuffer* f = bucket.GetFrameAt(i);
            const bool isNewest = f == newest.get();
            if (!isNewest && f->GetState() != CFrameBuffer::kFull) continue;
            Delivered d = isNewest ? *look.newest : Read(*f);
            std::optional<Delivered>& before = m_seenAt[static_cast<size_t>(i)];
            if (!isNewest && before == d) continue;  // there at an earlier look
            before = d;
            if (!isNewest) {
                look.earlier.push_back(std::move(d));
                ++seen;
            }
        }
        if (newest != nullptr) client->ReleaseFrame(newest);
        // The pool's lock, once more after the reads: the receive thread takes it before it
        // hands a buffer out again, so what was read here was read before it is written.
        bucket.GetStatus();
        EXPECT_EQ(Statistic().uGoodFrames, good) << "the pool got frames while the test looked";
        EXPECT_EQ(seen, good - m_goodLooked)
            << "frames delivered that the look did not find (overwritten, or delivered twice "
               "into one buffer)";
        m_goodLooked = good;
        return look;
    }
    static Bytes Expected(uint32_t block, uint8_t salt = 0) {
        Bytes b(64);
        for (size_t i = 0; i < b.size(); ++i) b[i] = ImageByte(block, i, salt);
        return b;
    }

    CCameraDouble camera;
    CFrameBucket bucket{4};
    CFrameBucketClient* client = nullptr;
    Injector injector;
    std::unique_ptr<CGVSPReceiverBySocket> receiver;
    std::atomic<uint64_t> sent{0};  // a resend answer sends from the receive thread

  private:
    // A full buffer the test only reads: the pool hands a consumer nothing but its newest frame.
    static Delivered Read(const CFrameBuffer& f) {
        const uint8_t* data = const_cast<CFrameBuffer&>(f).GetData();
        return {f.GetFrameNo(), f.GetTimestamp(), Bytes(data, data + f.GetFilledSize())};
    }

    std::vector<std::optional<Delivered>> m_seenAt;  // by ring position, what the last look read
    uint32_t m_goodLooked = 0;                       // frames the pool had got by then
};

}  // namespace gvsptest
