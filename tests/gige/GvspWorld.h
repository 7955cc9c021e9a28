// A seeded model of the world around the GVSP receiver: a camera that sends images of bytes
// unique to each, numbers its blocks afresh, runs them on or jumps, keeps a clock that the host
// may reset (or that goes back by itself, or stands at 0), answers resend requests from its
// memory, with "gone" or not at all; a network that loses, duplicates and reorders datagrams; and
// a host that pauses and plays, and stalls. The receiver's loop is turned one datagram at a time
// on the model's clock (its test port), so that a run is the same on any machine.
//
// The camera keeps the contract the receiver is built on: once the host has cleared its stream
// destination (the stop) it sends nothing more, and what it sent before reaches the socket before
// the next start: during the stop's quiet read, which takes its time on the port's clock, or in
// the pause, where the start drops it. Beyond the contract (Options::beyondContract), blocks of a
// run before that were never delivered also arrive after the start, among the new run's first
// blocks (a camera that numbers afresh after short runs gives them the new ones' ids), and the
// network may bring a whole copy of an image late; whole copies of images of a run before that
// were delivered are left out (without memory of the run before no receiver tells them from new
// ones).
//
// After every turn the model checks what the receiver did against what the camera sent:
// - every frame delivered is byte for byte one image the camera sent with that block id, with
//   its timestamp; none is delivered twice; they come in the order the camera sent them; and an
//   image whose leader reached the receiver before a start is not delivered after it;
// - after a stop no pool buffer is being filled, and none is filled for longer than a bound;
//   the stop's read takes every datagram that came within the quiet time of the one before, and
//   ends within the cap;
// - the lost count of a run never exceeds what the run owes: the images the camera sent in it
//   (ids it skipped included) and the images left from before it that reached it, less those
//   delivered;
// - and at its stop it is no less than what the run's numberings owe: every image the camera
//   sent in a numbering (a run, up to a jump of its ids the receiver cannot follow), or id it
//   skipped there, that was not delivered while a later image of that numbering was (beyond the
//   contract, a frame of its id that is no image of the run, delivered in the run, stands in for
//   it). What the receiver cannot count is left out and tallied (Tally::onProbation): images
//   before the numbering's first delivery (the base of a run, or ids after a jump, on probation
//   until one of them completes), and images passed only by ones whose first datagram came
//   before that delivery (their frames may have begun on probation, which never counts a gap);
// - no resend request names a block the camera did not send in the run;
// - after any disturbance, a clean stretch of images (each sent whole, once and in order) is
//   delivered whole from its fourth image on, and nothing is counted lost once its fourth image
//   is delivered.
// Beyond the contract, the images delivered twice, the clean stretches and the buffers stay
// faults; images mixed, out of order, old ones delivered after a start and lost counts over or
// under what is owed are tallied instead (Tally), and so is an image delivered again once older
// images were delivered after it: their ids, following its own, have taken it out of the last ids
// the receiver remembers, and a late copy of it is then new to the receiver, as a whole copy is.
// So is an image delivered again from a late whole copy of its datagrams that the network brought
// once newer images were delivered. An image delivered again with no other frame delivered since
// (twice in a row) is a fault whatever brought it.
//
// Every choice the model makes comes from a Chooser: a seeded generator for the test's fixed
// seeds and wide runs, or the fuzzer's input. A trace of what happened is kept for a failure.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GvspTestRig.h"
#include "GvspWirePort.h"
#include "frames/FrameBucket.h"
#include "gige/GVSPReceiverBySocket.h"

namespace gvspworld {

// Where the model's choices come from.
class Chooser {
  public:
    virtual ~Chooser() = default;
    // 0 .. n - 1 (0 when n is 0).
    virtual uint32_t Below(uint32_t n) = 0;
    // No more choices to make: a stream ends.
    virtual bool Exhausted() const { return false; }
    bool Chance(uint32_t perMille) { return Below(1000) < perMille; }
    template <typename T, size_t N>
    const T& OneOf(const T (&values)[N]) {
        return values[Below(N)];
    }
};

// splitmix64: the same sequence for a seed on every machine and library.
class SeededChooser final : public Chooser {
  public:
    explicit SeededChooser(uint64_t seed) : m_state(seed) {}
    uint32_t Below(uint32_t n) override;

