#include "gige/GVSPRun.h"

#include <algorithm>

namespace gige = qv::gige;

void CGVSPRun::Start() {
    ++m_runs;
    m_last = 0;
    m_leadersAtStart = m_leadersTaken;
    m_fromLeftover = false;
    if (m_newestSet && (!m_floorSet || m_newest > m_floor)) {
        m_floor = m_newest;
        m_floorSet = true;
    }
    m_beforeId = m_seenId;
    for (uint16_t id : m_begun.Ids()) MarkOld(id);
    for (uint16_t id : m_missed.Ids()) MarkOld(id);
    m_begun.Clear();
    m_accounted.Clear();
    m_refusedSinceNs = -1;
}

void CGVSPRun::ReadOff(uint32_t blockId, bool leader, uint64_t timestamp, bool atStop) {
    if (blockId == 0) return;
    // The run reached what the stop read off, the rest of its last blocks: not a late datagram
    // of a run before it (ids the receiver keeps as old, or far from where this run was). What
    // came while paused may be late datagrams of a run before.
    const bool near = m_seenId == 0 || (gige::BlockAfter(m_seenId, blockId) &&
                                        gige::BlocksBetween(m_seenId, blockId) < kLeftoverIds);
    if (atStop && !IsOld(blockId) && near) m_seenId = blockId;
    MarkOld(blockId);
    // A copy of a leader met before tells nothing new of the camera's clock (it may be of the
    // clock before a reset).
    if (!leader || Met(blockId, timestamp)) return;
    Remember(blockId, timestamp, true);
    Newest(blockId, timestamp);
}

bool CGVSPRun::Met(uint32_t blockId, uint64_t timestamp, bool thisRun) const {
    // Of a run before and a clock before, a leader that reads alike is no copy: a camera that
    // numbers afresh and starts its clock again at every start sends such leaders again. (Of the
    // clock the run has now, it cannot be told from a copy the camera's memory sends.)
    return std::any_of(m_met.begin(), m_met.end(), [&](const MetLeader& m) {
        return m.blockId == blockId && m.timestamp == timestamp &&
               (m.run == m_runs || (!thisRun && m.epoch == m_epoch));
    });
}

CGVSPRun::Leader CGVSPRun::Judge(uint32_t blockId, uint64_t timestamp, bool own, bool afterNotice,
                                 int64_t nowNs) {
    // A camera without a clock stamps its leaders 0, one whose clock does not run all alike:
    // their ids alone tell, and of the latter a copy met in this run is a copy (after a start
    // the camera may number afresh, and its leaders read as before), as is one met before of an
    // id the run has passed.
    if (timestamp == 0) return Leader::kNew;
    if (m_clockStill && timestamp == m_floor) {
        // A copy met before the start is one too where the run has passed its id since.
        const bool passed = m_last != 0 && (blockId == m_last || gige::BlockAfter(blockId, m_last));
        if (Met(blockId, timestamp, !passed)) return Leader::kDuplicate;
        Remember(blockId, timestamp, true);
        return Leader::kNew;
    }
    if (Met(blockId, timestamp)) return Leader::kDuplicate;
    const Leader verdict = Age(blockId, timestamp, own, afterNotice, nowNs);
    // Met now, whatever becomes of it: a copy later is a duplicate. Only a leader of the run
    // tells of the camera's clock.
    Remember(blockId, timestamp, verdict == Leader::kNew);
    return verdict;
}

