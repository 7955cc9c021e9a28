// The world's checks of what the receiver did, after every turn of its loop and at every stop
// (GvspWorld.h).
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "GvspWorld.h"

namespace gvspworld {

namespace {

constexpr int64_t kNsPerMs = 1000000;

// The image a frame claims to be: the serial in its first bytes.
uint32_t SerialOf(const CFrameBuffer& frame) {
    const uint8_t* data = const_cast<CFrameBuffer&>(frame).GetData();
    uint32_t serial = 0;
    for (uint32_t i = 0; i < 4 && i < frame.GetFilledSize(); ++i) serial = serial << 8 | data[i];
    return serial;
}

}  // namespace

void World::Check() {
    CheckDeliveries();
    CheckOwed(false);
    const int lost = Lost();
    if (lost != m_lostSeen) {
        Note("counted lost: %d more", lost - m_lostSeen);
        m_lostSeen = lost;
    }
    CheckLost();
    if (m_stretchLost >= 0 && lost != m_stretchLost) {
        Fault(&Tally::overCounted,
              Format("%d counted lost during a clean stretch whose 4th image was delivered",
                     lost - m_stretchLost));
        m_stretchLost = lost;  // tallied once
    }
}

void World::CheckLost() {
    const int runLost = Lost() - m_lostAtStart;
    if (m_runOverCounted || runLost <= m_runOwed - m_runDelivered) return;
    Fault(&Tally::overCounted,
          Format("run %d counted %d lost, but owes only %lld images (%lld sent, %lld delivered)",
                 m_run, runLost, static_cast<long long>(m_runOwed - m_runDelivered),
                 static_cast<long long>(m_runOwed), static_cast<long long>(m_runDelivered)));
    m_runOverCounted = true;  // tallied once a run
}

void World::CheckCounted() {
    // The receiver counts images lost by the gaps in ids between the blocks it accounts, and a
    // block given up at the front with its leader; never before a run's base, nor for a block
    // on probation, which leaves only delivered, its id the numbering then. So an image of a
    // numbering, or an id it skipped, not delivered while a later one of it was, is owed a
    // count, unless the receiver could not yet tell the numbering: it came before the
    // numbering's first delivery, or what passed it may have begun on probation (its first
    // datagram came before that delivery).
    int64_t owed = 0, exempt = 0;
    for (size_t end = m_images.size(); end > m_runFirstImage;) {
        const int numbering = m_images[end - 1].numbering;
        size_t begin = end;
        while (begin > m_runFirstImage && m_images[begin - 1].numbering == numbering) --begin;
        // The numbering's first delivery.
        size_t first = end;
        for (size_t i = begin; i < end; ++i)
            if (m_images[i].delivered &&
                (first == end || m_images[i].deliveredAt < m_images[first].deliveredAt))
                first = i;
        bool passed = false, passedInIt = false;
        for (size_t i = end; first < end && i-- > begin;) {
            const Sent& s = m_images[i];
            if (!s.delivered && passed &&
                std::ranges::find(m_standIns, s.block) == m_standIns.end())
                ++(i > first && passedInIt ? owed : exempt);
            if (s.delivered) {
                passed = true;
                passedInIt |= s.firstHandedAt > m_images[first].deliveredAt;
            }
            if (passed) (i > first && passedInIt ? owed : exempt) += s.skippedBefore;
        }
        end = begin;
    }
    const int64_t counted = Lost() - m_lostAtStart;
    const int64_t uncounted = std::clamp<int64_t>(owed + exempt - counted, 0, exempt);
    if (uncounted > 0) {
        Note("probation leaves %lld uncounted", static_cast<long long>(uncounted));
        m_tally.onProbation += static_cast<int>(uncounted);
    }
    if (counted < owed)
        Fault(&Tally::underCounted,
              Format("run %d counted %lld lost, but its numberings owe %lld (and %lld more that "
                     "probation may leave)",
                     m_run, static_cast<long long>(counted), static_cast<long long>(owed),
                     static_cast<long long>(exempt)));
}

void World::CheckDeliveries() {
    tSdkFrameStatistic s{};
    m_bucket.GetStatistic(&s);
    std::vector<const CFrameBuffer*>& found = m_found;
    found.clear();
    const int64_t now = Now();
    // Nor does it count while the host's receive thread gets no turn.
    const bool stalled = m_stalledUntilNs > m_lastCheckNs;
    m_lastCheckNs = now;
    const int64_t fillLimit =
        (200 + static_cast<int64_t>(m_options.resendTimeoutMs) * (m_options.resendRetries + 2) *
                   std::max(1, m_options.frameCount)) *
        kNsPerMs;
    for (int i = 0; i < m_poolSize; ++i) {
        Seen& seen = m_pool[static_cast<size_t>(i)];
        const CFrameBuffer& f = *seen.buffer;
        const int state = f.GetState();
        const uint32_t no = f.GetFrameNo();
        if (state == CFrameBuffer::kFull &&
            (seen.state != CFrameBuffer::kFull || seen.frameNo != no))
            found.push_back(&f);
        if (state == CFrameBuffer::kFilling) {
            // The bound counts while the stream goes on: a silence, of the camera or of a
            // network that loses everything, holds a frame that waits for its packets.
            const bool silent = m_silent || stalled || now - m_lastHandedNs > 30 * kNsPerMs;
            if (seen.state != CFrameBuffer::kFilling || seen.frameNo != no || silent)
                seen.fillingSince = now;
            else if (now - seen.fillingSince > fillLimit)
                Fail(Format("pool buffer %d (blk %u) has been filling for %lld ms", i, no,
                            static_cast<long long>((now - seen.fillingSince) / kNsPerMs)));
        }
        seen.state = state;
        seen.frameNo = no;
    }
    // The pool's ring does not say in which order the frames of one turn came: they are
    // checked in the order of the images they claim to be, after those of earlier turns.
    std::sort(found.begin(), found.end(), [](const CFrameBuffer* a, const CFrameBuffer* b) {
        return SerialOf(*a) < SerialOf(*b);
    });
    m_turnFirst = m_deliveredTotal;
    m_turnFrames = static_cast<uint32_t>(found.size());
    m_behindAtTurn = m_behind;
    for (const CFrameBuffer* f : found) Verify(*f);
    if (s.uGoodFrames - m_goodSeen != found.size())
        Fail(Format("%u frames delivered, %zu of them seen", s.uGoodFrames - m_goodSeen,
                    found.size()));
    m_goodSeen = s.uGoodFrames;
}

void World::Verify(const CFrameBuffer& frame) {
    CFrameBuffer& f = const_cast<CFrameBuffer&>(frame);
    const uint8_t* data = f.GetData();
    const uint32_t size = f.GetFilledSize();
    const uint32_t block = f.GetFrameNo();
    const uint32_t serial = SerialOf(frame);
    Note("delivered: blk %u, image #%u, %u bytes", block, serial, size);
    ++m_deliveredTotal;
    ++m_runDelivered;
    m_deliveredBlocks.push_back(block);
    // A frame of mixed bytes, or an image of a run before, is delivered as the run's image of its
    // id: that one is owed no count.
    if (serial == 0 || serial > m_images.size()) {
        Fault(&Tally::mixed, Format("a frame of blk %u that is no image the camera sent", block));
        m_standIns.push_back(block);
        return;
    }
    Sent& s = m_images[serial - 1];
    if (s.block != block || size != m_options.width * m_options.height || !SameBytes(s, data)) {
        Fault(&Tally::mixed, Format("frame of blk %u is not image #%u (blk %u) byte for byte",
                                    block, serial, s.block));
        m_standIns.push_back(block);
        return;
    }
    if (s.sentRun != m_run) m_standIns.push_back(block);
    if (f.GetTimestamp() != s.timestamp * 1000)
        Fault(&Tally::mixed, Format("image #%u delivered with timestamp %llu, sent with %llu",
                                    serial, static_cast<unsigned long long>(f.GetTimestamp()),
                                    static_cast<unsigned long long>(s.timestamp * 1000)));
    // Beyond the contract, older images delivered after this one (blocks of a run before whose
    // ids come after its) take its id out of the few the receiver remembers: a late network copy
    // of it is then a new image to the receiver, as a whole copy is. So is a late whole copy of
    // it once newer blocks took its id out. With no other frame delivered since, nothing is new.
    // The frames of one turn came in an order the pool does not tell: any other of the turn of
    // either delivery may have come between them, and older ones of its own turn after it.
    const bool sameTurn = s.delivered && s.turnFirst == m_turnFirst;
    const uint32_t between = !s.delivered ? 0
                             : sameTurn   ? m_turnFrames - 2
                                          : m_turnFirst - (s.turnFirst + s.turnFrames) +
                                              s.turnFrames - 1 + m_turnFrames - 1;
    if (s.delivered && between == 0)
        Fail(Format("image #%u (blk %u) delivered twice in a row", serial, block));
    else if (s.delivered && m_behind > s.behindAtDelivery)
        Fault(&Tally::twice,
              Format("image #%u (blk %u) delivered twice, older images after it", serial, block));
    else if (s.delivered && s.copied)
        Fault(&Tally::copied,
              Format("image #%u (blk %u) delivered again from a late whole copy", serial, block));
    else if (s.delivered)
        Fail(Format("image #%u (blk %u) delivered twice", serial, block));
    s.behindAtDelivery = m_behindAtTurn + (serial < m_lastDeliveredSerial ? 1 : 0);
    if (serial < m_lastDeliveredSerial) ++m_behind;
    s.turnFirst = m_turnFirst;
    s.turnFrames = m_turnFrames;
    if (serial <= m_lastDeliveredSerial)
        Fault(&Tally::outOfOrder, Format("image #%u (blk %u) delivered after image #%u", serial,
                                         block, m_lastDeliveredSerial));
    if (s.leaderHandedRun >= 0 && s.leaderHandedRun < m_run && m_running)
        Fault(&Tally::oldAfterStart,
              Format("image #%u (blk %u), whose leader came before the start, delivered after it",
                     serial, block));
    if (!s.delivered) s.deliveredAt = m_handedCount;
    s.delivered = true;
    m_lastDeliveredSerial = std::max(m_lastDeliveredSerial, serial);
    for (size_t i = 3; i < m_stretch.size(); ++i)
        if (m_stretch[i] == static_cast<int>(serial - 1) && m_stretchLost < 0) {
            m_stretchLost = Lost();
        }
}

void World::Disturbance(const char* what) {
    // The clean stretch ends: its images from the fourth on must be delivered, once the ones
    // before them have left (a newer one may wait for an older one to complete or be given up):
    // they are owed from then on.
    const int64_t hold =
        (20 + static_cast<int64_t>(m_options.resendTimeoutMs) * std::max(1, m_options.frameCount)) *
        kNsPerMs;
    for (size_t i = 3; i < m_stretch.size(); ++i) {
        const Sent& s = m_images[static_cast<size_t>(m_stretch[i])];
        if (!s.delivered) m_owed.push_back({m_stretch[i], s.lastArrivalNs + hold});
    }
    // The receiver reads what came during a stall of the host only after it, catching up at a
    // datagram per turn.
    for (Owed& o : m_owed) o.dueNs = std::max(o.dueNs, m_caughtUpNs + hold);
    if (!m_stretch.empty()) Note("stretch of %zu clean images ends: %s", m_stretch.size(), what);
    m_stretch.clear();
    m_stretchLost = -1;
    CheckOwed(false);
}

void World::CheckOwed(bool stopped) {
    // After a stop every one of them is due: the stop hands the frames held to the pool.
    std::erase_if(m_owed, [&](const Owed& o) {
        const Sent& s = m_images[static_cast<size_t>(o.image)];
        if (s.delivered) return true;
        if (!stopped && Now() < o.dueNs) return false;
        Fail(Format("image #%u (blk %u) of a clean stretch, its fourth or later, was not delivered",
                    s.serial, s.block));
        return true;
    });
}

void World::Fault(int Tally::*kind, const std::string& what) {
    if (!m_options.beyondContract) {
        Fail(what);
        return;
    }
    ++(m_tally.*kind);
    Note("tallied: %s", what.c_str());
}

}  // namespace gvspworld