  private:
    uint64_t m_state;
};

// The fuzzer's input, a byte at a time (two for wider ranges); zeros once it is used up.
class BytesChooser final : public Chooser {
  public:
    BytesChooser(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint32_t Below(uint32_t n) override;
    bool Exhausted() const override { return m_size == 0; }

  private:
    const uint8_t* m_data;
    size_t m_size;
};

struct Options {
    int frameCount = 6;  // the receiver's frames, 1..10
    bool resendEnable = true;
    int resendTimeoutMs = 30;
    int resendRetries = 3;
    bool cameraResends = true;  // the camera announces packet resend
    enum class Answer { kNone, kGone, kMemory };
    Answer answer = Answer::kMemory;
    int answerLossPerMille = 0;
    int lossPerMille = 0;
    int duplicatePerMille = 0;
    int reorderPerMille = 0;
    uint32_t width = 16, height = 4;  // of the camera's image, 8-bit mono
    uint32_t firstBlock = 1;
    int framePeriodUs = 5000;     // 200 images a second
    int batch = 1;                // datagrams the receiver takes per turn at most
    bool zeroTimestamps = false;  // a camera without a clock stamps its leaders 0
    // Blocks of a run before, never delivered, arrive after the start: the weaker checks.
    bool beyondContract = false;
    // Beyond the contract: the camera numbers afresh at every start and its runs are short, so
    // that what a stop left of its last images has the ids of the new run's first ones.
    bool shortRuns = false;
    // Beyond the contract: the network brings a whole copy of an image's datagrams again, after
    // the camera's next images.
    int wholeCopyPerMille = 0;
    bool trace = true;  // the trace of what happened, kept for a failure
};

// What beyond the contract is tallied rather than failed.
struct Tally {
    int mixed = 0;          // a frame that is no image the camera sent with that id and stamp
    int outOfOrder = 0;     // an image delivered after a later one
    int oldAfterStart = 0;  // an image whose leader came before a start, delivered after it
    int overCounted = 0;    // runs counting lost beyond what they owe, clean stretches any
    int underCounted = 0;   // runs counting fewer lost at their stop than their numbering owes
    int twice = 0;          // an image delivered again once older ones were delivered after it
    int copied = 0;         // an image delivered again from a late whole copy, newer ones between
    // Not a fault: images a run passed but may leave uncounted, as probation does (the receiver
    // could not yet tell their numbering), and that it did leave uncounted.
    int onProbation = 0;
    Tally& operator+=(const Tally& t) {
        twice += t.twice;
        copied += t.copied;
        underCounted += t.underCounted;
        onProbation += t.onProbation;
        mixed += t.mixed;
        outOfOrder += t.outOfOrder;
        oldAfterStart += t.oldAfterStart;
        overCounted += t.overCounted;
        return *this;
    }
};

// What a stop leaves behind: datagrams of the camera's last images that reach the socket later.
struct Leftover {
    int back = 0;              // 0: the last image sent before the stop, 1: the one before, ...
    int first = 0, last = -1;  // its datagrams first..last (last -1: to the end)
    int missing = -1;          // one datagram of that range that does not come (-1: none)
    // When they arrive: after the stop, before the start (in the stop's read or in the pause);
    // or, beyond the contract, after the start, after this many images of the new run (0: before
    // its first).
    enum class When { kAfterStop, kAfterStart };
    When when = When::kAfterStop;
    int afterImages = 0;
};

struct Pause {
    // The last image is cut after this datagram (-1: sent whole); the camera sends nothing more
    // of it, unless a leftover brings it.
    int cutAfter = -1;
    // Images the camera had acquired at the stop and sent none of before the start: only
    // left-overs bring them.
    int unsent = 0;
    std::vector<Leftover> leftovers;
    int pauseMs = 20;
    enum class Numbering { kAfresh, kGoesOn, kRunsOn };
    Numbering numbering = Numbering::kGoesOn;
    bool clockReset = false;  // the host resets the camera's clock while paused
    int frameCount = 0;       // the receiver's frame count set while paused (0: kept)
};

// What a world runs on: the camera double, the wire, the frame pool, the socket the receiver's
// dummies go to, and the receiver. A world makes its own, or runs on one kept for many streams
// (the fuzzer's: making the receiver, with its batch buffer and its filtered socket, costs more
// than a short stream), which it resets: an empty wire and the clock at its origin, the camera
// as the options say, every pool buffer free and the pool's scan at its first, the pool's counts
// taken as the stream's zero.
//
// A kept rig holds one receiver per frame count, made when first asked for, and a frame count set
// while paused passes the stream to the receiver of that count: a receiver whose frames were made
// or destroyed in a stream would leave its allocations unbalanced, which libFuzzer takes for a
// leak to look for, at more cost than the stream. Between streams a receiver is stopped, and
// Start begins its run with nothing of the run before (no block ids, no frames, no clock): a
// stream on a kept rig runs as on a fresh one. What a kept receiver carries from one stream to
// the next is its frames and their packet tables, its batch buffers and socket, its statistics
// and the count of frames begun, which orders frames only against each other.
class Rig {
  public:
    explicit Rig(bool kept = false);
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // A stopped receiver with frameCount frames: a kept rig's of that count, else the one
    // receiver, its frame count set. nullptr when it does not open.
    CGVSPReceiverBySocket* Receiver(int frameCount);
    // Every pool buffer free, the pool's scan from its first buffer.
    void FreePool();

