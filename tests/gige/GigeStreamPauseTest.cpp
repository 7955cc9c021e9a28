// Pause and play of a stream that is running: the simulated camera streams 640 x 480 paced at
// 200 frames a second (or one frame per trigger) over a veth link, and capture stops and starts
// again with no wait for the socket to drain. The camera keeps the stop's contract: once it has
// acknowledged the clear of its stream channel it sends nothing more, and the frame the pause cut
// is abandoned. After every play only blocks the camera sent after it are delivered (told by
// their leader timestamps, which the camera's clock runs on across the pause), nothing is counted
// lost and no resend is asked for the cut frame.
//
// Cameras beyond the contract (one that carries its work over the close into the reopened
// channel, one whose clear is lost or refused) get what the receiver promises them: no stall,
// nothing delivered twice, nothing reaching the pool between the stop and the start, the new
// images delivered; a clear that failed is said and done again before the next start.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "GigeTestRig.h"
#include "LogCapture.h"
#include "SimGigeNetwork.h"
#include "device/CameraInitParam.h"
#include "frames/FrameBucket.h"
#include "gige/GVSPReceiver.h"
#include "gige/GVSPReceiverBySocket.h"

namespace {
namespace QV_FILE_ID {

using namespace std::chrono_literals;
using qvsim::CSimGvspStreamer;
using qvsim::SimGvcpFault;

constexpr uint16_t kWriteReg = 0x0082;

// Datagrams the system dropped for want of room in a UDP socket's receive buffer, in the test's
// own network namespace, where the stream socket is: what a receive thread held off the
// processor for longer than its buffer lasts comes to.
uint64_t SocketOverflows() {
    std::ifstream snmp("/proc/self/net/snmp");
    std::string names, values;
    while (std::getline(snmp, names))
        if (names.rfind("Udp:", 0) == 0 && std::getline(snmp, values)) break;
    std::istringstream n(names), v(values);
    for (std::string name, value; n >> name && v >> value;)
        if (name == "RcvbufErrors") return std::stoull(value);
    ADD_FAILURE() << "no receive buffer errors in /proc/self/net/snmp";
    return 0;
}

// The device, noting each resend request it sends and in which part of a pause and play.
class NotingDevice final : public CGigeCameraBySocket {
  public:
    enum class Phase { kStreaming, kPausing, kPlayed };
    using CGigeCameraBySocket::CGigeCameraBySocket;
    int SendPacketResend(int block, int first, int last) override {
        {
            std::lock_guard lock(m_mutex);
            m_asked.emplace_back(block, m_phase.load());
        }
        return CGigeCameraBySocket::SendPacketResend(block, first, last);
    }
    // The stream's receiver notes how the device stops it: whether the camera had acknowledged
    // the clear of its stream channel.
    CGVSPReceiver* CreateGVSPReceiver(const LQComponent::Address& address, int frames) override {
        class Noting final : public CGVSPReceiverBySocket {
          public:
            Noting(NotingDevice* device, const LQComponent::Address& address, int frames)
                : CGVSPReceiverBySocket(device, address, frames), m_device(device) {}
            using CGVSPReceiverBySocket::Stop;
            void Stop(bool streamCleared) override {
                {
                    std::lock_guard lock(m_device->m_mutex);
                    m_device->m_stoppedCleared.push_back(streamCleared);
                }
                CGVSPReceiverBySocket::Stop(streamCleared);
            }

          private:
            NotingDevice* m_device;
        };
        return new Noting(this, address, frames);
    }
    // How the stops since the last look told the receiver about the clear.
    std::vector<bool> TakeStops() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_stoppedCleared, {});
    }
    // kPausing from the call of the pause, kPlayed from the call of the play.
    void SetPhase(Phase phase) { m_phase = phase; }
    // (block id, when it was asked for)
    std::vector<std::pair<int, Phase>> TakeAsked() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_asked, {});
    }

  private:
    std::mutex m_mutex;
    std::atomic<Phase> m_phase{Phase::kStreaming};
    std::vector<std::pair<int, Phase>> m_asked;
    std::vector<bool> m_stoppedCleared;
};

