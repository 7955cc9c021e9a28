// CGVSPReceiverBySocket: the stream receiver on its UDP socket, with one receive thread that
// assembles the blocks of the stream into frame-pool buffers, hands complete frames to the pool,
// counts lost images, gives up incomplete ones and asks the camera to resend missing packets.
//
// The run and its bounds. A run lasts from Start to Stop, and the camera device's own sequence
// keeps every other run's datagrams out of it: before Stop the camera's stream is turned off and
// its stream port and destination are cleared, acknowledged. Stop wakes the thread out of its
// wait (an eventfd beside the socket; where none could be made, which is logged, the stop waits
// out the thread's wait) and, once the thread has ended, reads passively (no resend request,
// nothing sent) all the socket holds, however long a busy host takes, and on until nothing has
// been readable for kQuietNs, counted from the thread's end and the last datagram, and kStopCapNs
// at most from when it first found the socket empty (a camera that streams on faster than the
// read ends it after 1024 reads of a batch): what a thread held up (a busy host, a GVCP command
// waiting for the control channel) could not read yet is the ending run's as much as what it
// read. A stop that waits for the thread longer than the quiet time says so in the log. What the
// read takes is the ending run's: a complete image is delivered, the rest is given up as the
// stream's end gives it up. Start drops whatever the socket holds before the camera is told to
// stream again, and begins with nothing of the run before: no block ids, no frames. Network delays
// are far shorter than the quiet read and the pause around it.
//
// Within a run, block ids decide; the camera's timestamps are carried to the pool and judged
// nowhere (a camera whose clock goes back or stands at 0 streams like any other):
// - The numbering starts just before the first block begun; until a block is accounted, a block
//   begun up to kMaxFrameCount ids before the numbering's start moves it back to just before
//   itself (neighbouring images overtaken at the start, about as many as can assemble at once).
//   The first block accounted is the run's base: no gap is counted before it.
// - A block 1 to 4094 ids after the last one accounted follows it: the ids between are counted
//   lost once, across the wrap. The last two blocks accounted again (late copies, also of a
//   numbering the camera has just left), and block id 0, start nothing.
// - Any other block (behind the last, or further ahead) is on probation: its frame asks for
//   nothing and is never counted lost; when its own datagrams complete it, it is delivered and
//   its id becomes the numbering (no gap). A camera whose ids jump is followed at once. One up to
//   kMaxFrameCount ids behind the last one accounted, most likely a late copy of a block the run
//   has passed, takes no frame of the numbering's to begin.
// - A copy of the image delivered last in the run (its block id and timestamp), complete again
//   once the ids after it were given up, is not delivered again.
// The bounds of these rules, where a copy or a reordering passes for a new image: a whole copy of
// an image (every datagram of it again, a network's) that arrives once the run has accounted two
// blocks after it is delivered again, after them. After the camera's ids jump back by D ids
// (D < 4096), a late copy of a block of the numbering it left, fewer than D ids ahead of the new
// numbering's last block and not one of the last two accounted, is taken into it: completed (by
// its own datagrams, or the camera answering its requests from its memory), it is delivered
// again and counts the ids between as lost, fewer than D for one copy. An image overtaken whole
// by the next (every datagram of the next before its first) is counted lost by the next one's
// gap, then delivered after it as a block behind the numbering, which moves back to it: the gap
// after the next counts the next again, two images counted lost for none. And where a camera's
// own ids behave like copies: its ids going back by one or two lose those images, uncounted (the
// last two blocks again); going back up to kMaxFrameCount while every frame holds an image of the
// numbering that cannot complete, its images wait for a frame until those go stale or its ids
// pass them; a camera that stamps its leaders alike and goes back to the image delivered last,
// once the ids after it were given up, has that image taken for a copy.
//
// Outside that contract (a camera that ignores or refuses the clear, or replays its memory into
// the reopened channel) the receiver promises less: no stall, nothing written outside a frame,
// no image delivered twice in a row within a run; an old image whose id continues the new run's
// is delivered as one of it, its id may count images lost that were not or leave uncounted some
// that were, a new image may be delivered again once older ones were delivered after it, and the
// last image of a run may be delivered again as the first of the next.
//
// The frames' times (their packets, their requests, their holds) are on the loop's own clock: the
// steady clock less the time the loop spent away from the socket outside its waits and naps, and
// what a wait or nap overran (a busy host, a GVCP wait): packets and answers may be in the socket
// meanwhile. While every batch the loop reads fills (a host that cannot keep up with the stream)
// that clock stands, and frames leave as newer blocks need their room.
//
// Frames assemble in the run's order (their blocks' distance after the last one accounted) and
// leave from the front, where their blocks are accounted, in one place. A frame that completes
// while an older one still waits for packets it asked the camera to resend is held, for at most
// the resend timeout, so that frames reach the pool in order and a newer frame that came whole
// before the older one's repair does not make it lost. A frame given up at the front (a newer one
// complete, stale, an error status, other bytes) is an image lost there and is accounted: its
// late packets start nothing. One given up elsewhere, or to make room for another block (which it
// may be ahead of), leaves uncounted, and the gap in ids counts its block once the run passes it.
// One leader per frame: another image's leader (other bytes) for a block in assembly loses the
// image the frame holds and begins the block afresh in its place; a data packet of an id taken
// with other bytes gives the frame up. A resent packet starts no frame and is taken only for an
// id its frame asked for. Room for a new block, when no frame is free, comes from a frame on
// probation first, else from the frame begun first: a leader takes it even from the only one,
// data alone from two or more. A frame that got no packet for kStaleFrameNs (nor waits for an
// answer) is given up wherever it sits, also while the stream is idle: no frame holds the stream.
//
// The thread takes datagrams in batches: one system call reads everything queued, up to
// kBatchSize datagrams, which are then dispatched in arrival order exactly as one at a time would
// be. After a batch that did not fill, the thread naps kBatchNapUs so that the next one fills: at
// a gigabit a 2 ms nap gathers about 160 datagrams of 1500 bytes (26 of 9000) in the socket's
// buffer (10 MiB asked for: 85 ms of a gigabit). The image bytes are received in place: before
// each batch the thread plans where the next data packets of the newest frame go in its pool
// buffer, and the socket writes each datagram's header into its packet buffer and the rest
// straight there. A datagram that is not the packet planned for its place has its bytes copied
// back behind its header and takes the ordinary path; the place it used belongs to a packet
// still missing, which overwrites it when it comes.
//
// Only datagrams from the camera's address are taken (the destination is a broadcast, where
// another camera's stream on the same port would mix in): a socket filter drops the others in
// the kernel; where the system refuses one, each datagram's sender is checked.
//
// Threads: Init, OpenStream, CloseStream, Uninit and SetFrameCount (refused while running) run on
// the camera's side while the thread is stopped; while it runs, the thread alone touches the
// frames, the packets and the lists; Stop reads and settles them after the thread has ended. The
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

