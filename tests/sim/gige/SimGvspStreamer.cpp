/*
 * Runs one thread that turns the simulated camera's stream channel into GVSP traffic: for each
 * frame it reads the geometry and packet size from the firmware's FPGA and stream registers,
 * builds a leader, data packets filled with a byte pattern, and a trailer, and sends them in
 * batches with sendmmsg. The loop streams only while the firmware's channel is open (and
 * acquisition runs, when the stream capability asks for it), paced by frames per second or by
 * frames a test grants. Tests inject random loss, reordering and duplicates from a seeded
 * generator, plus per-block drops and error packets. Recent frame shapes are kept so Resend can
 * rebuild packets, and answers to a closed channel are held until streaming resumes. m_mutex
 * guards the shared settings and statistics, and m_changed wakes waiters whenever they move on.
 */
#include "SimGvspStreamer.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <cstring>

#include "SimGigeFirmware.h"

namespace qvsim {

namespace {
namespace QV_FILE_ID {

using Clock = std::chrono::steady_clock;

// Every GVSP packet starts with this header: status, 16-bit block id, format byte and 24-bit
// packet id.
constexpr uint32_t kHeaderBytes = 8;
// A leader is the header followed by 36 bytes of payload type, timestamp, pixel format and size,
// with the rest zero.
constexpr uint32_t kLeaderBytes = 44;
constexpr uint32_t kTrailerBytes = 16;
// Added to each packet's length when pacing by bit rate, so the rate covers the IP and UDP headers
// as well.
constexpr uint32_t kIpUdpBytes = 28;
constexpr uint32_t kStreamHeaderBytes = 36;  // IP, UDP and GVSP headers of a data packet
// Packets queued before a sendmmsg call; pacing sleeps once per batch, not once per packet.
constexpr size_t kBatch = 64;
// Frame shapes kept for Resend; a request for an older block is answered as unavailable.
constexpr size_t kRecentFrames = 64;
// Caps the unavailable answers to one request, so a huge range cannot flood the link.
constexpr uint32_t kMaxUnavailableAnswers = 64;
// Pixel format a leader reports when FPGA register 8 reads 0.
constexpr uint32_t kMono8 = 0x01080000;
// Bit of register 0x0D20 that makes streaming wait for acquisition to start as well as for an open
// channel.
constexpr uint32_t kStreamCapAcquisitionControl = 0x200000;

// Big-endian, as all GVSP fields are.
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
// The block id is cut to 16 bits and the packet id to 24; for example id 0x012345 is written as 01
// 23 45.
void Header(uint8_t* p, uint16_t status, uint32_t block, uint8_t format, uint32_t id) {
    Put16(p, status);
    Put16(p + 2, static_cast<uint16_t>(block));
    p[4] = format;
    p[5] = static_cast<uint8_t>(id >> 16);
    p[6] = static_cast<uint8_t>(id >> 8);
    p[7] = static_cast<uint8_t>(id);
}

// The pattern's bytes one after the other from any start: PatternByte(block, offset) is
// table[(offset + block * 131) % 251 + k] for the k-th byte of a run.
const std::vector<uint8_t>& PatternTable() {
    static const std::vector<uint8_t> table = [] {
        // Every start offset below 251 is followed by at least 9216 bytes, so a data payload is
        // one memcpy; block 1 at offset 0 starts at 131, its k-th byte being (131 + k) % 251.
        std::vector<uint8_t> t(251 + 9216);
        for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(i % 251);
        return t;
    }();
    return table;
}

}  // namespace QV_FILE_ID
}  // namespace

CSimGvspStreamer::CSimGvspStreamer(CSimGigeFirmware& firmware, const std::atomic<int>& socket,
                                   const SimStreamConfig& config)
    : m_firmware(firmware), m_socket(socket), m_epoch(QV_FILE_ID::Clock::now()), m_config(config) {
    // Started after every member is initialised, because Loop reads them at once.
    m_thread = std::thread([this] { Loop(); });
}

// m_stop is set under the lock and then notified, so a Loop waiting on m_changed wakes now rather
// than after its 5 ms timeout.
CSimGvspStreamer::~CSimGvspStreamer() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

// The notify lets a Loop waiting at the gate see a new gated or fps setting.
void CSimGvspStreamer::SetConfig(const SimStreamConfig& config) {
    {
        std::lock_guard lock(m_mutex);
        m_config = config;
    }
    m_changed.notify_all();
}

SimStreamConfig CSimGvspStreamer::GetConfig() {
    std::lock_guard lock(m_mutex);
    return m_config;
}

// Each grant lets a gated loop send one frame; grants add up and are taken one per frame.
void CSimGvspStreamer::GrantFrames(unsigned n) {
    {
        std::lock_guard lock(m_mutex);
        m_granted += n;
    }
    m_changed.notify_all();
}

// True once a gated loop is waiting, either for a grant or because the channel is not streaming.
bool CSimGvspStreamer::WaitGateClosed(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_config.gated && m_atGate; });
}

