// Pieces of the GVSP receiver tests: a camera test double (image information, hardware type,
// resend support, the PACKETRESEND ranges it was asked for) and datagrams built by hand.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "gige/GVSPPacket.h"
#include "gige/GigeCamera.h"

namespace gvsptest {

// 16 x 4 mono pixels: 64 bytes.
inline stImageInfo SmallImage() {
    stImageInfo info{};
    info.iWidth = 16;
    info.iHeight = 4;
    info.TotalBytes = 64;
    info.uiMediaType = 0x01080000;
    return info;
}

class CCameraDouble : public CGigeCamera {
  public:
    CCameraDouble() : CGigeCamera("DOUBLE", "M", "v1.2", "lo", Ack()) {}
    ~CCameraDouble() override { Shutdown(); }

    void GetFrameInfo(stImageInfo* info) override {
        std::unique_lock lock(m_mutex);
        *info = m_info;
        if (auto next = std::exchange(m_onNext, nullptr)) {
            lock.unlock();
            next();
            return;
        }
        if (m_hold != Hold::kArmed) return;
        // A receive thread held up in a leader's handling (a busy host) until the test lets go.
        m_hold = Hold::kHeld;
        m_holdChanged.notify_all();
        m_holdChanged.wait(lock, [this] { return m_hold == Hold::kNone; });
    }
    int GetHardwareType() override { return m_type; }
    bool IsResendSupported() override { return m_resend; }
    int SendPacketResend(int block, int first, int last) override {
        std::function<void(int, int, int)> answer;
        {
            std::lock_guard lock(m_mutex);
            m_requests.emplace_back(block, first, last);
            answer = m_answer;
        }
        if (answer) answer(block, first, last);
        return m_sendResult;
    }
    CGVSPReceiver* CreateGVSPReceiver(const LQComponent::Address&, int) override { return nullptr; }

    void SetInfo(const stImageInfo& info) {
        std::lock_guard lock(m_mutex);
        m_info = info;
    }
    void SetType(int type) { m_type = type; }
    void SetResendSupported(bool on) { m_resend = on; }
    void SetSendResult(int r) { m_sendResult = r; }
    // What the camera does with a request (block, first id, last id): nothing by default.
    void SetAnswer(std::function<void(int, int, int)> answer) {
        std::lock_guard lock(m_mutex);
        m_answer = std::move(answer);
    }
    // The next GetFrameInfo (a leader's handling) waits in it until Release; WaitHeld tells when
    // a thread waits there.
    void HoldNext() {
        std::lock_guard lock(m_mutex);
        m_hold = Hold::kArmed;
    }
    bool WaitHeld(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        return m_holdChanged.wait_for(lock, timeout, [this] { return m_hold == Hold::kHeld; });
    }
    void Release() {
        std::lock_guard lock(m_mutex);
        m_hold = Hold::kNone;
        m_holdChanged.notify_all();
    }
    // What the next GetFrameInfo does besides (a test clock moved: the thread held up there).
    void OnNextFrameInfo(std::function<void()> next) {
        std::lock_guard lock(m_mutex);
        m_onNext = std::move(next);
    }
    using Request = std::tuple<int, int, int>;
    std::vector<Request> Requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    void ClearRequests() {
        std::lock_guard lock(m_mutex);
        m_requests.clear();
    }

