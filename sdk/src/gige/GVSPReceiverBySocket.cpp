#include "gige/GVSPReceiverBySocket.h"

#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/Log.h"
#include "frames/FrameBucket.h"
#include "gige/GigeCamera.h"
#include "gige/SocketException.h"

namespace gige = qv::gige;

namespace {

constexpr int kReceiveWaitMs = 30;
constexpr int64_t kNsPerSecond = 1000000000LL;
constexpr int64_t kDummyPeriodNs = 60 * kNsPerSecond;
constexpr int64_t kHeartbeatPeriodNs = 3 * kNsPerSecond;

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The clock's time, or `otherwise` where it cannot be read.
int64_t CpuNs(clockid_t clock, int64_t otherwise = 0) {
    timespec t{};
    if (clock_gettime(clock, &t) != 0) return otherwise;
    return static_cast<int64_t>(t.tv_sec) * kNsPerSecond + t.tv_nsec;
}

// Batches read off the socket at a start, and by a stop before it first finds the socket empty, at
// most: a camera that goes on sending must not keep either waiting.
constexpr int kDrainBatches = 1024;

}  // namespace

// The stream socket: a batch is one recvmmsg, the wait a poll.
class CGVSPReceiverBySocket::SocketPort final : public Port {
  public:
    explicit SocketPort(CGVSPReceiverBySocket& receiver)
        : m_receiver(receiver),
          m_fd(receiver.m_socket.GetSocket()),
          m_filtered(receiver.m_senderFiltered),
          m_camera(receiver.m_streamAddress.raw()) {
        for (int i = 0; i < kBatchSize; ++i) {
            m_messages[i] = {};
            m_messages[i].msg_hdr.msg_iov = m_vectors[i];
            // Where the socket takes only the camera's datagrams, their sender is known.
            m_messages[i].msg_hdr.msg_name = m_filtered ? nullptr : &m_senders[i];
        }
    }

    int64_t NowNs() override { return SteadyNs(); }

    int Receive(CGVSPPacket* packets, Arrival* arrivals, int count) override {
        count = std::min(count, kBatchSize);
        const int planned = std::min(count, m_receiver.m_slotCount);
        for (int i = 0; i < count; ++i) {
            uint8_t* data = packets[i].Data();
            const uint32_t capacity = packets[i].Capacity();
            msghdr& h = m_messages[i].msg_hdr;
            h.msg_namelen = m_filtered ? 0 : sizeof(sockaddr_in);
            if (i < planned) {
                // Header into the packet, the image bytes into the frame, anything longer back
                // into the packet behind the header: as much room as the packet alone.
                const Slot& slot = m_receiver.m_slots[i];
                const uint32_t head = gige::kGvspHeaderSize;
                m_vectors[i][0] = {data, head};
                m_vectors[i][1] = {slot.dest, slot.length};
                m_vectors[i][2] = {data + head + slot.length, capacity - head - slot.length};
                h.msg_iovlen = 3;
            } else {
                m_vectors[i][0] = {data, capacity};
                h.msg_iovlen = 1;
            }
        }
        const int n =
            recvmmsg(m_fd, m_messages, static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
            throw LQComponent::SocketException("[receive_timeout] Cannot receive");
        }
        for (int i = 0; i < n; ++i) {
            CGVSPPacket& p = packets[i];
            p.length = m_messages[i].msg_len;
            p.payload = nullptr;
            arrivals[i].sender = m_filtered ? m_camera : m_senders[i].sin_addr.s_addr;
            arrivals[i].truncated = (m_messages[i].msg_hdr.msg_flags & MSG_TRUNC) != 0;
            if (i < planned) Settle(p, m_receiver.m_slots[i]);
        }
        return n;
    }

    // Also ends at once when the stop wakes the thread.
    bool Wait(int ms) override {
        pollfd wait[] = {{m_fd, POLLIN, 0}, {m_receiver.m_wake, POLLIN, 0}};
        const int ready = poll(wait, 2, ms);
        if (ready < 0 && errno != EINTR)
            throw LQComponent::SocketException("[receive_timeout] select() return SOCKET_ERROR");
        return ready != 0;
    }