// m_idle is set while the channel is not streaming and cleared when the loop goes on to a frame.
bool CSimGvspStreamer::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_idle; });
}

bool CSimGvspStreamer::WaitFramesSent(uint64_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_stats.framesSent >= n; });
}

// Per-mille chances, from 0 (never) to 1000 (always), read by the next frame in SendFrame.
void CSimGvspStreamer::SetLoss(unsigned perMille) {
    std::lock_guard lock(m_mutex);
    m_loss = perMille;
}
void CSimGvspStreamer::SetResendLoss(unsigned perMille) {
    std::lock_guard lock(m_mutex);
    m_resendLoss = perMille;
}
void CSimGvspStreamer::SetReorder(unsigned perMille) {
    std::lock_guard lock(m_mutex);
    m_reorder = perMille;
}
void CSimGvspStreamer::SetDuplicates(unsigned perMille) {
    std::lock_guard lock(m_mutex);
    m_duplicates = perMille;
}
// Ranges add up for a block and are used up by the next frame sent with that block id; the last
// packet is clamped to the frame's packet count.
void CSimGvspStreamer::DropPackets(uint32_t blockId, uint32_t first, uint32_t last) {
    std::lock_guard lock(m_mutex);
    m_drops[blockId].push_back({first, last});
}
// The packet is replaced by a bare header carrying this status.
void CSimGvspStreamer::SetErrorPacket(uint32_t blockId, uint32_t packetId, uint16_t status) {
    std::lock_guard lock(m_mutex);
    m_errors[{blockId, packetId}] = status;
}
// Applies from the next frame that begins.
void CSimGvspStreamer::SetNextBlockId(uint32_t blockId) {
    std::lock_guard lock(m_mutex);
    m_nextBlock = blockId;
}
// With it on, a frame in flight moves on into a channel that replaced the old one, and resend
// answers to a closed channel are held instead of dropped.
void CSimGvspStreamer::SetCarryOverClose(bool on) {
    std::lock_guard lock(m_mutex);
    m_carryOver = on;
}
void CSimGvspStreamer::SetSeed(uint32_t seed) {
    std::lock_guard lock(m_mutex);
    m_random.seed(seed);
}

// Called with m_mutex held; a zero chance draws no number, so it leaves the seeded sequence
// unchanged. With 250, draws 0 to 249 out of 1000 hit.
bool CSimGvspStreamer::Chance(unsigned perMille) {
    return perMille != 0 && m_random() % 1000 < perMille;
}

CSimGvspStreamer::Stats CSimGvspStreamer::GetStats() {
    std::lock_guard lock(m_mutex);
    Stats s = m_stats;
    // The CPU time comes from the loop thread's own clock, known only once Loop has recorded it.
    if (m_cpuClockSet) {
        timespec t{};
        if (clock_gettime(m_cpuClock.load(), &t) == 0)
            s.threadCpuNs = static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
    }
    return s;
}

// ---- Frames ------------------------------------------------------------------------------------

bool CSimGvspStreamer::Streaming(Channel* channel) {
    *channel = m_firmware.Channel();
    // Without the capability bit, an open channel alone is enough to stream.
    const bool acqControl =
        (m_firmware.Register(0x0D20) & QV_FILE_ID::kStreamCapAcquisitionControl) != 0;
    return channel->Open() && (!acqControl || m_firmware.AcquisitionRunning());
}