  private:
    static DISCOVERY_ACK_DATA Ack() {
        DISCOVERY_ACK_DATA a;
        std::memset(&a, 0, sizeof a);
        a.currentIp[0] = 127;
        a.currentIp[3] = 1;
        return a;
    }
    std::mutex m_mutex;
    enum class Hold { kNone, kArmed, kHeld } m_hold = Hold::kNone;
    std::condition_variable m_holdChanged;
    std::function<void()> m_onNext;
    stImageInfo m_info = SmallImage();
    std::vector<Request> m_requests;
    std::function<void(int, int, int)> m_answer;
    std::atomic<int> m_type{201};
    std::atomic<bool> m_resend{true};
    std::atomic<int> m_sendResult{0};
};

inline void Put16(uint8_t* d, size_t at, uint16_t v) {
    d[at] = static_cast<uint8_t>(v >> 8);
    d[at + 1] = static_cast<uint8_t>(v);
}
inline void Put32(uint8_t* d, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline void Put16(std::vector<uint8_t>& d, size_t at, uint16_t v) {
    Put16(d.data(), at, v);
}
inline void Put32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
    Put32(d.data(), at, v);
}

// The datagrams below written in place, for a caller that keeps many (sizes: header 8 bytes,
// leader 44, trailer 16; the bytes past the header are written whole).
constexpr uint32_t kHeaderBytes = 8;
constexpr uint32_t kLeaderBytes = 44;
constexpr uint32_t kTrailerBytes = 16;

inline void WriteHeader(uint8_t* d, uint16_t status, uint32_t block, uint8_t format, uint32_t id) {
    Put16(d, 0, status);
    Put16(d, 2, static_cast<uint16_t>(block));
    d[4] = format;
    d[5] = static_cast<uint8_t>(id >> 16);
    d[6] = static_cast<uint8_t>(id >> 8);
    d[7] = static_cast<uint8_t>(id);
}

inline void WriteLeader(uint8_t* d, uint32_t block, uint64_t timestamp, uint32_t x, uint32_t y,
                        uint16_t type = 1, uint16_t status = 0) {
    std::memset(d, 0, kLeaderBytes);
    WriteHeader(d, status, block, 1, 0);
    Put16(d, 10, type);
    Put32(d, 12, static_cast<uint32_t>(timestamp >> 32));
    Put32(d, 16, static_cast<uint32_t>(timestamp));
    Put32(d, 20, 0x01080000);
    Put32(d, 24, x);
    Put32(d, 28, y);
}

inline void WriteTrailer(uint8_t* d, uint32_t block, uint32_t id, uint16_t status = 0) {
    std::memset(d, 0, kTrailerBytes);
    WriteHeader(d, status, block, 2, id);
}

inline std::vector<uint8_t> Header(uint16_t status, uint32_t block, uint8_t format, uint32_t id) {
    std::vector<uint8_t> d(kHeaderBytes);
    WriteHeader(d.data(), status, block, format, id);
    return d;
}

// Where the camera's clock starts.
constexpr uint64_t kLeaderTimestamp = 1234;

// The camera's clock, for a leader that does not say its own timestamp: it runs on with every
// leader made, across stops and starts, as a camera's does.
inline uint64_t CameraClock() {
    static uint64_t clock = kLeaderTimestamp;
    return ++clock;
}

inline std::vector<uint8_t> Leader(uint32_t block, uint64_t timestamp = CameraClock(),
                                   uint32_t x = 16, uint32_t y = 4, uint16_t type = 1,
                                   uint16_t status = 0) {
    std::vector<uint8_t> d(kLeaderBytes);
    WriteLeader(d.data(), block, timestamp, x, y, type, status);
    return d;
}

// The image byte at offset of block b; another image (a camera's before it numbered afresh, say)
// of the same block id has another salt.
inline uint8_t ImageByte(uint32_t block, size_t offset, uint8_t salt = 0) {
    return static_cast<uint8_t>(block * 7 + offset + salt * 101);
}

// Data packet id of block b carrying image bytes [offset, offset + n).
inline std::vector<uint8_t> Data(uint32_t block, uint32_t id, size_t offset, size_t n,
                                 uint16_t status = 0, uint8_t salt = 0) {
    std::vector<uint8_t> d = Header(status, block, 3, id);
    for (size_t i = 0; i < n; ++i) d.push_back(ImageByte(block, offset + i, salt));
    return d;
}

inline std::vector<uint8_t> Trailer(uint32_t block, uint32_t id, uint16_t status = 0) {
    std::vector<uint8_t> d(kTrailerBytes);
    WriteTrailer(d.data(), block, id, status);
    return d;
}

inline CGVSPPacket Packet(const std::vector<uint8_t>& bytes) {
    CGVSPPacket p;
    std::memcpy(p.Data(), bytes.data(), bytes.size());
    p.length = static_cast<uint32_t>(bytes.size());
    p.Decode();
    return p;
}

}  // namespace gvsptest
