#include "SimGigeCamera.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "SimNetns.h"

namespace qvsim {

namespace {
namespace QV_FILE_ID {

// GVCP command codes this layer handles itself or watches; the firmware answers every other
// command through Execute.
constexpr uint16_t kDiscovery = 0x0002;
constexpr uint16_t kForceIp = 0x0004;
constexpr uint16_t kPacketResend = 0x0040;
constexpr uint16_t kWriteReg = 0x0082;
constexpr uint16_t kWriteMem = 0x0086;
constexpr uint16_t kReboot = 0x8000;
// Longest poll wait, so the firmware's heartbeat timer is checked at least this often even when no
// datagram arrives.
constexpr auto kTick = std::chrono::milliseconds(10);

int UdpSocket(uint32_t ip, uint16_t port, bool reuse) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    const int on = 1;
    if (reuse) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = ip;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        const int e = errno;
        close(fd);
        throw std::runtime_error("bind " + IpText(ip) + ":" + std::to_string(port) + ": " +
                                 std::strerror(e));
    }
    return fd;
}

// Writes v big-endian into p[0..1]: 0x0102 gives 0x01 then 0x02.
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

}  // namespace QV_FILE_ID
}  // namespace

// The eventfd is created first so Wake works once the thread runs. The streamer is built after
// OpenSockets so m_stream already holds a bound socket, and the thread starts last.
CSimGigeCamera::CSimGigeCamera(const Config& config)
    : m_config(config), m_firmware(config.firmware) {
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) throw std::runtime_error("eventfd");
    OpenSockets();
    m_streamer = std::make_unique<CSimGvspStreamer>(m_firmware, m_stream, config.stream);
    StartThread();
}

// The thread is stopped before anything it uses goes away. The streamer is reset before
// CloseSockets, so CloseSockets closes the stream socket without taking the streamer's send hold.
CSimGigeCamera::~CSimGigeCamera() {
    StopThread();
    m_streamer.reset();
    CloseSockets();
    close(m_wake);
}

// ---- Plug, sockets, thread -----------------------------------------------------------------