// Read once per frame, so a register change takes effect on the next frame, never within one.
CSimGvspStreamer::Shape CSimGvspStreamer::CurrentShape() {
    Shape s{};
    SimStreamConfig config;
    {
        std::lock_guard lock(m_mutex);
        config = m_config;
    }
    s.width = m_firmware.FpgaRegister(6);
    s.height = m_firmware.FpgaRegister(7);
    // Either register left at 0 makes both fall back to the configured size.
    if (s.width == 0 || s.height == 0) {
        s.width = config.width;
        s.height = config.height;
    }
    s.totalBytes = m_firmware.FpgaRegister(14);
    if (s.totalBytes == 0) s.totalBytes = s.width * s.height;
    s.pixelFormat = m_firmware.FpgaRegister(8);
    if (s.pixelFormat == 0) s.pixelFormat = QV_FILE_ID::kMono8;
    s.packetSize = m_firmware.StreamPacketSize();
    // A size that leaves no payload falls back to 1500.
    if (s.packetSize <= QV_FILE_ID::kStreamHeaderBytes) s.packetSize = 1500;
    const uint32_t payload = s.packetSize - QV_FILE_ID::kStreamHeaderBytes;
    // One leader and one trailer around the data packets: 1920x1080 Mono8 at packet size 1500
    // gives a payload of 1464, 1417 data packets and 1419 in all.
    s.packets = (s.totalBytes + payload - 1) / payload + 2;
    // The host's timestamp reset starts the camera's clock again.
    const unsigned resets = m_firmware.GetCounters().timestampResets;
    // Checked only when a frame begins, so a reset shows in the next leader's timestamp.
    if (resets != m_resetsSeen) {
        m_resetsSeen = resets;
        m_epoch = QV_FILE_ID::Clock::now();
    }
    s.timestamp = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(QV_FILE_ID::Clock::now() - m_epoch)
            .count());
    return s;
}

// id 0 is the leader and packets - 1 the trailer; status is 0 when streaming and kStatusResent for
// resends.
void CSimGvspStreamer::BuildPacket(const Shape& s, uint32_t block, uint32_t id, uint16_t status,
                                   std::vector<uint8_t>& out) {
    const uint32_t payload = s.packetSize - QV_FILE_ID::kStreamHeaderBytes;
    if (id == 0) {
        out.assign(QV_FILE_ID::kLeaderBytes, 0);
        QV_FILE_ID::Header(out.data(), status, block, 1, 0);
        // Bytes 8 and 9 stay zero; payload type 1 follows them.
        QV_FILE_ID::Put16(&out[10], 0x0001);
        QV_FILE_ID::Put32(&out[12], static_cast<uint32_t>(s.timestamp >> 32));
        QV_FILE_ID::Put32(&out[16], static_cast<uint32_t>(s.timestamp));
        QV_FILE_ID::Put32(&out[20], s.pixelFormat);
        QV_FILE_ID::Put32(&out[24], s.width);
        QV_FILE_ID::Put32(&out[28], s.height);
    } else if (id == s.packets - 1) {
        out.assign(QV_FILE_ID::kTrailerBytes, 0);
        QV_FILE_ID::Header(out.data(), status, block, 2, id);
        QV_FILE_ID::Put16(&out[10], 0x0001);
        // Bytes 12 to 15 of the trailer carry the height.
        QV_FILE_ID::Put32(&out[12], s.height);
    } else {
        // Data packet k carries the bytes from (k - 1) * payload; the last is shorter: in the
        // 1419-packet frame, packet 1417 starts at 2073024 and carries 576 bytes.
        const uint64_t offset = uint64_t{id - 1} * payload;
        const uint32_t n =
            static_cast<uint32_t>(std::min<uint64_t>(payload, s.totalBytes - offset));
        out.resize(QV_FILE_ID::kHeaderBytes + n);
        QV_FILE_ID::Header(out.data(), status, block, 3, id);
        const auto& table = QV_FILE_ID::PatternTable();
        std::memcpy(out.data() + QV_FILE_ID::kHeaderBytes,
                    table.data() + (offset + uint64_t{block} * 131) % 251, n);
    }
}

