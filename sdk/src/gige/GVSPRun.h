// CGVSPRun: which blocks of the stream the receiver takes, and the lost images its gaps in block
// ids count. A camera may go on with its block ids across a stop, number afresh from 1, run them
// on while paused, or jump; blocks it sent before a stop may reach the socket after the next
// start, whole or cut, once or twice; and the network duplicates datagrams. Block ids alone
// cannot tell an old block from a new one of a camera that numbers afresh. What late packets
// cannot fake is the camera's clock, which runs on across a stop:
//
// - A leader whose timestamp is older than the run's clock (the newest leader accounted, raised
//   at a start to the newest the receiver has met, the ones read off at the stop and the start
//   included) is from before: its block is not taken, whatever its id, and the data of that
//   block starts nothing until a newer leader of its id comes. An equal timestamp is no sign of
//   age; a leader stamped 0 (a camera without a clock), or as the last two blocks accounted were
//   (a camera whose clock does not run), is judged by its id alone.
// - A leader the receiver has met already (the same block id and timestamp) is a duplicate.
// - Data without a leader starts a frame only for a block in the run's order, and not for an id
//   the run before a start reached (the rest of a block a stop cut, a block resent from the
//   camera's memory): its bytes would be taken for the new block of that id.
// - The host resets the camera's clock through the receiver's notice (ClockReset). The first
//   leader older than the run's clock after it starts a new epoch; but one among the clock's
//   last leaders met, of a block whose data came without it, is an image of the old clock whose
//   leader the receiver missed, from before. Frames of an older epoch still leave first. A
//   camera whose clock went back without a notice (it restarted) is followed once its leaders
//   have been refused for their age alone for kClockGoneBackNs with none taken: no block a stop
//   left behind comes for that long.
//
// Gaps in block ids are counted lost between blocks accounted in the run (delivered, or given up
// after their leader came), 1 to 4094 ids apart; a block further off, or behind, starts a new
// numbering without a gap. After a start the first block accounted is the run's base, and no gap
// is counted from a block whose id lies near the last one the run before reached: it may be one
// the stop left behind, and the camera's ids may have run on while it was paused.
//
// Used by the receive thread only (and by Start and Stop while it does not run).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "gige/GvspProtocol.h"

class CGVSPRun {
  public:
    // Leaders remembered to tell duplicates, and ids from before a start: more than a camera's
    // memory sends again.
    static constexpr size_t kRemembered = 64;
    // Ids this near the last one the run before a start reached may be blocks it left.
    static constexpr size_t kLeftoverIds = 16;
    // How long leaders refused for their age alone, none taken, show a clock gone back.
    static constexpr int64_t kClockGoneBackNs = 1000 * 1000000LL;

    enum class Leader {
        kNew,        // newer than the run's clock: its block may be taken
        kDuplicate,  // met before
        kOld,        // from before the run's clock
    };

    // A start of the stream: nothing accounted; the camera's clock keeps its place, raised to the
    // newest leader met; the ids the run before reached are old.
    void Start();
    // The host resets the camera's clock.
    void ClockReset();
    // A datagram read off at a stop (the run's last) or a start (whatever came while paused;
    // leader: with that timestamp).
    void ReadOff(uint32_t blockId, bool leader, uint64_t timestamp, bool atStop);
    // A leader, own (not resent) or resent. afterNotice: its block began after the last reset
    // notice (a resent one answers a frame whose data may be older). nowNs: for a clock gone
    // back.
    Leader Judge(uint32_t blockId, uint64_t timestamp, bool own, bool afterNotice, int64_t nowNs);
    // Reset notices taken so far.
    uint32_t Notices() const { return m_notices; }
    // A leader judged new was taken by a frame: its id is the run's again.
    void Taken(uint32_t blockId, uint64_t timestamp, bool own, int64_t nowNs);
    // A frame was begun for the block: after the next start its id is one the run before
    // reached.
    void Begun(uint32_t blockId) {
        m_begun.Add(blockId);
        m_seenId = blockId;
    }
    // Data of a block not in assembly came: its leader was missed (until it is taken).
    void DataWithoutLeader(uint32_t blockId) {
        m_missed.Add(blockId);
        // A late datagram of a run before is not where this one is.
        if (blockId != 0 && !IsOld(blockId)) m_seenId = blockId;
    }
    // Data of that id starts nothing (a block from before, or cut by a stop).
    void MarkOld(uint32_t blockId) { m_old.Add(blockId); }
    bool IsOld(uint32_t blockId) const { return m_old.Contains(blockId); }
    // Whether data of a block not in assembly comes in the run's order.
    bool Follows(uint32_t blockId) const {
        return m_last == 0 || qv::gige::BlockAfter(m_last, blockId);
    }
    // A block leaves assembly at the front with its leader (delivered, or given up after its
    // leader came), of that clock epoch: the ids it skipped since the last one, to be counted
    // lost.
    uint32_t Account(uint32_t blockId, uint64_t timestamp, uint32_t epoch);
    // Whether a leader of that epoch and timestamp is older than the run's clock now (it was
    // taken before a newer block left).
    bool Behind(uint64_t timestamp, uint32_t epoch) const {
        return epoch == m_epoch && m_floorSet && timestamp != 0 && timestamp < m_floor;
    }
    uint32_t Epoch() const { return m_epoch; }
    // A reset of the camera's clock was told and its new clock not met yet.
    bool ResetPending() const { return m_noticesMet < m_notices; }
    uint32_t Last() const { return m_last; }
    // Own leaders taken so far: what came before a block's own leader can be told by it.
    uint64_t LeadersTaken() const { return m_leadersTaken; }
    uint64_t LeadersAtStart() const { return m_leadersAtStart; }
    // Whether the id lies within kLeftoverIds of the last one met before the start.
    bool NearBefore(uint32_t blockId) const;