class GigeStreamPause : public ::testing::Test {
  protected:
    // bitsPerSecond: the camera's pace within a frame (0: as fast as it can).
    void Open(bool triggered, double bitsPerSecond = 0) {
        const int ns = net.AddNamespace();
        const int link = net.AddLink(ns, "198.18.31.1", "", 24, 1500);
        SimGigeImx290Options o;
        o.ip = "198.18.31.2";
        o.mask = "255.255.255.0";
        o.gvcpCapability = 4;  // packet resend
        o.stream.gated = triggered;
        o.stream.fps = 200;
        o.stream.bitsPerSecond = bitsPerSecond;
        cam = &net.AddCamera(link, o);
        noting =
            gigetest::DeviceFor<NotingDevice>(cam->Firmware(), net.HostInterface(link).c_str());
        device = noting;
        ASSERT_EQ(device->Open(nullptr), 0);
        opened = true;
        CameraInitParam p{};
        p.packetSize = 1500;
        p.mediaType = 0x01080000;
        p.resolution.iIndex = 255;
        p.resolution.iSensorWidth = 640;
        p.resolution.iSensorHeight = 480;
        p.resolution.uWidth = 640;
        p.resolution.uHeight = 480;
        ASSERT_EQ(device->OpenStream(bucket.GetProducer(), &p), 0);
        streamOpened = true;
        // A camera thread held off the processor for a while (a busy machine) would rightly be
        // asked for a tail that is only late: ask only after a long wait.
        ASSERT_EQ(device->SetResend(1, 0, 2000, 3), 0);
        ASSERT_EQ(device->StartCapture(), 0);
        client = bucket.CreateBucketClient();
    }
    void TearDown() override {
        if (client != nullptr) bucket.DestroyBucketClient(client);
        // Only what Open got to open: a device that failed to open has nothing to close.
        if (streamOpened) {
            device->StopCapture();
            device->CloseStream();
        }
        if (opened) device->Close();
    }
    CSimGvspStreamer& Streamer() { return cam->Camera().Streamer(); }
    tSdkFrameStatistic Statistic() {
        tSdkFrameStatistic s{};
        bucket.GetStatistic(&s);
        return s;
    }
    uint64_t Datagrams() {
        CGVSPReceiver::Stats s;
        EXPECT_TRUE(device->GetStreamStats(&s));
        return s.datagrams;
    }
    // Nothing reached the pool or the receiver since the stop that left these.
    void ExpectNothingSince(const tSdkFrameStatistic& stopped, uint64_t datagrams) {
        const tSdkFrameStatistic now = Statistic();
        EXPECT_EQ(now.uTotalFrames, stopped.uTotalFrames);
        EXPECT_EQ(now.uGoodFrames, stopped.uGoodFrames);
        EXPECT_EQ(now.iLostFrames, stopped.iLostFrames);
        EXPECT_EQ(Datagrams(), datagrams);
        CFrameBufferShared f;
        if (client->GetFullFrame(f, 0) == 0 && f != nullptr) {
            ADD_FAILURE() << "block " << f->GetFrameNo() << " reached the pool after the stop";
            client->ReleaseFrame(f);
        }
    }
    // The next frame delivered, checked byte for byte; its block id (0: none in time) and its
    // timestamp.
    uint32_t NextFrame(uint64_t* stamp = nullptr) {
        CFrameBufferShared f;
        if (client->GetFullFrame(f, 10000) != 0 || f == nullptr) return 0;
        const uint32_t block = static_cast<uint32_t>(f->GetFrameNo());
        if (stamp != nullptr) *stamp = f->GetTimestamp();
        const uint8_t* data = f->GetData();
        size_t wrong = 0;
        for (size_t i = 0; i < f->GetFilledSize(); i += 97)
            wrong += data[i] != CSimGvspStreamer::PatternByte(block, i);
        EXPECT_EQ(wrong, 0u) << "block " << block;
        client->ReleaseFrame(f);
        return block;
    }
    // Frames delivered and not taken yet, dropped: their block ids.
    std::vector<uint32_t> Forget() {
        std::vector<uint32_t> blocks;
        CFrameBufferShared f;
        while (client->GetFullFrame(f, 0) == 0 && f != nullptr) {
            blocks.push_back(static_cast<uint32_t>(f->GetFrameNo()));
            client->ReleaseFrame(f);
        }
        return blocks;
    }

    // The camera's leader timestamp as the pool carries it.
    uint64_t PoolStamp(uint64_t leader) {
        return device->GetHardwareType() == 205 ? leader : leader * 1000;
    }

