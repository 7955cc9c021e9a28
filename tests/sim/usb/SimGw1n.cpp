/*
 * Simulates a flash-backed configuration port behind a simulated USB camera. The constructor
 * routes every request on kConfigPort to OnRequest, which dispatches on the setup index: 160 opens
 * the port, 161 closes it, 162 runs one instruction, 164 reports a check, and 163 carries data. An
 * instruction can arm flash writes, erase pages or start a reload. Data reads after instruction
 * 0x41 return StatusWord. Data writes store an address and then one page, and only once a
 * flash-write instruction has armed them. All state sits behind m_mutex, so the test thread's
 * getters and fault setters can run alongside the camera's requests.
 */
#include "SimGw1n.h"

#include <algorithm>
#include <cstring>

namespace {
namespace QV_FILE_ID {

constexpr uint8_t kConfigPort = 0xE3;
constexpr uint32_t kStatusDone = 1u << 13;
// The first word of a GW1N flash image, as the part stores it ("N1WG" read as bytes).
constexpr uint8_t kImageHeader[] = {0x4E, 0x31, 0x57, 0x47};

// Writes the single status byte (0 accepted, 1 refused) and reports one byte moved. Callers reach
// it only after the length check in OnRequest, so data has room for it.
SimControlResult Reply(uint8_t* data, uint8_t status) {
    data[0] = status;
    return {SimControlOutcome::kOk, 1};
}

}  // namespace QV_FILE_ID
}  // namespace

// The handler calls back through this, so each request on the port reaches this object's state.
// Done starts at config.done rather than low.
CSimGw1n::CSimGw1n(CSimUsbCamera& camera, const SimGw1nConfig& config)
    : m_config(config), m_done(config.done) {
    camera.SetRequestHandler(QV_FILE_ID::kConfigPort, [this](const SimControlSetup& s, uint8_t* d) {
        return OnRequest(s, d);
    });
}

std::optional<SimControlResult> CSimGw1n::OnRequest(const SimControlSetup& s, uint8_t* data) {
    std::lock_guard lock(m_mutex);
    // Status requests must be IN transfers with room for the reply byte; otherwise they stall and
    // nothing is written into data.
    const bool statusRequest = s.index == 160 || s.index == 161 || s.index == 162 || s.index == 164;
    if (statusRequest && (!s.In() || s.length < 1))
        return SimControlResult{SimControlOutcome::kStall, 0};
    switch (s.index) {
        case 160:
            if (m_refuseOpen) return QV_FILE_ID::Reply(data, 1);
            m_portOpen = true;
            return QV_FILE_ID::Reply(data, 0);
        case 161:
            m_portOpen = false;
            return QV_FILE_ID::Reply(data, 0);
        case 162:
            if (!m_portOpen) return QV_FILE_ID::Reply(data, 1);
            // The low byte of value is the instruction code and the high byte its parameter: for
            // example, value 0x0041 gives code 0x41 with parameter 0.
            Instruction(static_cast<uint8_t>(s.value & 0xFF), static_cast<uint8_t>(s.value >> 8));
            return QV_FILE_ID::Reply(data, 0);
        case 164:
            return QV_FILE_ID::Reply(data, m_portOpen && !m_failCheck ? 0 : 1);
        case 163:
            break;
        default:
            return SimControlResult{SimControlOutcome::kStall, 0};
    }
    // A data read returns zeros unless the last instruction was 0x41. It then returns the status
    // word least significant byte first, truncated to the requested length.
    if (s.In()) {
        std::memset(data, 0, s.length);
        if (m_lastInstruction == 0x41) {
            const uint32_t word = StatusWord();
            for (size_t i = 0; i < std::min<size_t>(4, s.length); ++i)
                data[i] = static_cast<uint8_t>(word >> (8 * i));
        }
        return SimControlResult{SimControlOutcome::kOk, s.length};
    }
    // Data writes matching neither form below are still answered kOk with the full length, so the
    // host sees success while nothing is stored.
    const uint8_t parameter = static_cast<uint8_t>(s.value >> 8);
    // The address comes in four little-endian bytes. A page is taken only while an address is
    // pending, and storing it clears the address, so each page needs its own address write first.
    if (m_portOpen && m_writeArmed && parameter == 200 && s.length == 4) {
        m_address = static_cast<uint32_t>(data[0] | data[1] << 8 | data[2] << 16) |
                    static_cast<uint32_t>(data[3]) << 24;
    } else if (m_portOpen && m_writeArmed && parameter == 26 && s.length == kPageBytes &&
               m_address) {
        // A second page at the same address replaces the first.
        m_pages[*m_address] = std::vector<uint8_t>(data, data + s.length);
        m_address.reset();
    }
    return SimControlResult{SimControlOutcome::kOk, s.length};
}