    void Nap() override {
        const timespec nap{0, kBatchNapUs * 1000L};
        nanosleep(&nap, nullptr);
    }

    void SendDummy() override { m_receiver.SendDummy(); }

  private:
    // A datagram received in place stays there when it is the data packet it was placed for;
    // any other has its bytes copied back behind its header (the frame's bytes there are of a
    // packet still missing, which overwrites them when it comes).
    static void Settle(CGVSPPacket& p, const Slot& slot) {
        const uint32_t head = gige::kGvspHeaderSize;
        if (p.length <= head) return;
        const uint32_t body = p.length - head;
        const gige::GvspHeader h = gige::DecodeGvspHeader(p.Data());
        if (h.format == gige::kFormatPayload && h.blockId == slot.blockId &&
            h.packetId == slot.packetId && !gige::IsErrorStatus(h.status) && body <= slot.length) {
            p.payload = slot.dest;
            return;
        }
        std::memcpy(p.Data() + head, slot.dest, std::min(body, slot.length));
    }

    CGVSPReceiverBySocket& m_receiver;
    const int m_fd;
    const bool m_filtered;
    const uint32_t m_camera;
    mmsghdr m_messages[kBatchSize];
    iovec m_vectors[kBatchSize][3];
    sockaddr_in m_senders[kBatchSize];
};

CGVSPReceiverBySocket::CGVSPReceiverBySocket(CGigeCamera* camera,
                                             const LQComponent::Address& streamAddress,
                                             int frameCount)
    : CGVSPReceiver(camera, streamAddress),
      m_frameCount(frameCount > 0 ? frameCount : kDefaultFrameCount),
      m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_wake < 0) qv::Log("GVSP stop wake failed (%d), a stop waits out the poll\r\n", errno);
}

CGVSPReceiverBySocket::~CGVSPReceiverBySocket() {
    Stop();
    Uninit();
    if (m_wake >= 0) close(m_wake);
}

int64_t CGVSPReceiverBySocket::NowNs() {
    return m_testPort != nullptr ? m_testPort->NowNs() : SteadyNs();
}

int CGVSPReceiverBySocket::Init(int payloadSize) {
    if (payloadSize < 1) return CAMERA_STATUS_PARAMETER_INVALID;
    m_payloadSize = static_cast<uint32_t>(payloadSize);
    Uninit();  // the packets first: they point into the batch's storage
    m_batchStorage = std::make_unique_for_overwrite<uint8_t[]>(kBatchSize * CGVSPPacket::kCapacity);
    for (int i = 0; i < kBatchSize; ++i)
        m_packets.emplace_back(m_batchStorage.get() + i * CGVSPPacket::kCapacity,
                               CGVSPPacket::kCapacity);
    m_freeFrames.reserve(kMaxFrameCount);
    m_assembling.reserve(kMaxFrameCount);
    FitFreeFrames();
    return CAMERA_STATUS_SUCCESS;
}

void CGVSPReceiverBySocket::FitFreeFrames() {
    const size_t count = static_cast<size_t>(m_frameCount.load());
    while (m_freeFrames.size() < count) {
        m_frames.push_back(std::make_unique<CGVSPFrame>(m_camera, m_payloadSize));
        m_freeFrames.push_back(m_frames.back().get());
    }
    while (m_freeFrames.size() > count) {
        CGVSPFrame* gone = m_freeFrames.back();
        m_freeFrames.pop_back();
        std::erase_if(m_frames, [gone](const auto& f) { return f.get() == gone; });
    }
}

int CGVSPReceiverBySocket::Uninit() {
    m_packets.clear();
    m_freeFrames.clear();
    m_assembling.clear();
    m_frames.clear();
    return CAMERA_STATUS_SUCCESS;
}

int CGVSPReceiverBySocket::OpenStream(CFrameBucketProducer* producer) {
    int r;
    try {
        r = OpenSocket();
    } catch (const LQComponent::SocketException& e) {
        qv::Log("GVSP socket failed: %s\r\n", e.what());
        CloseSocket();
        r = CAMERA_STATUS_FAILED;
    }
    if (r != CAMERA_STATUS_SUCCESS) return CAMERA_STATUS_IO_ERROR;
    m_producer = producer;
    if (m_producer != nullptr) m_producer->SetStatus(CAMERA_STATUS_SUCCESS);
    return CAMERA_STATUS_SUCCESS;
}

