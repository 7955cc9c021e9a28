// A seeded model of the world around the GVSP receiver: a camera that sends images of bytes
// unique to each, numbers its blocks afresh, runs them on or jumps, keeps a clock that the host
// may reset, answers resend requests from its memory, with "gone" or not at all, and leaves
// blocks behind when it is stopped; a network that loses, duplicates and reorders datagrams;
// and a host that pauses and plays. The receiver's loop is turned one datagram at a time on the
// model's clock (its test port), so that a run is the same on any machine, and after every turn
// the model checks what the receiver did against what the camera sent:
//
// - every frame delivered is byte for byte one image the camera sent with that block id, with
//   its timestamp; none is delivered twice; they come in the order the camera sent them; and an
//   image whose leader reached the receiver before a start is not delivered after it;
// - after a stop no pool buffer is being filled, and none is filled for longer than a bound;
// - the lost count of a run never exceeds what the run owes: the images the camera sent in it
//   (ids it skipped included) and the images left from before it that reached it, less those
//   delivered;
// - after any disturbance, a clean stretch of images (each sent whole, once and in order) is
//   delivered whole from its fourth image on, and nothing is counted lost once its fourth image
//   is delivered.
//
// Every choice the model makes comes from a Chooser: a seeded generator for the test's fixed
// seeds and wide runs, or the fuzzer's input. A trace of what happened is kept for a failure.
#pragma once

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

using Bytes = std::vector<uint8_t>;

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
    int framePeriodUs = 5000;  // 200 images a second
    int batch = 1;             // datagrams the receiver takes per turn at most
    // Whether what is delivered and counted is checked image by image: their bytes, timestamps,
    // order, the lost count, and clean stretches owed. Choices made by a fuzzer rather than a
    // seed stage cameras no receiver can tell apart (a left-over's leader and a new image of its
    // id whose own leader is lost, a camera's memory answering for an id with a newer image,
    // leaders after a reset that read as copies of a run before's): there only what a receiver
    // holds whatever it is sent is checked, that no buffer is filled for ever or after a stop.
    bool checkImages = true;
};

// What a stop leaves behind: datagrams of the camera's last images that reach the socket later.
struct Leftover {
    int back = 0;              // 0: the last image sent before the stop, 1: the one before, ...
    int first = 0, last = -1;  // its datagrams first..last (last -1: to the end)
    int missing = -1;          // one datagram of that range that does not come (-1: none)
    // When they arrive: during the pause (read off at the start), or after the start, after
    // this many images of the new run (0: before its first).
    bool duringPause = false;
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
    // Left-overs of images nothing of which reached the receiver come during the pause: after
    // the start nothing tells them from the camera's next (random streams keep to what a
    // receiver can tell; a case may ask for them after the start).
    bool unmetDuringPause = false;
};

class World {
  public:
    World(const Options& options, Chooser& chooser);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // ---- What the camera and the host do ----
    // The camera's next image: acquired, sent with the network's faults. cutAfter >= 0: only
    // its datagrams up to that one are sent, below -1 none (a stop follows). lateCopy >= 0: that
    // datagram comes a second time, after the image's last one. lose >= 0: that one is lost.
    void Image(int cutAfter = -1, int lateCopy = -1, int lose = -1);
    // The camera's ids jump: skip ids (0: none), or the next id is nextId when it is not 0.
    void Jump(uint32_t skip, uint32_t nextId = 0);
    // An id from `id` on that is not 1 to 4094 ids after any the camera sent lately.
    uint32_t FarId(uint32_t id) const;
    bool SentLately(uint32_t id) const;
    // The host resets the camera's clock while it streams.
    void ResetClock();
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
                                std::string* failure, bool checkImages = true);
    static Options RandomOptions(Chooser& chooser);

    bool Failed() const { return !m_failure.empty(); }
    const std::string& Failure() const { return m_failure; }
    std::string Trace() const;
    void Note(const std::string& line);

    // What the pool shows.
    uint32_t Delivered() const { return m_deliveredTotal; }
    int Lost() const;
    // The images of the camera delivered, in order, by block id.
    const std::vector<uint32_t>& DeliveredBlocks() const { return m_deliveredBlocks; }
    uint32_t NextBlock() const { return m_nextBlock; }
    gvsptest::CCameraDouble& Camera() { return m_camera; }
    CGVSPReceiverBySocket& Receiver() { return *m_receiver; }

  private:
    struct Sent;

    void Queue(Bytes bytes, int64_t arrivalNs, int image, int part);
    void Handed(const WireDatagram& d);  // reached the receiver
    // False when the network's faults touched them.
    bool QueueImageDatagrams(int image, const std::vector<int>& parts, int64_t startNs,
                             bool faults);
    void Answer(int block, int first, int last);
    void RunUntil(int64_t ns);
    void Turn();
    void Stop();
    void Start();
    void AfterNewImage();
    void Check();
    void CheckDeliveries();
    void Verify(const CFrameBuffer& frame);
    void Disturbance(const char* what);
    // The images of ended clean stretches still to be delivered: failed once due, or at a stop.
    void CheckOwed(bool stopped);
    void Fail(const std::string& what);
    int64_t Now() const;
    uint64_t CameraTimestamp();
    Bytes Pixels(uint32_t serial) const;

    Options m_options;
    Chooser& m_chooser;
    std::unique_ptr<WirePort> m_port;
    gvsptest::CCameraDouble m_camera;
    CFrameBucket m_bucket;
    int m_sink = -1;  // where the receiver's dummies go
    std::unique_ptr<CGVSPReceiverBySocket> m_receiver;
    bool m_running = false;

    // The camera.
    std::vector<Sent> m_images;  // every image sent, by serial - 1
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
    int64_t m_leftoversEndNs = 0;  // the last of them to arrive so far
    int64_t m_lastHandedNs = 0;    // when a datagram last reached the receiver
    int m_runImages = 0;           // images of the current run sent

    // What the checks keep.
    int m_run = 0;  // starts so far
    uint32_t m_lastDeliveredSerial = 0;
    uint32_t m_deliveredTotal = 0;
    std::vector<uint32_t> m_deliveredBlocks;
    uint32_t m_goodSeen = 0;
    std::vector<int> m_prevState;
    std::vector<uint32_t> m_prevFrameNo;
    std::vector<int64_t> m_fillingSince;
    bool m_silent = false;  // the camera sends nothing for a while
    int m_lostAtStart = 0;
    int m_lostSeen = 0;
    int64_t m_runOwed = 0;
    int64_t m_runDelivered = 0;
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
};

}  // namespace gvspworld