    WirePort port;
    gvsptest::CCameraDouble camera;
    CFrameBucket bucket{CFrameBucket::kMaxFrames};

  private:
    const bool m_kept;
    int m_sink = -1;  // where the receivers' dummies go
    uint16_t m_sinkPort = 0;
    // Last: stopped and closed before what they use goes.
    std::vector<std::unique_ptr<CGVSPReceiverBySocket>> m_receivers;
};

class World {
  public:
    // On a rig of its own, or on `rig`, kept for many streams.
    World(const Options& options, Chooser& chooser, Rig* rig = nullptr);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // ---- What the camera and the host do ----
    // The camera's next image: acquired, sent with the network's faults. cutAfter >= 0: only
    // its datagrams up to that one are sent, below -1 none (a stop follows). lateCopy >= 0: that
    // datagram comes a second time, after the image's last one. lose >= 0: that one is lost.
    // copyAfterMs >= 0: a whole copy of what was sent of it comes again that long after its
    // first datagram (beyond the contract, when -1, as the network chooses).
    void Image(int cutAfter = -1, int lateCopy = -1, int lose = -1, int copyAfterMs = -1);
    // The camera's ids jump: skip ids (0: none), or the next id is nextId when it is not 0.
    void Jump(uint32_t skip, uint32_t nextId = 0);
    // Whether a numbering from `id` on can be told from the ids the camera sent lately.
    bool Distinct(uint32_t id) const;
    // An id from `id` on that is.
    uint32_t FarId(uint32_t id) const;
    // The camera's clock starts again while it streams: reset by the host, or by itself.
    void ResetClock(bool byHost = true);
    // The host's receive thread gets no turn for ms while the stream goes on.
    void Stall(int ms);
    // Silence on the wire for ms.
    void Idle(int ms);
    // Stop, the pause, start.
    void PauseAndPlay(const Pause& pause);
    // A random stop and start of the kind the camera and the network make.
    Pause RandomPause();
    // The end: stop, and the last checks.
    void Finish();

    // One random stream of about `images` images; false at the first fault found.
    static bool RunRandomStream(Chooser& chooser, int images, std::string* trace,
                                std::string* failure, bool beyondContract = false,
                                Tally* tally = nullptr, Rig* rig = nullptr);
    // A world input of the GVSP fuzzer: its first byte kFuzzInput, the rest the choices of a
    // stream of at most kFuzzImages, beyond the contract. False at the first fault found. Short
    // streams, so that the fuzzer runs thousands a second: eight turns of the stream are enough
    // for a pause, its left-overs and the new run's first images to meet.
    static constexpr uint8_t kFuzzInput = 'W';
    static constexpr int kFuzzImages = 8;
    static bool RunFuzzInput(const uint8_t* data, size_t size, std::string* trace,
                             std::string* failure, Rig* rig = nullptr);
    static Options RandomOptions(Chooser& chooser);