int CGVSPReceiverBySocket::CloseStream() {
    QV_ASSERT(!m_isRun);
    CloseSocket();
    EndRun(NowNs(), GetResendParam());
    return CAMERA_STATUS_SUCCESS;
}

int CGVSPReceiverBySocket::Start() {
    if (m_isRun) return CAMERA_STATUS_SUCCESS;
    m_stop = false;
    m_last = m_before = m_lostTotal = 0;  // nothing of the run before, its clock included
    m_awayNs = m_waitedNs = 0;
    m_lastTaken = m_otherSizeLogged = false;
    m_delivered = {};
    // The camera is told to stream only after this: what the socket holds now is of before.
    Drain();
    m_lastDummyNs = m_lastHeartbeatNs = m_lastTurnNs = NowNs();
    m_isRun = true;
    if (m_testPort == nullptr)
        m_thread = std::make_unique<std::thread>([this] { ReceiveThread(); });
    return CAMERA_STATUS_SUCCESS;
}

void CGVSPReceiverBySocket::Stop(bool streamCleared) {
    if (!m_isRun) return;
    const int64_t calledNs = SteadyNs();
    m_isRun = false;
    m_stop = true;
    if (m_thread != nullptr) {
        eventfd_write(m_wake, 1);
        m_thread->join();
        eventfd_t woken;
        eventfd_read(m_wake, &woken);  // the stop's own read waits on the socket alone
    }
    m_thread.reset();
    // The wake ends any wait of the thread's own; one the stop still waits for is another's (a
    // GVCP command waiting for the control channel or the camera, a busy host).
    if (const int64_t ns = SteadyNs() - calledNs; ns >= kQuietNs)
        qv::Log("GVSP stop waited %lld ms for the receive thread\r\n",
                static_cast<long long>(ns / 1000000));
    SocketPort socket(*this);
    // From the thread's end: what it was kept from reading is the run's as much as what it read.
    ReadToQuiet(m_testPort != nullptr ? *m_testPort : socket, NowNs(), !streamCleared);
    // No resent packet can come any more, and Start begins afresh: nothing waits.
    EndRun(NowNs(), GetResendParam());
    m_slotCount = 0;  // the frames planned for are gone
}

void CGVSPReceiverBySocket::ReadToQuiet(Port& port, int64_t stopNs, bool toCap) {
    if (m_packets.empty()) return;  // before Init
    const ResendParam resend = GetResendParam();
    // What the socket holds at the thread's end is the ending run's, however long a busy host
    // takes to read it: the cap counts from when the read first finds it empty, and a camera that
    // streams on faster than the read meets the drain's bound instead.
    int64_t lastNs = stopNs, capNs = INT64_MAX;
    try {
        for (int batch = 0; capNs != INT64_MAX || batch < kDrainBatches; ++batch) {
            const bool took = TakeBatch(port, resend) > 0;
            const int64_t now = port.NowNs();
            if (took) lastNs = now;
            if (!took) capNs = std::min(capNs, now + kStopCapNs);
            const int64_t capLeft = capNs - now;
            const int64_t left = toCap ? capLeft : std::min(capLeft, lastNs + kQuietNs - now);
            if (left <= 0) break;
            if (!took) port.Wait(static_cast<int>((left + 999999) / 1000000));
        }
    } catch (const LQComponent::SocketException&) {
        // The thread said so if the socket failed; what was read is settled all the same.
    }
}

bool CGVSPReceiverBySocket::FromCamera(const CGVSPPacket& p, const Port::Arrival& from) {
    const bool camera = !from.truncated && p.length >= gige::kGvspHeaderSize &&
                        from.sender == m_streamAddress.raw();
    if (!camera) m_foreign.fetch_add(1, std::memory_order_relaxed);
    return camera;
}