class CGVSPReceiverBySocket : public CGVSPReceiver {
  public:
    static constexpr int kDefaultFrameCount = 6;
    static constexpr int kMaxFrameCount = 10;
    static constexpr int kBatchSize = 128;
    static constexpr int kBatchNapUs = 2000;
    // The stop's read ends once nothing has been readable this long...
    static constexpr int64_t kQuietNs = 5 * 1000000LL;
    // ...and this long after it first finds the socket empty at most, whatever a camera still
    // sends.
    static constexpr int64_t kStopCapNs = 50 * 1000000LL;
    // A frame that got no packet for this long, and waits for no answer to a request, is stale.
    static constexpr int64_t kStaleFrameNs = 100 * 1000000LL;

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
    using CGVSPReceiver::Stop;
    void Stop(bool streamCleared) override;
    int SetFrameCount(int count) override;
    int GetFrameCount(int* count) override;

    Stats GetStats() const override;

    // ---- Test seam (internal) ----
    // With a port set while stopped, Start and Stop start and end no thread: the caller turns
    // the receive loop itself, one Step at a time, on the port's datagrams and clock (Stop reads
    // the port until quiet). The port is not owned; nullptr gives the socket back.
    void SetPortForTest(Port* port) { m_testPort = port; }
    // One turn of the receive loop on the test port: a batch dispatched, or a wait and the
    // idle actions. Only between Start and Stop.
    void Step() { Step(*m_testPort); }

  private:
    class SocketPort;

