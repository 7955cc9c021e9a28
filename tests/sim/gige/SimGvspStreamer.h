// The stream side of the simulated GigE camera: while the host has set the stream channel up
// (host port, destination, and acquisition started where the camera announces acquisition
// control), it sends each frame as a 44-byte leader, data packets of packet size - 36 image bytes
// (the last one short) and a trailer, block ids 1..65535 then 1, to the destination from its
// stream socket, paced to a bit rate or as fast as it can. It keeps its recent frames' shapes for
// PACKETRESEND: resent packets carry status 0x0100; ids a frame never had, or frames it no longer
// knows, are answered with an error status.
//
// It keeps the stop's contract (GVSPReceiverBySocket.h states it): a frame goes to the port and
// destination read together when it begins, and before every batch of its datagrams the stream
// channel's epoch is checked: once the host has cleared (or changed) the channel, the rest of the
// frame is abandoned. The camera takes a register write only between two batches (CSimGigeCamera
// holds the sends for it), so nothing of the stream leaves it after it has acknowledged a clear:
// neither images nor answers to resend requests, which a closed channel gets none of.
//
// The image is a pattern the test can check byte for byte: PatternByte(block id, offset).
//
// Knobs: random loss of sent and of resent packets, reordering, duplicates, chosen packets of
// chosen blocks dropped (leader = 0, trailer = the last id), block-id jumps, error-status
// packets; a gate that lets frames go only as the test grants them; a camera beyond the contract
// that carries its work over a close into the reopened channel (SetCarryOverClose).
//
// Thread safety: every public member may be called from any thread.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "SimGigeFirmware.h"

namespace qvsim {

struct SimStreamConfig {
    double bitsPerSecond = 0;  // datagram bytes (IP and UDP headers counted); 0: as fast as it can
    double fps = 30;           // frames per second at most; 0: back to back
    bool gated = false;        // frames go only as GrantFrames allows
    uint32_t width = 64;       // when the FPGA window registers are unset
    uint32_t height = 48;
};

class CSimGvspStreamer {
  public:
    static constexpr uint16_t kStatusResent = 0x0100;
    static constexpr uint16_t kStatusUnavailable = 0x800C;
    static constexpr uint32_t kThroughTrailer = 0xFFFFFFFF;

    static uint8_t PatternByte(uint32_t blockId, uint64_t offset) {
        return static_cast<uint8_t>((offset + uint64_t{blockId} * 131) % 251);
    }

    // socket: the camera's stream socket (its source port); it must outlive the streamer.
    CSimGvspStreamer(CSimGigeFirmware& firmware, const std::atomic<int>& socket,
                     const SimStreamConfig& config);
    ~CSimGvspStreamer();
    CSimGvspStreamer(const CSimGvspStreamer&) = delete;
    CSimGvspStreamer& operator=(const CSimGvspStreamer&) = delete;

    void SetConfig(const SimStreamConfig& config);
    SimStreamConfig GetConfig();
    void GrantFrames(unsigned n);
    // Waits until n frames in all have been sent since construction (a frame a close cut counts
    // as sent once it is abandoned).
    bool WaitFramesSent(uint64_t n, std::chrono::milliseconds timeout);
    // In gated mode: waits until no frame is on its way (the streamer waits for a grant).
    bool WaitGateClosed(std::chrono::milliseconds timeout);
    // After the host stopped the stream: waits until no frame is on its way; a frame begun
    // from then on takes the block id set after this returns.
    bool WaitIdle(std::chrono::milliseconds timeout);

    // ---- Knobs ----
    void SetLoss(unsigned perMille);
    // Every datagram sent twice, the copy to this port of the same destination right behind it
    // (0: none): a second receiver gets a stream of its own, the same datagrams at the same time.
    void SetMirrorPort(uint16_t port);
    void SetResendLoss(unsigned perMille);
    void SetReorder(unsigned perMille);
    void SetDuplicates(unsigned perMille);
    // Packets first..last of the block with that id are not sent (the first time).
    void DropPackets(uint32_t blockId, uint32_t first, uint32_t last);
    void SetErrorPacket(uint32_t blockId, uint32_t packetId, uint16_t status);
    void SetNextBlockId(uint32_t blockId);  // the id of the next frame (1..65535)
    // A camera beyond the contract: the rest of a frame a close cut goes on into whatever channel
    // is set when each batch is due (lost while none is), and resend requests that come while the
    // channel is closed are answered once the camera streams again.
    void SetCarryOverClose(bool on);
    void SetSeed(uint32_t seed);