void CSimGw1n::Instruction(uint8_t code, uint8_t parameter) {
    m_instructions.emplace_back(code, parameter);
    m_lastInstruction = code;
    switch (code) {
        case 0x05:  // SRAM erase: the running configuration stops
            // With m_doneStuck set, done keeps its current value through an erase or a reload.
            if (!m_doneStuck) m_done = false;
            m_reloadLeft.reset();
            break;
        case 0x75:  // flash erase
            // Erasing leaves m_writeArmed as it was.
            m_pages.clear();
            ++m_flashErases;
            break;
        case 0x71:  // flash write: address and pages follow
            m_writeArmed = true;
            break;
        case 0x3C: {  // reload from flash
            auto first = m_pages.find(0);
            // The reload counts as valid only when the page at address 0 begins with the four
            // header bytes.
            const bool image =
                first != m_pages.end() &&
                std::equal(std::begin(QV_FILE_ID::kImageHeader), std::end(QV_FILE_ID::kImageHeader),
                           first->second.begin());
            if (!m_doneStuck) m_done = false;
            // Without a valid image, or with m_doneNeverRises set, no countdown starts and done
            // stays low.
            if (image && !m_doneNeverRises) m_reloadLeft = m_config.reloadReads;
            break;
        }
        default:
            break;
    }
}

uint32_t CSimGw1n::StatusWord() {
    // Done rises on the read after the countdown reaches zero. For example, with reloadReads 2,
    // reads one and two count down to 0 and report low, and read three sets done.
    if (m_reloadLeft) {
        if (*m_reloadLeft == 0) {
            m_done = true;
            m_reloadLeft.reset();
        } else {
            --*m_reloadLeft;
        }
    }
    return m_done ? QV_FILE_ID::kStatusDone : 0;
}

std::map<uint32_t, std::vector<uint8_t>> CSimGw1n::Pages() const {
    std::lock_guard lock(m_mutex);
    return m_pages;
}

std::vector<uint8_t> CSimGw1n::Flash() const {
    std::lock_guard lock(m_mutex);
    size_t end = 0;
    for (const auto& [address, page] : m_pages)
        end = std::max<size_t>(end, 4 * size_t{address} + page.size());
    std::vector<uint8_t> flash(end, 0xFF);
    for (const auto& [address, page] : m_pages)
        std::copy(page.begin(), page.end(), flash.begin() + 4 * static_cast<ptrdiff_t>(address));
    return flash;
}

std::vector<std::pair<uint8_t, uint8_t>> CSimGw1n::Instructions() const {
    std::lock_guard lock(m_mutex);
    return m_instructions;
}

bool CSimGw1n::Done() const {
    std::lock_guard lock(m_mutex);
    return m_done;
}

bool CSimGw1n::PortOpen() const {
    std::lock_guard lock(m_mutex);
    return m_portOpen;
}

int CSimGw1n::FlashErases() const {
    std::lock_guard lock(m_mutex);
    return m_flashErases;
}

void CSimGw1n::SetRefuseOpen(bool on) {
    std::lock_guard lock(m_mutex);
    m_refuseOpen = on;
}

void CSimGw1n::SetFailCheck(bool on) {
    std::lock_guard lock(m_mutex);
    m_failCheck = on;
}

void CSimGw1n::SetDoneNeverRises(bool on) {
    std::lock_guard lock(m_mutex);
    m_doneNeverRises = on;
}

void CSimGw1n::SetDoneStuck(bool on) {
    std::lock_guard lock(m_mutex);
    m_doneStuck = on;
}
