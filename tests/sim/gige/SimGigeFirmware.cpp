/*
 * Models the camera's internal state: a register map with a byte-addressed memory view of it,
 * flash, sensor and FPGA registers, GPIO pins, the control privilege, and the identity that
 * discovery and FORCEIP report. The camera layer calls Execute for register, memory and vendor
 * commands, ForceIp and DiscoveryAnswer for those two, Tick to expire the privilege, and
 * PowerCycle for reboots and replugs. One mutex guards everything; members ending in Locked expect
 * it held. ResetVolatileLocked rebuilds volatile state, while flash, counters, input levels and
 * the erased-sector list survive a power cycle.
 */
#include "SimGigeFirmware.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace qvsim {

namespace {

// Wire codes as the camera knows them.
constexpr uint16_t kReadReg = 0x0080;
constexpr uint16_t kWriteReg = 0x0082;
constexpr uint16_t kReadMem = 0x0084;
constexpr uint16_t kWriteMem = 0x0086;

// Addresses with special reads or writes, or used by the stream accessors; every other address
// reads back as last written, or 0 if never written.
constexpr uint32_t kRegCapability = 0x0934;
constexpr uint32_t kRegHeartbeat = 0x0938;
constexpr uint32_t kRegCcp = 0x0A00;
constexpr uint32_t kRegScp = 0x0D00;
constexpr uint32_t kRegScps = 0x0D04;
constexpr uint32_t kRegScpd = 0x0D08;
constexpr uint32_t kRegScda = 0x0D18;
constexpr uint32_t kRegScsp = 0x0D1C;
constexpr uint32_t kRegStreamCap = 0x0D20;
constexpr uint32_t kRegAcqStart = 0x20000000;
constexpr uint32_t kRegAcqStop = 0x20000004;
// The hardware version text occupies this read-only 32-byte memory window.
constexpr uint32_t kMemVersion = 0x30024;
constexpr uint32_t kMemVersionSize = 32;

// Erase granularity: 4 KiB sectors on 4 KiB boundaries.
constexpr uint32_t kSectorSize = 0x1000;

uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}
// Copies at most room bytes and adds no terminator; the caller's zero-filled buffer ends shorter
// text.
void PutText(uint8_t* field, size_t room, const std::string& text) {
    std::memcpy(field, text.data(), std::min(room, text.size()));
}
// Converts dotted text to an address in network byte order; text that does not parse gives 0.
uint32_t Ip(const std::string& text) {
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1 ? a.s_addr : 0;
}

// An answer with only a status and an ack code, and an empty payload.
CSimGigeFirmware::Answer Status(uint16_t status, uint16_t ackCode) {
    CSimGigeFirmware::Answer a;
    a.status = status;
    a.ackCode = ackCode;
    return a;
}

}  // namespace

// m_startup keeps the configured identity, so a non-persistent address, or FORCEIP to 0, can
// return to it. Flash starts erased, every byte 0xFF.
CSimGigeFirmware::CSimGigeFirmware(const SimGigeFirmwareConfig& config)
    : m_config(config), m_startup(config.identity), m_flash(config.flashSize, 0xFF) {
    std::lock_guard lock(m_mutex);
    ResetVolatileLocked();
}

void CSimGigeFirmware::ResetVolatileLocked() {
    // Every register goes back to unwritten, except the three seeded below from the configuration.
    m_registers.clear();
    // Bumped so a caller holding an earlier Channel() result sees the channel as changed, even
    // when port and destination read the same.
    ++m_channelEpoch;
    m_fpga.clear();
    m_sensor.clear();
    m_gpio.clear();
    m_gpioMode.clear();
    m_registers[kRegCapability] = m_config.gvcpCapability;
    m_registers[kRegHeartbeat] = m_config.heartbeatMs;
    m_registers[kRegStreamCap] = m_config.streamCapability;
    // The privilege and any armed test packet do not survive a power cycle.
    m_holder.reset();
    m_testPacket.reset();
    m_acquisition = false;
    m_busAddress = 0;
    m_busWidths = 0x22;
}