// A nonzero port sends each packet a second time to the same destination address at this port; 0
// turns the copy off.
void CSimGvspStreamer::SetMirrorPort(uint16_t port) {
    m_mirrorPort = port;
}

// Returns false only when the channel changed since the frame began and carryOver is off; a closed
// channel returns carryOver without sending.
bool CSimGvspStreamer::Flush(std::vector<std::vector<uint8_t>>& queue, Channel& channel,
                             bool carryOver) {
    if (queue.empty()) return true;
    // Read under the send lock, which a register write waits for: a batch that passes goes out
    // before the write is acknowledged, and none starts after it.
    std::unique_lock sending(m_sendMutex);
    // On a carried-over frame the new channel is taken on and kept by the caller, so later batches
    // compare against it.
    if (const Channel now = m_firmware.Channel(); now.epoch != channel.epoch) {
        if (!carryOver) return false;
        channel = now;
    }
    if (!channel.Open()) return carryOver;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(channel.port);
    to.sin_addr.s_addr = channel.destination;
    sockaddr_in mirror = to;
    mirror.sin_port = htons(m_mirrorPort.load());
    // Both copies of a packet share one iovec and differ only in their address.
    const size_t copies = mirror.sin_port != 0 ? 2 : 1;
    std::vector<mmsghdr> messages(queue.size() * copies);
    std::vector<iovec> vectors(queue.size());
    for (size_t i = 0; i < queue.size(); ++i) {
        vectors[i] = {queue[i].data(), queue[i].size()};
        for (size_t c = 0; c < copies; ++c) {
            mmsghdr& m = messages[i * copies + c];
            m = {};
            m.msg_hdr.msg_iov = &vectors[i];
            m.msg_hdr.msg_iovlen = 1;
            m.msg_hdr.msg_name = c == 0 ? &to : &mirror;
            m.msg_hdr.msg_namelen = sizeof to;
        }
    }
    // sendmmsg may take fewer messages than given, so the loop continues from the first unsent
    // one.
    size_t done = 0;
    while (done < messages.size()) {
        const int n = sendmmsg(m_socket.load(), messages.data() + done,
                               static_cast<unsigned>(messages.size() - done), 0);
        if (n <= 0) break;  // the camera's link went away: the rest is lost
        done += static_cast<size_t>(n);
    }
    sending.unlock();
    std::lock_guard lock(m_mutex);
    // Counts packets, not datagrams: with the mirror on, 100 datagrams sent count 50.
    m_stats.packetsSent += done / copies;
    return true;
}

