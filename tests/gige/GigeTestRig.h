// Shared pieces of the GigE device tests: a simulated mono IMX290 camera on a loopback address of
// the test's own namespace, and the SDK's device object made from its discovery answer, as
// discovery would make it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SimGigeImx290Camera.h"
#include "gige/GigeCameraBySocket.h"
#include "gige/GvcpProtocol.h"

namespace gigetest {

inline qv::gige::DISCOVERY_ACK_DATA AckOf(const std::vector<uint8_t>& payload) {
    qv::gige::DISCOVERY_ACK_DATA ack;
    EXPECT_EQ(payload.size(), sizeof ack);
    std::memset(&ack, 0, sizeof ack);
    std::memcpy(&ack, payload.data(), std::min(payload.size(), sizeof ack));
    return ack;
}

// Device: CGigeCameraBySocket, or a test's class derived from it.
template <typename Device = CGigeCameraBySocket>
std::shared_ptr<Device> DeviceFor(qvsim::CSimGigeFirmware& firmware, const char* netcard = "lo") {
    const qv::gige::DISCOVERY_ACK_DATA ack = AckOf(firmware.DiscoveryAnswer());
    const std::string serial(ack.serialNumber, strnlen(ack.serialNumber, 16));
    const std::string model(ack.modelName, strnlen(ack.modelName, 32));
    return std::make_shared<Device>(serial.c_str(), model.c_str(), "v1.2", netcard, ack);
}

// Sets an environment variable for its lifetime (nullptr: unset), then puts the old one back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

  private:
    std::string m_name;
    std::optional<std::string> m_old;
};

inline uint32_t Be32(const std::vector<uint8_t>& p, size_t at) {
    return static_cast<uint32_t>(p[at]) << 24 | static_cast<uint32_t>(p[at + 1]) << 16 |
           static_cast<uint32_t>(p[at + 2]) << 8 | p[at + 3];
}

// A recorded WRITEREG as (address, value) pairs.
inline std::vector<uint32_t> Pairs(const qvsim::CSimGigeCamera::Command& c) {
    std::vector<uint32_t> words;
    for (size_t i = 0; i + 4 <= c.payload.size(); i += 4) words.push_back(Be32(c.payload, i));
    return words;
}

// The commands of one code, in order.
inline std::vector<qvsim::CSimGigeCamera::Command> Only(qvsim::CSimGigeCamera& camera,
                                                        uint16_t code) {
    std::vector<qvsim::CSimGigeCamera::Command> out;
    for (auto& c : camera.Commands())
        if (c.command == code) out.push_back(c);
    return out;
}

// The transactions of one code, in order: the tries of one transaction carry one request id, so
// a try the host sent again because the camera's answer was late under load counts once.
inline std::vector<qvsim::CSimGigeCamera::Command> Transactions(qvsim::CSimGigeCamera& camera,
                                                                uint16_t code) {
    std::vector<qvsim::CSimGigeCamera::Command> out;
    for (auto& c : camera.Commands())
        if (c.command == code && (out.empty() || out.back().reqId != c.reqId)) out.push_back(c);
    return out;
}

// Every transaction, in order (see Transactions).
inline std::vector<qvsim::CSimGigeCamera::Command> AllTransactions(qvsim::CSimGigeCamera& camera) {
    std::vector<qvsim::CSimGigeCamera::Command> out;
    for (auto& c : camera.Commands())
        if (out.empty() || out.back().reqId != c.reqId || out.back().command != c.command)
            out.push_back(c);
    return out;
}

// Every transaction, in order, as (address, value) pairs for a register write and as its code
// alone for any other command; the heartbeat, a read of the control register that may fall at any
// time, is left out. only: the one command code kept (0: all).
inline std::vector<std::vector<uint32_t>> Traffic(qvsim::CSimGigeCamera& camera,
                                                  uint16_t only = 0) {
    constexpr uint16_t kReadReg = 0x0080;
    constexpr uint16_t kWriteReg = 0x0082;
    std::vector<std::vector<uint32_t>> out;
    for (const auto& c : AllTransactions(camera)) {
        if (c.command == kReadReg && c.payload.size() == 4 && Be32(c.payload, 0) == 0x0A00)
            continue;
        if (only != 0 && c.command != only) continue;
        out.push_back(c.command == kWriteReg ? Pairs(c) : std::vector<uint32_t>{c.command});
    }
    return out;
}

// A capture start's register writes, the receiver on port: the clear first when the start repeats
// one, the stream registers, and the acquisition start where the camera announces acquisition
// control.
inline std::vector<std::vector<uint32_t>> StartTraffic(uint32_t port, bool clear,
                                                       bool acquisition = true) {
    std::vector<std::vector<uint32_t>> out;
    if (clear) out.push_back({0x0D00, 0, 0x0D18, 0});
    out.push_back({0x0D04, 1500, 0x0D00, port, 0x0D18, 0xFFFFFFFF});
    if (acquisition) out.push_back({0x20000000, 1});
    return out;
}

// A camera at 127.0.0.<host> and its device object, closed.
class CameraRig {
  public:
    explicit CameraRig(SimGigeImx290Options options = {}) : m_sim(Defaults(std::move(options))) {
        m_device = DeviceFor(m_sim.Firmware());
    }
    ~CameraRig() {
        while (m_opened-- > 0) m_device->Close();
    }
    CSimGigeImx290Camera& Sim() { return m_sim; }
    qvsim::CSimGigeCamera& Camera() { return m_sim.Camera(); }
    CGigeCameraBySocket& Device() { return *m_device; }
    std::shared_ptr<CGigeCameraBySocket> Shared() { return m_device; }
    int Open() {
        const int r = m_device->Open(nullptr);
        if (r == 0) ++m_opened;
        return r;
    }
    void Close() {
        if (m_opened > 0) {
            --m_opened;
            m_device->Close();
        }
    }

  private:
    static SimGigeImx290Options Defaults(SimGigeImx290Options o) {
        if (o.ip == "127.0.0.2") o.ip = "127.0.0.2";
        return o;
    }
    CSimGigeImx290Camera m_sim;
    std::shared_ptr<CGigeCameraBySocket> m_device;
    int m_opened = 0;
};

}  // namespace gigetest