void CSimGigeCamera::OpenSockets() {
    // The address is read from the firmware on each call, so after Plug's power cycle a
    // non-persistent address is back at its startup value.
    const uint32_t ip = m_firmware.CurrentIp();
    // Sockets are created inside the configured namespace through CSimNetns::RunIn, because a
    // socket stays in the namespace it was made in.
    CSimNetns::RunIn(m_config.netnsFd, [&] {
        m_control = QV_FILE_ID::UdpSocket(ip, m_config.gvcpPort, true);
        if (m_config.listenBroadcast)
            m_broadcast = QV_FILE_ID::UdpSocket(INADDR_ANY, m_config.gvcpPort, true);
        // Port 0: the kernel picks the stream source port, which is read back below.
        m_stream = QV_FILE_ID::UdpSocket(ip, 0, false);
        // Room for a whole frame's burst of datagrams on the link.
        const int buffer = 4 << 20;
        setsockopt(m_stream, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    });
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // The chosen source port is given to the firmware, whose SCSP register then reports it.
    getsockname(m_stream, reinterpret_cast<sockaddr*>(&a), &len);
    m_firmware.SetStreamSourcePort(ntohs(a.sin_port));
    std::lock_guard lock(m_mutex);
    m_plugged = true;
}

void CSimGigeCamera::CloseSockets() {
    // Control and broadcast sockets are closed and set to -1; poll ignores negative descriptors,
    // so a later Loop pass skips them.
    for (int* fd : {&m_control, &m_broadcast}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    {
        // The stream socket is swapped to -1 and closed while the streamer's sends are held, so no
        // streamer send runs during the swap.
        std::unique_lock<std::mutex> sends;
        if (m_streamer) sends = m_streamer->HoldSends();
        const int stream = m_stream.exchange(-1);
        if (stream >= 0) close(stream);
    }
    std::lock_guard lock(m_mutex);
    m_plugged = false;
    // Queued replies, raw sends and a pending reboot power cycle are all dropped, so an unplugged
    // camera sends nothing later.
    m_outgoing.clear();
}

void CSimGigeCamera::StartThread() {
    // Reset so a thread started again after StopThread does not exit at once.
    m_stop = false;
    m_thread = std::thread([this] {
        // A camera answers in microseconds however busy the host is. Its model gets a real-time
        // slot where the system grants one (it sleeps in poll between datagrams); where not, it
        // runs as it is, and the tests tolerate retried commands.
        sched_param param{};
        param.sched_priority = 1;
        // The result is ignored: where SCHED_RR is not granted the thread keeps its normal policy.
        pthread_setschedparam(pthread_self(), SCHED_RR, &param);
        Loop();
    });
}

void CSimGigeCamera::StopThread() {
    // m_stop is set before the wake, so the thread sees it as soon as poll returns.
    m_stop = true;
    Wake();
    if (m_thread.joinable()) m_thread.join();
}

// Adds 1 to the eventfd counter, making it readable so Loop's poll returns at once; Loop reads the
// counter back to zero.
void CSimGigeCamera::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(m_wake, &one, sizeof one);
}

// The thread is stopped first because Loop polls and sends on the descriptors that CloseSockets
// closes.
void CSimGigeCamera::Unplug() {
    StopThread();
    CloseSockets();
}

void CSimGigeCamera::Plug() {
    // Returns early when already plugged, so a second thread is never started over a running one.
    if (Plugged()) return;
    // The power cycle comes before OpenSockets so the sockets bind to the address of the fresh
    // state.
    m_firmware.PowerCycle();
    OpenSockets();
    StartThread();
}

bool CSimGigeCamera::Plugged() {
    std::lock_guard lock(m_mutex);
    return m_plugged;
}

void CSimGigeCamera::Mute(bool on) {
    // Takes effect on the next datagram Handle reads; replies already queued still go out.
    m_muted = on;
}

void CSimGigeCamera::Loop() {
    // Stream-port datagrams are only counted, so a small buffer is enough even if it truncates
    // them.
    std::vector<uint8_t> drain(16);
    while (!m_stop) {
        // With a reply due in 3.2 ms, ceil gives 4 ms so poll does not return just before it is
        // due. A reply 25 ms away clamps to 10 ms, and an overdue one to 0.
        auto timeout = QV_FILE_ID::kTick;
        {
            std::lock_guard lock(m_mutex);
            if (!m_outgoing.empty()) {
                const auto rest = std::chrono::ceil<std::chrono::milliseconds>(
                    m_outgoing.front().due - Clock::now());
                timeout = std::clamp(rest, std::chrono::milliseconds(0), QV_FILE_ID::kTick);
            }
        }
        // With broadcast listening off, m_broadcast is -1; poll ignores that entry and leaves its
        // revents at 0.
        pollfd set[4] = {{m_wake, POLLIN, 0},
                         {m_control, POLLIN, 0},
                         {m_broadcast, POLLIN, 0},
                         {m_stream, POLLIN, 0}};
        // The result is not checked: revents decide what runs, and a timeout falls through to the
        // queue and Tick.
        poll(set, 4, static_cast<int>(timeout.count()));
        if (set[0].revents != 0) {
            uint64_t v;
            [[maybe_unused]] const ssize_t n = read(m_wake, &v, sizeof v);
        }
        // Checked right after the wake so StopThread does not wait for socket work.
        if (m_stop) break;
        if (set[1].revents != 0) Handle(m_control, false);
        if (set[2].revents != 0) Handle(m_broadcast, true);
        if (set[3].revents != 0) {
            // Dummies that open the host's firewall path towards the stream: counted only.
            while (recv(m_stream, drain.data(), drain.size(), 0) >= 0) ++m_dummies;
        }
        // Sends each queued entry whose due time has passed, earliest first. The lock is released
        // before Send, and a reboot answer's power cycle runs only after that answer has left.
        for (;;) {
            Outgoing out;
            {
                std::lock_guard lock(m_mutex);
                if (m_outgoing.empty() || m_outgoing.front().due > Clock::now()) break;
                out = std::move(m_outgoing.front());
                m_outgoing.pop_front();
            }
            Send(out);
            if (out.powerCycle) m_firmware.PowerCycle();
        }
        // Runs on every pass, so the privilege can expire no later than one tick after its
        // timeout.
        m_firmware.Tick(Clock::now());
    }
}

// ---- Commands ------------------------------------------------------------------------------

void CSimGigeCamera::Handle(int fd, bool viaBroadcast) {
    uint8_t buf[9216];
    // Reads until the non-blocking socket is empty, so one wake serves a whole burst of commands.
    for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return;
        // A muted camera still reads datagrams off the socket but records and answers none.
        if (m_muted) continue;
        // An 8-byte big-endian header: first byte 0x42, flags, command, announced length, request
        // id.
        if (n < 8 || buf[0] != 0x42) continue;  // not GVCP
        CSimGigeFirmware::Request r;
        r.flags = buf[1];
        r.command = static_cast<uint16_t>(buf[2] << 8 | buf[3]);
        const size_t announced = static_cast<size_t>(buf[4] << 8 | buf[5]);
        r.reqId = static_cast<uint16_t>(buf[6] << 8 | buf[7]);
        // The payload is the announced length, cut to what arrived. With n 20 and announced 8 it
        // is bytes 8 to 15; with announced 100 it is the 12 bytes received.
        r.payload.assign(buf + 8, buf + std::min<size_t>(static_cast<size_t>(n), 8 + announced));
        r.fromIp = from.sin_addr.s_addr;
        r.fromPort = ntohs(from.sin_port);
        {
            std::lock_guard lock(m_mutex);
            // The command is recorded before Answer runs, so WaitFor and Count see it even when a
            // rule drops it.
            m_commands.push_back(Command{Clock::now(), r.flags, r.command, r.reqId, r.payload,
                                         r.fromIp, r.fromPort, viaBroadcast});
        }
        m_commandAdded.notify_all();
        Answer(r, viaBroadcast);
    }
}