    // As many free frames as the frame count says.
    void FitFreeFrames();
    void ReceiveThread();
    void Step(Port& port);
    // The stop's passive read, from stopNs on the caller's side of the stop.
    void ReadToQuiet(Port& port, int64_t stopNs, bool toCap);
    // The batch's datagrams from the camera, each on its way: how many were read.
    int TakeBatch(Port& port, const ResendParam& resend);
    // A datagram's way, once: where it goes (Place), what it fills, then what leaves (Leave) or
    // what to ask the camera for.
    void DispatchPacket(CGVSPPacket& p, int64_t nowNs, const ResendParam& resend);
    // The frame of the datagram's block, begun for it where the run takes the block; nullptr
    // when the datagram goes nowhere.
    CGVSPFrame* Place(const CGVSPPacket& p, int64_t nowNs, const ResendParam& resend);
    // A frame begun for block b, by its own leader or by data; what must go for it (stale
    // frames, the oldest frame for want of a free one) is given up on the way.
    CGVSPFrame* Begin(uint32_t b, bool byLeader, int64_t nowNs, const ResendParam& resend);
    // Where a frame stands in the run's order: a block of the numbering by its distance after
    // the last one accounted, any other after them, in the order they began (a camera sends its
    // blocks in order).
    uint64_t Rank(const CGVSPFrame* frame) const;
    // Stale frames are given up, wherever they sit (newer: the block that begins, for the log;
    // 0: the stream idles).
    void Prune(uint32_t newer, int64_t nowNs, const ResendParam& resend);
    // Out of assembly, its buffer back unfilled; at the front, unless it makes room, an image of
    // the numbering is counted lost and accounted. newer: the block that begins or completes
    // (logged; 0: none).
    void GiveUp(CGVSPFrame* frame, int64_t nowNs, uint32_t newer = 0, bool forRoom = false);
    void CountLost(uint32_t lost);
    // Frames leave assembly from the front only, in the run's order, while a frame is complete:
    // the front one is delivered when complete, and an incomplete one is given up unless it
    // waits for packets it asked for (at most the resend timeout from when it was first held;
    // with mayWait false nothing waits).
    void Leave(int64_t nowNs, const ResendParam& resend, bool mayWait = true);
    // A block leaving at the front: the ids it skipped are counted lost.
    void Account(const CGVSPFrame* frame);
    // What the run completed goes to the pool, nothing waiting; every frame still in assembly
    // goes back to the pool unfilled, none counted lost.
    void EndRun(int64_t nowNs, const ResendParam& resend);
    void Release(CGVSPFrame* frame, int64_t nowNs);  // out of assembly, back to the free frames
    // The frame's buffer, for the pool: no datagram of the batch is left in it.
    CFrameBufferShared Detach(CGVSPFrame* frame);
    // The resend bookkeeping of one frame, where it may ask.
    void Ask(CGVSPFrame* frame, int64_t nowNs, const ResendParam& resend, bool blockEnded = false);
    // Asked the camera to resend packets and has not given any up.
    bool Asked(const CGVSPFrame* frame, const ResendParam& resend) const;
    // No packet for the stale time, and no answer to a request still to be waited for.
    bool Stale(const CGVSPFrame* frame, int64_t nowNs, const ResendParam& resend) const;
    // Where the next batch's datagrams would go if they are the next data packets of the newest
    // frame.
    void PlanInPlace();
    void IdleActions(Port& port, int64_t nowNs);
    // A datagram whole, of a stream packet's size at least and from the camera; anything else is
    // counted foreign.
    bool FromCamera(const CGVSPPacket& p, const Port::Arrival& from);
    // Reads and drops what the socket (or the test's port) holds.
    void Drain();
    int64_t NowNs();

    CFrameBucketProducer* m_producer = nullptr;
    uint32_t m_payloadSize = 0;
    std::atomic<int> m_frameCount;
    std::vector<std::unique_ptr<CGVSPFrame>> m_frames;  // all of them
    // Taken from the front, given back at the back. A vector of at most a few frames: a deque
    // would allocate a block every 64 frames that pass through it.
    std::vector<CGVSPFrame*> m_freeFrames;
    std::vector<CGVSPFrame*> m_assembling;      // in block order
    std::vector<CGVSPPacket> m_packets;         // the batch
    std::unique_ptr<uint8_t[]> m_batchStorage;  // the batch's buffers
    Port::Arrival m_arrivals[kBatchSize];       // of the batch's datagrams
    struct Slot {
        uint8_t* dest = nullptr;
        uint32_t length = 0, blockId = 0, packetId = 0;
    };
    Slot m_slots[kBatchSize];
    int m_slotCount = 0;              // the first m_slotCount datagrams of the next batch have one
    CGVSPFrame* m_planned = nullptr;  // whose buffer the slots are in
    int m_batchCount = 0;             // datagrams of the batch being dispatched
    // The last block accounted in the run (m_lastTaken); before the first, the id before the
    // first block begun; 0: none since Start.
    uint32_t m_last = 0;
    bool m_lastTaken = false;
    uint32_t m_before = 0;  // the block accounted before the last one (0: none)
    uint64_t m_begun = 0;   // frames begun
    uint32_t m_lostTotal = 0;
    bool m_otherSizeLogged = false;             // a leader of another size, since Start
    std::pair<uint32_t, uint64_t> m_delivered;  // the image delivered last: block id, timestamp
    int64_t m_lastDummyNs = 0, m_lastHeartbeatNs = 0;
    // When the loop last read the socket, the time it spent in its waits and naps since, and all
    // the time it spent away from the socket: the frames' times are on the loop's own clock, the
    // steady clock less that.
    int64_t m_lastTurnNs = 0, m_waitedNs = 0, m_awayNs = 0;
    Port* m_testPort = nullptr;

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_isRun{false};
    std::unique_ptr<std::thread> m_thread;
    const int m_wake;  // an eventfd in the thread's wait, so that a stop ends it at once

    std::atomic<uint64_t> m_receiveCalls{0}, m_datagrams{0}, m_foreign{0}, m_resent{0};
    std::atomic<uint64_t> m_completed{0}, m_lost{0};
    std::atomic<int64_t> m_endCpuNs{0};
};