  private:
    // The last N block ids added, each once.
    template <size_t N>
    class IdRing {
      public:
        void Add(uint32_t id) {
            if (id == 0 || Contains(id)) return;
            m_ids[m_next] = static_cast<uint16_t>(id);
            m_next = (m_next + 1) % N;
        }
        bool Contains(uint32_t id) const {
            return id != 0 && std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end();
        }
        void Remove(uint32_t id) {
            std::replace(m_ids.begin(), m_ids.end(), static_cast<uint16_t>(id), uint16_t{0});
        }
        void Clear() { m_ids.fill(0); }
        const std::array<uint16_t, N>& Ids() const { return m_ids; }

      private:
        std::array<uint16_t, N> m_ids{};
        size_t m_next = 0;
    };

    struct MetLeader {
        uint32_t blockId = 0;
        uint64_t timestamp = 0;
        uint32_t epoch = 0;
        uint32_t run = 0;       // the start it came after
        bool ofTheRun = false;  // taken or read off, not refused
    };
    // thisRun: met since the start only.
    bool Met(uint32_t blockId, uint64_t timestamp, bool thisRun = false) const;
    // The oldest of the clock's last leaders of the run (UINT64_MAX: none); lastRunOnly: of
    // those met since the start the last of them came after.
    uint64_t OldestRecent(bool lastRunOnly = false) const;
    // Whether a leader of a clock just started again reads as the clock before it did.
    bool OfTheClockBefore(uint64_t timestamp, int64_t nowNs) const;
    // A leader not met before, against the run's clock.
    Leader Age(uint32_t blockId, uint64_t timestamp, bool own, bool afterNotice, int64_t nowNs);
    // While a reset of the clock is awaited: whether a leader older than the run's clock is an
    // image of the clock before it rather than the new clock's first.
    bool FromBeforeTheReset(uint32_t blockId, uint64_t timestamp) const;
    void Remember(uint32_t blockId, uint64_t timestamp, bool ofTheRun);
    // nowNs: when it was met (-1: not known, a datagram read off).
    void Newest(uint32_t blockId, uint64_t timestamp, int64_t nowNs = -1);
    void NewClock();

    uint32_t m_last = 0;  // the last block accounted; 0: none since the start
    uint64_t m_leadersTaken = 0;
    uint64_t m_leadersAtStart = 0;
    bool m_fromLeftover = false;  // m_last may be a block the run before left
    uint32_t m_epoch = 0;
    bool m_floorSet = false;
    uint64_t m_floor = 0;       // leaders older are from before
    bool m_clockStill = false;  // the last two blocks accounted had the same timestamp
    bool m_newestSet = false;
    uint64_t m_newest = 0;    // the newest leader met in this epoch
    uint32_t m_newestId = 0;  // its block id
    int64_t m_newestNs = -1;  // when it was met (-1: not known)
    // The epoch's first leader met, and when: with the newest, the clock's pace.
    uint64_t m_clockFirst = 0;
    int64_t m_clockFirstNs = -1;
    uint32_t m_notices = 0;
    uint32_t m_noticesMet = 0;  // by a new clock's first leader (or nothing to go back from)
    uint32_t m_noticesBeforeClock = 0;  // the notices given before this clock's first leader
    uint32_t m_noticeRun = 0;           // the run the last notice came in
    uint32_t m_runs = 1;
    // The clock before the last new one: its last leaders' oldest and their span, and the own
    // leaders taken since.
    bool m_beforeSet = false;
    uint64_t m_beforeOldest = 0;
    uint64_t m_beforeSpan = 0;
    uint32_t m_leadersSinceNewClock = 0;
    int64_t m_refusedSinceNs = -1;  // own leaders refused for their age since (-1: none)
    uint32_t m_seenId = 0;          // the block met last
    uint32_t m_beforeId = 0;        // the one met last before the start (0: none)
    std::array<MetLeader, kRemembered> m_met{};
    size_t m_metNext = 0;
    IdRing<kRemembered> m_old;
    // Blocks accounted in this run lately: a gap does not count them again.
    IdRing<kRemembered> m_accounted;
    // Blocks begun lately: old for the next run.
    IdRing<kLeftoverIds> m_begun;
    // Blocks whose data came without their leader: images whose leader the receiver missed
    // (old for the next run too).
    IdRing<kLeftoverIds> m_missed;
};