void CGVSPReceiverBySocket::Drain() {
    if (m_packets.empty()) return;  // before Init
    SocketPort socket(*this);
    Port& port = m_testPort != nullptr ? *m_testPort : socket;
    try {
        for (int batch = 0, n = 1; n > 0 && batch < kDrainBatches; ++batch) {
            n = port.Receive(m_packets.data(), m_arrivals, kBatchSize);
            for (int i = 0; i < n; ++i)
                if (FromCamera(m_packets[static_cast<size_t>(i)], m_arrivals[i]))
                    m_datagrams.fetch_add(1, std::memory_order_release);
        }
    } catch (const LQComponent::SocketException&) {
        // A socket that fails now fails the thread too, which says so.
    }
}

int CGVSPReceiverBySocket::SetFrameCount(int count) {
    if (m_isRun) return CAMERA_STATUS_BUSY;
    if (count < 1 || count > kMaxFrameCount) return CAMERA_STATUS_PARAMETER_INVALID;
    m_frameCount = count;
    if (m_payloadSize != 0) FitFreeFrames();  // else made at Init
    return CAMERA_STATUS_SUCCESS;
}

int CGVSPReceiverBySocket::GetFrameCount(int* count) {
    if (count == nullptr) return CAMERA_STATUS_PARAMETER_INVALID;
    *count = m_frameCount;
    return CAMERA_STATUS_SUCCESS;
}

CGVSPReceiverBySocket::Stats CGVSPReceiverBySocket::GetStats() const {
    Stats s{m_receiveCalls.load(), m_datagrams.load(), m_foreign.load(), m_resent.load(),
            m_completed.load(),    m_lost.load(),      m_endCpuNs.load()};
    clockid_t clock;
    if (m_isRun && m_thread != nullptr &&
        pthread_getcpuclockid(m_thread->native_handle(), &clock) == 0)
        s.threadCpuNs = CpuNs(clock, s.threadCpuNs);
    return s;
}

// ---- The receive loop --------------------------------------------------------------------------

void CGVSPReceiverBySocket::ReceiveThread() {
    SocketPort port(*this);
    try {
        while (!m_stop) Step(port);
    } catch (const LQComponent::SocketException&) {
        qv::Log("gvsp receive error\r\n");
    }
    m_endCpuNs = CpuNs(CLOCK_THREAD_CPUTIME_ID);
}

void CGVSPReceiverBySocket::PlanInPlace() {
    m_slotCount = 0;
    // The packet buffer must hold the header and whatever a datagram brings beyond the slot.
    if (m_assembling.empty() || m_payloadSize > CGVSPPacket::kCapacity - gige::kGvspHeaderSize)
        return;
    CGVSPFrame* frame = m_planned = m_assembling.back();
    if (!frame->HasLeader() || frame->IsComplete()) return;
    uint32_t capacity = 0, expected = 0;
    uint8_t* data = frame->Buffer()->GetBuffer(&capacity, &expected);
    expected = std::min(expected, capacity);
    const uint32_t packets = frame->ExpectedPackets();  // data packets are 1 .. packets - 2
    const int batch = static_cast<int>(m_packets.size());
    for (uint32_t id = frame->HighestPacketId() + 1; m_slotCount < batch && id + 1 < packets;
         ++id) {
        const uint64_t offset = uint64_t{id - 1} * m_payloadSize;
        if (offset >= expected) break;
        const auto length =
            static_cast<uint32_t>(std::min<uint64_t>(m_payloadSize, expected - offset));
        m_slots[m_slotCount++] = {data + offset, length, frame->BlockId(), id};
    }
}

