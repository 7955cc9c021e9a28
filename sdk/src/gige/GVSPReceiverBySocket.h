// CGVSPReceiverBySocket: the stream receiver on its UDP socket, with one receive thread that
// assembles the blocks of the stream into frame-pool buffers, hands complete frames to the pool,
// counts lost images, gives up incomplete ones and asks the camera to resend missing packets.
//
// The thread takes datagrams in batches: one system call reads everything that is queued, up to
// kBatchSize datagrams, into the packet buffers, which are then dispatched in arrival order
// exactly as one datagram at a time would be. After a batch that did not fill, the thread naps
// kBatchNapUs so that the next one fills: at a gigabit a 2 ms nap gathers about 160 datagrams of
// 1500 bytes (26 of 9000) in the socket's buffer (10 MiB asked for: 85 ms of a gigabit), and
// frames reach the pool at most that much later. One datagram per wake-up would cost a wake-up
// and two system calls per datagram.
//
// The image bytes are received in place: before each batch the thread plans where the next data
// packets of the newest frame go in its pool buffer, and the socket writes each datagram's
// header into its packet buffer and the rest straight there. A datagram that is not the packet
// planned for its place (a loss, a reorder, another block, a leader) has its bytes copied back
// behind its header and takes the ordinary path; the place it used belongs to a packet still
// missing, which overwrites it when it comes (so does a foreign datagram's, which is then dropped).
//
// A frame that completes while an older one still waits for packets it asked the camera to
// resend is held back, for at most the resend timeout, so that the older one can complete
// first: frames reach the pool in block order, and a newer frame that arrived whole before the
// repair of an older one (a lost trailer is only noticed when the next block begins) does not
// make the older one lost. A frame in assembly is held while it is complete, and given up
// (keeping its place) while it has no buffer: what the frame is tells its state, so that no flag
// or count can disagree with it.
//
// Which blocks start frames is the run's decision (CGVSPRun), on the camera's clock: a leader
// older than the run's, a copy of one met before, or data of an id the run before a start
// reached, starts nothing. One leader per frame: a second one of another timestamp for a block in
// assembly is another image of that id, which begins the block afresh (the old image is lost, its
// bytes never complete the new one); an own leader after another block's own leader is not the
// leader of data of its id that came before that. Frames assemble in the camera's order (the
// timestamps of two leaders of one clock, else block ids) and leave from the front (Leave), where
// the run accounts their blocks, in one place; a complete frame whose leader is older than one
// that left since is given up rather than delivered. A block given up after its leader came is
// counted lost at once and keeps its place, taking nothing, until the blocks before it have left:
// its late packets start nothing and the gap in ids does not count it again. A frame without its
// leader is not known to be of the run (the rest of a block a pause cut looks the same): given up,
// it is dropped at once, uncounted, and the gap counts its block if the run reaches past it.
// A resent packet starts no frame (it answers a frame that asked, which is gone); the own leader
// of a block drops the frames without a leader of the blocks after it (a camera sends its blocks
// in order), and takes the oldest frame when none is free (the camera has sent the blocks before
// it); and a frame that got no packet for the stale time (nor waits for an answer to a request)
// is given up wherever it sits when another block begins, and while the stream idles too when it
// has no leader.
//
// Stop (a pause) ends the waits: the resent packets would arrive after it, when Start has begun
// a new run. Held frames go to the pool and the older ones they waited for are given up, as their
// wait would have ended; frames still incomplete after the last complete one go back to the pool
// unfilled and uncounted (the stop cut them short, as a stream close does). What the socket still
// holds is read and dropped, at Stop and again at Start: the camera is told to stream only after
// Start, so whatever reached the socket during the pause, whole blocks included, is gone before
// the first new datagram. The run remembers what was read off: its leaders raise the camera's
// clock the next run starts from, and its ids are ones the next run's data cannot begin.
//
// Only datagrams from the camera's address are taken: the stream goes to a broadcast
// destination, where another camera's stream on the same port would mix in. A socket filter
// drops the others in the kernel, so the receive loop neither reads nor checks senders (where
// the system refuses the filter, it checks each datagram's).
//
// Threads: Init, OpenStream, CloseStream, Uninit and SetFrameCount (refused while running) run
// on the camera's side while the thread is stopped; while it runs, the thread alone touches the
// frames, the packets and the lists; Stop settles the frames after the thread has ended. The
// resend parameters and the statistics are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "gige/GVSPFrame.h"
#include "gige/GVSPPacket.h"
#include "gige/GVSPReceiver.h"
#include "gige/GVSPRun.h"