// Finds the first rule, in the order added, whose command is 0 or matches, and copies it out. A
// count of -1 never runs out. A count of 0 is skipped. A count of 1 is used once and then erased.
bool CSimGigeCamera::TakeRule(uint16_t command, SimGvcpRule* rule) {
    std::lock_guard lock(m_mutex);
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        if (it->command != 0 && it->command != command) continue;
        if (it->count == 0) continue;
        *rule = *it;
        if (it->count > 0 && --it->count == 0) m_rules.erase(it);
        return true;
    }
    return false;
}

void CSimGigeCamera::Answer(const CSimGigeFirmware::Request& r, bool viaBroadcast) {
    (void)viaBroadcast;
    SimGvcpRule rule;
    // At most one rule applies to each command.
    const bool faulty = TakeRule(r.command, &rule);
    // The command stays in the records because Handle logged it first, but the firmware never sees
    // it.
    if (faulty && rule.fault == SimGvcpFault::kDropCommand) return;

    CSimGigeFirmware::Answer a;
    // Discovery is answered here, whatever the privilege, with ack code 0x0003.
    if (r.command == QV_FILE_ID::kDiscovery) {
        a.ackCode = QV_FILE_ID::kDiscovery + 1;
        a.payload = m_firmware.DiscoveryAnswer();
    } else if (r.command == QV_FILE_ID::kPacketResend) {
        // The streamer gets three big-endian fields from a 12-byte payload: 16 bits from bytes
        // 2–3, then 32 bits each from bytes 4–7 and 8–11. Other lengths are ignored.
        if (r.payload.size() == 12)
            m_streamer->Resend(static_cast<uint32_t>(r.payload[2] << 8 | r.payload[3]),
                               static_cast<uint32_t>(r.payload[4]) << 24 | r.payload[5] << 16 |
                                   r.payload[6] << 8 | r.payload[7],
                               static_cast<uint32_t>(r.payload[8]) << 24 | r.payload[9] << 16 |
                                   r.payload[10] << 8 | r.payload[11]);
        return;  // never acknowledged
    } else if (r.command == QV_FILE_ID::kForceIp) {
        // ForceIp reports whether the payload names this camera and what the address was and is
        // now.
        const auto moved = m_firmware.ForceIp(r.payload);
        if (!moved.forThisCamera) return;  // for another camera
        // Sockets move only when the address text changes. They move before the acknowledgement is
        // built, so the ack leaves from the new control socket.
        if (moved.newIp != moved.oldIp) {
            try {
                MoveSockets(moved);
            } catch (const std::exception& e) {
                // The camera has lost its network; the test sees it answer no more.
                std::fprintf(stderr, "simulated camera cannot move: %s\n", e.what());
                return;
            }
        }
        a.ackCode = QV_FILE_ID::kForceIp + 1;
    } else if (faulty && rule.fault == SimGvcpFault::kRefuse) {
        a.status = static_cast<uint16_t>(rule.value);
        a.ackCode = static_cast<uint16_t>(r.command >= 0x8000 ? r.command : r.command + 1);
    } else {
        {
            // The stream engine takes a register write between two of its batches: once the
            // write that clears the stream channel is acknowledged, nothing more of the stream
            // leaves the camera.
            std::unique_lock<std::mutex> sends;
            // Only register and memory writes can change the stream channel, so only they wait for
            // the streamer's current batch.
            if (r.command == QV_FILE_ID::kWriteReg || r.command == QV_FILE_ID::kWriteMem)
                sends = m_streamer->HoldSends();
            a = m_firmware.Execute(r, Clock::now());
        }
        // A test packet armed by this command's SCPS write goes out before the command's own
        // answer.
        SendTestPacket();
    }
    // Answered only when the request's lowest flag bit is set and the firmware asks for a reply.
    if ((r.flags & 0x01) == 0 || !a.reply) return;
    if (faulty && rule.fault == SimGvcpFault::kDropAnswer) return;

    // The firmware's own delay, which comes from delay entries in sensor or FPGA writes, plus any
    // kDelay value.
    unsigned delayMs = a.delayMs;
    int copies = 1;
    std::vector<uint8_t> d(8);
    uint16_t length = static_cast<uint16_t>(a.payload.size());
    uint16_t id = r.reqId;
    if (faulty) {
        switch (rule.fault) {
            case SimGvcpFault::kDelay:
                delayMs += static_cast<unsigned>(rule.value);
                break;
            case SimGvcpFault::kDuplicate:
                copies = 2;
                break;
            case SimGvcpFault::kLong:
                a.payload.insert(a.payload.end(), static_cast<size_t>(rule.value), 0xEE);
                length = static_cast<uint16_t>(a.payload.size());
                break;
            case SimGvcpFault::kLengthBeyond:
                length = static_cast<uint16_t>(length + rule.value);
                break;
            case SimGvcpFault::kErrorStatus:
                a.status = static_cast<uint16_t>(rule.value);
                break;
            case SimGvcpFault::kWrongId:
                // A value of 0 still changes the id: request id 7 is answered as 8.
                id = static_cast<uint16_t>(id + (rule.value != 0 ? rule.value : 1));
                break;
            case SimGvcpFault::kWrongCode:
                // Ack 0x0083 becomes 0x0082.
                a.ackCode ^= 1;
                break;
            default:
                break;
        }
    }
    // The length field may differ from the real payload size after a kLengthBeyond rule.
    QV_FILE_ID::Put16(&d[0], a.status);
    QV_FILE_ID::Put16(&d[2], a.ackCode);
    QV_FILE_ID::Put16(&d[4], length);
    QV_FILE_ID::Put16(&d[6], id);
    d.insert(d.end(), a.payload.begin(), a.payload.end());
    // The cut is applied to the finished datagram, so value 4 leaves only half a header.
    if (faulty && rule.fault == SimGvcpFault::kShort)
        d.resize(std::min(d.size(), static_cast<size_t>(rule.value)));
    {
        std::lock_guard lock(m_mutex);
        // The editor sees the final bytes, after any fault has changed them.
        if (m_editor) m_editor(r.command, d);
    }
    // A refused or error-status reboot never power-cycles.
    const bool reboot = r.command == QV_FILE_ID::kReboot && a.status == 0;
    std::vector<uint32_t> targets{r.fromIp};
    // Discovery and FORCEIP answers go through RouteTo. With kBoth, a unicast answer also goes to
    // the limited broadcast address.
    if (r.command == QV_FILE_ID::kDiscovery || r.command == QV_FILE_ID::kForceIp) {
        targets = {RouteTo(r.fromIp)};
        if (m_config.discoveryRoute == AnswerRoute::kBoth && targets[0] != INADDR_BROADCAST)
            targets.push_back(INADDR_BROADCAST);
    }
    // Each copy goes to each target in turn. A duplicated discovery answer with two targets makes
    // four sends: asker, broadcast, asker, broadcast.
    for (int i = 0; i < copies * static_cast<int>(targets.size()); ++i) {
        const uint32_t target = targets[static_cast<size_t>(i) % targets.size()];
        Outgoing out{Clock::now() + std::chrono::milliseconds(delayMs), target, r.fromPort, d,
                     reboot && i == copies - 1};
        // Immediate sends skip the queue. The last copy of a reboot answer is always queued, so
        // Loop power-cycles right after sending it.
        if (delayMs == 0 && !out.powerCycle) {
            Send(out);
            continue;
        }
        std::lock_guard lock(m_mutex);
        // upper_bound places an entry after others with the same due time, so copies leave in the
        // order they were made.
        const auto at =
            std::upper_bound(m_outgoing.begin(), m_outgoing.end(), out.due,
                             [](Clock::time_point due, const Outgoing& o) { return due < o.due; });
        m_outgoing.insert(at, std::move(out));
    }
}