void CSimGigeFirmware::PowerCycle() {
    std::lock_guard lock(m_mutex);
    ResetVolatileLocked();
    // A persistent address, set by a FORCEIP to a nonzero address, survives; otherwise the startup
    // address returns.
    if (!m_config.identity.persistentIp) {
        m_config.identity.ip = m_startup.ip;
        m_config.identity.mask = m_startup.mask;
        m_config.identity.gateway = m_startup.gateway;
    }
}

// ---- Control privilege ---------------------------------------------------------------------

bool CSimGigeFirmware::IsControllerLocked(const Request& r) const {
    // The controller is matched by both address and UDP port, so a second socket on the same host
    // counts as another application.
    return m_holder && m_holder->ip == r.fromIp && m_holder->port == r.fromPort;
}

bool CSimGigeFirmware::RefusedLocked(const Request& r) const {
    // Refusal needs a current holder; while nobody holds the privilege, any asker may write.
    return m_holder && !IsControllerLocked(r);
}

void CSimGigeFirmware::Tick(Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    // Reads the live heartbeat register, so a host write changes the timeout. A value of 0 means
    // the privilege never expires.
    const uint32_t timeout = m_registers[kRegHeartbeat];
    if (!m_holder || timeout == 0) return;
    // With heartbeat 3000 and the last holder message at t, the first Tick at or after t + 3000 ms
    // drops the privilege and counts one expiry.
    if (now - m_lastHeartbeat >= std::chrono::milliseconds(timeout)) {
        m_holder.reset();
        ++m_expiries;
    }
}

std::optional<CSimGigeFirmware::Holder> CSimGigeFirmware::CcpHolder() {
    std::lock_guard lock(m_mutex);
    return m_holder;
}

unsigned CSimGigeFirmware::CcpExpiries() {
    std::lock_guard lock(m_mutex);
    return m_expiries;
}

// ---- Commands ------------------------------------------------------------------------------

CSimGigeFirmware::Answer CSimGigeFirmware::Execute(const Request& r, Clock::time_point now) {
    std::unique_lock lock(m_mutex);
    // Every message of the controlling application keeps its privilege alive.
    if (IsControllerLocked(r)) m_lastHeartbeat = now;
    // Each handler takes the non-recursive mutex again, so it is released here first.
    lock.unlock();
    switch (r.command) {
        case kReadReg:
            return ReadRegisters(r);
        case kWriteReg:
            return WriteRegisters(r, now);
        case kReadMem:
            return ReadMemory(r);
        case kWriteMem:
            return WriteMemory(r, now);
        default:
            if (r.command >= 0x8000) return Vendor(r);
            // Unknown standard commands get "not implemented" with ack code command + 1.
            return Status(kGevStatusNotImplemented, static_cast<uint16_t>(r.command + 1));
    }
}

uint32_t CSimGigeFirmware::ReadRegisterLocked(uint32_t address) {
    switch (address) {
        case kRegCcp:
            // Reads 2 while anyone holds the privilege, whoever asks, and 0 otherwise.
            return m_holder ? 2u : 0u;
        case kRegScsp:
            return m_sourcePort;
        default: {
            const auto it = m_registers.find(address);
            return it != m_registers.end() ? it->second : 0;
        }
    }
}

CSimGigeFirmware::Answer CSimGigeFirmware::ReadRegisters(const Request& r) {
    // A request whose payload is empty or not a multiple of 4 is refused as a whole.
    if (r.payload.empty() || r.payload.size() % 4 != 0)
        return Status(kGevStatusInvalidParameter, kReadReg + 1);
    std::lock_guard lock(m_mutex);
    Answer a;
    a.ackCode = kReadReg + 1;
    // One big-endian word per requested address, in order: 8 request bytes give 8 answer bytes.
    for (size_t i = 0; i + 4 <= r.payload.size(); i += 4)
        Put32(a.payload, ReadRegisterLocked(Be32(&r.payload[i])));
    return a;
}