int CGVSPReceiverBySocket::TakeBatch(Port& port, const ResendParam& resend) {
    // Time the loop spent away from the socket, outside its waits and naps (a busy host, a GVCP
    // wait, the batches' own work), is not the loop's own: it ages no frame, ends no hold and makes
    // no request due, since their packets and the answers they wait for may be there.
    const int64_t turnNs = port.NowNs();
    m_awayNs += turnNs - m_lastTurnNs - std::exchange(m_waitedNs, 0);
    m_lastTurnNs = turnNs;
    PlanInPlace();
    const int n = port.Receive(m_packets.data(), m_arrivals, static_cast<int>(m_packets.size()));
    if (n <= 0) return 0;
    m_receiveCalls.fetch_add(1, std::memory_order_relaxed);
    const int64_t now = port.NowNs() - m_awayNs;
    m_batchCount = n;
    for (int i = 0; i < n; ++i) {
        CGVSPPacket& p = m_packets[static_cast<size_t>(i)];
        if (!FromCamera(p, m_arrivals[i])) continue;
        DispatchPacket(p, now, resend);
        // Counted once handled: whoever sees the count sees what it did.
        m_datagrams.fetch_add(1, std::memory_order_release);
    }
    m_batchCount = 0;
    Leave(now, resend);
    return n;
}

void CGVSPReceiverBySocket::Step(Port& port) {
    const ResendParam resend = GetResendParam();
    const int n = TakeBatch(port, resend);
    const int64_t waitNs = port.NowNs();
    // A batch that did not fill: the next one gathers more after a nap.
    if (n > 0 && n < static_cast<int>(m_packets.size()) && !m_stop) port.Nap();
    const bool came = n > 0 || port.Wait(kReceiveWaitMs);
    // A nap or wait that ends late (a busy host) is away from the socket for what it overran.
    const int64_t waited = port.NowNs() - waitNs;
    const int64_t over = waited - (n > 0 ? kBatchNapUs * 1000LL : kReceiveWaitMs * 1000000LL);
    m_awayNs += std::max<int64_t>(over, 0);
    m_waitedNs += waited;
    // Once Stop is called the receiver asks for nothing and sends nothing.
    if (!came && !m_stop) IdleActions(port, port.NowNs());
}

void CGVSPReceiverBySocket::IdleActions(Port& port, int64_t nowNs) {
    const ResendParam resend = GetResendParam();
    const int64_t loopNs = nowNs - m_awayNs;  // the frames' times are the loop's own
    for (CGVSPFrame* frame : m_assembling) Ask(frame, loopNs, resend);
    Prune(0, loopNs, resend);
    Leave(loopNs, resend);
    if (nowNs - m_lastDummyNs >= kDummyPeriodNs) {
        port.SendDummy();
        m_lastDummyNs = nowNs;
    }
    if (nowNs - m_lastHeartbeatNs >= kHeartbeatPeriodNs) {
        m_camera->HeartbeatCheck(0);
        m_lastHeartbeatNs = nowNs;
    }
}

// ---- A datagram's way: where it goes, what it fills, what leaves ------------------------------

void CGVSPReceiverBySocket::DispatchPacket(CGVSPPacket& p, int64_t nowNs,
                                           const ResendParam& resend) {
    p.Decode();
    if (p.status == gige::kStatusResent) m_resent.fetch_add(1, std::memory_order_relaxed);
    CGVSPFrame* frame = Place(p, nowNs, resend);
    if (frame == nullptr) {
        qv::Log("Can't get a frame.\r\n");
        return;
    }
    // A complete frame waiting for an older one takes nothing more (late duplicates, answers
    // to requests that crossed its last packets).
    if (frame->IsComplete()) return;
    if (gige::IsErrorStatus(p.status)) {
        // The camera's answer that a packet asked for again is gone: that packet is given up,
        // the frame waits for its end like any frame that cannot complete.
        if (frame->GiveUpRequestedPacket(p.packetId)) return;
        qv::Log("frame packet status error\n");
        GiveUp(frame, nowNs);
        return;
    }
    CGVSPFrame::Fill fill = CGVSPFrame::Fill::kIgnored;
    switch (p.format) {
        case gige::kFormatLeader:
            fill = frame->FillByLeaderPacket(p, nowNs);
            if (fill == CGVSPFrame::Fill::kOtherSize && !m_otherSizeLogged) {
                // Once per start: a camera streaming another size than its settings describe
                // would otherwise only show as frames that never come.
                stImageInfo info{};
                m_camera->GetFrameInfo(&info);
                qv::Log(
                    "GVSP leader of %u x %u does not match the camera's image of %u x %u, "
                    "block dropped\r\n",
                    frame->SizeX(), frame->SizeY(), info.iWidth, info.iHeight);
                m_otherSizeLogged = true;
            }
            break;
        case gige::kFormatTrailer:
        case gige::kFormatPayload:
            fill = p.format == gige::kFormatTrailer ? frame->FillByTrailerPacket(p, nowNs)
                                                    : frame->FillByPayloadPacket(p, nowNs);
            break;
        case gige::kFormatAllIn:
            frame->SetAllIn();
            if (frame->IsComplete()) Leave(nowNs, resend);
            return;
        case gige::kFormatH264:
            qv::Log("GVSP format 264\r\n");
            return;
        case gige::kFormatMultiZone:
            qv::Log("GVSP format MI\r\n");
            return;
        default:
            qv::Log("GVSP default\r\n");
            for (CGVSPFrame* f : m_assembling) Ask(f, nowNs, resend);
            return;
    }
    if (fill == CGVSPFrame::Fill::kFailed || fill == CGVSPFrame::Fill::kOtherImage)
        GiveUp(frame, nowNs);
    else if (frame->IsComplete())
        Leave(nowNs, resend);
    else
        Ask(frame, nowNs, resend);
}