uint32_t CSimGigeCamera::RouteTo(uint32_t askerIp) {
    const uint32_t mask = m_firmware.CurrentMask();
    return (askerIp & mask) == (m_firmware.CurrentIp() & mask) ? askerIp : INADDR_BROADCAST;
}

void CSimGigeCamera::MoveSockets(const CSimGigeFirmware::ForceIpResult& moved) {
    // Called before the old sockets are closed and new ones bound.
    if (m_config.onAddressChange)
        m_config.onAddressChange(moved.oldIp, moved.oldMask, moved.newIp, moved.newMask);
    const uint32_t ip = ParseIp(moved.newIp);
    close(m_control);
    close(m_stream.exchange(-1));
    CSimNetns::RunIn(m_config.netnsFd, [&] {
        m_control = QV_FILE_ID::UdpSocket(ip, m_config.gvcpPort, true);
        m_stream = QV_FILE_ID::UdpSocket(ip, 0, false);
    });
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // The new stream socket has a new kernel-chosen port, which the firmware must report.
    getsockname(m_stream, reinterpret_cast<sockaddr*>(&a), &len);
    m_firmware.SetStreamSourcePort(ntohs(a.sin_port));
}

// Replies and raw datagrams all leave from the control socket, so their source is the camera's
// GVCP port. A failed send is not reported.
void CSimGigeCamera::Send(const Outgoing& out) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(out.port);
    to.sin_addr.s_addr = out.ip;
    sendto(m_control, out.bytes.data(), out.bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
           sizeof to);
}