// Returns false only for read-only addresses, which stops the caller's loop; the caller has
// already checked the privilege.
bool CSimGigeFirmware::WriteRegisterLocked(uint32_t address, uint32_t value, const Request& r,
                                           Clock::time_point now) {
    switch (address) {
        case kRegCcp:
            // Setting bit 1 makes the asker the holder. The privilege check has already refused
            // any other asker, so this takes a free privilege or renews the holder's; clearing the
            // bit releases it.
            if (value & 2) {
                m_holder = Holder{r.fromIp, r.fromPort};
                m_lastHeartbeat = now;
            } else {
                m_holder.reset();
            }
            return true;
        case kRegScsp:
        case kRegStreamCap:
        case kRegCapability:
            return false;  // read-only
        case kRegScps:
            // Only the low 16 bits are stored. Bit 31 arms a one-shot test packet of that size,
            // and bit 30 asks for don't-fragment: 0xC0000240 stores 0x240 and arms a 576-byte
            // packet with DF.
            m_registers[address] = value & 0xFFFF;
            if (value & 0x80000000u)
                m_testPacket = TestPacket{value & 0xFFFF, (value & 0x40000000u) != 0};
            return true;
        // Acquisition start and stop only flip the flag; reading either address gives 0.
        case kRegAcqStart:
            m_acquisition = true;
            return true;
        case kRegAcqStop:
            m_acquisition = false;
            return true;
        default:
            StoreRegisterLocked(address, value);
            return true;
    }
}

void CSimGigeFirmware::StoreRegisterLocked(uint32_t address, uint32_t value) {
    uint32_t& stored = m_registers[address];
    // Only a real change of port or destination bumps the epoch, so writing the same value again
    // leaves a running stream alone.
    if ((address == kRegScp || address == kRegScda) && stored != value) ++m_channelEpoch;
    stored = value;
}

CSimGigeFirmware::Answer CSimGigeFirmware::WriteRegisters(const Request& r, Clock::time_point now) {
    // The payload must be whole address and value pairs of 8 bytes.
    if (r.payload.empty() || r.payload.size() % 8 != 0)
        return Status(kGevStatusInvalidParameter, kWriteReg + 1);
    std::lock_guard lock(m_mutex);
    if (RefusedLocked(r)) return Status(kGevStatusAccessDenied, kWriteReg + 1);
    uint16_t written = 0;
    // Stops at the first read-only address, and earlier pairs stay written. With three pairs and
    // the second read-only, the answer reports 1 written and status invalid address.
    for (size_t i = 0; i + 8 <= r.payload.size(); i += 8) {
        if (!WriteRegisterLocked(Be32(&r.payload[i]), Be32(&r.payload[i + 4]), r, now)) {
            Answer a = Status(kGevStatusInvalidAddress, kWriteReg + 1);
            Put16(a.payload, 0);
            Put16(a.payload, written);
            return a;
        }
        ++written;
    }
    Answer a;
    a.ackCode = kWriteReg + 1;
    Put16(a.payload, 0);
    Put16(a.payload, written);
    return a;
}

CSimGigeFirmware::Answer CSimGigeFirmware::ReadMemory(const Request& r) {
    // The payload holds the address in bytes 0–3 and the byte count in bytes 6–7; bytes 4–5 are
    // not read.
    if (r.payload.size() != 8) return Status(kGevStatusInvalidParameter, kReadMem + 1);
    const uint32_t address = Be32(&r.payload[0]);
    const uint16_t count = Be16(&r.payload[6]);
    // 4 to 536 bytes, a multiple of 4, but the address itself may be unaligned.
    if (count == 0 || count > 536 || count % 4 != 0)
        return Status(kGevStatusInvalidParameter, kReadMem + 1);
    std::lock_guard lock(m_mutex);
    Answer a;
    a.ackCode = kReadMem + 1;
    // The answer starts by echoing the address, then the bytes.
    Put32(a.payload, address);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = address + i;
        uint8_t byte = 0;
        // Bytes inside the version window come from the configured text, padded with zeros.
        if (at >= kMemVersion && at < kMemVersion + kMemVersionSize) {
            const size_t k = at - kMemVersion;
            byte = k < m_config.hardwareVersion.size()
                       ? static_cast<uint8_t>(m_config.hardwareVersion[k])
                       : 0;
        } else {
            // Other bytes are cut from the big-endian register word. At 0x0D02 the word is 0x0D00
            // and the shift is 8, which gives the word's third byte.
            byte = static_cast<uint8_t>(ReadRegisterLocked(at & ~3u) >> (8 * (3 - at % 4)));
        }
        a.payload.push_back(byte);
    }
    return a;
}