CGVSPFrame* CGVSPReceiverBySocket::Place(const CGVSPPacket& p, int64_t nowNs,
                                         const ResendParam& resend) {
    const uint32_t b = p.blockId;
    if (b == 0) return nullptr;
    // The newest frame of the block.
    const auto it = std::find_if(m_assembling.rbegin(), m_assembling.rend(),
                                 [b](const CGVSPFrame* f) { return f->BlockId() == b; });
    if (it != m_assembling.rend()) {
        CGVSPFrame* frame = *it;
        if (p.status == gige::kStatusResent) return frame->AskedFor(p.packetId) ? frame : nullptr;
        const bool leader =
            p.format == gige::kFormatLeader && p.length >= gige::kGvspLeaderSize && p.status == 0;
        if (!leader || !frame->TookLeader() || frame->SameLeader(p)) return frame;
        // Another image's leader for the block: the image the frame holds is lost, and the block
        // begins afresh in its place, never completing the old image.
        if (frame->HasLeader() && !frame->OnProbation()) CountLost(1);
        frame->Reset(b, nowNs);
        return frame;
    }
    // Neither an error nor a resent packet begins a block: a resent one answers a frame that
    // asked for it, and with none here it is another's. Nor does a late copy of the last two
    // blocks accounted, wherever the numbering has gone since.
    if (p.status != 0 || (b == m_last && m_lastTaken) || b == m_before) return nullptr;
    return Begin(b, p.format == gige::kFormatLeader, nowNs, resend);
}

uint64_t CGVSPReceiverBySocket::Rank(const CGVSPFrame* frame) const {
    const uint32_t b = frame->BlockId();
    if (gige::BlockAfter(m_last, b)) return gige::BlocksBetween(m_last, b);
    return gige::kBlockIds + frame->Order();
}