class CGVSPReceiverBySocket : public CGVSPReceiver {
  public:
    static constexpr int kDefaultFrameCount = 6;
    static constexpr int kMaxFrameCount = 10;
    static constexpr int kBatchSize = 128;
    static constexpr int kBatchNapUs = 2000;

    // What the receive loop needs of the outside world: the stream's datagrams, a wait for the
    // next one, the keep-alive dummy and the clock. The receiver's own port is its socket and the
    // steady clock; a test may put its own in place (SetPortForTest).
    class Port {
      public:
        struct Arrival {
            uint32_t sender = 0;     // IPv4 address in network order
            bool truncated = false;  // longer than the packet buffer
        };
        virtual ~Port() = default;
        // Steady clock, nanoseconds.
        virtual int64_t NowNs() = 0;
        // The datagrams queued now, up to count, without waiting: their bytes and lengths into
        // packets, where they came from into arrivals. 0 when none is queued. Throws
        // LQComponent::SocketException when the socket fails.
        virtual int Receive(CGVSPPacket* packets, Arrival* arrivals, int count) = 0;
        // Waits up to ms for a datagram; false when none came. Throws as Receive does.
        virtual bool Wait(int ms) = 0;
        // The pause after a batch that did not fill, so that the next one gathers more.
        virtual void Nap() = 0;
        // One zero byte to the camera's stream source port. Throws as Receive does.
        virtual void SendDummy() = 0;
    };

    // frameCount 0 (or less) means kDefaultFrameCount.
    CGVSPReceiverBySocket(CGigeCamera* camera, const LQComponent::Address& streamAddress,
                          int frameCount);
    ~CGVSPReceiverBySocket() override;

    // -6 for a payload size below 1 (no packet could carry image data).
    int Init(int payloadSize) override;
    int Uninit() override;
    int OpenStream(CFrameBucketProducer* producer) override;
    int CloseStream() override;
    int Start() override;
    void Stop() override;
    int SetFrameCount(int count) override;
    int GetFrameCount(int* count) override;

    bool IsRunning() const { return m_isRun.load(); }

    Stats GetStats() const override;

    // ---- Test seam (internal) ----
    // With a port set while stopped, Start and Stop start and end no thread: the caller turns
    // the receive loop itself, one Step at a time, on the port's datagrams and clock. The port
    // is not owned; nullptr gives the socket back.
    void SetPortForTest(Port* port) { m_testPort = port; }
    // One turn of the receive loop on the test port: a batch dispatched, or a wait and the
    // idle actions. Only between Start and Stop.
    void Step() { Step(*m_testPort); }

  private:
    class SocketPort;