    qvsim::CSimGigeNetwork net;
    CSimGigeImx290Camera* cam = nullptr;
    std::shared_ptr<NotingDevice> noting;
    std::shared_ptr<CGigeCameraBySocket> device;
    CFrameBucket bucket{4};
    CFrameBucketClient* client = nullptr;
    bool opened = false;
    bool streamOpened = false;
};

// Free run. The camera either goes on with its block ids (each play here starts a range of its
// own, far beyond what was sent before) or numbers afresh from 1 at every start. The stream runs
// at 60 MB/s: a receive thread held off the processor for longer than its socket's buffer lasts
// loses datagrams, rightly asks for them again and may count an image lost that the camera no
// longer has. Such a cycle shows nothing about the pause's requests and losses, and another one
// runs in its place.
TEST_F(GigeStreamPause, RunningStreamPausedAndPlayed) {
    // Cycles whose stream lost nothing in the host's socket, in each numbering.
    constexpr int kCycles = 40;
    constexpr int kMaxCycles = 400;
    Open(false);
    for (const bool afresh : {false, true}) {
        SCOPED_TRACE(afresh ? "numbers afresh" : "goes on");
        uint32_t base = 1;
        int clean = 0;
        int cycle = 0;
        for (; clean < kCycles && cycle < kMaxCycles; ++cycle) {
            // Some frames go through, and the pause falls on one in flight.
            ASSERT_NE(NextFrame(), 0u);
            const uint64_t sent = Streamer().GetStats().framesSent;
            ASSERT_TRUE(Streamer().WaitFramesSent(sent + 1, 10s));
            ASSERT_EQ(device->StopCapture(), 0);
            // A frame the camera began before the stop is not sent after the play.
            ASSERT_TRUE(Streamer().WaitIdle(10s));
            const uint64_t begunBefore = Streamer().GetStats().lastTimestamp;
            base = afresh ? 1 : (base + 1000) % 60000 + 1;
            Streamer().SetNextBlockId(base);
            Forget();
            const int lost = Statistic().iLostFrames;
            const uint64_t asked = Streamer().GetStats().resendRequests;
            const uint64_t overflows = SocketOverflows();
            const uint64_t sentAtPlay = Streamer().GetStats().framesSent;
            ASSERT_EQ(device->StartCapture(), 0);
            uint64_t stamp = 0;
            const uint32_t first = NextFrame(&stamp);
            ASSERT_NE(first, 0u) << "cycle " << cycle;
            // Begun after the play (a frame of before it, whatever its id, was begun before the
            // camera stopped): from the new range, however far the pool let the consumer fall
            // behind, and one the camera does send since the play (it counts a frame only once
            // all of it is sent, which may be after the frame is delivered).
            ASSERT_GT(stamp, PoolStamp(begunBefore)) << "cycle " << cycle << " block " << first;
            ASSERT_GE(first, base) << "cycle " << cycle;
            EXPECT_TRUE(Streamer().WaitFramesSent(sentAtPlay + (first - base) + 1, 10s))
                << "cycle " << cycle << " block " << first;
            // Read before the overflows: a datagram dropped comes before what it leads to.
            const int lostNow = Statistic().iLostFrames;
            const uint64_t askedNow = Streamer().GetStats().resendRequests;
            if (SocketOverflows() != overflows) continue;
            ++clean;
            EXPECT_EQ(lostNow, lost) << "cycle " << cycle;
            EXPECT_EQ(askedNow, asked) << "cycle " << cycle;
        }
        EXPECT_EQ(clean, kCycles) << "of " << cycle << " cycles, the others' streams overflowed";
        RecordProperty(afresh ? "OverflowedCyclesAfresh" : "OverflowedCyclesGoingOn",
                       cycle - clean);
    }
}