    bool Failed() const { return !m_failure.empty(); }
    const std::string& Failure() const { return m_failure; }
    const Tally& Tallied() const { return m_tally; }
    std::string Trace() const;
    // A line of the trace, formatted only where the world keeps one.
    void Note(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // What the pool shows.
    uint32_t Delivered() const { return m_deliveredTotal; }
    int Lost() const;
    // The images of the camera delivered, in order, by block id.
    const std::vector<uint32_t>& DeliveredBlocks() const { return m_deliveredBlocks; }
    uint32_t NextBlock() const { return m_nextBlock; }
    gvsptest::CCameraDouble& Camera() { return m_rig.camera; }
    CGVSPReceiverBySocket& Receiver() { return *m_receiver; }

  private:
    // An image the camera made.
    struct Sent {
        uint32_t serial;
        uint32_t block;
        uint64_t timestamp;
        // Its datagrams by packet id (leader, data, trailer): m_parts[firstPart + id].
        uint32_t firstPart = 0;
        int parts = 0;
        int leaderHandedRun = -1;  // the start during which its leader first reached the receiver
        int sentRun = -1;          // the run it was sent in
        int owedRun = -1;          // the run it counts in: sent in it, or reached it late
        bool handed = false;       // a datagram of it reached the receiver
        bool delivered = false;
        int behindAtDelivery = 0;  // images delivered behind a later one, when it was delivered
        // Its last delivery's turn: the frames delivered before it, and in it.
        uint32_t turnFirst = 0, turnFrames = 0;
        int64_t lastArrivalNs = 0;
        bool copied = false;         // the network brought a whole copy of its datagrams late
        int numbering = -1;          // the numbering it was sent in
        uint32_t skippedBefore = 0;  // ids its numbering skipped just before it
        // Datagrams that had reached the receiver when its first one did, and when it was first
        // found delivered (0: not yet).
        uint64_t firstHandedAt = 0;
        uint64_t deliveredAt = 0;
    };
    // A datagram the camera made: its bytes on the port, and whether the camera sent it (lost on
    // the wire or not).
    struct Part {
        uint32_t at;
        uint32_t length;
        bool sent;
    };
    Part& PartOf(const Sent& s, int id);

    void Queue(uint32_t at, uint32_t length, int64_t arrivalNs, int image, int part);
    void QueuePart(int image, int part, int64_t arrivalNs);
    void Handed(const WireDatagram& d);  // reached the receiver
    // False when the network's faults touched them.
    bool QueueImageDatagrams(int image, const std::vector<int>& parts, int64_t startNs,
                             bool faults);
    void Answer(int block, int first, int last);
    void RunUntil(int64_t ns);
    void Turn();
    void Stop();
    void Start();
    // Beyond the contract: left-overs after the start, unless the image was delivered (false).
    bool QueueLeftover(int image, const std::vector<int>& parts, int64_t atNs);
    // How long a frame may hold its block id in the receiver.
    int64_t FrameLifeNs() const;
    void AfterNewImage();
    void Check();
    void CheckDeliveries();
    void CheckLost();
    // At a stop: what the run's numberings owe counted (lost, or tallied as probation's).
    void CheckCounted();
    void Verify(const CFrameBuffer& frame);
    void Disturbance(const char* what);
    // The images of ended clean stretches still to be delivered: failed once due, or at a stop.
    void CheckOwed(bool stopped);
    void Fail(const std::string& what);
    static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // A fault within the contract, tallied beyond it.
    void Fault(int Tally::*kind, const std::string& what);
    int64_t Now() const;
    uint64_t CameraTimestamp();
    // Byte i of the image with that serial.
    static uint8_t Pixel(uint32_t serial, size_t i);
    // Whether data holds the bytes of the image s.
    bool SameBytes(const Sent& s, const uint8_t* data) const;

    Options m_options;
    Chooser& m_chooser;
    std::unique_ptr<Rig> m_ownRig;
    Rig& m_rig;
    WirePort& m_port;
    CFrameBucket& m_bucket;
    CGVSPReceiverBySocket* m_receiver = nullptr;
    bool m_running = false;

    // The camera.
    std::vector<Sent> m_images;  // every image sent, by serial - 1
    std::vector<Part> m_parts;   // their datagrams
    uint32_t m_nextBlock = 1;
    int64_t m_nextImageNs = 0;
    int64_t m_clockOriginNs = 0;
    uint64_t m_lastTimestamp = 0;
    int m_clockResets = 0;
    uint64_t m_sequence = 0;  // of datagrams queued: arrival order among equal times

    // Leftovers waiting for the new run's images.
    struct Deferred {
        int image;
        std::vector<int> parts;
        int afterImages;
    };
    std::vector<Deferred> m_deferred;
    int64_t m_leftoversEndNs = 0;    // the last of them to arrive so far
    int64_t m_oldBlocksUntilNs = 0;  // beyond the contract: left-overs may be assembling till
    int64_t m_lastHandedNs = 0;      // when a datagram last reached the receiver
    int m_runImages = 0;             // images of the current run sent
    bool m_nextUnclean = false;      // the next image's first datagram overtakes this one's last
    bool m_stopping = false;         // the receiver's stop is reading
    int64_t m_stalledUntilNs = 0;    // the receiver gets no turn before
    int64_t m_caughtUpNs = 0;        // the receiver has read what queued during stalls
    int64_t m_lastCheckNs = 0;       // of the pool

    // What the checks keep.
    int m_run = 0;  // starts so far
    uint32_t m_lastDeliveredSerial = 0;
    // The turn whose frames are checked: the frames delivered before it, and in it.
    uint32_t m_turnFirst = 0, m_turnFrames = 0;
    int m_behindAtTurn = 0;  // m_behind before it
    int m_behind = 0;        // images delivered behind a later one so far
    uint32_t m_deliveredTotal = 0;
    std::vector<uint32_t> m_deliveredBlocks;
    uint32_t m_goodSeen = 0;  // the pool's count of good frames looked at
    int m_lostBase = 0;       // the pool's lost count when the stream began
    // The pool's buffers as the last look found them.
    struct Seen {
        const CFrameBuffer* buffer = nullptr;
        int state = CFrameBuffer::kFree;
        uint32_t frameNo = 0;
        int64_t fillingSince = 0;
    };
    std::array<Seen, CFrameBucket::kMaxFrames> m_pool;
    int m_poolSize = 0;
    std::vector<const CFrameBuffer*> m_found;  // delivered since the last look
    std::vector<int> m_order;                  // of an image's datagrams sent
    bool m_silent = false;                     // the camera sends nothing for a while
    int m_lostAtStart = 0;
    int m_lostSeen = 0;
    int64_t m_runOwed = 0;
    int64_t m_runDelivered = 0;
    bool m_runOverCounted = false;  // tallied already
    // The numberings: one begins at every start, and at every jump of the ids the receiver cannot
    // follow from the numbering's last images.
    int m_numbering = 0;
    uint32_t m_skipped = 0;      // ids the camera skipped within its numbering, before its next
    size_t m_runFirstImage = 0;  // of the images sent in the run
    uint64_t m_handedCount = 0;  // datagrams that reached the receiver (not read off at a start)
    std::vector<uint32_t> m_standIns;  // ids the run delivered frames of that were not its images
    // The clean stretch: its images so far, and the lost count once its fourth was delivered.
    std::vector<int> m_stretch;
    int m_stretchLost = -1;
    struct Owed {
        int image;
        int64_t dueNs;
    };
    std::vector<Owed> m_owed;

    std::deque<std::string> m_trace;
    std::string m_failure;
    Tally m_tally;
};

}  // namespace gvspworld