bool CSimGvspStreamer::SendFrame(uint32_t block, const Shape& s, Channel channel) {
    unsigned loss, reorder, duplicates;
    bool carryOver;
    std::vector<std::pair<uint32_t, uint32_t>> drops;
    std::map<uint32_t, uint16_t> errors;
    double bps;
    {
        // Drops and error packets are taken out of the maps here, so each applies to one frame
        // only.
        std::lock_guard lock(m_mutex);
        loss = m_loss;
        reorder = m_reorder;
        duplicates = m_duplicates;
        if (auto it = m_drops.find(block); it != m_drops.end()) {
            drops = it->second;
            m_drops.erase(it);
        }
        for (auto it = m_errors.begin(); it != m_errors.end();) {
            if (it->first.first == block) {
                errors[it->first.second] = it->second;
                it = m_errors.erase(it);
            } else {
                ++it;
            }
        }
        bps = m_config.bitsPerSecond;
        carryOver = m_carryOver;
        // The shape is stored before any packet goes out, so a resend request that arrives
        // mid-frame finds it; the oldest of more than 64 entries is forgotten.
        m_recent[block] = s;
        m_recentOrder.push_back(block);
        if (m_recentOrder.size() > QV_FILE_ID::kRecentFrames) {
            m_recent.erase(m_recentOrder.front());
            m_recentOrder.erase(m_recentOrder.begin());
        }
    }
    auto dropped = [&](uint32_t id) {
        for (const auto& [first, last] : drops)
            if (id >= first && id <= std::min(last, s.packets - 1)) return true;
        return false;
    };
    std::vector<std::vector<uint8_t>> queue;
    queue.reserve(QV_FILE_ID::kBatch + 2);
    // Pacing: each packet moves the departure time on by its length; at 1e9 bit/s a 1472-byte data
    // packet plus 28 header bytes takes 12 microseconds.
    auto departure = QV_FILE_ID::Clock::now();
    const auto perByte =
        bps > 0 ? std::chrono::duration<double>(8.0 / bps) : std::chrono::duration<double>(0);
    uint64_t droppedCount = 0;
    uint64_t carriedCount = 0;
    bool sent = true;
    // Packets sent after the channel's epoch moved on are counted as carried over.
    const uint64_t begun = channel.epoch;
    auto flush = [&] {
        if (bps > 0) std::this_thread::sleep_until(departure);
        const size_t n = queue.size();
        sent = Flush(queue, channel, carryOver);
        if (sent && channel.epoch != begun && channel.Open()) carriedCount += n;
        queue.clear();
    };
    // A stop or a cut channel ends the frame between packets.
    for (uint32_t id = 0; id < s.packets && !m_stop && sent; ++id) {
        bool lose, reordered, twice;
        {
            std::lock_guard lock(m_mutex);
            // All three chances are drawn for every packet, dropped or not, so a seed gives the
            // same sequence whatever the outcomes.
            lose = Chance(loss);
            reordered = Chance(reorder);
            twice = Chance(duplicates);
        }
        if (dropped(id) || lose) {
            ++droppedCount;
            continue;
        }
        std::vector<uint8_t> bytes;
        const auto error = errors.find(id);
        if (error != errors.end()) {
            // An error packet is only a header, with the leader format for packet 0 and the data
            // format for any other id, the trailer included.
            bytes.assign(QV_FILE_ID::kHeaderBytes, 0);
            QV_FILE_ID::Header(bytes.data(), error->second, block, id == 0 ? 1 : 3, id);
        } else {
            BuildPacket(s, block, id, 0, bytes);
        }
        if (bps > 0)
            departure += std::chrono::duration_cast<QV_FILE_ID::Clock::duration>(
                perByte * (bytes.size() + QV_FILE_ID::kIpUdpBytes));
        queue.push_back(bytes);
        // The duplicate follows the original in the same batch.
        if (twice) queue.push_back(std::move(bytes));
        // Swaps the packet with the one queued before it; reordering never crosses a batch
        // boundary.
        if (reordered && queue.size() >= 2)
            std::swap(queue[queue.size() - 1], queue[queue.size() - 2]);
        if (queue.size() >= QV_FILE_ID::kBatch) flush();
    }
    // A cut frame sends nothing further.
    if (sent) flush();
    std::lock_guard lock(m_mutex);
    m_stats.packetsDropped += droppedCount;
    m_stats.packetsCarriedOver += carriedCount;
    // A frame counts as cut when a batch found its channel gone without carry-over.
    m_stats.framesCut += sent ? 0 : 1;
    return sent;
}