CGVSPRun::Leader CGVSPRun::Age(uint32_t blockId, uint64_t timestamp, bool own, bool afterNotice,
                               int64_t nowNs) {
    // An image the memory of a camera whose clock started again still sends: it reads as its
    // clock did before, far ahead of the new one.
    if (afterNotice && OfTheClockBefore(timestamp, nowNs)) return Leader::kOld;
    // An equal timestamp of another block is no sign of age: a clock that does not run. Between
    // the last block accounted and the newest leader met, a leader is one the network reordered,
    // whatever the host said of the clock; unless its id follows the newest's (within a clock
    // ids and time go together, and no reorder makes a later block older).
    const bool older = m_floorSet && timestamp < m_floor;
    const bool back = own && ResetPending() && m_newestSet && timestamp < m_newest &&
                      (!m_floorSet || gige::BlockAfter(m_newestId, blockId));
    if (!older && !back) return Leader::kNew;
    // The camera's clock went back: when the host said it would (the leader of the new clock's
    // first block may be one resent, for a block begun since), or when no newer own leader has
    // come for long. Else a block from before.
    if (ResetPending() && afterNotice && !FromBeforeTheReset(blockId, timestamp)) {
        NewClock();
        return Leader::kNew;
    }
    if (!own) return Leader::kOld;
    if (m_refusedSinceNs < 0) m_refusedSinceNs = nowNs;
    if (nowNs - m_refusedSinceNs < kClockGoneBackNs) return Leader::kOld;
    NewClock();
    return Leader::kNew;
}

bool CGVSPRun::FromBeforeTheReset(uint32_t blockId, uint64_t timestamp) const {
    // An image whose data came without its leader, among the last few leaders of the run's clock
    // (a camera's memory holds no more images than that): the rest of an image of before whose
    // leader the receiver missed. A clock that starts again reads less than they did.
    return m_missed.Contains(blockId) && timestamp > OldestRecent();
}

uint64_t CGVSPRun::OldestRecent(bool lastRunOnly) const {
    uint64_t oldest = UINT64_MAX;
    uint32_t run = 0;  // of the last one met
    for (size_t i = 1; i <= kLeftoverIds; ++i) {
        const MetLeader& m = m_met[(m_metNext + kRemembered - i) % kRemembered];
        if (m.blockId == 0 || !m.ofTheRun || m.epoch != m_epoch) continue;
        if (run == 0) run = m.run;
        if (!lastRunOnly || m.run == run) oldest = std::min(oldest, m.timestamp);
    }
    return oldest;
}

bool CGVSPRun::OfTheClockBefore(uint64_t timestamp, int64_t nowNs) const {
    // Within the few images a camera's memory holds after the new clock's first: a leader that
    // reads as the last ones of the clock before did (or as the few after them it may have held),
    // and ahead of the new clock's newest by more than those last ones spanned (the new clock
    // runs on by frame periods). Only where the clock before had run long: a clock started again
    // soon after another start reads as that one did within a pause.
    if (!(m_beforeSet && m_leadersSinceNewClock < kLeftoverIds && m_newestSet &&
          m_beforeOldest / kLeftoverIds > m_beforeSpan && timestamp >= m_beforeOldest &&
          timestamp - m_beforeOldest <= 2 * m_beforeSpan && timestamp > m_newest &&
          timestamp - m_newest > m_beforeSpan))
        return false;
    // A camera's memory is sent within moments of the new clock's first image: long after it,
    // a leader is the new clock's (a camera silent for a while), whatever the old one read.
    if (m_clockFirstNs >= 0 && nowNs - m_clockFirstNs >= kClockGoneBackNs) return false;
    // Sooner, where the new clock's leaders tell its pace against the host's, it may have run
    // that far since its newest. Twice the pace, for a host that took the datagrams late.
    const int64_t ranNs = m_newestNs - m_clockFirstNs;
    if (m_clockFirstNs < 0 || m_newestNs < 0 || ranNs <= 0 || nowNs <= m_newestNs) return true;
    const long double pace = static_cast<long double>(m_newest - m_clockFirst) / ranNs;
    const long double since = pace * static_cast<long double>(nowNs - m_newestNs);
    return static_cast<long double>(timestamp - m_newest) > 2 * since + m_beforeSpan;
}

