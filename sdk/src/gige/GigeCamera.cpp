// CGigeCamera: construction, Open and Close, the heartbeat, the alive check, and the stream
// (open with packet-size negotiation, capture start and stop, close).
#include "gige/GigeCamera.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/ByteOrder.h"
#include "common/Log.h"
#include "device/CameraInitParam.h"
#include "frames/FrameBucket.h"
#include "gige/GVSPReceiver.h"
#include "gige/SocketException.h"
#include "services/TimerMng.h"
#include "storage/StorageData.h"

namespace gige = qv::gige;

namespace {

// Period of the heartbeat timer that Open creates. OpenStream may later reset it to the stream's
// heartbeat timeout minus kHeartbeatLeadMs.
constexpr int kHeartbeatPeriodMs = 3000;
// Heartbeat timeout that Open writes to the camera when the environment sets none. Any positive
// timeout below it, from the environment or from OpenStream's parameter, is raised to it.
constexpr int kDefaultHeartbeatMs = 5000;
// The stream's heartbeat timer runs this much ahead of the camera's timeout.
constexpr int kHeartbeatLeadMs = 2000;
// Consecutive failed timer checks before the producer is told the device is lost. At the default
// 3000 ms period, that is about 9 s of silence plus each check's own wait.
constexpr int kMissesForLoss = 3;
// The probe of a camera whose channel is closed waits this long per try, up to kAliveProbeTries
// times, so about 900 ms at most.
constexpr int kAliveProbeTimeoutMs = 300;
constexpr int kAliveProbeTries = 3;
// Packet size negotiation waits this long for each test packet, then tries a size kNegotiationStep
// bytes smaller.
constexpr int kNegotiationWaitMs = 200;
constexpr int kNegotiationStep = 1000;
// Receive buffer asked for the negotiation socket: 10 MiB, so a test packet up to kMaxPacketSize
// has room.
constexpr int kStreamReceiveBuffer = 0xA00000;
// The packet sizes a stream may use: an Ethernet frame up to a jumbo frame.
constexpr uint32_t kMinPacketSize = 1500;
constexpr uint32_t kMaxPacketSize = 9000;

// Pairs a model code from the device property with a hardware type. GetFpgaType searches
// kModelTypes linearly for the code.
struct ModelType {
    uint32_t model;
    int type;
};
// A code not listed here gives type 0, and Open refuses the camera for it.
constexpr ModelType kModelTypes[] = {
    {0xAA310001, 200}, {0xAA310002, 200}, {0xAA310003, 201}, {0xAA310004, 202},
    {0xAA310005, 203}, {0xAA310006, 204}, {0xAA310007, 204}, {0xAA320001, 205},
};

}  // namespace

// The constructor only copies the discovery answer and derives the control channel's peer address
// from it. Nothing is sent to the camera until Open.
CGigeCamera::CGigeCamera(const char* serial, const char* model, const char* version,
                         const char* netcard, const DISCOVERY_ACK_DATA& ack)
    : CJNDevice(serial, model, version),
      m_netcardName(netcard != nullptr ? netcard : ""),
      m_discoveryAck(ack) {
    uint32_t ip;
    // The current IP's four bytes are copied into the integer as they lie, with no byte swap in
    // this code, and Address receives them in that form.
    std::memcpy(&ip, ack.currentIp, sizeof ip);
    m_peerAddr = LQComponent::Address(ip, gige::GvcpPort());
    std::memset(m_msgBuf, 0, sizeof m_msgBuf);
    // The serial number field of the answer is 16 bytes and need not be terminated.
    std::memset(m_sn, 0, sizeof m_sn);
    // strnlen bounds the copy by the field's size. m_sn was zeroed first, so a serial shorter than
    // the field ends terminated.
    std::memcpy(m_sn, ack.serialNumber, strnlen(ack.serialNumber, sizeof ack.serialNumber));
}

