/*
 * A simulated socket for the receiver's loop. Datagrams sit on the wire sorted by arrival time,
 * then by send order. Each is handed out only once the model's clock reaches its arrival. Their
 * bytes live in one growing store, addressed by offset. Wait moves the clock forward, and Receive
 * copies the datagrams that are due into packets and reports each one to the handed callback.
 */
#include "GvspWirePort.h"

#include <algorithm>
#include <cstring>

namespace gvspworld {

namespace {
constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kNsPerUs = 1000;
}  // namespace

void WirePort::Reset(std::function<void(const WireDatagram&)> handed) {
    m_handed = std::move(handed);
    m_wire.clear();
    m_next = 0;
    m_store.clear();
    m_nowNs = kOriginNs;
    draining = false;
    horizonNs = INT64_MAX;
}

uint32_t WirePort::Keep(uint32_t length) {
    const uint32_t at = static_cast<uint32_t>(m_store.size());
    m_store.resize(at + length);
    return at;
}

void WirePort::SetNow(int64_t ns) {
    // The clock only moves forward, so an earlier time is ignored.
    m_nowNs = std::max(m_nowNs, ns);
}

void WirePort::Add(const WireDatagram& d) {
    // Most come in order: from the back, past those that arrive later.
    auto at = m_wire.end();
    // Stops at m_next, so datagrams already handed out are never passed over.
    while (at != m_wire.begin() + static_cast<ptrdiff_t>(m_next) &&
           ((at - 1)->arrivalNs > d.arrivalNs ||
            ((at - 1)->arrivalNs == d.arrivalNs && (at - 1)->seq > d.seq)))
        --at;
    m_wire.insert(at, d);
}

int WirePort::Receive(CGVSPPacket* packets, Arrival* arrivals, int count) {
    int n = 0;
    // Outside draining, a call hands out at most one datagram.
    const int most = draining ? count : std::min(count, 1);
    while (n < most && m_next < m_wire.size() && m_wire[m_next].arrivalNs <= m_nowNs) {
        const WireDatagram d = m_wire[m_next++];
        // Drops the consumed front once it reaches half the wire, e.g. m_next 5 of 10.
        if (m_next * 2 >= m_wire.size()) {
            m_wire.erase(m_wire.begin(), m_wire.begin() + static_cast<ptrdiff_t>(m_next));
            m_next = 0;
        }
        // A datagram longer than the packet's capacity is cut to fit.
        const uint32_t length = std::min(d.length, packets[n].Capacity());
        std::memcpy(packets[n].Data(), BytesOf(d), length);
        packets[n].length = length;
        packets[n].payload = nullptr;
        arrivals[n].sender = m_camera;
        arrivals[n].truncated = false;
        if (m_handed) m_handed(d);
        ++n;
    }
    return n;
}

bool WirePort::Wait(int ms) {
    const int64_t end = m_nowNs + ms * kNsPerMs;
    const int64_t first = NextArrivalNs();
    // With nothing queued, first is INT64_MAX and never ends the wait.
    if (first <= end) {
        m_nowNs = std::max(m_nowNs, first);
        return true;
    }
    // The model adds to the wire only up to the horizon: what comes then may end the wait.
    if (horizonNs < end) {
        m_nowNs = std::max(m_nowNs, horizonNs);
        return true;
    }
    m_nowNs = end;
    return false;
}

int64_t WirePort::NextArrivalNs() const {
    return m_next < m_wire.size() ? m_wire[m_next].arrivalNs : INT64_MAX;
}

int64_t WirePort::LastArrivalNs() const {
    return m_next < m_wire.size() ? m_wire.back().arrivalNs : INT64_MIN;
}

void WirePort::Nap() {
    m_nowNs += 100 * kNsPerUs;
}

}  // namespace gvspworld