// Whole words at a word address, each written as a register would be; the hardware version text
// is read-only. The answer carries the number of bytes written.
CSimGigeFirmware::Answer CSimGigeFirmware::WriteMemory(const Request& r, Clock::time_point now) {
    // A 4-byte aligned address followed by 4 to 536 data bytes, a multiple of 4.
    if (r.payload.size() < 8 || r.payload.size() > 540 || r.payload.size() % 4 != 0)
        return Status(kGevStatusInvalidParameter, kWriteMem + 1);
    const uint32_t address = Be32(&r.payload[0]);
    const uint32_t count = static_cast<uint32_t>(r.payload.size() - 4);
    if (address % 4 != 0) return Status(kGevStatusInvalidParameter, kWriteMem + 1);
    std::lock_guard lock(m_mutex);
    if (RefusedLocked(r)) return Status(kGevStatusAccessDenied, kWriteMem + 1);
    // Any overlap with the version window refuses the whole write before anything is stored.
    // Address 0x30020 with 8 bytes covers 0x30024, so it is refused.
    if (address < kMemVersion + kMemVersionSize && kMemVersion < address + count)
        return Status(kGevStatusInvalidAddress, kWriteMem + 1);
    uint16_t written = 0;
    // Each word goes through WriteRegisterLocked, so the CCP and SCPS rules and the read-only
    // checks apply here too.
    for (uint32_t i = 0; i < count; i += 4) {
        if (!WriteRegisterLocked(address + i, Be32(&r.payload[4 + i]), r, now)) {
            Answer a = Status(kGevStatusInvalidAddress, kWriteMem + 1);
            Put16(a.payload, 0);
            Put16(a.payload, written);
            return a;
        }
        // Memory writes report bytes written; register writes report pairs.
        written = static_cast<uint16_t>(written + 4);
    }
    Answer a;
    a.ackCode = kWriteMem + 1;
    Put16(a.payload, 0);
    Put16(a.payload, written);
    return a;
}

