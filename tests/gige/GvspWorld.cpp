#include "GvspWorld.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "gige/GvspProtocol.h"

namespace gvspworld {

namespace gige = qv::gige;

namespace {

constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kNsPerUs = 1000;
constexpr uint32_t kPayload = 24;
constexpr size_t kTraceLines = 4000;
constexpr uint16_t kStatusGone = 0x800C;  // the camera no longer holds the packet
constexpr int kMemoryImages = 16;         // images the camera answers resend requests from

uint32_t NextId(uint32_t block, uint32_t steps = 1) {
    return (block - 1 + steps) % gige::kBlockIds + 1;
}

}  // namespace

uint32_t SeededChooser::Below(uint32_t n) {
    if (n == 0) return 0;
    m_state += 0x9E3779B97F4A7C15ULL;
    uint64_t z = m_state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return static_cast<uint32_t>(z % n);
}

uint32_t BytesChooser::Below(uint32_t n) {
    if (n <= 1) return 0;
    uint32_t v = 0;
    const int bytes = n > 256 ? 2 : 1;
    for (int i = 0; i < bytes; ++i) {
        v <<= 8;
        if (m_size > 0) {
            v |= *m_data++;
            --m_size;
        }
    }
    return v % n;
}

// ---- The rig ----------------------------------------------------------------------------------

Rig::Rig(bool kept) : m_kept(kept) {
    // The receivers' dummies go to a socket of ours.
    m_sink = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_sink, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(m_sink, reinterpret_cast<sockaddr*>(&a), &len);
    m_sinkPort = ntohs(a.sin_port);
    m_receivers.resize(kept ? CGVSPReceiverBySocket::kMaxFrameCount : 1);
}

Rig::~Rig() {
    // The worlds stopped the receivers.
    for (auto& r : m_receivers) {
        if (!r) continue;
        r->CloseStream();
        r->Uninit();
    }
    m_receivers.clear();
    if (m_sink >= 0) close(m_sink);
}

CGVSPReceiverBySocket* Rig::Receiver(int frameCount) {
    auto& r = m_receivers[m_kept ? static_cast<size_t>(frameCount - 1) : 0];
    if (r) {
        if (!m_kept && r->SetFrameCount(frameCount) != 0) return nullptr;
        return r.get();
    }
    r = std::make_unique<CGVSPReceiverBySocket>(
        &camera, LQComponent::Address("127.0.0.1", m_sinkPort), frameCount);
    r->SetPortForTest(&port);
    if (r->Init(static_cast<int>(kPayload)) != 0 || r->OpenStream(bucket.GetProducer()) != 0) {
        r.reset();
        return nullptr;
    }
    return r.get();
}

void Rig::FreePool() {
    // The pool hands out every buffer that is neither filling nor the newest once its scan is
    // reset; given back unfilled, each is free.
    bucket.Reset();
    CFrameBufferShared taken[CFrameBucket::kMaxFrames];
    int n = 0;
    while (n < CFrameBucket::kMaxFrames && (taken[n] = bucket.GetEmptyFrame()) != nullptr) ++n;
    for (int i = 0; i < n; ++i) bucket.PutEmptyFrame(taken[i]);
    bucket.Reset();
}

// ---- Construction ------------------------------------------------------------------------------

World::World(const Options& options, Chooser& chooser, Rig* rig)
    : m_options(options),
      m_chooser(chooser),
      m_ownRig(rig == nullptr ? std::make_unique<Rig>() : nullptr),
      m_rig(rig != nullptr ? *rig : *m_ownRig),
      m_port(m_rig.port),
      m_bucket(m_rig.bucket) {
    m_port.Reset([this](const WireDatagram& d) { Handed(d); });
    stImageInfo info = gvsptest::SmallImage();
    info.iWidth = options.width;
    info.iHeight = options.height;
    info.TotalBytes = options.width * options.height;
    gvsptest::CCameraDouble& camera = m_rig.camera;
    camera.SetInfo(info);
    camera.SetType(201);
    camera.SetResendSupported(options.cameraResends);
    camera.SetSendResult(0);
    camera.ClearRequests();
    camera.SetAnswer([this](int block, int first, int last) { Answer(block, first, last); });
    m_nextBlock = options.firstBlock;
    m_clockOriginNs = Now() - (1 + static_cast<int64_t>(m_chooser.Below(100000))) * kNsPerMs;

    m_rig.FreePool();
    tSdkFrameStatistic s{};
    m_bucket.GetStatistic(&s);
    m_goodSeen = s.uGoodFrames;
    m_lostBase = s.iLostFrames;
    m_receiver = m_rig.Receiver(options.frameCount);
    if (m_receiver == nullptr) {
        Fail("the receiver did not open");
        return;
    }
    m_receiver->SetResendParam(options.resendEnable, 0, options.resendTimeoutMs,
                               options.resendRetries);
    // A short stream's worth (the fuzzer's) without growing.
    m_images.reserve(32);
    m_parts.reserve(32 * 12);
    m_poolSize = std::min(m_bucket.GetFrameCount(), CFrameBucket::kMaxFrames);
    for (int i = 0; i < m_poolSize; ++i) m_pool[static_cast<size_t>(i)] = {m_bucket.GetFrameAt(i)};
    Note(
        "options: frames %d, resend %d/%d ms/%d, camera resends %d, answers %d (loss %d), loss "
        "%d, duplicates %d, reorder %d, image %ux%u, first block %u%s%s%s%s",
        options.frameCount, options.resendEnable, options.resendTimeoutMs, options.resendRetries,
        options.cameraResends, static_cast<int>(options.answer), options.answerLossPerMille,
        options.lossPerMille, options.duplicatePerMille, options.reorderPerMille, options.width,
        options.height, options.firstBlock, options.zeroTimestamps ? ", leaders stamped 0" : "",
        options.beyondContract ? ", beyond the contract" : "",
        options.shortRuns ? ", short runs numbered afresh" : "",
        options.wholeCopyPerMille != 0
            ? Format(", whole copies %d", options.wholeCopyPerMille).c_str()
            : "");
    Start();
}

World::~World() {
    m_rig.camera.SetAnswer(nullptr);
    if (m_receiver != nullptr) {
        m_port.horizonNs = INT64_MAX;  // nothing more comes
        m_receiver->Stop();
    }
    m_port.Reset(nullptr);
}

std::string World::Format(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return line;
}

int64_t World::Now() const {
    return m_port.NowNs();
}

int World::Lost() const {
    tSdkFrameStatistic s{};
    m_bucket.GetStatistic(&s);
    return s.iLostFrames - m_lostBase;
}

// ---- The camera --------------------------------------------------------------------------------

uint8_t World::Pixel(uint32_t serial, size_t i) {
    // The serial in the first bytes tells which image a frame claims to be.
    if (i < 4) return static_cast<uint8_t>(serial >> (24 - 8 * i));
    uint64_t z = serial * 0x9E3779B97F4A7C15ULL + i;
    z = (z ^ (z >> 29)) * 0xBF58476D1CE4E5B9ULL;
    return static_cast<uint8_t>(z >> 32);
}

bool World::SameBytes(const Sent& s, const uint8_t* data) const {
    // The image's bytes are its data packets' payloads, in order.
    const uint8_t* at = data;
    for (int id = 1; id + 1 < s.parts; ++id) {
        const Part& p = m_parts[s.firstPart + static_cast<uint32_t>(id)];
        const uint32_t n = p.length - gvsptest::kHeaderBytes;
        if (std::memcmp(at, m_port.At(p.at) + gvsptest::kHeaderBytes, n) != 0) return false;
        at += n;
    }
    return true;
}

uint64_t World::CameraTimestamp() {
    if (m_options.zeroTimestamps) return 0;
    const int64_t us = (Now() - m_clockOriginNs) / kNsPerUs;
    m_lastTimestamp =
        std::max<uint64_t>(m_lastTimestamp + 1, static_cast<uint64_t>(std::max<int64_t>(us, 1)));
    return m_lastTimestamp;
}

World::Part& World::PartOf(const Sent& s, int id) {
    return m_parts[s.firstPart + static_cast<uint32_t>(id)];
}

void World::Queue(uint32_t at, uint32_t length, int64_t arrivalNs, int image, int part) {
    m_port.Add({at, length, arrivalNs, ++m_sequence, image, part});
}

void World::QueuePart(int image, int part, int64_t arrivalNs) {
    const Part& p =
        m_parts[m_images[static_cast<size_t>(image)].firstPart + static_cast<uint32_t>(part)];
    Queue(p.at, p.length, arrivalNs, image, part);
}

bool World::QueueImageDatagrams(int image, const std::vector<int>& parts, int64_t startNs,
                                bool faults) {
    bool clean = true;
    Sent& s = m_images[static_cast<size_t>(image)];
    // An image spreads over half the frame period; what a stop left comes in a burst, and
    // before the next image: old datagrams are not delayed past the ones sent long after them.
    const int64_t spacing = !faults ? 100 * kNsPerUs
                                    : m_options.framePeriodUs * kNsPerUs * 9 / 10 /
                                          std::max<int64_t>(1, static_cast<int64_t>(parts.size()));
    int64_t previous = INT64_MIN;
    for (size_t k = 0; k < parts.size(); ++k) {
        const int part = parts[k];
        int64_t arrival = startNs + static_cast<int64_t>(k) * spacing + 50 * kNsPerUs;
        if (faults && m_chooser.Chance(static_cast<uint32_t>(m_options.lossPerMille))) {
            Note("  lost on the wire: blk %u part %d", s.block, part);
            clean = false;
            continue;
        }
        if (faults && previous != INT64_MIN &&
            m_chooser.Chance(static_cast<uint32_t>(m_options.reorderPerMille))) {
            arrival = previous - 1;  // overtakes the one before
            clean = false;
            Note("  reordered on the wire: blk %u part %d", s.block, part);
        }
        previous = arrival;
        QueuePart(image, part, arrival);
        s.lastArrivalNs = std::max(s.lastArrivalNs, arrival);
        if (!faults) m_leftoversEndNs = std::max(m_leftoversEndNs, arrival);
        if (faults && m_chooser.Chance(static_cast<uint32_t>(m_options.duplicatePerMille))) {
            const int64_t later = arrival + (1 + m_chooser.Below(3)) * spacing;
            Note("  duplicated on the wire: blk %u part %d", s.block, part);
            QueuePart(image, part, later);
            s.lastArrivalNs = std::max(s.lastArrivalNs, later);
            clean = false;
        }
    }
    return clean;
}

void World::Image(int cutAfter, int lateCopy, int lose, int copyAfterMs) {
    if (Failed()) return;
    // What the stop left behind arrives before a block of the same id: the camera sent it first.
    for (auto it = m_deferred.begin(); it != m_deferred.end();) {
        if (m_images[static_cast<size_t>(it->image)].block != m_nextBlock) {
            ++it;
            continue;
        }
        Note("wire: left-overs of #%u before the new block of its id",
             m_images[static_cast<size_t>(it->image)].serial);
        QueueLeftover(it->image, it->parts, std::max(Now(), m_nextImageNs - kNsPerMs));
        it = m_deferred.erase(it);
        Disturbance("left-overs");
    }
    const int64_t start = std::max({m_nextImageNs, Now(), m_leftoversEndNs + 100 * kNsPerUs});
    m_port.SetNow(start);
    Sent s;
    s.serial = static_cast<uint32_t>(m_images.size() + 1);
    s.block = m_nextBlock;
    m_nextBlock = NextId(m_nextBlock);
    s.timestamp = CameraTimestamp();
    s.sentRun = m_run;
    s.numbering = m_numbering;
    s.skippedBefore = std::exchange(m_skipped, 0);
    // Its datagrams, kept where the wire takes them from.
    const uint32_t pixels = m_options.width * m_options.height;
    const uint32_t dataPackets = (pixels + kPayload - 1) / kPayload;
    s.firstPart = static_cast<uint32_t>(m_parts.size());
    s.parts = static_cast<int>(dataPackets + 2);
    const uint32_t leader = m_port.Keep(gvsptest::kLeaderBytes);
    gvsptest::WriteLeader(m_port.At(leader), s.block, s.timestamp, m_options.width,
                          m_options.height);
    m_parts.push_back({leader, gvsptest::kLeaderBytes, false});
    for (uint32_t id = 1; id <= dataPackets; ++id) {
        const uint32_t offset = (id - 1) * kPayload;
        const uint32_t n = std::min(kPayload, pixels - offset);
        const uint32_t at = m_port.Keep(gvsptest::kHeaderBytes + n);
        uint8_t* d = m_port.At(at);
        gvsptest::WriteHeader(d, 0, s.block, 3, id);
        for (uint32_t i = 0; i < n; ++i)
            d[gvsptest::kHeaderBytes + i] = Pixel(s.serial, offset + i);
        m_parts.push_back({at, gvsptest::kHeaderBytes + n, false});
    }
    const uint32_t trailer = m_port.Keep(gvsptest::kTrailerBytes);
    gvsptest::WriteTrailer(m_port.At(trailer), s.block, dataPackets + 1);
    m_parts.push_back({trailer, gvsptest::kTrailerBytes, false});
    m_images.push_back(s);
    const int index = static_cast<int>(m_images.size()) - 1;
    Sent& sent = m_images.back();
    const int parts = sent.parts;
    const int count = cutAfter >= 0 ? std::min(cutAfter + 1, parts) : cutAfter < -1 ? 0 : parts;
    for (int p = 0; p < count; ++p) m_parts[sent.firstPart + static_cast<uint32_t>(p)].sent = true;
    Note("camera: image #%u blk %u ts %llu%s", sent.serial, sent.block,
         static_cast<unsigned long long>(sent.timestamp),
         count < parts ? Format(" cut after part %d", count - 1).c_str() : "");

    std::vector<int>& order = m_order;
    order.clear();
    for (int p = 0; p < count; ++p)
        if (p != lose) order.push_back(p);
    // The network may hold the image's last datagram back behind the next image's first.
    const int64_t nextFirstNs = start + m_options.framePeriodUs * kNsPerUs + 50 * kNsPerUs;
    const bool heldBack =
        order.size() > 1 && m_chooser.Chance(static_cast<uint32_t>(m_options.reorderPerMille / 2));
    const int last = heldBack ? order.back() : -1;
    if (heldBack) order.pop_back();
    // A fault on any datagram of the image makes it unclean, and so does one of the image before
    // overtaken by its first.
    bool clean = QueueImageDatagrams(index, order, start, true) && count == parts && lose < 0 &&
                 !m_nextUnclean;
    m_nextUnclean = heldBack;
    if (heldBack) {
        Note("  held back on the wire behind the next image's first: blk %u part %d", sent.block,
             last);
        QueuePart(index, last, nextFirstNs + 1);
        sent.lastArrivalNs = std::max(sent.lastArrivalNs, nextFirstNs + 1);
        clean = false;
    }
    // Or it sends a copy of one of them later, once the next image has come.
    if (!order.empty() &&
        m_chooser.Chance(static_cast<uint32_t>(m_options.duplicatePerMille / 4))) {
        const int part = order[m_chooser.Below(static_cast<uint32_t>(order.size()))];
        Note("  duplicated on the wire, after the next image: blk %u part %d", sent.block, part);
        const int64_t at = nextFirstNs + m_options.framePeriodUs * kNsPerUs;
        QueuePart(index, part, at);
        sent.lastArrivalNs = std::max(sent.lastArrivalNs, at);
        clean = false;
    }
    // Beyond the contract, while an old block may still be assembling no image is clean: which
    // image of an id a datagram belongs to nothing tells, and an old block that completes ahead
    // of the new ones gives up those before it.
    if (start < m_oldBlocksUntilNs) {
        Note("  old blocks may still be assembling");
        clean = false;
    }
    if (lateCopy >= 0 && lateCopy < count) {
        Note("  duplicated on the wire, late: blk %u part %d", sent.block, lateCopy);
        QueuePart(index, lateCopy, sent.lastArrivalNs + 200 * kNsPerUs);
        sent.lastArrivalNs += 200 * kNsPerUs;
        clean = false;
    }
    if (m_running) {
        ++m_runOwed;
        sent.owedRun = m_run;
    }
    ++m_runImages;

    for (auto it = m_deferred.begin(); it != m_deferred.end();) {
        if (it->afterImages > m_runImages) {
            ++it;
            continue;
        }
        Note("wire: left-overs of #%u after %d new images",
             m_images[static_cast<size_t>(it->image)].serial, m_runImages);
        QueueLeftover(it->image, it->parts, sent.lastArrivalNs + 100 * kNsPerUs);
        it = m_deferred.erase(it);
        clean = false;
    }
    // Beyond the contract the network may bring a whole copy of it late, after the camera's next
    // images: once two other blocks were accounted, the receiver no longer knows its id.
    if (copyAfterMs < 0 && m_options.wholeCopyPerMille > 0 && m_options.beyondContract &&
        count > 0 && m_chooser.Chance(static_cast<uint32_t>(m_options.wholeCopyPerMille))) {
        const int periods[] = {1, 2, 2, 3, 30};
        copyAfterMs = (2 * m_chooser.OneOf(periods) + 1) * m_options.framePeriodUs / 2000;
    }
    if (copyAfterMs >= 0 && count > 0) {
        int64_t at = start + copyAfterMs * kNsPerMs;
        Note("  copied whole on the wire, %d ms late: blk %u", copyAfterMs, sent.block);
        for (int p = 0; p < count; ++p, at += 100 * kNsPerUs) QueuePart(index, p, at);
        sent.copied = true;
        m_oldBlocksUntilNs = std::max(m_oldBlocksUntilNs, at + FrameLifeNs());
        clean = false;
    }
    if (clean) {
        m_stretch.push_back(index);
    } else {
        Disturbance("an image not sent clean");
    }
    m_nextImageNs = start + m_options.framePeriodUs * kNsPerUs;
    RunUntil(m_nextImageNs);
}

int64_t World::FrameLifeNs() const {
    // Stale once it got no packet for that long, and waited on for every answer it asked for.
    return CGVSPReceiverBySocket::kStaleFrameNs +
           int64_t{m_options.resendTimeoutMs} * (m_options.resendRetries + 2) * kNsPerMs;
}

void World::Jump(uint32_t skip, uint32_t nextId) {
    if (Failed()) return;
    uint32_t next = nextId != 0 ? nextId : NextId(m_nextBlock, skip);
    // A camera does not send a block id again while an image of it may still be assembling:
    // data alone could not tell the two (nor do the ids its next images take). Nor does it skip
    // to ids just ahead of another numbering it sent lately: the receiver could not tell which of
    // the two the ids between were dropped from.
    const size_t recent = std::min<size_t>(m_images.size(), 16);
    bool ambiguous = nextId != 0 && !Distinct(next);
    for (size_t i = m_images.size() - recent; i < m_images.size() && !ambiguous; ++i) {
        const uint32_t id = m_images[i].block;
        ambiguous = nextId == 0 && gige::BlockAfter(id, next) && !gige::BlockAfter(id, m_nextBlock);
    }
    if (ambiguous) next = FarId(next);
    // Ids the camera skipped within the window the receiver follows are images it dropped,
    // counted from the last block the receiver accounted: any image of the run since the last
    // one delivered (those after it may not have reached it whole).
    uint32_t skipped = 0;
    for (size_t i = m_images.size(); i-- > 0;) {
        const Sent& s = m_images[i];
        if (s.sentRun != m_run) break;
        if (gige::BlockAfter(s.block, next))
            skipped = std::max(skipped, gige::BlocksBetween(s.block, next));
        if (s.delivered) break;
    }
    m_runOwed += skipped;
    // The receiver follows ids that lie within reach after the numbering's last ones, sent and
    // delivered: the ids between are images lost. Past them the new ids are on probation, a
    // numbering of their own. Before any image of the run it follows nothing yet.
    bool follows = nextId == 0;
    for (size_t i = m_images.size(); follows && i-- > m_runFirstImage;) {
        const Sent& s = m_images[i];
        if (s.numbering != m_numbering) break;
        if (i + 1 == m_images.size() || s.delivered) follows = gige::BlockAfter(s.block, next);
        if (s.delivered) break;
    }
    if (!follows) {
        ++m_numbering;
        m_skipped = 0;
    } else if (m_images.size() > m_runFirstImage && m_images.back().numbering == m_numbering &&
               next != m_nextBlock) {
        m_skipped += gige::BlocksBetween(m_nextBlock, next) + 1;
    }
    Note("camera: ids jump from %u to %u%s", m_nextBlock, next,
         follows ? "" : ", a numbering of their own");
    m_nextBlock = next;
    Disturbance("ids jump");
}

bool World::Distinct(uint32_t id) const {
    // Not just ahead of an id sent lately (the receiver would take the ids between for images the
    // camera dropped, whichever of those blocks it last met), nor just behind one (the numbering
    // would reach it again while an image of it may still be assembling).
    const size_t recent = std::min<size_t>(
        m_images.size(),
        static_cast<size_t>(FrameLifeNs() / (m_options.framePeriodUs * kNsPerUs)) + 16);
    for (size_t i = m_images.size() - recent; i < m_images.size(); ++i) {
        const uint32_t sent = m_images[i].block;
        if (sent == id || gige::BlockAfter(sent, id) ||
            (gige::BlockAfter(id, sent) && gige::BlocksBetween(id, sent) < recent))
            return false;
    }
    return true;
}

uint32_t World::FarId(uint32_t id) const {
    for (size_t tries = 0; tries < 65535 && !Distinct(id); ++tries) id = NextId(id, 4099);
    return id;
}

void World::ResetClock(bool byHost) {
    if (Failed()) return;
    Note("%s", byHost ? "host: the camera's clock is reset" : "camera: its clock starts again");
    ++m_clockResets;
    // Within the frame the camera is taking: its next image is stamped some way into it.
    m_clockOriginNs = Now() - static_cast<int64_t>(m_chooser.Below(5000)) * kNsPerUs;
    m_lastTimestamp = 0;
    Disturbance("clock reset");
}

void World::Stall(int ms) {
    if (Failed()) return;
    Note("host: the receive thread gets no turn for %d ms", ms);
    // A receiver held up ages no frame meanwhile: old blocks may assemble that much longer.
    if (m_oldBlocksUntilNs > Now()) m_oldBlocksUntilNs += ms * kNsPerMs;
    m_stalledUntilNs = std::max(m_stalledUntilNs, Now() + ms * kNsPerMs);
    // A datagram a turn catches up with what queued in about as long again.
    m_caughtUpNs = std::max(m_caughtUpNs, m_stalledUntilNs + (m_stalledUntilNs - Now()));
    Disturbance("host stall");
}

void World::Idle(int ms) {
    if (Failed()) return;
    Note("camera: silent for %d ms", ms);
    Disturbance("silence");
    // A frame may wait through a silence for its packets: the bound on filling counts while
    // the stream goes on.
    m_silent = true;
    RunUntil(Now() + ms * kNsPerMs);
    m_silent = false;
    m_nextImageNs = std::max(m_nextImageNs, Now());
}

void World::Answer(int block, int first, int last) {
    Note("  receiver asks blk %d packets %d-%d", block, first, last);
    if (m_stopping) Fail(Format("the stop's read asks for blk %d", block));
    // Beyond the contract a block of a run before may be the run's to the receiver.
    const bool ofTheRun = std::any_of(m_images.begin(), m_images.end(), [&](const Sent& s) {
        return s.sentRun == m_run && s.block == static_cast<uint32_t>(block);
    });
    if (!ofTheRun && !m_options.beyondContract)
        Fail(
            Format("a resend request for blk %d, which the camera did not send in the run", block));
    if (m_options.answer == Options::Answer::kNone) return;
    // The camera's memory: its newest image of that id among the last ones it sent.
    int image = -1;
    const int oldest = std::max(0, static_cast<int>(m_images.size()) - kMemoryImages);
    for (int i = static_cast<int>(m_images.size()) - 1; i >= oldest; --i)
        if (m_images[static_cast<size_t>(i)].block == static_cast<uint32_t>(block)) {
            image = i;
            break;
        }
    int sent = 0;
    for (int id = first; id <= last && sent < 16; ++id, ++sent) {
        if (m_chooser.Chance(static_cast<uint32_t>(m_options.answerLossPerMille))) continue;
        const int64_t arrival = Now() + (300 + m_chooser.Below(1200)) * kNsPerUs;
        // Beyond the contract the request may be for an old block of that id: the memory's
        // image, delivered already, would make a copy of it (left out of the model, as whole
        // copies are).
        const bool copy = m_options.beyondContract && image >= 0 &&
                          m_images[static_cast<size_t>(image)].delivered;
        if (m_options.answer == Options::Answer::kGone || image < 0 || copy) {
            const uint32_t at = m_port.Keep(gvsptest::kHeaderBytes);
            gvsptest::WriteHeader(m_port.At(at), kStatusGone, static_cast<uint32_t>(block), 3,
                                  static_cast<uint32_t>(id));
            Queue(at, gvsptest::kHeaderBytes, arrival, -1, id);
            continue;
        }
        const Sent& s = m_images[static_cast<size_t>(image)];
        if (id >= s.parts) break;
        const Part& p = m_parts[s.firstPart + static_cast<uint32_t>(id)];
        const uint32_t at = m_port.Keep(p.length);
        uint8_t* d = m_port.At(at);
        std::memcpy(d, m_port.At(p.at), p.length);
        d[0] = 0x01;  // status 0x0100: resent
        d[1] = 0x00;
        Queue(at, p.length, arrival, image, id);
    }
}

// ---- The host ----------------------------------------------------------------------------------

void World::Start() {
    m_port.draining = true;
    m_receiver->Start();
    m_port.draining = false;
    ++m_run;
    m_running = true;
    m_lostAtStart = Lost();
    m_runOwed = m_runDelivered = 0;
    m_runOverCounted = false;
    m_runImages = 0;
    ++m_numbering;
    m_skipped = 0;
    m_runFirstImage = m_images.size();
    m_standIns.clear();
    Note("host: start (run %d)", m_run);
    Check();
}

void World::Stop() {
    Note("host: stop");
    // The camera's destination is cleared: it sends nothing more. The receiver's read of what
    // is on its way takes time on the port's clock.
    const int64_t stopNs = Now();
    m_port.horizonNs = INT64_MAX;
    m_stopping = true;
    m_receiver->Stop();
    m_stopping = false;
    m_running = false;
    const int64_t took = Now() - stopNs;
    const bool capped = took >= CGVSPReceiverBySocket::kStopCapNs;
    if (took > CGVSPReceiverBySocket::kStopCapNs + kNsPerMs)
        Fail(Format("the stop took %lld us", static_cast<long long>(took / kNsPerUs)));
    else if (!capped && m_port.NextArrivalNs() <= Now())
        Fail("the stop's read ended with a datagram waiting");
    else if (!capped && Now() - std::max(stopNs, m_lastHandedNs) < CGVSPReceiverBySocket::kQuietNs)
        Fail(Format("the stop's read ended %lld us after the last datagram",
                    static_cast<long long>((Now() - std::max(stopNs, m_lastHandedNs)) / kNsPerUs)));
    CheckDeliveries();
    for (int i = 0; i < m_poolSize; ++i)
        if (m_pool[static_cast<size_t>(i)].buffer->GetState() == CFrameBuffer::kFilling)
            Fail(Format("pool buffer %d still being filled after the stop", i));
    CheckLost();
    CheckCounted();
    // Whatever the stop did, the clean images before it were whole: none is missing.
    for (size_t i = 3; i < m_stretch.size(); ++i) m_owed.push_back({m_stretch[i], Now()});
    m_stretch.clear();
    m_stretchLost = -1;
    CheckOwed(true);
}

Pause World::RandomPause() {
    Pause p;
    const int parts =
        static_cast<int>((m_options.width * m_options.height + kPayload - 1) / kPayload + 2);
    if (m_chooser.Chance(500))
        p.cutAfter = static_cast<int>(m_chooser.Below(static_cast<uint32_t>(parts - 1)));
    if (m_chooser.Chance(300)) p.unsent = 1 + static_cast<int>(m_chooser.Below(3));
    const int available = static_cast<int>(m_images.size()) + (p.cutAfter >= 0 ? 1 : 0) + p.unsent;
    const int leftovers = static_cast<int>(m_chooser.Below(4));
    for (int i = 0; i < leftovers && available > 0; ++i) {
        Leftover l;
        l.back = static_cast<int>(m_chooser.Below(static_cast<uint32_t>(std::min(available, 4))));
        l.first = static_cast<int>(m_chooser.Below(static_cast<uint32_t>(parts)));
        l.last =
            l.first + static_cast<int>(m_chooser.Below(static_cast<uint32_t>(parts - l.first)));
        if (m_chooser.Chance(200))
            l.missing = l.first + static_cast<int>(
                                      m_chooser.Below(static_cast<uint32_t>(l.last - l.first + 1)));
        if (m_options.beyondContract && m_chooser.Chance(800)) l.when = Leftover::When::kAfterStart;
        l.afterImages = static_cast<int>(m_chooser.Below(3));
        p.leftovers.push_back(l);
    }
    const int lengths[] = {1, 5, 20, 100, 400};
    p.pauseMs = m_chooser.OneOf(lengths);
    const Pause::Numbering numberings[] = {Pause::Numbering::kAfresh, Pause::Numbering::kGoesOn,
                                           Pause::Numbering::kRunsOn};
    p.numbering = m_chooser.OneOf(numberings);
    if (m_options.shortRuns) p.numbering = Pause::Numbering::kAfresh;
    p.clockReset = m_chooser.Chance(100);
    if (m_chooser.Chance(200)) p.frameCount = 1 + static_cast<int>(m_chooser.Below(10));
    return p;
}

void World::PauseAndPlay(const Pause& pause) {
    if (Failed()) return;
    if (pause.cutAfter >= 0) Image(pause.cutAfter);
    for (int i = 0; i < pause.unsent; ++i) Image(-2);
    if (Failed()) return;
    const int64_t stopNs = Now();
    const int64_t startNs = stopNs + pause.pauseMs * kNsPerMs;
    // Left-overs of the pause before that the new run had not met yet arrive during this one.
    for (const Deferred& d : m_deferred) QueueLeftover(d.image, d.parts, stopNs);
    m_deferred.clear();
    // Left-overs of the camera's last images: what it sent before the stop, on its way.
    std::map<int, std::vector<int>> before;  // by image: in the camera's order
    std::vector<std::pair<int, std::vector<int>>> after;
    for (const Leftover& l : pause.leftovers) {
        const int image = static_cast<int>(m_images.size()) - 1 - l.back;
        if (image < 0) continue;
        const int parts = m_images[static_cast<size_t>(image)].parts;
        std::vector<int> chosen;
        const int last = l.last < 0 ? parts - 1 : std::min(l.last, parts - 1);
        const bool afterStart = m_options.beyondContract && l.when == Leftover::When::kAfterStart;
        // Before the start, what the camera sent before the stop and nothing more: the rest of
        // an image of the run it was sending. After it, beyond the contract, its memory sends
        // again.
        Sent& s = m_images[static_cast<size_t>(image)];
        if (!afterStart && s.sentRun != m_run) continue;
        for (int p = l.first; p <= last; ++p)
            if (p != l.missing && (afterStart || !PartOf(s, p).sent)) chosen.push_back(p);
        if (chosen.empty()) continue;
        Note("wire: left-over of #%u (blk %u) parts %d-%d%s, %s",
             m_images[static_cast<size_t>(image)].serial,
             m_images[static_cast<size_t>(image)].block, l.first, last,
             l.missing >= 0 ? Format(" but %d", l.missing).c_str() : "",
             !afterStart ? "before the start"
                         : Format("after %d new images", l.afterImages).c_str());
        if (!afterStart) {
            for (int p : chosen) PartOf(s, p).sent = true;
            std::vector<int>& parts = before[image];
            parts.insert(parts.end(), chosen.begin(), chosen.end());
        } else {
            // All of an image's left-overs come at once: once delivered, it is sent no more.
            auto same = std::find_if(m_deferred.begin(), m_deferred.end(),
                                     [&](const Deferred& d) { return d.image == image; });
            if (same == m_deferred.end()) {
                m_deferred.push_back({image, std::move(chosen), l.afterImages});
            } else {
                same->parts.insert(same->parts.end(), chosen.begin(), chosen.end());
                std::sort(same->parts.begin(), same->parts.end());
                same->afterImages = std::min(same->afterImages, l.afterImages);
            }
        }
    }
    std::erase_if(m_deferred, [&](Deferred& d) {
        if (d.afterImages != 0) return false;
        after.emplace_back(d.image, std::move(d.parts));
        return true;
    });
    // What was on its way comes before the start, image after image as the camera sent them: in
    // the pause, or in the stop's read for a short one.
    int64_t spanUs = 0;
    for (auto& [image, parts] : before) {
        std::sort(parts.begin(), parts.end());
        spanUs += 50 + 100 * static_cast<int64_t>(parts.size());
    }
    const int64_t roomUs = pause.pauseMs * 1000 - spanUs;
    int64_t onItsWay =
        stopNs + (roomUs > 0 ? m_chooser.Below(static_cast<uint32_t>(roomUs)) : 0) * kNsPerUs;
    for (const auto& [image, parts] : before) {
        QueueImageDatagrams(image, parts, onItsWay, false);
        onItsWay = m_images[static_cast<size_t>(image)].lastArrivalNs + 50 * kNsPerUs;
    }
    Stop();
    Disturbance("pause");
    if (Failed()) return;
    // The network's delays are shorter than the stop's read and the pause: whatever the camera
    // sent before the stop has arrived when the host starts again.
    m_port.SetNow(std::max(startNs, m_port.LastArrivalNs()));
    if (pause.clockReset) {
        Note("host: the camera's clock is reset while paused");
        ++m_clockResets;
        m_clockOriginNs = Now() - static_cast<int64_t>(m_chooser.Below(1000)) * kNsPerUs;
        m_lastTimestamp = 0;
    }
    if (pause.frameCount != 0) {
        Note("host: frame count %d", pause.frameCount);
        // The receiver's, or on a kept rig the receiver of that count.
        m_receiver = m_rig.Receiver(pause.frameCount);
        if (m_receiver == nullptr) {
            Fail("the receiver did not take the frame count");
            return;
        }
        m_receiver->SetResendParam(m_options.resendEnable, 0, m_options.resendTimeoutMs,
                                   m_options.resendRetries);
        m_options.frameCount = pause.frameCount;  // the bounds on holding frames scale with it
    }
    switch (pause.numbering) {
        case Pause::Numbering::kAfresh:
            m_nextBlock = 1;
            break;
        case Pause::Numbering::kRunsOn:
            m_nextBlock =
                NextId(m_nextBlock,
                       static_cast<uint32_t>(pause.pauseMs * 1000 / m_options.framePeriodUs + 1));
            break;
        case Pause::Numbering::kGoesOn:
            break;
    }
    Start();
    int64_t at = Now() + 50 * kNsPerUs;
    for (auto& [image, parts] : after) {
        if (!QueueLeftover(image, parts, at)) continue;
        at = m_images[static_cast<size_t>(image)].lastArrivalNs + 100 * kNsPerUs;
    }
    if (!after.empty()) Disturbance("left-overs");
    m_nextImageNs = std::max(at, Now()) + kNsPerMs;
}

bool World::QueueLeftover(int image, const std::vector<int>& parts, int64_t atNs) {
    // A whole copy of an image delivered cannot be told from a new one without memory of the
    // run before: such worlds are out of the model.
    if (m_images[static_cast<size_t>(image)].delivered) {
        Note("wire: left-over of #%u dropped, delivered before",
             m_images[static_cast<size_t>(image)].serial);
        return false;
    }
    QueueImageDatagrams(image, parts, atNs, false);
    m_oldBlocksUntilNs = std::max(
        m_oldBlocksUntilNs, m_images[static_cast<size_t>(image)].lastArrivalNs + FrameLifeNs());
    return true;
}

void World::Finish() {
    if (Failed()) return;
    if (m_running) Stop();
    Disturbance("end");
}

// ---- Turning the loop and checking -------------------------------------------------------------

void World::Handed(const WireDatagram& d) {
    m_lastHandedNs = Now();
    // The stop's read takes what it finds at once: what it delivers is looked at datagram by
    // datagram, as the loop's turns are (the pool's ring would reuse the buffers unseen).
    if (m_stopping) CheckDeliveries();
    if (!m_port.draining) ++m_handedCount;
    const gige::GvspHeader h = gige::DecodeGvspHeader(m_port.BytesOf(d));
    const char* kind = h.format == 1 ? "leader" : h.format == 2 ? "trailer" : "data";
    const char* status = h.status == 0 ? "" : h.status == 0x0100 ? " (resent)" : " (error)";
    const char* drained = m_port.draining ? " (read off at stop/start)" : "";
    if (d.image < 0) {
        Note("  -> blk %u %s %u%s%s", h.blockId, kind, h.packetId, status, drained);
        return;
    }
    Sent& s = m_images[static_cast<size_t>(d.image)];
    Note("  -> blk %u %s %u%s of #%u%s", h.blockId, kind, h.packetId, status, s.serial, drained);
    s.handed = true;
    if (!m_port.draining && s.firstHandedAt == 0) s.firstHandedAt = m_handedCount;
    if (d.part == 0 && s.leaderHandedRun < 0) s.leaderHandedRun = m_run;
    // An image of a run before that reaches this one is the receiver's to take or count.
    if (!m_port.draining && s.owedRun != m_run) {
        s.owedRun = m_run;
        ++m_runOwed;
    }
}

void World::RunUntil(int64_t ns) {
    m_port.horizonNs = ns;
    while (!Failed() && Now() < ns) {
        if (!m_running) {
            m_port.SetNow(ns);
            return;
        }
        if (Now() < m_stalledUntilNs) {
            m_port.SetNow(std::min(ns, m_stalledUntilNs));
            continue;
        }
        Turn();
    }
}

void World::Turn() {
    m_receiver->Step();
    Check();
}

void World::Fail(const std::string& what) {
    if (!m_failure.empty()) return;
    m_failure = Format("t=%.3f ms: ", static_cast<double>(Now()) / kNsPerMs) + what;
    Note("FAULT: %s", what.c_str());
}

void World::Note(const char* format, ...) {
    if (!m_options.trace) return;
    char line[512];
    const int at = std::snprintf(line, sizeof line, "%12.3f ",
                                 static_cast<double>(Now() % (1000000 * kNsPerMs)) / kNsPerMs);
    va_list args;
    va_start(args, format);
    std::vsnprintf(line + at, sizeof line - static_cast<size_t>(at), format, args);
    va_end(args);
    m_trace.emplace_back(line);
    if (m_trace.size() > kTraceLines) m_trace.pop_front();
}

std::string World::Trace() const {
    std::string all;
    for (const std::string& line : m_trace) all += line + "\n";
    return all;
}

// ---- Random streams ----------------------------------------------------------------------------

Options World::RandomOptions(Chooser& c) {
    Options o;
    o.frameCount = 1 + static_cast<int>(c.Below(10));
    o.resendEnable = c.Chance(750);
    const int timeouts[] = {10, 30, 30, 60};
    o.resendTimeoutMs = c.OneOf(timeouts);
    const int retries[] = {0, 1, 3, 3, 3};
    o.resendRetries = c.OneOf(retries);
    o.cameraResends = c.Chance(800);
    const Options::Answer answers[] = {Options::Answer::kNone, Options::Answer::kGone,
                                       Options::Answer::kMemory, Options::Answer::kMemory};
    o.answer = c.OneOf(answers);
    const int answerLoss[] = {0, 0, 50, 300};
    o.answerLossPerMille = c.OneOf(answerLoss);
    const int loss[] = {0, 0, 5, 20, 80};
    o.lossPerMille = c.OneOf(loss);
    const int duplicates[] = {0, 0, 10, 40};
    o.duplicatePerMille = c.OneOf(duplicates);
    const int reorder[] = {0, 0, 10, 40};
    o.reorderPerMille = c.OneOf(reorder);
    if (c.Chance(300)) {
        o.width = 40;
        o.height = 6;  // ten data packets
    }
    o.zeroTimestamps = c.Chance(100);
    const uint32_t firsts[] = {1, 100, 4990, 65530};
    o.firstBlock = c.Chance(200) ? 1 + c.Below(65535) : c.OneOf(firsts);
    return o;
}

bool World::RunRandomStream(Chooser& c, int images, std::string* trace, std::string* failure,
                            bool beyondContract, Tally* tally, Rig* rig) {
    Options options = RandomOptions(c);
    options.beyondContract = beyondContract;
    if (beyondContract) {
        options.shortRuns = c.Chance(250);
        const int copies[] = {0, 0, 20, 100};
        options.wholeCopyPerMille = c.OneOf(copies);
    }
    options.trace = trace != nullptr;
    World world(options, c, rig);
    // A camera whose runs are short pauses after a few images.
    const uint32_t pauseFrom = options.shortRuns ? 700 : 925;
    bool sent = false;  // an image since the last jump: a camera's ids jump between images
    for (int i = 0; i < images && !world.Failed() && !c.Exhausted(); ++i) {
        const uint32_t r = c.Below(1000);
        if (r < pauseFrom) {
            world.Image();
            sent = true;
        } else if (r < 950) {
            world.PauseAndPlay(world.RandomPause());
        } else if (r < 960) {
            if (!sent) continue;
            sent = false;
            const uint32_t skips[] = {1, 2, 3, 386, 5000};
            if (c.Chance(700))
                world.Jump(c.OneOf(skips));
            else
                world.Jump(0, c.Chance(500) ? 1 : world.FarId(1 + c.Below(65535)));
        } else if (r < 970) {
            world.ResetClock(c.Chance(500));
        } else if (r < 975) {
            const int stalls[] = {3, 30, 150};
            world.Stall(c.OneOf(stalls));
        } else {
            const int silences[] = {10, 40, 150, 400};
            world.Idle(c.OneOf(silences));
        }
    }
    world.Finish();
    if (trace != nullptr) *trace = world.Trace();
    if (failure != nullptr) *failure = world.Failure();
    if (tally != nullptr) *tally += world.Tallied();
    return !world.Failed();
}

bool World::RunFuzzInput(const uint8_t* data, size_t size, std::string* trace, std::string* failure,
                         Rig* rig) {
    const size_t mode = std::min<size_t>(1, size);
    BytesChooser chooser(data + mode, size - mode);
    return RunRandomStream(chooser, kFuzzImages, trace, failure, true, nullptr, rig);
}

}  // namespace gvspworld