CGVSPFrame* CGVSPReceiverBySocket::Begin(uint32_t b, bool byLeader, int64_t nowNs,
                                         const ResendParam& resend) {
    Prune(b, nowNs, resend);
    // A block up to as many ids behind the last one accounted as frames can assemble at once is
    // most likely a late copy of one the run has passed. Until a block is accounted it is a
    // neighbour overtaken at the start, and the numbering starts just before it.
    const bool behind = b == m_last || (gige::BlockAfter(b, m_last) &&
                                        gige::BlocksBetween(b, m_last) < kMaxFrameCount);
    const uint32_t last =
        m_last == 0 || (!m_lastTaken && behind) ? (b == 1 ? gige::kBlockIds : b - 1) : m_last;
    // Room for the block, from a frame outside the numbering first. A leader says the camera has
    // finished the blocks before it: the frame begun first goes, even the only one (else a block
    // that cannot complete would hold the stream until it is stale); data alone takes it from
    // two or more. The pool's buffers all taken, most by frames still assembling, a block takes
    // one as it takes a frame. A block just behind the last one accounted takes no room of the
    // numbering's: a late copy does not say the camera has finished anything.
    const auto room = [&](bool takes) {
        // Never a complete frame (it only waits for those before it).
        const auto f = std::ranges::min_element(m_assembling, {}, [](const CGVSPFrame* f) {
            return std::tuple(f->IsComplete(), !f->OnProbation(), f->Order());
        });
        if (f == m_assembling.end() ||
            !((*f)->OnProbation() || (takes && !(m_lastTaken && behind))))
            return false;
        GiveUp(*f, nowNs, b, true);
        return true;
    };
    if (m_freeFrames.empty()) room(byLeader || m_assembling.size() >= 2);
    // A new block: the older ones have been sent whole, whatever is missing of them is lost.
    for (CGVSPFrame* older : m_assembling) Ask(older, nowNs, resend, true);
    if (m_freeFrames.empty()) {
        qv::Log("Can't get a gvsp frame buffer from queue.");
        return nullptr;
    }
    CFrameBufferShared buffer = m_producer->GetEmptyFrame();
    if (buffer == nullptr && room(true)) buffer = m_producer->GetEmptyFrame();
    if (buffer == nullptr) return nullptr;
    buffer->SetFrameNo(static_cast<int>(b));
    CGVSPFrame* frame = m_freeFrames.front();
    m_freeFrames.erase(m_freeFrames.begin());
    frame->Reset(b, nowNs);
    frame->Attach(buffer);
    frame->SetOrder(++m_begun);
    m_last = last;
    frame->SetProbation(!gige::BlockAfter(last, b));
    // In the run's order, whatever order their first packets came in.
    auto at = m_assembling.end();
    while (at != m_assembling.begin() && Rank(*(at - 1)) > Rank(frame)) --at;
    m_assembling.insert(at, frame);
    return frame;
}

void CGVSPReceiverBySocket::Prune(uint32_t newer, int64_t nowNs, const ResendParam& resend) {
    for (size_t i = 0; i < m_assembling.size(); ++i) {
        CGVSPFrame* frame = m_assembling[i];
        // A complete frame waiting for an older one needs no packet: it leaves by delivery.
        if (frame->IsComplete() || !Stale(frame, nowNs, resend)) continue;
        GiveUp(frame, nowNs, newer);
        --i;
    }
}

// ---- Leaving assembly --------------------------------------------------------------------------

void CGVSPReceiverBySocket::CountLost(uint32_t lost) {
    m_producer->AddLostFrames(static_cast<int>(lost));
    m_lost.fetch_add(lost, std::memory_order_relaxed);
}

void CGVSPReceiverBySocket::GiveUp(CGVSPFrame* frame, int64_t nowNs, uint32_t newer, bool forRoom) {
    if (newer != 0)
        qv::Log("Get a frame from reading map11111, previous block id %u, block id %u\r\n",
                frame->BlockId(), newer);
    // At the front an image of the numbering is lost there, and accounted: its late packets start
    // nothing. One that makes room may be ahead of the block it makes room for, and one behind the
    // front is not where the run is yet: the gap in ids counts them once the run passes them.
    if (!forRoom && frame == m_assembling.front() && frame->HasLeader() && !frame->OnProbation()) {
        CountLost(1);
        Account(frame);
    }
    m_producer->PutEmptyFrame(Detach(frame));
    Release(frame, nowNs);
}

void CGVSPReceiverBySocket::Leave(int64_t nowNs, const ResendParam& resend, bool mayWait) {
    while (std::ranges::any_of(m_assembling, &CGVSPFrame::IsComplete)) {
        CGVSPFrame* front = m_assembling.front();
        if (front->IsComplete()) {
            // A copy of the image delivered last (the network's, once the ids after it were given
            // up at the front) goes back unfilled.
            if (std::pair(front->BlockId(), front->Timestamp()) == m_delivered) {
                GiveUp(front, nowNs, 0, true);
                continue;
            }
            m_delivered = {front->BlockId(), front->Timestamp()};
            Account(front);
            m_producer->PutFullFrame(Detach(front));
            m_completed.fetch_add(1, std::memory_order_relaxed);
            Release(front, nowNs);
            continue;
        }
        // An older frame is incomplete while a newer one is complete. It is worth waiting for
        // as long as it waits for packets it asked for, at most the resend timeout.
        if (mayWait && Asked(front, resend)) {
            if (front->HoldDeadlineNs() == 0)
                front->HoldDeadlineNs() = nowNs + static_cast<int64_t>(resend.timeoutMs) * 1000000;
            if (nowNs < front->HoldDeadlineNs()) return;
        }
        GiveUp(front, nowNs, m_assembling.back()->BlockId());
    }
}