CGigeCamera::~CGigeCamera() {
    // Runs the whole teardown whatever the open count is. Shutdown returns early for parts already
    // closed.
    Shutdown();
}

int CGigeCamera::GetFpgaType(const CameraProperty* prop) {
    // A null property, or a model code missing from kModelTypes, gives 0.
    if (prop == nullptr) return 0;
    for (const ModelType& m : kModelTypes)
        if (m.model == prop->modelCode) return m.type;
    return 0;
}

int CGigeCamera::GetHardwareType() {
    return m_hardwareType;
}

// ---- Open and close ------------------------------------------------------------------------

int CGigeCamera::HeartbeatTimeoutFromEnvironment() {
    const char* text = std::getenv("QVCAM_GIGE_DEBUG_HEARTBEAT");
    // An unset or empty variable gives the default timeout.
    if (text == nullptr || *text == '\0') return kDefaultHeartbeatMs;
    // Leading digits count; a text without them reads as 0.
    const long value = std::strtol(text, nullptr, 10);
    // Traced: "3000" gives 5000, "7000" gives 7000, and "abc" gives 0, which is returned as it
    // stands. Values beyond int are clamped to INT_MAX or INT_MIN.
    if (value >= 1 && value < kDefaultHeartbeatMs) return kDefaultHeartbeatMs;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

bool CGigeCamera::ChannelOpen() {
    // Taken under m_cmdMutex so the check does not race a command being sent or the channel
    // closing.
    std::lock_guard lock(m_cmdMutex);
    return m_gvcpSocket.IsOpened();
}

void CGigeCamera::CloseChannel() {
    std::lock_guard lock(m_cmdMutex);
    m_gvcpSocket.close();
}

int CGigeCamera::Open(void* opener) {
    (void)opener;
    std::lock_guard openLock(m_openMutex);
    // fetch_add returns the count before the increment. Only the first opener, seeing 0, opens the
    // channel; later callers get success without touching the camera.
    if (m_openRef.fetch_add(1) > 0) return CAMERA_STATUS_SUCCESS;

    {
        std::lock_guard lock(m_cmdMutex);
        try {
            m_gvcpSocket.open();
            // Port 0 binds any free local port. A failed bind is turned into the same exception as
            // a failed open, so both paths close the socket.
            if (m_gvcpSocket.bind(static_cast<uint16_t>(0)) != 0)
                throw LQComponent::SocketException("[bind] Cannot bind");
        } catch (const LQComponent::SocketException& e) {
            qv::Log("GigE camera socket failed: %s\r\n", e.what());
            m_gvcpSocket.close();
            // Every failure path in Open puts the count back to 0, so the next Open tries again
            // from scratch.
            m_openRef.store(0);
            return -2;
        }
        // Request ids start again at 1 for each new channel.
        m_reqId = 1;
    }

    const int heartbeat = HeartbeatTimeoutFromEnvironment();
    // One command writes three register/value pairs: control of the camera, the heartbeat timeout,
    // and the GVCP configuration set to 0.
    int r = WriteRegs({gige::kRegCcp, gige::kCcpControl, gige::kRegHeartbeatTimeout,
                       static_cast<uint32_t>(heartbeat), gige::kRegGvcpConfig, 0},
                      100, 3);
    if (r != CAMERA_STATUS_SUCCESS) {
        qv::Log("Take control of GigE camera failed\r\n");
        CloseChannel();
        m_openRef.store(0);
        return CAMERA_STATUS_FAILED;
    }

    uint32_t value = 0;
    // A failed read leaves the capability at 0 rather than at whatever value held.
    m_gvcpCapability = ReadReg(gige::kRegGvcpCapability, &value, 100, 3) == 0 ? value : 0;
    m_acqCtrl = false;
    m_pktNegotiation = false;
    // Both stream flags stay false unless this read succeeds. OpenStream negotiates the packet
    // size only when both are set.
    if (ReadReg(gige::kRegStreamCapability, &value, 100, 3) == 0) {
        m_acqCtrl = (value & gige::kStreamCapAcquisitionControl) != 0;
        m_pktNegotiation = (value & gige::kStreamCapPacketNegotiation) != 0;
    }

    char hardwareVersion[gige::kHardwareVersionSize] = {};
    // On a failed read, MakeEEPromInstance receives an all-zero version rather than a partly
    // filled buffer.
    if (ReadMem(gige::kMemHardwareVersion, hardwareVersion, sizeof hardwareVersion) != 0)
        std::memset(hardwareVersion, 0, sizeof hardwareVersion);

    // Undoes Open in reverse: drops the EEPROM object, gives up control by writing 0 to the CCP
    // register, closes the channel, and resets the count. No timer exists yet on any path that
    // calls it.
    auto fail = [&](const char* message, int code) {
        qv::Log("%s", message);
        delete m_pEEPromData;
        m_pEEPromData = nullptr;
        WriteReg(gige::kRegCcp, 0);
        CloseChannel();
        m_openRef.store(0);
        return code;
    };
    m_pEEPromData = MakeEEPromInstance(hardwareVersion);
    if (m_pEEPromData == nullptr)
        return fail("Make EEPROM instance failed\r\n", CAMERA_STATUS_DEVICE_OPEN_FAILED);
    if ((r = LoadDeviceProperty(&m_devProperty)) != CAMERA_STATUS_SUCCESS)
        return fail("Read device property configure failed\r\n", r);
    // The user data size comes from the EEPROM object, overriding what the property load left.
    m_devProperty.userDataSize = m_pEEPromData->GetUserDataSize();
    m_hardwareType = GetFpgaType(&m_devProperty);
    // A model that GetFpgaType cannot map leaves the camera unopened, just like a failed property
    // read.
    if (m_hardwareType == 0) {
        qv::Log("Unknown GigE camera model 0x%08x\r\n", m_devProperty.modelCode);
        return fail("Read device property configure failed\r\n", CAMERA_STATUS_DEVICE_OPEN_FAILED);
    }
    if ((r = FillDevInfo(&m_devInfo)) != CAMERA_STATUS_SUCCESS)
        return fail("Get stable param from file failed\r\n", r);

    {
        std::lock_guard lock(m_streamMutex);
        // m_missCount is shared with HeartbeatCheck under m_streamMutex, so a miss count from an
        // earlier open cannot carry over.
        m_missCount = 0;
    }
    // The timer is created last, so heartbeat checks begin only once the channel is open and the
    // device properties are loaded.
    m_heartbeatTimer = CTimerMng::GetInstance()->AddTimer(&CGigeCamera::OnHeartbeatTimer,
                                                          kHeartbeatPeriodMs, this);
    if (m_heartbeatTimer == nullptr)
        return fail("Create gvcp timer failed\r\n", CAMERA_STATUS_FAILED);
    {
        std::lock_guard lock(m_receiverMutex);
        m_streamOpened = false;
        m_streamStarted = false;
    }
    qv::Log("GigE Camera open successfully!\n");
    return CAMERA_STATUS_SUCCESS;
}

int CGigeCamera::Close() {
    std::lock_guard openLock(m_openMutex);
    // Asserts that Close is never called more often than Open.
    QV_ASSERT(m_openRef > 0);
    // Only the caller that drops the count from 1 to 0 shuts the camera down.
    if (m_openRef.fetch_sub(1) == 1) Shutdown();
    return CAMERA_STATUS_SUCCESS;
}

void CGigeCamera::Shutdown() {
    // The stream is closed first, which stops the receiver and forgets the producer, before the
    // channel it depends on goes away.
    CloseStream();
    delete m_pEEPromData;
    m_pEEPromData = nullptr;
    // Without our mutexes: the removal waits for a heartbeat in flight, which takes them.
    if (m_heartbeatTimer != nullptr) {
        CTimerMng::GetInstance()->RemoveTimer(m_heartbeatTimer);
        m_heartbeatTimer = nullptr;
    }
    // If the channel is already closed, control is not released by a register write.
    if (!ChannelOpen()) return;
    WriteReg(gige::kRegCcp, 0);
    {
        std::lock_guard lock(m_infoMutex);
        // Cleared under m_infoMutex, which other readers of the discovery answer share.
        m_discoveryAck.accessBits = 0;
    }
    CloseChannel();
    qv::Log("GigE Camera close\r\n");
}

// ---- Heartbeat and liveness ----------------------------------------------------------------

int CGigeCamera::OnHeartbeatTimer(TimerEntry* entry, void* user) {
    (void)entry;
    // Timer checks pass a non-zero timeout, so their failures count toward kMissesForLoss.
    static_cast<CGigeCamera*>(user)->HeartbeatCheck(100);
    return 0;
}

int CGigeCamera::HeartbeatPeriodMs() {
    std::lock_guard openLock(m_openMutex);
    // Returns 0 when no timer exists, that is, before Open or after Shutdown.
    return m_heartbeatTimer != nullptr ? CTimerMng::GetInstance()->GetPeriod(m_heartbeatTimer) : 0;
}

// Always returns 0. A loss shows only as DEVICE_LOST on the producer and a disconnect notice.
int CGigeCamera::HeartbeatCheck(int timeoutMs) {
    bool passed;
    if (m_hardwareType == 200) {
        // For hardware type 200 the check writes the control bit, and the write's success is the
        // test. Other types read the CCP register and also require the control bit to be set.
        passed = WriteReg(gige::kRegCcp, gige::kCcpControl) == CAMERA_STATUS_SUCCESS;
    } else {
        uint32_t ccp = 0;
        passed = ReadReg(gige::kRegCcp, &ccp, timeoutMs, 1) == CAMERA_STATUS_SUCCESS &&
                 (ccp & gige::kCcpControl) != 0;
    }
    bool lost = false;
    {
        std::lock_guard lock(m_streamMutex);
        if (passed) {
            // Any passing check, whatever its timeout, clears the misses.
            m_missCount = 0;
            return 0;
        }
        // The receive thread's checks (timeout 0) only keep the camera's heartbeat alive.
        if (timeoutMs > 0) ++m_missCount;
        // With no stream open, misses pile up without a report. OpenStream resets them. Traced:
        // three failed timer checks in a row with a producer set report DEVICE_LOST and start the
        // count again from 0.
        if (m_missCount >= kMissesForLoss && m_producer != nullptr) {
            m_missCount = 0;
            // Under the lock: a stream close forgets the producer under it, so no status ever
            // reaches a pool that is going away.
            m_producer->SetStatus(CAMERA_STATUS_DEVICE_LOST);
            lost = true;
        }
    }
    if (lost) {
        qv::Log("GigE camera heartbeat lost\r\n");
        // Called after m_streamMutex is released.
        NotifyDisconnect(0);
    }
    return 0;
}

bool CGigeCamera::CheckAlive() {
    // With an open channel, any successful read of CCP counts as alive, whatever the control bit
    // says.
    if (ChannelOpen()) {
        uint32_t ccp = 0;
        return ReadReg(gige::kRegCcp, &ccp, 100, 3) == CAMERA_STATUS_SUCCESS;
    }
    // Not open: one READREG of the privilege register from a socket of its own.
    LQComponent::UDP probe;
    bool alive = false;
    try {
        if (probe.bind(static_cast<uint16_t>(0)) != 0) throw LQComponent::SocketException("[bind]");
        uint8_t command[gige::kHeaderSize + 4];
        // Header fields: acknowledge required, READREG, 4 bytes of payload (one register address),
        // request id 1. The answer is matched against that id.
        gige::EncodeCmdHeader(command, {gige::kFlagAckRequired, gige::kReadRegCmd, 4, 1});
        qv::StoreBe32(command + gige::kHeaderSize, gige::kRegCcp);
        const LQComponent::Address peer = GetPeerAddress();
        for (int i = 0; i < kAliveProbeTries; ++i) {
            probe.send(peer, command, sizeof command);
            // An acknowledge header followed by the 4-byte register value. Any other length fails
            // the check.
            uint8_t answer[12];
            uint32_t len = sizeof answer;
            LQComponent::Address from;
            // A timeout, which returns 0, moves on to the next try. Any reply ends the loop, so a
            // malformed reply fails without further tries.
            if (probe.receive_timeout(kAliveProbeTimeoutMs, from, answer, &len) == 0) continue;
            gige::AckHeader ack{};
            alive = len == sizeof answer && gige::DecodeAckHeader(answer, len, &ack) &&
                    ack.status == 0 && ack.ackId == 1 && ack.ackCode == gige::kReadRegAck;
            break;
        }
    } catch (const LQComponent::SocketException&) {
        alive = false;
    }
    probe.close();
    return alive;
}

// ---- Frame description ---------------------------------------------------------------------

void CGigeCamera::GetFrameInfo(stImageInfo* info) {
    // Copies the cache under m_frameInfoMutex, which RefreshFrameInfo also takes.
    std::lock_guard lock(m_frameInfoMutex);
    *info = m_frameInfo;
}

// Passes the setter's result through unchanged. The cache is refreshed whenever the base class
// reports image info, even if the setter failed.
int CGigeCamera::RefreshFrameInfo(int r) {
    stImageInfo info{};
    if (CJNDevice::GetImageInfo(&info) == CAMERA_STATUS_SUCCESS) {
        std::lock_guard lock(m_frameInfoMutex);
        m_frameInfo = info;
    }
    return r;
}

int CGigeCamera::InitSensor(CameraInitParam* param) {
    // Each wrapped setter refreshes the cache, so GetFrameInfo reflects the latest sensor
    // settings.
    return RefreshFrameInfo(CJNDevice::InitSensor(param));
}
int CGigeCamera::SetExposureLines(uint32_t lines) {
    return RefreshFrameInfo(CJNDevice::SetExposureLines(lines));
}
int CGigeCamera::SetExposure(double us) {
    return RefreshFrameInfo(CJNDevice::SetExposure(us));
}
int CGigeCamera::SetFrameTime(double us) {
    return RefreshFrameInfo(CJNDevice::SetFrameTime(us));
}
int CGigeCamera::SetFrameSpeed(int speed) {
    return RefreshFrameInfo(CJNDevice::SetFrameSpeed(speed));
}
int CGigeCamera::SetAnalogGain(uint32_t gain) {
    return RefreshFrameInfo(CJNDevice::SetAnalogGain(gain));
}
int CGigeCamera::SetWdrMode(int mode) {
    return RefreshFrameInfo(CJNDevice::SetWdrMode(mode));
}
int CGigeCamera::SetTriggerMode(int mode) {
    return RefreshFrameInfo(CJNDevice::SetTriggerMode(mode));
}
int CGigeCamera::SetResolution(tSdkResolution* res) {
    return RefreshFrameInfo(CJNDevice::SetResolution(res));
}
int CGigeCamera::SetRoiOffset(int x, int y) {
    return RefreshFrameInfo(CJNDevice::SetRoiOffset(x, y));
}

bool CGigeCamera::GetStreamStats(CGVSPReceiver::Stats* stats) {
    // Returns false when no stream is open, leaving the caller's stats untouched.
    std::lock_guard lock(m_receiverMutex);
    if (m_gvspReceiver == nullptr) return false;
    *stats = m_gvspReceiver->GetStats();
    return true;
}

// ---- Stream --------------------------------------------------------------------------------

void CGigeCamera::ReleasePrivilege() {
    WriteReg(gige::kRegCcp, 0);
}

int CGigeCamera::OpenStream(CFrameBucketProducer* producer, CameraInitParam* param) {
    QV_ASSERT(ChannelOpen());
    QV_ASSERT(param != nullptr);
    std::lock_guard receiverLock(m_receiverMutex);
    if (m_streamOpened) {
        qv::Log("gige stream already open\r\n");
        return CAMERA_STATUS_DEVICE_IS_OPENED;
    }
    // A size outside what an Ethernet link carries would give no payload at all (36 bytes of
    // headers) or datagrams beyond the receiver's buffer.
    uint32_t size = static_cast<uint32_t>(param->packetSize) & ~3u;
    if (param->packetSize < 0 || size < kMinPacketSize) size = kMinPacketSize;
    if (size > kMaxPacketSize) size = kMaxPacketSize;
    m_packetSize = size;

    if (InitSensor(param) != CAMERA_STATUS_SUCCESS) {
        qv::Log("Sensor initialize failed\r\n");
        // Each failure after this point gives up control of the camera.
        ReleasePrivilege();
        return CAMERA_STATUS_STREAM_OPEN_FAILED;
    }
    // A heartbeat of 0 keeps the current timeout. Values from 1 to 4999 become 5000, written back
    // into the caller's parameter. The timer then runs 2000 ms ahead of it, so 5000 gives a 3000
    // ms period.
    if (param->heartbeat != 0) {
        if (param->heartbeat >= 1 && param->heartbeat < kDefaultHeartbeatMs)
            param->heartbeat = kDefaultHeartbeatMs;
        const int period = param->heartbeat - kHeartbeatLeadMs;
        if (m_heartbeatTimer != nullptr && period > 0)
            CTimerMng::GetInstance()->ResetTimer(m_heartbeatTimer, period);
        WriteReg(gige::kRegHeartbeatTimeout, static_cast<uint32_t>(param->heartbeat));
    }
    // The stream channel is cleared before its source port is read.
    WriteRegs({gige::kRegStreamPort, 0, gige::kRegStreamDestination, 0}, 100, 3);

    uint32_t sourcePort = 0;
    int r = ReadReg(gige::kRegStreamSourcePort, &sourcePort, 100, 3);
    if (r != CAMERA_STATUS_SUCCESS) {
        qv::Log("Read stream channel source port failed\r\n");
        ReleasePrivilege();
        return r;
    }
    LQComponent::Address streamAddress = GetPeerAddress();
    streamAddress.port(static_cast<uint16_t>(sourcePort));

    // A failed negotiation falls back to 1500. Without both capabilities, the clamped size is used
    // untested.
    if (m_pktNegotiation && m_acqCtrl && NegotiatePacketSize(streamAddress) != 0)
        m_packetSize = kMinPacketSize;

    std::unique_ptr<CGVSPReceiver> receiver(CreateGVSPReceiver(streamAddress, param->frameCount));
    // The receiver's payload is the packet size less the stream headers.
    r = receiver != nullptr
            ? receiver->Init(static_cast<int>(m_packetSize - gige::kStreamHeaderBytes))
            : CAMERA_STATUS_FAILED;
    if (r == CAMERA_STATUS_SUCCESS) r = receiver->OpenStream(producer);
    if (r != CAMERA_STATUS_SUCCESS) {
        qv::Log("Create GVSP Receiver failed\r\n");
        // The unique_ptr still owns the receiver, so it is deleted after Uninit.
        if (receiver != nullptr) receiver->Uninit();
        ReleasePrivilege();
        return r;
    }
    // From here m_gvspReceiver owns the receiver until CloseStream deletes it.
    m_gvspReceiver = receiver.release();
    producer->SetStatus(CAMERA_STATUS_SUCCESS);
    {
        std::lock_guard lock(m_streamMutex);
        // Published under m_streamMutex so HeartbeatCheck reports a loss to this producer.
        m_producer = producer;
        m_missCount = 0;
    }
    m_streamOpened = true;
    qv::Log("GigE Open stream successfully\r\n");
    return CAMERA_STATUS_SUCCESS;
}

int CGigeCamera::NegotiatePacketSize(const LQComponent::Address& streamAddress) {
    // Nothing is tested when the size is already the minimum.
    if (m_packetSize == kMinPacketSize) return 0;
    uint32_t config = 0;
    int r = ReadReg(gige::kRegStreamConfig, &config, 100, 3);
    if (r != CAMERA_STATUS_SUCCESS) return r;
    // The negotiation bit is set only if it is clear, keeping the register's other bits.
    if ((config & gige::kStreamConfigNegotiation) == 0) {
        r = WriteReg(gige::kRegStreamConfig, config | gige::kStreamConfigNegotiation);
        if (r != CAMERA_STATUS_SUCCESS) return r;
    }
    LQComponent::UDP socket;
    r = CAMERA_STATUS_COMM_ERROR;
    try {
        socket.bind(static_cast<uint16_t>(0));
        const uint8_t dummy = 0;
        // A send that does not go out whole ends negotiation with FAILED before the camera is
        // pointed at this socket.
        if (socket.send(streamAddress, &dummy, 1) != 1) {
            qv::Log("Send a GVSP dummy packet to GigE Camera failed\r\n");
            socket.close();
            return CAMERA_STATUS_FAILED;
        }
        socket.SetBufferSize(0, kStreamReceiveBuffer);
        r = WriteRegs(
            {gige::kRegStreamPort, socket.get_port(), gige::kRegStreamDestination, 0xFFFFFFFFu},
            100, 3);
        if (r == CAMERA_STATUS_SUCCESS) {
            uint32_t size = m_packetSize;
            std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
            r = CAMERA_STATUS_COMM_ERROR;
            // Traced from 9000: tries 9000, 8000 and so on down to 2000, and stops before 1000.
            // From 4096: tries 4096, 3096 and 2096. With no answer, r stays COMM_ERROR.
            while (size > kMinPacketSize) {
                const int w =
                    WriteReg(gige::kRegStreamPacketSize,
                             size | gige::kPacketSizeFireTest | gige::kPacketSizeDontFragment);
                if (w != CAMERA_STATUS_SUCCESS) {
                    r = w;
                    break;
                }
                uint32_t len = size;
                LQComponent::Address from;
                if (socket.receive_timeout(kNegotiationWaitMs, from, buffer.get(), &len) > 0 &&
                    len == size - gige::kIpUdpHeaderBytes) {
                    m_packetSize = size;
                    r = CAMERA_STATUS_SUCCESS;
                    break;
                }
                size -= kNegotiationStep;
            }
        }
    } catch (const LQComponent::SocketException& e) {
        // A camera reporting source port 0, or an unreachable one, ends here.
        qv::Log("GigE packet size negotiation failed: %s\r\n", e.what());
        r = CAMERA_STATUS_COMM_ERROR;
    }
    socket.close();
    return r;
}

int CGigeCamera::CloseStream() {
    CGVSPReceiver* receiver = nullptr;
    {
        std::lock_guard receiverLock(m_receiverMutex);
        // Clearing the flags and the producer first means no heartbeat status reaches a stream
        // being torn down.
        if (!m_streamOpened) return CAMERA_STATUS_SUCCESS;
        m_streamOpened = false;
        m_streamStarted = false;
        {
            std::lock_guard lock(m_streamMutex);
            m_producer = nullptr;
        }
        receiver = m_gvspReceiver;
        m_gvspReceiver = nullptr;
        if (receiver != nullptr) {
            // Stop, then CloseStream, then Uninit, all under m_receiverMutex so no other stream
            // call sees a half-closed receiver.
            receiver->Stop();
            receiver->CloseStream();
            receiver->Uninit();
        }
    }
    // Deleted outside the lock, after the pointer is cleared.
    delete receiver;
    UnInitSensor();
    qv::Log("Close gige stream\r\n");
    return CAMERA_STATUS_SUCCESS;
}

int CGigeCamera::StartStream() {
    std::lock_guard lock(m_receiverMutex);
    if (m_gvspReceiver == nullptr) return CAMERA_STATUS_FAILED;
    // Only sets the flag. Capture is started by StartCapture.
    m_streamStarted = true;
    qv::Log("Start gige camera stream successfully\r\n");
    return CAMERA_STATUS_SUCCESS;
}

int CGigeCamera::StopStream() {
    std::lock_guard lock(m_receiverMutex);
    if (m_streamStarted) {
        m_streamStarted = false;
        qv::Log("Stop gige camera stream\r\n");
    }
    return CAMERA_STATUS_SUCCESS;
}

int CGigeCamera::StartCapture() {
    std::lock_guard lock(m_receiverMutex);
    if (m_gvspReceiver == nullptr) return CAMERA_STATUS_FAILED;
    // A camera that did not acknowledge the last clear may still stream into the socket: it is
    // told again, so that what the receiver drops at its start is all there is of before.
    if (m_clearPending && ClearStreamChannel() == CAMERA_STATUS_SUCCESS) m_clearPending = false;
    const uint16_t port = m_gvspReceiver->GetLocalPort();
    // The receiver runs before the camera is told to stream: what its socket holds at its start
    // is then all from before, which it drops, and the camera's first datagram finds it running.
    const int started = m_gvspReceiver->Start();
    // Packet size, the receiver's port, and the destination are written in one command.
    const int r = WriteRegs({gige::kRegStreamPacketSize, m_packetSize, gige::kRegStreamPort, port,
                             gige::kRegStreamDestination, 0xFFFFFFFFu},
                            100, 3);
    if (r != CAMERA_STATUS_SUCCESS) {
        qv::Log("Write gige camera start stream register failed\r\n");
        // On failure the channel is cleared, and the receiver learns whether the clear succeeded.
        const bool cleared = ClearStreamChannel() == CAMERA_STATUS_SUCCESS;
        m_clearPending = !cleared;
        m_gvspReceiver->Stop(cleared);
        return r;
    }
    // Acquisition start is sent only to cameras reporting acquisition control. Its result is not
    // checked.
    if (m_acqCtrl) WriteReg(gige::kRegAcquisitionStart, 1);
    qv::Log("GigE camera start capture, GVSP UDP port %u\r\n", port);
    // Returns the receiver's Start result, since the register writes have succeeded by now.
    return started;
}

int CGigeCamera::StopCapture() {
    std::lock_guard lock(m_receiverMutex);
    if (m_acqCtrl) WriteReg(gige::kRegAcquisitionStop, 1);
    // The channel is cleared even with no receiver, and the outcome is kept for the next
    // StartCapture.
    const bool cleared = ClearStreamChannel() == CAMERA_STATUS_SUCCESS;
    m_clearPending = !cleared;
    if (m_gvspReceiver == nullptr) return CAMERA_STATUS_FAILED;
    qv::Log("GigE camera stop capture\r\n");
    m_gvspReceiver->Stop(cleared);
    return CAMERA_STATUS_SUCCESS;
}

int CGigeCamera::ClearStreamChannel() {
    // Port and destination 0 tell the camera to stop streaming to the receiver.
    const int r = WriteRegs({gige::kRegStreamPort, 0, gige::kRegStreamDestination, 0}, 100, 3);
    if (r != CAMERA_STATUS_SUCCESS)
        qv::Log("GigE camera stream channel clear failed (%d), it may still stream\r\n", r);
    return r;
}

int CGigeCamera::SetStreamBufferCount(int count) {
    std::lock_guard lock(m_receiverMutex);
    // Returns FAILED when no stream is open, without touching the count.
    return m_gvspReceiver != nullptr ? m_gvspReceiver->SetFrameCount(count) : CAMERA_STATUS_FAILED;
}

int CGigeCamera::GetStreamBufferCount(int* count) {
    std::lock_guard lock(m_receiverMutex);
    return m_gvspReceiver != nullptr ? m_gvspReceiver->GetFrameCount(count) : CAMERA_STATUS_FAILED;
}