CSimGigeFirmware::Answer CSimGigeFirmware::Vendor(const Request& r) {
    const std::vector<uint8_t>& p = r.payload;
    const uint16_t code = r.command;
    std::lock_guard lock(m_mutex);
    // When another application holds the privilege, every vendor command is refused, reads
    // included.
    if (RefusedLocked(r)) return Status(kGevStatusAccessDenied, code);
    Answer a;
    // Vendor answers echo the command itself as their ack code.
    a.ackCode = code;
    auto bad = [&] { return Status(kGevStatusInvalidParameter, code); };
    switch (code) {
        // Only counted here; the camera layer power-cycles after the answer has been sent.
        case 0x8000:  // reboot: answered, then the camera starts over
            ++m_counters.reboots;
            return a;
        case 0x8001: {  // erase: address, option (0 and 1: the 4 KiB sector at the address)
            if (p.size() != 8) return bad();
            const uint32_t address = Be32(&p[0]);
            // The option's low byte gives the sector count, with 0 counted as 1, and the address
            // rounds down to a sector. Address 0x12345 with option 2 erases 0x12000 and 0x13000.
            const uint32_t count = std::max<uint32_t>(1, Be32(&p[4]) & 0xFF);
            for (uint32_t s = 0; s < count; ++s) {
                const uint64_t start = (address & ~(kSectorSize - 1)) + uint64_t{s} * kSectorSize;
                // A sector past the end fails the command, but sectors erased before it stay
                // erased and recorded.
                if (start + kSectorSize > m_flash.size()) return bad();
                std::fill_n(m_flash.begin() + static_cast<std::ptrdiff_t>(start), kSectorSize,
                            0xFF);
                m_erased.push_back(static_cast<uint32_t>(start));
            }
            return a;
        }
        case 0x8002: {  // write: address, n, data; NOR cells only clear bits
            if (p.size() < 8) return bad();
            const uint32_t address = Be32(&p[0]);
            const uint32_t n = Be32(&p[4]);
            // The payload must be exactly 8 + n bytes, n at most 532, and the whole range inside
            // flash.
            if (n > 532 || p.size() != 8 + n || uint64_t{address} + n > m_flash.size())
                return bad();
            // Bits can only be cleared: a cell 0xF0 written with 0x3C becomes 0x30, so rewriting
            // needs an erase first.
            for (uint32_t i = 0; i < n; ++i) m_flash[address + i] &= p[8 + i];
            return a;
        }
        case 0x8003: {  // read: address, n
            if (p.size() != 8) return bad();
            const uint32_t address = Be32(&p[0]);
            const uint32_t n = Be32(&p[4]);
            // Between 1 and 540 bytes, all inside flash.
            if (n == 0 || n > 540 || uint64_t{address} + n > m_flash.size()) return bad();
            a.payload.assign(m_flash.begin() + address, m_flash.begin() + address + n);
            return a;
        }
        case 0x8006:  // sensor bus: 0, address, widths
            // Byte 0 is not checked; bytes 1 and 2 set the bus address and widths used by 0x8007
            // and 0x8008.
            if (p.size() != 3) return bad();
            m_busAddress = p[1];
            m_busWidths = p[2];
            return a;
        case 0x8007: {
            // A payload whose first two bytes are both 0 always takes this form, even if it was
            // meant as a raw write.
            if (p.size() >= 2 && p[0] == 0 && p[1] == 0) {  // 0, 0, (reg16, value16)...
                if ((p.size() - 2) % 4 != 0 || p.size() == 2) return bad();
                for (size_t i = 2; i + 4 <= p.size(); i += 4) {
                    const uint16_t reg = Be16(&p[i]);
                    const uint16_t value = Be16(&p[i + 2]);
                    // Register 0xFFFF is not stored: its value adds milliseconds to the answer's
                    // delay.
                    if (reg == 0xFFFF)
                        a.delayMs += value;
                    else
                        m_sensor[uint32_t{m_busAddress} << 16 | reg] = value;
                }
                return a;
            }
            // Raw I2C write: address, n, n bytes (kept as registers 0.. of that chip).
            if (p.size() < 2 || p.size() != 2u + p[1]) return bad();
            for (uint8_t i = 0; i < p[1]; ++i) m_sensor[uint32_t{p[0]} << 16 | i] = p[2 + i];
            return a;
        }
        case 0x8008: {  // 0, 0, reg16
            if (p.size() != 4) return bad();
            // Reads from the current bus address; a register never written reads 0.
            const auto it = m_sensor.find(uint32_t{m_busAddress} << 16 | Be16(&p[2]));
            Put16(a.payload, it != m_sensor.end() ? it->second : 0);
            return a;
        }
        case 0x800C: {  // address, n
            if (p.size() != 2) return bad();
            // Answers p[1] bytes, the low byte of each stored value, with 0 where nothing is
            // stored.
            for (uint8_t i = 0; i < p[1]; ++i) {
                const auto it = m_sensor.find(uint32_t{p[0]} << 16 | i);
                a.payload.push_back(it != m_sensor.end() ? static_cast<uint8_t>(it->second) : 0);
            }
            return a;
        }
        case 0x800D:
            if (p.size() != 2) return bad();
            m_gpioMode[p[0]] = p[1];
            return a;
        case 0x800E:
            if (p.size() != 2) return bad();
            m_gpio[p[0]] = p[1];
            return a;
        case 0x800F: {
            if (p.size() != 1) return bad();
            // An input level set by the test wins over the pin's output value, and 0 is returned
            // when neither is set.
            const auto in = m_inputLevel.find(p[0]);
            const auto out = m_gpio.find(p[0]);
            a.payload.push_back(in != m_inputLevel.end() ? in->second
                                : out != m_gpio.end()    ? out->second
                                                         : 0);
            return a;
        }
        case 0x8010:  // (reg32, value32)...
            if (p.empty() || p.size() % 8 != 0) return bad();
            for (size_t i = 0; i + 8 <= p.size(); i += 8) {
                const uint32_t reg = Be32(&p[i]);
                const uint32_t value = Be32(&p[i + 4]);
                // Register 0xFFFFFFFF adds its value as delay in milliseconds, as in sensor
                // writes.
                if (reg == 0xFFFFFFFFu)
                    a.delayMs += value;
                else
                    m_fpga[reg] = value;
            }
            return a;
        case 0x8011: {
            if (p.size() != 4) return bad();
            const auto it = m_fpga.find(Be32(&p[0]));
            Put32(a.payload, it != m_fpga.end() ? it->second : 0);
            return a;
        }
        case 0x8012: {
            if (p.size() != 12) return bad();
            const uint32_t reg = Be32(&p[0]);
            const uint32_t mask = Be32(&p[4]);
            // Creates the cell as 0 if absent. Cell 0xFF00, mask 0x0F0F, value 0x1234 gives 0xF000
            // | 0x0204 = 0xF204.
            uint32_t& cell = m_fpga[reg];
            cell = (cell & ~mask) | (Be32(&p[8]) & mask);
            return a;
        }
        case 0x8013:
            ++m_counters.softTriggers;
            return a;
        case 0x8014:
            if (p.size() != 8) return bad();
            // The whole 8-byte payload is kept as given.
            m_counters.lastPll = p;
            return a;
        case 0x8015:
            ++m_counters.timestampResets;
            return a;
        case 0x8016:
            // Takes an empty payload or a single byte; the byte is kept as the last transfer
            // value.
            if (p.size() > 1) return bad();
            ++m_counters.transferRequests;
            if (p.size() == 1) m_counters.lastTransferValue = p[0];
            return a;
        case 0x801B:
            if (p.size() != 4) return bad();
            m_counters.vendorValue = Be32(&p[0]);
            return a;
        case 0x801C:
            ++m_counters.vendorActions;
            return a;
        case 0x8F01:
            m_counters.testBlocks = 0;
            return a;
        case 0x8F02:
            // Counts only blocks of exactly 540 bytes, every byte 0x5A.
            if (p.size() != 540 ||
                std::any_of(p.begin(), p.end(), [](uint8_t b) { return b != 0x5A; }))
                return bad();
            ++m_counters.testBlocks;
            return a;
        case 0x8F03:
            // A test-set override replaces the real count of good blocks.
            Put32(a.payload, m_testCountOverride.value_or(m_counters.testBlocks));
            return a;
        default:
            return Status(kGevStatusNotImplemented, code);
    }
}