// Trigger mode: every trigger after a play gives its own image and only it, though the pause
// cut the image of the trigger before.
TEST_F(GigeStreamPause, TriggeredStreamPausedAndPlayed) {
    constexpr int kCycles = 3;
    Open(true);
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const uint64_t sent = Streamer().GetStats().framesSent;
        Streamer().GrantFrames(1);
        // The pause comes while the image is on its way, or just after.
        if (cycle % 2 == 0) {
            ASSERT_TRUE(Streamer().WaitFramesSent(sent + 1, 10s));
        }
        ASSERT_EQ(device->StopCapture(), 0);
        ASSERT_TRUE(Streamer().WaitGateClosed(10s));
        // A trigger the camera had not begun before the pause waits for the play.
        const uint32_t cut = Streamer().GetStats().lastBlockId;
        const uint64_t sentAtPause = Streamer().GetStats().framesSent;
        Forget();
        const uint32_t good = Statistic().uGoodFrames;
        const int lost = Statistic().iLostFrames;
        const uint64_t asked = Streamer().GetStats().resendRequests;
        ASSERT_EQ(device->StartCapture(), 0);
        Streamer().GrantFrames(1);
        ASSERT_TRUE(Streamer().WaitFramesSent(sent + 2, 10s));
        ASSERT_TRUE(Streamer().WaitGateClosed(10s));
        const uint32_t newest = Streamer().GetStats().lastBlockId;
        const uint64_t images = Streamer().GetStats().framesSent - sentAtPause;
        // The images of the triggers after the play, in order, and nothing else.
        for (uint32_t taken = 0; taken != newest;) {
            taken = NextFrame();
            ASSERT_GT(taken, cut) << "cycle " << cycle;  // no wrap in so few blocks
            ASSERT_LE(taken, newest) << "cycle " << cycle;
        }
        EXPECT_EQ(Statistic().uGoodFrames, good + images) << "cycle " << cycle;
        EXPECT_EQ(Statistic().iLostFrames, lost) << "cycle " << cycle;
        EXPECT_EQ(Streamer().GetStats().resendRequests, asked) << "cycle " << cycle;
    }
}

// Trigger mode, a pause that cuts the image on its way and a play at once, many times over, at
// different points of the image (while the receive thread reads, naps or waits). The receiver
// may ask for the rest of the cut image until the stop reaches it, never after.
// - A camera on the contract abandons the cut image at the clear and answers no request that
//   reaches it after: after each play the new trigger's image comes, begun after the play, and no
//   other; nothing is counted lost, and the cut image is not asked for once the play is called.
// - A camera beyond it carries the rest of the cut image, and its answers to the requests that
//   reached it while the channel was closed, into the reopened channel, where they cannot be told
//   from the new run's: the images after the play come in order, byte for byte, none twice, up to
//   the new trigger's, which is not held up.
class GigeStreamPauseCut : public GigeStreamPause, public ::testing::WithParamInterface<bool> {
  protected:
    bool Beyond() const { return GetParam(); }
};