void CSimGigeCamera::SendTestPacket() {
    // The firmware hands out an armed test packet once, so each SCPS trigger sends at most one.
    const auto test = m_firmware.TakeTestPacket();
    if (!test) return;
    const uint16_t port = m_firmware.StreamHostPort();
    // The test size counts the 28 bytes of IPv4 and UDP headers: size 576 sends 548 payload bytes.
    // Without a host port, or with no room for a payload, nothing is sent.
    if (port == 0 || test->size <= 28) return;
    if (m_config.testPacketLimit != 0 && test->size > m_config.testPacketLimit) return;
    const int pmtu = test->dontFragment ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
    // Don't-fragment is set on the stream socket for each test packet, as that packet requests.
    setsockopt(m_stream, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu);
    std::vector<uint8_t> bytes(test->size - 28, 0);
    // The payload counts up from 0 and wraps at 256.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = m_firmware.StreamDestination();
    // A packet larger than the link takes fails with EMSGSIZE when it may not be fragmented:
    // that is what the host's negotiation finds out.
    sendto(m_stream, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// ---- Records and knobs ---------------------------------------------------------------------

std::vector<CSimGigeCamera::Command> CSimGigeCamera::Commands() {
    // Returns a copy, so the caller reads it without holding the lock.
    std::lock_guard lock(m_mutex);
    return m_commands;
}

void CSimGigeCamera::ClearCommands() {
    std::lock_guard lock(m_mutex);
    m_commands.clear();
}

size_t CSimGigeCamera::Count(uint16_t command) {
    std::lock_guard lock(m_mutex);
    return static_cast<size_t>(
        std::count_if(m_commands.begin(), m_commands.end(),
                      [&](const Command& c) { return c.command == command; }));
}

// wait_for checks pred first, then again after every notify from Handle. pred runs with m_mutex
// held, so it must not call members that take the lock.
bool CSimGigeCamera::WaitFor(const std::function<bool(const std::vector<Command>&)>& pred,
                             std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_commandAdded.wait_for(lock, timeout, [&] { return pred(m_commands); });
}

// Atomic, so no lock is needed.
unsigned CSimGigeCamera::DummiesReceived() {
    return m_dummies.load();
}

void CSimGigeCamera::AddRule(const SimGvcpRule& rule) {
    std::lock_guard lock(m_mutex);
    // TakeRule uses the earliest matching rule, so a rule added later takes effect only once
    // earlier matching rules are used up or cleared.
    m_rules.push_back(rule);
}

void CSimGigeCamera::ClearRules() {
    std::lock_guard lock(m_mutex);
    m_rules.clear();
}

void CSimGigeCamera::SetAnswerEditor(
    std::function<void(uint16_t command, std::vector<uint8_t>& datagram)> e) {
    std::lock_guard lock(m_mutex);
    // The editor runs on the camera thread, under m_mutex, inside Answer.
    m_editor = std::move(e);
}

void CSimGigeCamera::SendRaw(uint32_t ipNetworkOrder, uint16_t port,
                             const std::vector<uint8_t>& bytes) {
    {
        std::lock_guard lock(m_mutex);
        // Put at the front with due time now and woken, so Loop sends it from the camera thread on
        // its next pass; a raw send never power-cycles.
        m_outgoing.push_front(Outgoing{Clock::now(), ipNetworkOrder, port, bytes, false});
    }
    Wake();
}

uint16_t CSimGigeCamera::StreamSourcePort() {
    // The firmware answers this address with the port given by SetStreamSourcePort.
    return static_cast<uint16_t>(m_firmware.Register(0x0D1C));
}

}  // namespace qvsim