// ---- FORCEIP ------------------------------------------------------------------------------

CSimGigeFirmware::ForceIpResult CSimGigeFirmware::ForceIp(const std::vector<uint8_t>& p) {
    ForceIpResult r;
    std::lock_guard lock(m_mutex);
    SimGigeIdentity& id = m_config.identity;
    // A payload of the wrong size, or a MAC in bytes 2–7 that differs from ours, changes nothing
    // and reports the FORCEIP as meant for another camera.
    if (p.size() != 56 || std::memcmp(&p[2], id.mac.data(), 6) != 0) return r;
    r.forThisCamera = true;
    r.oldIp = id.ip;
    r.oldMask = id.mask;
    uint32_t ip, mask, gw;
    // Address, mask and gateway are copied raw, so they stay in network byte order, which
    // inet_ntop expects.
    std::memcpy(&ip, &p[20], 4);
    std::memcpy(&mask, &p[36], 4);
    std::memcpy(&gw, &p[52], 4);
    auto text = [](uint32_t a) {
        char t[INET_ADDRSTRLEN] = "0.0.0.0";
        inet_ntop(AF_INET, &a, t, sizeof t);
        return std::string(t);
    };
    // Address 0 returns to the startup address and makes it non-persistent.
    if (ip == 0) {
        id.ip = m_startup.ip;
        id.mask = m_startup.mask;
        id.gateway = m_startup.gateway;
        id.persistentIp = false;
    } else {
        id.ip = text(ip);
        id.mask = text(mask);
        id.gateway = text(gw);
        id.persistentIp = true;
    }
    r.newIp = id.ip;
    r.newMask = id.mask;
    return r;
}

// ---- Discovery and identity ----------------------------------------------------------------