TEST_P(GigeStreamPauseCut, TriggeredImageCutByAPauseAndPlayAtOnce) {
    using Phase = NotingDevice::Phase;
    constexpr int kCycles = 30;
    Open(true, 100e6);  // an image takes about 25 ms on the link: the pause falls inside it
    // The rest of a cut image is asked for at the first look (a request that the pause's end of
    // the receive thread may send).
    ASSERT_EQ(device->SetResend(1, 0, 0, 3), 0);
    Streamer().SetCarryOverClose(Beyond());
    int askedInPauses = 0;
    int imagesBeforeTheNewOne = 0;  // beyond the contract
    int cycle = 0;
    for (; cycle < kCycles; ++cycle) {
        SCOPED_TRACE(::testing::Message() << "cycle " << cycle);
        noting->SetPhase(Phase::kStreaming);
        const CSimGvspStreamer::Stats before = Streamer().GetStats();
        const uint32_t cut = before.lastBlockId + 1;
        Streamer().GrantFrames(1);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (Streamer().GetStats().packetsSent == before.packetsSent &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(100us);
        // At different points of the image (while the receive thread reads, naps or waits).
        std::this_thread::sleep_for(std::chrono::milliseconds(cycle % 10));
        noting->SetPhase(Phase::kPausing);
        ASSERT_EQ(device->StopCapture(), 0);
        const uint64_t begunBefore = Streamer().GetStats().lastTimestamp;
        const std::vector<uint32_t> beforeThePlay = Forget();
        const tSdkFrameStatistic stopped = Statistic();
        noting->SetPhase(Phase::kPlayed);
        ASSERT_EQ(device->StartCapture(), 0);
        Streamer().GrantFrames(1);
        ASSERT_TRUE(Streamer().WaitFramesSent(before.framesSent + 2, 10s));
        ASSERT_TRUE(Streamer().WaitGateClosed(10s));
        const uint32_t newest = Streamer().GetStats().lastBlockId;
        ASSERT_GT(newest, cut);
        bool askedInThePause = false;
        bool askedAfterThePlay = false;
        auto asked = [&] {
            for (const auto& [block, phase] : noting->TakeAsked()) {
                if (static_cast<uint32_t>(block) != cut) continue;
                askedAfterThePlay = askedAfterThePlay || phase == Phase::kPlayed;
                askedInThePause = askedInThePause || phase == Phase::kPausing;
            }
        };
        if (!Beyond()) {
            uint64_t stamp = 0;
            EXPECT_EQ(NextFrame(&stamp), newest);
            EXPECT_GT(stamp, PoolStamp(begunBefore));
            // Nothing more of the cut image came after the clear; the new image was sent whole
            // after it, and a block the receiver might still make of the cut one would be in the
            // pool by now.
            EXPECT_EQ(Statistic().uGoodFrames, stopped.uGoodFrames + 1);
            EXPECT_EQ(Statistic().iLostFrames, stopped.iLostFrames);
            asked();
            EXPECT_FALSE(askedAfterThePlay) << "the cut image asked for after the play";
        } else {
            for (uint32_t taken = 0, last = 0; taken != newest; last = taken) {
                taken = NextFrame();
                ASSERT_NE(taken, 0u) << "no image after " << last;
                ASSERT_GT(taken, last);
                ASSERT_LE(taken, newest);
                imagesBeforeTheNewOne += taken != newest;
                EXPECT_EQ(std::count(beforeThePlay.begin(), beforeThePlay.end(), taken), 0)
                    << "block " << taken << " delivered before the play and again after it";
            }
            asked();
        }
        askedInPauses += askedInThePause;
    }
    // The cameras do what they stand for.
    const CSimGvspStreamer::Stats camera = Streamer().GetStats();
    if (Beyond()) {
        EXPECT_GT(camera.packetsCarriedOver, 0u) << "no cut image went on after the play";
    } else {
        EXPECT_GT(camera.framesCut, 0u) << "no pause cut an image";
    }
    RecordProperty("Cycles", cycle);
    RecordProperty("CutImagesAskedForInThePause", askedInPauses);
    RecordProperty("ImagesCut", static_cast<int>(camera.framesCut));
    RecordProperty("PacketsCarriedOver", static_cast<int>(camera.packetsCarriedOver));
    RecordProperty("ImagesBeforeTheNewOne", imagesBeforeTheNewOne);
}

INSTANTIATE_TEST_SUITE_P(Cameras, GigeStreamPauseCut, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "CarryingOverTheClose" : "OnTheContract";
                         });

// The receiver runs, its socket emptied of what the pause left, before the camera is told to
// stream: an image the camera sends the moment its acquisition starts (before the host has its
// answer) is the first one delivered, not read away as a leftover of the pause.
TEST_F(GigeStreamPause, ImageSentAsTheAcquisitionStartsIsKept) {
    Open(true);
    for (int cycle = 0; cycle < 3; ++cycle) {
        ASSERT_EQ(device->StopCapture(), 0);
        ASSERT_TRUE(Streamer().WaitGateClosed(10s));
        Forget();
        const uint32_t good = Statistic().uGoodFrames;
        const uint64_t sent = Streamer().GetStats().framesSent;
        bool granted = false;
        cam->Camera().SetAnswerEditor([&](uint16_t command, std::vector<uint8_t>&) {
            if (command != 0x0082 || granted) return;  // a register write
            // The write that set the camera streaming: the acquisition start, here.
            qvsim::CSimGigeFirmware& fw = cam->Firmware();
            if (fw.StreamHostPort() == 0 || !fw.AcquisitionRunning()) return;
            granted = true;
            Streamer().GrantFrames(1);
            EXPECT_TRUE(Streamer().WaitFramesSent(sent + 1, 10s));
        });
        ASSERT_EQ(device->StartCapture(), 0);
        cam->Camera().SetAnswerEditor(nullptr);
        ASSERT_TRUE(granted);
        const uint32_t block = Streamer().GetStats().lastBlockId;
        EXPECT_EQ(NextFrame(), block) << "cycle " << cycle;
        EXPECT_EQ(Statistic().uGoodFrames, good + 1) << "cycle " << cycle;
    }
}