void CGVSPRun::NewClock() {
    // Of the run the clock's last leaders came in: a pause between them is no time it ran.
    const uint64_t oldest = OldestRecent(true);
    m_beforeSet = m_newestSet && oldest != UINT64_MAX && oldest <= m_newest;
    if (m_beforeSet) {
        m_beforeOldest = oldest;
        m_beforeSpan = m_newest - oldest;
    }
    m_leadersSinceNewClock = 0;
    // One notice, one new clock: two given before any leader of the clock between them came
    // are met by two new clocks, or by a block of this one accounted.
    if (m_noticesMet < m_notices) ++m_noticesMet;
    m_noticesBeforeClock = m_notices;
    ++m_epoch;
    m_floorSet = m_newestSet = false;
    m_refusedSinceNs = -1;
}

void CGVSPRun::ClockReset() {
    // Notices of one run before any leader of the clock between them came are one reset to the
    // camera's images; those of two runs each wait for a new clock (a run between may have sent
    // images under the clock between).
    const bool again = ResetPending() && m_noticeRun == m_runs;
    m_noticeRun = m_runs;
    ++m_notices;
    if (again) ++m_noticesMet;
    // With no leader met yet there is no clock to go back from.
    if (!m_floorSet && !m_newestSet) m_noticesMet = m_notices;
}

void CGVSPRun::Taken(uint32_t blockId, uint64_t timestamp, bool own, int64_t nowNs) {
    m_refusedSinceNs = -1;
    if (own) {
        ++m_leadersTaken;
        ++m_leadersSinceNewClock;
    }
    m_seenId = blockId;
    Newest(blockId, timestamp, nowNs);
    m_old.Remove(blockId);
    m_missed.Remove(blockId);
}

uint32_t CGVSPRun::Account(uint32_t blockId, uint64_t timestamp, uint32_t epoch) {
    uint32_t lost = 0;
    if (m_last != 0 && !m_fromLeftover && gige::BlockAfter(m_last, blockId)) {
        lost = gige::BlocksBetween(m_last, blockId);
        // A block accounted already in this run is not lost again: one of a numbering the
        // camera left may have left after blocks of the new one.
        for (uint16_t id : m_accounted.Ids())
            if (lost > 0 && id != 0 && gige::BlockAfter(m_last, id) &&
                gige::BlockAfter(id, blockId))
                --lost;
    }
    m_last = blockId;
    m_accounted.Add(blockId);
    m_fromLeftover = NearBefore(blockId);
    if (epoch == m_epoch && timestamp != 0) {
        m_noticesMet = std::max(m_noticesMet, m_noticesBeforeClock);
        m_clockStill = m_floorSet && timestamp == m_floor;
        if (!m_floorSet || timestamp > m_floor) {
            m_floor = timestamp;
            m_floorSet = true;
        }
    }
    return lost;
}

bool CGVSPRun::NearBefore(uint32_t blockId) const {
    if (m_beforeId == 0) return false;
    if (blockId == m_beforeId) return true;
    return gige::BlockAfter(m_beforeId, blockId)
               ? gige::BlocksBetween(m_beforeId, blockId) < kLeftoverIds
               : gige::BlocksBetween(blockId, m_beforeId) < kLeftoverIds;
}

void CGVSPRun::Remember(uint32_t blockId, uint64_t timestamp, bool ofTheRun) {
    if (timestamp == 0) return;
    m_met[m_metNext] = {blockId, timestamp, m_epoch, m_runs, ofTheRun};
    m_metNext = (m_metNext + 1) % kRemembered;
}

void CGVSPRun::Newest(uint32_t blockId, uint64_t timestamp, int64_t nowNs) {
    if (timestamp == 0) return;
    if (!m_newestSet) {
        m_clockFirst = timestamp;
        m_clockFirstNs = nowNs;
    }
    if (!m_newestSet || timestamp > m_newest) {
        m_newestNs = nowNs;
        m_newest = timestamp;
        m_newestId = blockId;
        m_newestSet = true;
    }
}