    // PACKETRESEND from the host (the camera's control thread calls it).
    void Resend(uint32_t blockId, uint32_t first, uint32_t last);

    struct Stats {
        uint64_t framesSent = 0;
        uint64_t framesCut = 0;  // of those, abandoned when the channel closed
        uint64_t packetsSent = 0;
        uint64_t packetsDropped = 0;      // by the loss knobs and chosen drops
        uint64_t packetsCarriedOver = 0;  // into a channel other than their frame's first
        uint64_t resendRequests = 0;
        uint64_t packetsResent = 0;
        uint64_t unavailable = 0;  // error answers to resends
        uint32_t lastBlockId = 0;
        uint64_t lastTimestamp = 0;  // the leader timestamp of the last frame begun
        int64_t threadCpuNs = 0;
    };
    Stats GetStats();

    // Holds off sends while the camera closes or replaces its stream socket: a descriptor closed
    // under a send in flight could be reused by another socket of the process before the send.
    [[nodiscard]] std::unique_lock<std::mutex> HoldSends() { return std::unique_lock(m_sendMutex); }

  private:
    struct Shape {
        uint32_t packetSize;
        uint32_t totalBytes;
        uint32_t width;
        uint32_t height;
        uint32_t pixelFormat;
        uint64_t timestamp;
        uint32_t packets;  // N
    };
    struct Datagram {
        std::vector<uint8_t> bytes;
    };

    using Channel = CSimGigeFirmware::StreamChannel;

    void Loop();
    // The channel is open (and the acquisition runs where the camera controls it); channel: the
    // reading it was judged on.
    bool Streaming(Channel* channel);
    Shape CurrentShape();
    void BuildPacket(const Shape& s, uint32_t block, uint32_t id, uint16_t status,
                     std::vector<uint8_t>& out);
    // false: the channel closed and the frame was abandoned.
    bool SendFrame(uint32_t block, const Shape& s, Channel channel);
    // Sends the batch into channel, as long as it is the channel of now: false, and nothing
    // sent, once it has changed or closed. carryOver: the channel of now takes the batch instead
    // (it is lost while closed) and becomes channel.
    bool Flush(std::vector<std::vector<uint8_t>>& queue, Channel& channel, bool carryOver);
    bool Chance(unsigned perMille);  // with m_mutex held

    CSimGigeFirmware& m_firmware;
    const std::atomic<int>& m_socket;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<clockid_t> m_cpuClock{};
    std::atomic<bool> m_cpuClockSet{false};
    std::chrono::steady_clock::time_point m_epoch;  // the camera's clock starts here
    unsigned m_resetsSeen = 0;                      // of the firmware's timestamp resets

    std::mutex m_sendMutex;  // held while the stream socket is in use by a send
    std::mutex m_mutex;      // guards everything below
    std::condition_variable m_changed;
    SimStreamConfig m_config;
    unsigned m_granted = 0;
    bool m_atGate = false;  // waiting for a grant
    bool m_idle = true;     // the stream is stopped and no frame is on its way
    unsigned m_loss = 0, m_resendLoss = 0, m_reorder = 0, m_duplicates = 0;
    std::atomic<uint16_t> m_mirrorPort{0};
    std::map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> m_drops;
    std::map<std::pair<uint32_t, uint32_t>, uint16_t> m_errors;
    uint32_t m_nextBlock = 1;
    bool m_carryOver = false;
    std::vector<std::vector<uint8_t>> m_heldAnswers;  // for when the stream runs again
    std::mt19937 m_random{12345};
    std::map<uint32_t, Shape> m_recent;  // block id -> shape, the last frames sent
    std::vector<uint32_t> m_recentOrder;
    Stats m_stats;
};

}  // namespace qvsim