// A clear of the stream channel that the camera does not acknowledge (the answer lost, or the
// command itself: the camera streams on) or refuses (it streams on): the stop says so and returns
// all the same, and nothing reaches the receiver or the pool after it, however long the camera
// streams on. The next start clears again and has the camera's acknowledgement before anything
// else (the receiver drops what its socket holds only then, and the start registers follow): every
// image after it is one the camera began after that clear, and none is counted lost.
TEST_F(GigeStreamPause, FailedClearIsSaidAndDoneAgainAtTheNextStart) {
    struct Case {
        const char* what;
        SimGvcpFault fault;
        int status;      // the camera's answer to a refused write
        int failure;     // what the clear failed with
        bool streamsOn;  // the camera streams on after the stop
    };
    const Case cases[] = {
        {"answer lost", SimGvcpFault::kDropAnswer, 0, CAMERA_STATUS_TIMEOUT, false},
        {"command lost", SimGvcpFault::kDropCommand, 0, CAMERA_STATUS_TIMEOUT, true},
        {"refused", SimGvcpFault::kRefuse, qvsim::kGevStatusAccessDenied, CAMERA_STATUS_FAILED,
         true},
    };
    auto failed = [](int status) {
        return "GigE camera stream channel clear failed (" + std::to_string(status) +
               "), it may still stream\r\n";
    };
    Open(false);
    // Slow enough that the host's socket never overflows, which would rightly count images lost.
    qvsim::SimStreamConfig config = Streamer().GetConfig();
    config.fps = 30;
    Streamer().SetConfig(config);
    qvsim::LogCapture log;
    uint32_t base = 20000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(NextFrame(), 0u);
        log.Clear();
        // Every register write of the stop fails: the acquisition stop's as well as the clear's.
        cam->Camera().AddRule({kWriteReg, -1, c.fault, c.status});
        std::future<int> stop =
            std::async(std::launch::async, [this] { return device->StopCapture(); });
        if (stop.wait_for(60s) != std::future_status::ready) {
            cam->Firmware().SetRegister(0x0D18, 0);  // the camera goes quiet: the stop can end
            FAIL() << "the stop does not return while the camera streams on";
        }
        ASSERT_EQ(stop.get(), 0);
        cam->Camera().ClearRules();
        EXPECT_EQ(log.Count(failed(c.failure)), 1);
        // The receiver was told: it reads what still comes for its whole cap.
        EXPECT_EQ(noting->TakeStops(), std::vector<bool>{false});
        Forget();
        const tSdkFrameStatistic stopped = Statistic();
        const uint64_t datagrams = Datagrams();
        if (c.streamsOn) {
            const uint64_t sent = Streamer().GetStats().framesSent;
            ASSERT_TRUE(Streamer().WaitFramesSent(sent + 3, 10s));
        } else {
            ASSERT_TRUE(Streamer().WaitIdle(10s));
        }
        ExpectNothingSince(stopped, datagrams);

        // The camera numbers from base once the clear has taken effect.
        base += 1000;
        bool cleared = false;
        cam->Camera().ClearCommands();
        cam->Camera().SetAnswerEditor([&](uint16_t command, std::vector<uint8_t>&) {
            if (command != kWriteReg || cleared || cam->Firmware().Channel().Open()) return;
            cleared = true;
            Streamer().SetNextBlockId(base);
        });
        const uint64_t overflows = SocketOverflows();
        ASSERT_EQ(device->StartCapture(), 0);
        cam->Camera().SetAnswerEditor(nullptr);
        EXPECT_TRUE(cleared);
        EXPECT_EQ(log.Count(failed(c.failure)), 1) << "the clear at the start failed";
        EXPECT_EQ(gigetest::Traffic(cam->Camera(), kWriteReg),
                  gigetest::StartTraffic(cam->Firmware().Register(0x0D00), true));
        for (uint32_t i = 0, last = 0; i < 5; ++i) {
            const uint32_t block = NextFrame();
            if (block < base || block <= last) {
                ADD_FAILURE() << "image " << i << ": block " << block << " after " << last
                              << ", the first after the clear " << base;
                break;
            }
            last = block;
        }
        if (SocketOverflows() == overflows) {
            EXPECT_EQ(Statistic().iLostFrames, stopped.iLostFrames);
        }
    }
    // A clear the camera acknowledges ends the stop's read once the socket is quiet.
    ASSERT_EQ(device->StopCapture(), 0);
    EXPECT_EQ(noting->TakeStops(), std::vector<bool>{true});
}

}  // namespace QV_FILE_ID
}  // namespace