std::vector<uint8_t> CSimGigeFirmware::DiscoveryAnswer() {
    std::lock_guard lock(m_mutex);
    const SimGigeIdentity& id = m_config.identity;
    // A fixed 248-byte layout; any field not set below stays zero.
    std::vector<uint8_t> d(248, 0);
    d[0] = static_cast<uint8_t>(id.specMajor >> 8);
    d[1] = static_cast<uint8_t>(id.specMajor);
    d[2] = static_cast<uint8_t>(id.specMinor >> 8);
    d[3] = static_cast<uint8_t>(id.specMinor);
    std::memcpy(&d[10], id.mac.data(), 6);
    d[19] = 0x07;  // options: persistent, DHCP, LLA
    // Follows persistentIp, which a FORCEIP sets or clears.
    d[23] = id.persistentIp ? 1 : 4;
    // Text that does not parse is sent as 0.0.0.0.
    const uint32_t ip = Ip(id.ip), mask = Ip(id.mask), gw = Ip(id.gateway);
    std::memcpy(&d[36], &ip, 4);
    std::memcpy(&d[52], &mask, 4);
    std::memcpy(&d[68], &gw, 4);
    PutText(&d[72], 32, id.manufacturer);
    PutText(&d[104], 32, id.model);
    PutText(&d[136], 32, id.deviceVersion);
    d[169] = id.linkState;
    // Reports whether someone holds the privilege.
    d[170] = m_holder ? 0x02 : 0x00;
    d[171] = id.runState;
    PutText(&d[172], 16, id.productSeries);
    // sensorType, big-endian.
    for (int i = 0; i < 4; ++i) d[188 + i] = static_cast<uint8_t>(id.sensorType >> (24 - 8 * i));
    d[192] = static_cast<uint8_t>(id.deviceId >> 8);
    d[193] = static_cast<uint8_t>(id.deviceId);
    d[194] = static_cast<uint8_t>(id.firmwareWord1 >> 8);
    d[195] = static_cast<uint8_t>(id.firmwareWord1);
    d[196] = static_cast<uint8_t>(id.firmwareWord2 >> 8);
    d[197] = static_cast<uint8_t>(id.firmwareWord2);
    PutText(&d[216], 16, id.serial);
    PutText(&d[232], 16, id.userName);
    return d;
}

SimGigeIdentity CSimGigeFirmware::Identity() {
    std::lock_guard lock(m_mutex);
    return m_config.identity;
}

// m_startup is left unchanged, so a later non-persistent power cycle still returns to the
// constructor's address.
void CSimGigeFirmware::SetIdentity(const SimGigeIdentity& identity) {
    std::lock_guard lock(m_mutex);
    m_config.identity = identity;
}

// The address is returned in network byte order, ready for a bind or a compare.
uint32_t CSimGigeFirmware::CurrentIp() {
    std::lock_guard lock(m_mutex);
    return Ip(m_config.identity.ip);
}

uint32_t CSimGigeFirmware::CurrentMask() {
    std::lock_guard lock(m_mutex);
    return Ip(m_config.identity.mask);
}

// ---- Accessors -----------------------------------------------------------------------------

uint32_t CSimGigeFirmware::Register(uint32_t address) {
    std::lock_guard lock(m_mutex);
    return ReadRegisterLocked(address);
}

// Bypasses the write rules: read-only addresses change, SCPS arms no test packet, and a changed
// SCP or SCDA still bumps the epoch.
void CSimGigeFirmware::SetRegister(uint32_t address, uint32_t value) {
    std::lock_guard lock(m_mutex);
    StoreRegisterLocked(address, value);
}

uint32_t CSimGigeFirmware::FpgaRegister(uint32_t reg) {
    std::lock_guard lock(m_mutex);
    const auto it = m_fpga.find(reg);
    return it != m_fpga.end() ? it->second : 0;
}

void CSimGigeFirmware::SetFpgaRegister(uint32_t reg, uint32_t value) {
    std::lock_guard lock(m_mutex);
    m_fpga[reg] = value;
}

uint16_t CSimGigeFirmware::SensorRegister(uint8_t busAddress, uint16_t reg) {
    std::lock_guard lock(m_mutex);
    const auto it = m_sensor.find(uint32_t{busAddress} << 16 | reg);
    return it != m_sensor.end() ? it->second : 0;
}