void CSimGvspStreamer::Loop() {
    clockid_t clock;
    if (pthread_getcpuclockid(pthread_self(), &clock) == 0) {
        m_cpuClock = clock;
        m_cpuClockSet = true;
    }
    auto nextFrame = QV_FILE_ID::Clock::now();
    // Each pass is one frame, or one 5 ms wait while the channel is not streaming or the gate is
    // shut.
    while (!m_stop) {
        Channel channel;
        if (!Streaming(&channel)) {
            std::unique_lock lock(m_mutex);
            m_changed.wait_for(lock, std::chrono::milliseconds(5),
                               [this] { return m_stop.load(); });
            // Notifies only when the state changes, so waiters do not wake every 5 ms for nothing.
            if ((m_config.gated && !m_atGate) || !m_idle) {
                m_atGate = m_config.gated;
                m_idle = true;
                m_changed.notify_all();
            }
            // Restarts the frame timer so a resumed stream does not send a burst for the time it
            // was stopped.
            nextFrame = QV_FILE_ID::Clock::now();
            continue;
        }
        std::vector<std::vector<uint8_t>> held;
        {
            std::lock_guard lock(m_mutex);
            held.swap(m_heldAnswers);
        }
        // Resend answers held while the channel was closed go out before the next frame.
        Flush(held, channel, false);
        uint32_t block;
        double fps;
        {
            std::unique_lock lock(m_mutex);
            m_idle = false;
            // A gated loop consumes one grant for each frame; with none left it waits and checks
            // the channel again.
            if (m_config.gated) {
                if (m_granted == 0) {
                    m_atGate = true;
                    m_changed.notify_all();
                    m_changed.wait_for(lock, std::chrono::milliseconds(5));
                    continue;
                }
                --m_granted;
            }
            m_atGate = false;
            // Gated frames, and an fps of 0, are sent back to back with no frame pacing.
            fps = m_config.gated ? 0 : m_config.fps;
        }
        if (fps > 0) {
            std::this_thread::sleep_until(nextFrame);
            // At 30 fps the next frame is due 33.3 ms after this one was due.
            nextFrame += std::chrono::duration_cast<QV_FILE_ID::Clock::duration>(
                std::chrono::duration<double>(1.0 / fps));
            // A streamer that fell behind does not send a burst to catch up.
            if (nextFrame < QV_FILE_ID::Clock::now()) nextFrame = QV_FILE_ID::Clock::now();
            // A stop during the wait: the frame is not begun, and the next start numbers on
            // from where the stop left off (or from the id a test set meanwhile).
            if (!Streaming(&channel)) continue;
        }
        {
            std::lock_guard lock(m_mutex);
            block = m_nextBlock;
            // Block ids run from 65535 back to 1, never 0; they must fit the header's 16 bits.
            m_nextBlock = m_nextBlock >= 65535 ? 1 : m_nextBlock + 1;
        }
        const Shape shape = CurrentShape();
        {
            std::lock_guard lock(m_mutex);
            m_stats.lastTimestamp = shape.timestamp;
        }
        SendFrame(block, shape, channel);
        {
            std::lock_guard lock(m_mutex);
            // Counted even when the frame was cut.
            ++m_stats.framesSent;
            m_stats.lastBlockId = block;
        }
        m_changed.notify_all();
    }
}

// ---- Resend
// --------------------------------------------------------------------------------------

void CSimGvspStreamer::Resend(uint32_t blockId, uint32_t first, uint32_t last) {
    // Read before m_mutex is taken; the firmware has its own lock.
    Channel channel = m_firmware.Channel();
    std::vector<std::vector<uint8_t>> queue;
    {
        std::lock_guard lock(m_mutex);
        ++m_stats.resendRequests;
        // A closed channel gets nothing; a camera beyond the contract answers once it streams
        // again (as a request the network held up would reach it only after the host played).
        if (!channel.Open() && !m_carryOver) return;
        const auto it = m_recent.find(blockId);
        uint32_t unavailable = 0;
        // A 64-bit counter, so a range ending at 0xFFFFFFFF still ends; a first above last asks
        // for nothing.
        for (uint64_t id = first; id <= last; ++id) {
            std::vector<uint8_t> bytes;
            // A known frame's packet is rebuilt exactly as first sent, except for the resent
            // status, unless resend loss drops it.
            if (it != m_recent.end() && id < it->second.packets) {
                if (Chance(m_resendLoss)) continue;
                BuildPacket(it->second, blockId, static_cast<uint32_t>(id), kStatusResent, bytes);
                ++m_stats.packetsResent;
            } else {
                // Not a packet of a frame it still has: the packet is unavailable.
                if (++unavailable > QV_FILE_ID::kMaxUnavailableAnswers) break;
                bytes.assign(QV_FILE_ID::kHeaderBytes, 0);
                QV_FILE_ID::Header(bytes.data(), kStatusUnavailable, blockId, 3,
                                   static_cast<uint32_t>(id));
                ++m_stats.unavailable;
            }
            queue.push_back(std::move(bytes));
        }
        // Reached only with carry-over on: the answers wait in m_heldAnswers until Loop streams
        // again.
        if (!channel.Open()) {
            for (auto& bytes : queue) m_heldAnswers.push_back(std::move(bytes));
            return;
        }
    }
    // Sent outside m_mutex, because Flush takes the send lock and then m_mutex itself.
    Flush(queue, channel, false);
}

}  // namespace qvsim