    void ReceiveThread();
    void Step(Port& port);
    // A datagram's way, once: where it goes (Place), what it fills, then what leaves (Leave) or
    // what to ask the camera for.
    void DispatchPacket(CGVSPPacket& p, int64_t nowNs, const ResendParam& resend);
    CGVSPFrame* Find(uint32_t blockId) const;  // in assembly
    // The frame of the datagram's block, begun for it when the run takes the block; nullptr when
    // the datagram goes nowhere. What must go for it (stale frames, rests of blocks a pause cut,
    // the oldest frame for want of a free one) is given up on the way.
    CGVSPFrame* Place(const CGVSPPacket& p, int64_t nowNs, const ResendParam& resend);
    // A frame begun for block b, by its own leader (with that timestamp) or by data (nullptr).
    CGVSPFrame* Begin(uint32_t b, const uint64_t* leader, int64_t nowNs, const ResendParam& resend);
    // Whether a leader of block b contradicts the frames in assembly: a later id with an older
    // timestamp.
    bool Contradicted(uint32_t b, uint64_t timestamp) const;
    // Out of assembly wherever it sits, its buffer back unfilled, nothing counted: not the run's.
    void Drop(CGVSPFrame* frame, int64_t nowNs);
    // Into assembly in the camera's order (leader: the block's leader's timestamp, if known).
    void Insert(CGVSPFrame* frame, uint32_t b, const uint64_t* leader);
    // A block begins (own: with its own leader): the stale frames are given up, and with an own
    // leader the frames without one of blocks after it. Block 0: the stream idles, and only
    // frames without their leader go stale.
    void Prune(uint32_t blockId, bool own, int64_t nowNs, const ResendParam& resend);
    // Lose, and the frames given up at the front leave at once: the run accounts them before
    // anything more is judged. newer: the block it makes room for (logged; 0: none).
    void GiveUp(CGVSPFrame* frame, int64_t nowNs, uint32_t newer = 0);
    // Gives the frame's buffer back; with its leader received it is counted lost and keeps its
    // place until it reaches the front, without one it leaves uncounted.
    void Lose(CGVSPFrame* frame, int64_t nowNs);
    // Frames leave assembly from the front only, in block order, so that the run accounts their
    // blocks in order: a frame given up leaves once it is there. With resend, while a frame is
    // complete, the front one is delivered when complete, and an incomplete one is given up
    // unless it waits for packets it asked for (at most the resend timeout from when a newer one
    // was complete; with mayWait false nothing waits).
    void Leave(int64_t nowNs, const ResendParam* resend = nullptr, bool mayWait = true);
    // A block leaving at the front with its leader is accounted by the run; the ids it skipped
    // are counted lost.
    void Account(const CGVSPFrame* frame);
    // What the run completed goes to the pool, nothing waiting; every frame still in assembly
    // goes back to the pool unfilled, none counted lost.
    void EndRun(int64_t nowNs, const ResendParam& resend);
    void Release(CGVSPFrame* frame, int64_t nowNs);  // out of assembly, back to the free frames
    // The resend bookkeeping of one frame, when it may ask: a frame without its leader asks only
    // as the run allows.
    void Ask(CGVSPFrame* frame, int64_t nowNs, const ResendParam& resend, bool blockEnded = false);
    // Asked the camera to resend packets and has not given any up.
    bool Asked(const CGVSPFrame* frame, const ResendParam& resend) const;
    // No packet for the stale time, and no answer to a request still to be waited for.
    bool Stale(const CGVSPFrame* frame, int64_t nowNs, const ResendParam& resend) const;
    // Where the next batch's datagrams would go if they are the next data packets of the newest
    // frame: the socket receives their bytes there, and only those that turn out otherwise are
    // copied back to their packet buffers.
    void PlanInPlace();
    void IdleActions(Port& port, int64_t nowNs);
    // The host's notice that the camera's clock was reset, passed to the run.
    void TakeClockReset();
    // A datagram whole, of a stream packet's size at least and from the camera; anything else is
    // counted foreign.
    bool FromCamera(const CGVSPPacket& p, const Port::Arrival& from, uint32_t camera);
    // Reads and drops what the socket (or the test's port) holds; the run sees its blocks.
    // atStop: the run's last datagrams, else what reached the socket while paused.
    void Drain(bool atStop);
    int64_t NowNs();

    CFrameBucketProducer* m_producer = nullptr;
    uint32_t m_payloadSize = 0;
    std::atomic<int> m_frameCount;
    std::vector<std::unique_ptr<CGVSPFrame>> m_frames;  // all of them
    // Taken from the front, given back at the back. A vector of at most a few frames: a deque
    // would allocate a block every 64 frames that pass through it.
    std::vector<CGVSPFrame*> m_freeFrames;
    std::vector<CGVSPFrame*> m_assembling;  // oldest first
    std::vector<CGVSPPacket> m_packets;     // the batch
    std::vector<Port::Arrival> m_arrivals;  // of the batch's datagrams
    struct Slot {
        uint8_t* dest = nullptr;
        uint32_t length = 0;
        uint32_t blockId = 0;
        uint32_t packetId = 0;
    };
    Slot m_slots[kBatchSize];
    int m_slotCount = 0;  // the first m_slotCount datagrams of the next batch have one
    CGVSPRun m_run;
    uint32_t m_clockResetsTaken = 0;
    uint32_t m_lostTotal = 0;
    bool m_otherSizeLogged = false;  // a leader of another size, since Start
    int64_t m_lastDummyNs = 0;
    int64_t m_lastHeartbeatNs = 0;
    Port* m_testPort = nullptr;

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_isRun{false};
    std::unique_ptr<std::thread> m_thread;

    std::atomic<uint64_t> m_receiveCalls{0};
    std::atomic<uint64_t> m_datagrams{0};
    std::atomic<uint64_t> m_foreign{0};
    std::atomic<uint64_t> m_resent{0};
    std::atomic<uint64_t> m_completed{0};
    std::atomic<uint64_t> m_lost{0};
    std::atomic<int64_t> m_endCpuNs{0};
};
