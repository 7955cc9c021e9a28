// CGVSPRun: which blocks of the stream belong to the run of block ids the receiver follows, and
// the lost images its gaps count. A camera may go on with its block ids across a stop or number
// afresh from 1, may jump ahead, and blocks sent before a stop may reach the socket after the
// next start; no single block tells which. The run is told by evidence that timing cannot fake:
//
// - Ids. A block belongs when it lies 1 to 4094 ids after the last block accounted (delivered,
//   or given up after its leader came), across the wrap too; anything else is older. After a
//   start, with nothing accounted yet, every block belongs.
// - Blocks in a row. Each block accounted is evidence for the run, up to kSettled blocks. The
//   blocks of a rival numbering (own leaders of blocks that do not belong, each after the one
//   before) take the run over once they are as many as the run's evidence, with no leader of the
//   run taken in between (a leader the timestamps refuse is a rival's too): one block after a start
//   that met a single block from before the stop, kSettled blocks for a run that has delivered that
//   many (a camera that jumped its ids). A gap in ids is counted lost only between blocks of a run
//   of two blocks or more: after a start, the block first accounted may be one the stop left
//   behind.
// - Leader timestamps. A camera's clock runs on across a stop, so a leader older than the last
//   block delivered is from before it; that holds while the run is young (a host that resets the
//   camera's clock while it streams must not lose its stream for it), and always for a leader the
//   camera resends.
// - What the receiver saw before the start. A block without its leader, of an id the receiver had
//   reached before the start, may be the rest of a block the stop cut: it asks the camera for
//   nothing until the run has delivered a block.
//
// Used by the receive thread only (and by Start and Stop while it does not run).
#pragma once

#include <cstdint>

#include "gige/GvspProtocol.h"

class CGVSPRun {
  public:
    // Blocks accounted in a row that make a run as settled as it gets.
    static constexpr int kSettled = 3;

    enum class Verdict {
        kTake,     // a block of the run: it starts a frame
        kRefuse,   // not of the run
        kRestart,  // a rival numbering takes the run over (Restart): it starts a frame
    };

    // A start of the stream: a new run, nothing accounted; the ids seen so far are the previous
    // run's.
    void Start();
    // A new run within the stream (a rival took over): nothing accounted.
    void Restart() {
        m_last = 0;
        m_evidence = m_rivals = 0;
        m_lastTimestamp = 0;
    }
    // A block the receiver met (a frame begun, or a datagram read off at a stop or start).
    void Seen(uint32_t blockId) {
        if (blockId != 0 && (m_newestSeen == 0 || qv::gige::BlockAfter(m_newestSeen, blockId)))
            m_newestSeen = blockId;
    }
    // Whether a block not in assembly starts a frame. ownLeader: the packet is the block's own
    // leader (not an error, not resent), with its timestamp.
    Verdict Judge(uint32_t blockId, bool ownLeader, uint64_t timestamp);
    // Whether a leader's timestamp allows its block into the run. A resent leader answers a
    // frame of a block after the last one delivered, so it is never older than that one, however
    // long the run: an older one comes from the camera's memory of a run before.
    bool Current(uint64_t timestamp, bool ownLeader = true) const {
        return (ownLeader && m_evidence >= kSettled) || timestamp >= m_lastTimestamp;
    }
    // A block leaves assembly at the front with its leader received. It takes its place in the
    // run's order when it is one after the last accounted; a block delivered may also be the
    // second of a run (a frame begun before the run had a base, far from the first in ids), one
    // given up is no evidence. False when it does not; else lost: the ids skipped since the last
    // one accounted, to be counted lost.
    bool Account(uint32_t blockId, bool delivered, uint32_t* lost);
    void Delivered(uint64_t timestamp) { m_lastTimestamp = timestamp; }
    // Whether a frame still without its leader may ask the camera for it.
    bool MayAskLeader(uint32_t blockId) const {
        return m_last != 0 || m_newestBefore == 0 || qv::gige::BlockAfter(m_newestBefore, blockId);
    }
    uint32_t Last() const { return m_last; }

  private:
    uint32_t m_last = 0;  // the last block accounted; 0: none since the start
    int m_evidence = 0;   // blocks accounted in a row, up to kSettled
    uint64_t m_lastTimestamp = 0;
    uint32_t m_rivalLast = 0;  // the newest block of a rival numbering, while it has any
    int m_rivals = 0;
    uint32_t m_newestSeen = 0;    // since the start (0: none)
    uint32_t m_newestBefore = 0;  // before it
};
