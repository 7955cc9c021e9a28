#include "gige/GVSPRun.h"

#include <algorithm>

#include "gige/GvspProtocol.h"

namespace gige = qv::gige;

void CGVSPRun::Restart() {
    m_last = 0;
    m_evidence = 0;
    m_lastTimestamp = 0;
    m_rivals = 0;
}

void CGVSPRun::Start() {
    // A start with nothing seen since the one before keeps what was seen before that.
    if (m_newestSeen != 0) m_newestBefore = m_newestSeen;
    m_newestSeen = 0;
    Restart();
}

void CGVSPRun::Seen(uint32_t blockId) {
    if (blockId != 0 && (m_newestSeen == 0 || gige::BlockAfter(m_newestSeen, blockId)))
        m_newestSeen = blockId;
}

CGVSPRun::Verdict CGVSPRun::Judge(uint32_t blockId, bool ownLeader, uint64_t timestamp) {
    const bool inRun = m_last == 0 || gige::BlockAfter(m_last, blockId);
    if (inRun && (!ownLeader || Current(timestamp))) {
        // Only a leader says its block is the run's: data of a block whose leader is refused
        // (or still to come) must not end a rival's blocks in a row.
        if (ownLeader) m_rivals = 0;
        return Verdict::kTake;
    }
    // Late packets of blocks passed, resent answers, tails: only a block's own leader says that
    // a camera numbers anew.
    if (!ownLeader) return Verdict::kRefuse;
    m_rivals = m_rivals != 0 && gige::BlockAfter(m_rivalLast, blockId) ? m_rivals + 1 : 1;
    m_rivalLast = blockId;
    return m_rivals < m_evidence ? Verdict::kRefuse : Verdict::kRestart;
}

bool CGVSPRun::Follows(uint32_t blockId, bool delivered) const {
    return m_last == 0 || gige::BlockAfter(m_last, blockId) || (delivered && m_evidence < 2);
}

uint32_t CGVSPRun::Account(uint32_t blockId) {
    const uint32_t lost = m_evidence >= 2 ? gige::BlocksBetween(m_last, blockId) : 0;
    m_last = blockId;
    m_evidence = std::min(m_evidence + 1, kSettled);
    return lost;
}

bool CGVSPRun::MayAskLeader(uint32_t blockId) const {
    return m_last != 0 || m_newestBefore == 0 || gige::BlockAfter(m_newestBefore, blockId);
}