uint8_t CSimGigeFirmware::SensorBusAddress() {
    std::lock_guard lock(m_mutex);
    return m_busAddress;
}

uint8_t CSimGigeFirmware::SensorBusWidths() {
    std::lock_guard lock(m_mutex);
    return m_busWidths;
}

std::vector<uint8_t> CSimGigeFirmware::FlashBytes(uint32_t address, size_t len) {
    std::lock_guard lock(m_mutex);
    // A range past the end of flash gives an empty result.
    if (uint64_t{address} + len > m_flash.size()) return {};
    return {m_flash.begin() + address,
            m_flash.begin() + static_cast<std::ptrdiff_t>(address + len)};
}

// Unlike vendor write 0x8002, this is a plain copy that can set bits; a range past the end is
// ignored.
void CSimGigeFirmware::WriteFlashBytes(uint32_t address, std::span<const uint8_t> data) {
    std::lock_guard lock(m_mutex);
    if (uint64_t{address} + data.size() > m_flash.size()) return;
    std::copy(data.begin(), data.end(), m_flash.begin() + address);
}

std::vector<uint32_t> CSimGigeFirmware::ErasedSectors() {
    std::lock_guard lock(m_mutex);
    return m_erased;
}

uint8_t CSimGigeFirmware::Gpio(uint8_t pin) {
    std::lock_guard lock(m_mutex);
    const auto it = m_gpio.find(pin);
    return it != m_gpio.end() ? it->second : 0;
}

uint8_t CSimGigeFirmware::GpioMode(uint8_t pin) {
    std::lock_guard lock(m_mutex);
    const auto it = m_gpioMode.find(pin);
    return it != m_gpioMode.end() ? it->second : 0;
}

void CSimGigeFirmware::SetInputLevel(uint8_t pin, uint8_t level) {
    std::lock_guard lock(m_mutex);
    m_inputLevel[pin] = level;
}

CSimGigeFirmware::Counters CSimGigeFirmware::GetCounters() {
    std::lock_guard lock(m_mutex);
    return m_counters;
}

void CSimGigeFirmware::SetTransferTestCountOverride(std::optional<uint32_t> count) {
    std::lock_guard lock(m_mutex);
    m_testCountOverride = count;
}

// The swap empties m_testPacket, so each armed packet is taken once.
std::optional<CSimGigeFirmware::TestPacket> CSimGigeFirmware::TakeTestPacket() {
    std::lock_guard lock(m_mutex);
    std::optional<TestPacket> t;
    t.swap(m_testPacket);
    return t;
}

uint16_t CSimGigeFirmware::StreamHostPort() {
    std::lock_guard lock(m_mutex);
    return static_cast<uint16_t>(ReadRegisterLocked(kRegScp));
}

uint32_t CSimGigeFirmware::StreamDestination() {
    std::lock_guard lock(m_mutex);
    // SCDA holds the address as a host-order number; htonl gives the network order that sockets
    // use.
    return htonl(ReadRegisterLocked(kRegScda));
}

// Port, destination and epoch come from one locked read, so they are consistent with one another.
CSimGigeFirmware::StreamChannel CSimGigeFirmware::Channel() {
    std::lock_guard lock(m_mutex);
    return {static_cast<uint16_t>(ReadRegisterLocked(kRegScp)), htonl(ReadRegisterLocked(kRegScda)),
            m_channelEpoch};
}

uint32_t CSimGigeFirmware::StreamPacketSize() {
    std::lock_guard lock(m_mutex);
    return ReadRegisterLocked(kRegScps) & 0xFFFF;
}

uint32_t CSimGigeFirmware::StreamPacketDelay() {
    std::lock_guard lock(m_mutex);
    return ReadRegisterLocked(kRegScpd);
}

bool CSimGigeFirmware::AcquisitionRunning() {
    std::lock_guard lock(m_mutex);
    return m_acquisition;
}

void CSimGigeFirmware::SetStreamSourcePort(uint16_t port) {
    std::lock_guard lock(m_mutex);
    m_sourcePort = port;
}

}  // namespace qvsim
