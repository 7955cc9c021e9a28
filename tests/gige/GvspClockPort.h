// The receive loop's outside world on a clock the test moves, for tests that turn the loop by
// hand: a wait passes its whole time at once with nothing come, a nap its nap, the keep-alive goes
// nowhere. Which datagrams Receive hands over is the subclass's.
#pragma once

#include <cstdint>
#include <utility>

#include "gige/GVSPReceiverBySocket.h"

namespace gvsptest {

class ClockPort : public CGVSPReceiverBySocket::Port {
  public:
    static constexpr int64_t kStartNs = 1000LL * 1000000000LL;

    int64_t NowNs() override { return m_nowNs; }
    bool Wait(int ms) override {
        m_nowNs += int64_t{ms} * 1000000 + TakeLate();
        return false;
    }
    void Nap() override {
        m_nowNs += int64_t{CGVSPReceiverBySocket::kBatchNapUs} * 1000 + TakeLate();
    }
    void SendDummy() override {}
    // Time passing while the loop gets no turn (a busy machine).
    void Advance(int64_t ns) { m_nowNs += ns; }
    // The loop's next nap or wait ends that much late: the thread gets the processor late.
    void Late(int64_t ns) { m_lateNs = ns; }

  protected:
    void RestartClock() { m_nowNs = kStartNs; }
    int64_t TakeLate() { return std::exchange(m_lateNs, 0); }

  private:
    int64_t m_nowNs = kStartNs;
    int64_t m_lateNs = 0;
};

}  // namespace gvsptest
