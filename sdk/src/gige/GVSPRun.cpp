#include "gige/GVSPRun.h"

#include <algorithm>

namespace gige = qv::gige;

void CGVSPRun::Start() {
    // A start with nothing seen since the one before keeps what was seen before that.
    if (m_newestSeen != 0) m_newestBefore = m_newestSeen;
    m_newestSeen = 0;
    Restart();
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

bool CGVSPRun::Account(uint32_t blockId, bool delivered, uint32_t* lost) {
    if (m_last != 0 && !gige::BlockAfter(m_last, blockId) && !(delivered && m_evidence < 2))
        return false;
    *lost = m_evidence >= 2 ? gige::BlocksBetween(m_last, blockId) : 0;
    m_last = blockId;
    m_evidence = std::min(m_evidence + 1, kSettled);
    return true;
}
