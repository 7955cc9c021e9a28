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
    m_nowNs = std::max(m_nowNs, ns);
}

int WirePort::Receive(CGVSPPacket* packets, Arrival* arrivals, int count) {
    int n = 0;
    const int most = draining ? count : std::min(count, 1);
    while (n < most) {
        auto next = m_wire.end();
        for (auto it = m_wire.begin(); it != m_wire.end(); ++it) {
            if (it->arrivalNs > m_nowNs) continue;
            if (next == m_wire.end() || it->arrivalNs < next->arrivalNs ||
                (it->arrivalNs == next->arrivalNs && it->seq < next->seq))
                next = it;
        }
        if (next == m_wire.end()) break;
        const uint32_t length = std::min(next->length, packets[n].Capacity());
        std::memcpy(packets[n].Data(), BytesOf(*next), length);
        packets[n].length = length;
        packets[n].payload = nullptr;
        arrivals[n].sender = m_camera;
        arrivals[n].truncated = false;
        if (m_handed) m_handed(*next);
        m_wire.erase(next);
        ++n;
    }
    return n;
}

bool WirePort::Wait(int ms) {
    const int64_t end = m_nowNs + ms * kNsPerMs;
    const int64_t first = NextArrivalNs();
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
    int64_t first = INT64_MAX;
    for (const WireDatagram& d : m_wire) first = std::min(first, d.arrivalNs);
    return first;
}

int64_t WirePort::LastArrivalNs() const {
    int64_t last = INT64_MIN;
    for (const WireDatagram& d : m_wire) last = std::max(last, d.arrivalNs);
    return last;
}

void WirePort::Nap() {
    m_nowNs += 100 * kNsPerUs;
}

}  // namespace gvspworld