void CGVSPReceiverBySocket::Account(const CGVSPFrame* frame) {
    const uint32_t last = m_last, b = frame->BlockId();
    // The run's first block accounted is its base, and a frame on probation leaves here only
    // delivered: its id is the numbering now. Neither counts a gap.
    const bool gap = m_lastTaken && !frame->OnProbation() && gige::BlockAfter(last, b);
    m_before = m_lastTaken ? last : 0;
    m_last = b;
    m_lastTaken = true;
    // Blocks begun on probation after one that now starts the numbering, and following it, are
    // of that numbering: the camera sent them after it.
    for (CGVSPFrame* f : m_assembling)
        if (frame->OnProbation() && f->Order() > frame->Order() &&
            gige::BlockAfter(b, f->BlockId()))
            f->SetProbation(false);
    std::ranges::stable_sort(m_assembling, {}, [this](const CGVSPFrame* f) { return Rank(f); });
    if (!gap) return;
    const uint32_t lost = gige::BlocksBetween(last, b);
    if (lost == 0) return;
    m_lostTotal += lost;
    CountLost(lost);
    qv::Log(">>>>>>>>>>>>>>>>>>>>>> last block id %u, cur block id %u, lost frame num %u\r\n", last,
            b, m_lostTotal);
}

void CGVSPReceiverBySocket::EndRun(int64_t nowNs, const ResendParam& resend) {
    Leave(nowNs, resend, false);
    // Cut short, as a stream close cuts them: back to the pool unfilled, none counted.
    while (!m_assembling.empty()) GiveUp(m_assembling.front(), nowNs, 0, true);
}

CFrameBufferShared CGVSPReceiverBySocket::Detach(CGVSPFrame* frame) {
    // Datagrams of the batch received straight into the buffer go back to their own first: the
    // buffer may be another frame's at once.
    for (int i = 0; frame == m_planned && i < m_batchCount; ++i) {
        CGVSPPacket& p = m_packets[static_cast<size_t>(i)];
        if (p.payload == nullptr) continue;
        std::memcpy(p.Data() + gige::kGvspHeaderSize, p.payload, p.length - gige::kGvspHeaderSize);
        p.payload = nullptr;
    }
    return frame->Detach();
}

void CGVSPReceiverBySocket::Release(CGVSPFrame* frame, int64_t nowNs) {
    std::erase(m_assembling, frame);
    frame->Reset(0, nowNs);
    m_freeFrames.push_back(frame);
}

// ---- Resend ------------------------------------------------------------------------------------

void CGVSPReceiverBySocket::Ask(CGVSPFrame* frame, int64_t nowNs, const ResendParam& resend,
                                bool blockEnded) {
    if (!resend.enable || m_stop || frame->OnProbation()) return;
    frame->RequestResend(resend.percent, resend.timeoutMs, resend.retries, nowNs, blockEnded);
}

bool CGVSPReceiverBySocket::Asked(const CGVSPFrame* frame, const ResendParam& resend) const {
    return resend.enable && resend.retries > 0 && frame->RequestedPackets() != 0 &&
           (frame->Flags() & CGVSPFrame::kFlagResendGivenUp) == 0 && m_camera->IsResendSupported();
}

bool CGVSPReceiverBySocket::Stale(const CGVSPFrame* frame, int64_t nowNs,
                                  const ResendParam& resend) const {
    if (nowNs - frame->LastPacketNs() <= kStaleFrameNs) return false;
    // Answers to its last request may still be on their way.
    return !Asked(frame, resend) || nowNs / 1000000 - frame->LastRequestMs() > resend.timeoutMs;
}
