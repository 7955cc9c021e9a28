// Device manager: enumeration and its order, per-index queries, search by key, the GigE IP
// functions and the broadcast software trigger.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "FakeCameraFactory.h"
#include "FakeDevice.h"
#include "manager/JNCameraMgr.h"
#include "LogCapture.h"

namespace {
namespace QV_FILE_ID {

using namespace std::chrono_literals;
using qvsim::CFakeCameraFactory;
using qvsim::CFakeDevice;
using qvsim::LogCapture;

// JNCameraMgr with fake factories; the singleton is not involved.
class TestManager : public JNCameraMgr {
  public:
    // Hands both factories to the base constructor, so each test owns a separate manager instead
    // of the shared singleton; later tests pass nullptr for a transport they do not use.
    TestManager(std::unique_ptr<CCameraFactory> usb, std::unique_ptr<CCameraFactory> gige)
        : JNCameraMgr(std::move(usb), std::move(gige)) {}
    ~TestManager() override = default;
};

class Manager : public ::testing::Test {
  protected:
    // Keeps non-owning pointers to the fakes; get() must run before the moves below, because a
    // moved-from unique_ptr is null.
    Manager() {
        auto u = std::make_unique<CFakeCameraFactory>(CFakeCameraFactory::RefreshStyle::kUsb);
        auto g = std::make_unique<CFakeCameraFactory>();
        usb = u.get();
        gige = g.get();
        mgr = std::make_unique<TestManager>(std::move(u), std::move(g));
    }
    // Adds a fake device to the USB factory and returns it, so the test can still change the
    // device's state or results after handing it over.
    std::shared_ptr<CFakeDevice> Usb(const char* sn, const char* name) {
        auto d = std::make_shared<CFakeDevice>(sn, name);
        usb->AddDevice(d);
        return d;
    }
    std::shared_ptr<CFakeDevice> Gige(const char* sn, const char* name) {
        auto d = std::make_shared<CFakeDevice>(sn, name);
        gige->AddDevice(d);
        return d;
    }
    // Collects the serial numbers in index order after an enumeration. It uses EXPECT rather than
    // ASSERT because gtest's ASSERT macros only compile in functions returning void.
    std::vector<std::string> Serials() {
        std::vector<std::string> out;
        for (int i = 0; i < mgr->DeviceCount(); ++i) {
            tDevInfo info{};
            EXPECT_EQ(mgr->CameraGetEnumIndexInfo(i, &info), 0);
            out.emplace_back(info.acSn);
        }
        return out;
    }

    // Non-owning: the factories belong to mgr once it is constructed, so these stay valid only as
    // long as mgr does.
    CFakeCameraFactory* usb;
    CFakeCameraFactory* gige;
    std::unique_ptr<TestManager> mgr;
};

// Each case lists USB and GigE cameras, and the expected order mixes both transports: friendly
// name first, then serial number, both compared as raw bytes.
TEST_F(Manager, EnumerationOrderIsFriendlyNameThenSerialNumber) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> usbCams, gigeCams;  // {sn, name}
        std::vector<std::string> expected;
    };
    // Case 1: name "A" sorts before "B", so S2 from GigE precedes S1 from USB. Case 3: 'B' (0x42)
    // < 'a' (0x61) < 'b' (0x62) gives Y, X, Z. Case 4: "Other" leads, and the tie on "Same" is
    // broken by Q1 < Q2 across transports.
    const Case cases[] = {
        {{{"S1", "B"}}, {{"S2", "A"}}, {"S2", "S1"}},
        {{{"S9", "Cam"}, {"S10", "Cam"}}, {}, {"S10", "S9"}},       // strcmp order of the serials
        {{{"Z", "b"}}, {{"Y", "B"}, {"X", "a"}}, {"Y", "X", "Z"}},  // bytes, not letters
        {{{"Q2", "Same"}}, {{"Q1", "Same"}, {"P", "Other"}}, {"P", "Q1", "Q2"}},
    };
    for (const Case& c : cases) {
        // The same manager is reused, so clearing both factories also checks that each enumeration
        // rebuilds the list rather than adding to it.
        usb->SetDevices({});
        gige->SetDevices({});
        for (auto [sn, name] : c.usbCams) Usb(sn, name);
        for (auto [sn, name] : c.gigeCams) Gige(sn, name);
        // Starting at -1 makes a call that never writes count fail the next check.
        int count = -1;
        ASSERT_EQ(mgr->CameraEnumerateDevice(&count), 0);
        EXPECT_EQ(count, static_cast<int>(c.expected.size()));
        EXPECT_EQ(Serials(), c.expected);
    }
}

TEST_F(Manager, NoCameraGivesMinus16AndItsLogLine) {
    LogCapture log;
    int count = -1;
    // With both factories empty the enumeration still sets count to 0.
    EXPECT_EQ(mgr->CameraEnumerateDevice(&count), CAMERA_STATUS_NO_DEVICE_FOUND);
    EXPECT_EQ(count, 0);
    // The message is logged exactly once for one failed enumeration.
    EXPECT_EQ(log.Count("No camera was found!!!!\n"), 1);

    // Flags 0 asks no transport at all.
    Usb("S1", "A");
    count = -1;
    // Flags 0 must not touch either factory: both list-call counts stay at 1 from the call above,
    // even though a USB device now exists.
    EXPECT_EQ(mgr->CameraEnumerateDeviceEx(&count, 0), CAMERA_STATUS_NO_DEVICE_FOUND);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(usb->GetDeviceListCalls(), 1);  // only the first enumeration
    EXPECT_EQ(gige->GetDeviceListCalls(), 1);

    // Flags pick the transports: bit 1 USB, bit 0 GigE.
    Gige("S2", "B");
    // Only USB is asked, so S1 appears and the GigE S2 does not.
    EXPECT_EQ(mgr->CameraEnumerateDeviceEx(&count, 2), 0);
    EXPECT_EQ(Serials(), std::vector<std::string>{"S1"});
    // The next enumeration replaces the list: S1 is gone and only S2 remains.
    EXPECT_EQ(mgr->CameraEnumerateDeviceEx(&count, 1), 0);
    EXPECT_EQ(Serials(), std::vector<std::string>{"S2"});
}

TEST_F(Manager, IndexBoundsAndInUse) {
    auto a = Usb("S1", "A");
    auto b = Gige("S2", "B");
    b->SetInUse(true);
    int count = 0;
    ASSERT_EQ(mgr->CameraEnumerateDevice(&count), 0);

    tDevInfo info;
    // Filling with 0x3C lets memcmp catch any partial write by a call that fails.
    std::memset(&info, 0x3C, sizeof info);
    const tDevInfo untouched = info;
    // -1 is negative, 2 equals the count (one past the last index) and 100 is far out.
    for (int bad : {-1, 2, 100}) {
        EXPECT_EQ(mgr->CameraGetEnumIndexInfo(bad, &info), CAMERA_STATUS_PARAMETER_INVALID) << bad;
        EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0) << bad;
        std::shared_ptr<CJNDevice> dev;
        EXPECT_EQ(mgr->GetDevice(bad, dev), CAMERA_STATUS_PARAMETER_INVALID) << bad;
        EXPECT_EQ(mgr->IsDeviceInUse(bad), CAMERA_STATUS_PARAMETER_INVALID) << bad;
    }
    EXPECT_EQ(mgr->CameraGetEnumIndexInfo(0, nullptr), CAMERA_STATUS_PARAMETER_INVALID);

    // Index 1 is S2 because its name "B" sorts after "A".
    ASSERT_EQ(mgr->CameraGetEnumIndexInfo(1, &info), 0);
    EXPECT_STREQ(info.acSn, "S2");
    EXPECT_EQ(info.uInUse, 1u);
    // The reserved bytes come back zeroed even though the buffer was pre-filled with 0x3C.
    EXPECT_EQ(std::memcmp(info.abReserved, std::vector<uint8_t>(64, 0).data(), 64), 0);
    ASSERT_EQ(mgr->CameraGetEnumIndexInfo(0, &info), 0);
    EXPECT_EQ(info.uInUse, 0u);

    std::shared_ptr<CJNDevice> dev;
    // A device reported in use is refused, and dev stays null.
    EXPECT_EQ(mgr->GetDevice(1, dev), CAMERA_STATUS_DEVICE_IS_OPENED);
    EXPECT_EQ(dev, nullptr);
    // The returned pointer is the very object registered with the factory.
    EXPECT_EQ(mgr->GetDevice(0, dev), 0);
    EXPECT_EQ(dev, a);
}

// The first enumeration waits for the GigE discovery's first scan.
TEST_F(Manager, FirstEnumerationWaitsForTheFirstScan) {
    // The poll below waits until the enumeration thread is counted as a waiter. The 10 s deadline
    // turns a hang into a failed ASSERT.
    gige->HoldFirstScan(10s);
    Gige("G1", "Cam");
    int count = -1;
    auto enumeration =
        std::async(std::launch::async, [&] { return mgr->CameraEnumerateDevice(&count); });
    // Waiting, not finished, until the scan is complete.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (gige->FirstScanWaiters() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(gige->FirstScanWaiters(), 1);
    // wait_for(0s) checks without blocking that the enumeration has not returned yet.
    EXPECT_EQ(enumeration.wait_for(0s), std::future_status::timeout);
    // Releasing the scan lets the enumeration finish with G1 listed.
    gige->CompleteFirstScan();
    EXPECT_EQ(enumeration.get(), 0);
    EXPECT_EQ(count, 1);

    // A scan that never completes within the wait: the enumeration goes on without it.
    auto later = std::make_unique<CFakeCameraFactory>();
    // This scan is held for 20 ms and never completed. The enumeration still returns with G2, so
    // the wait is bounded; a null USB factory is accepted too.
    later->HoldFirstScan(20ms);
    later->AddDevice(std::make_shared<CFakeDevice>("G2", "Cam"));
    TestManager other(nullptr, std::move(later));
    EXPECT_EQ(other.CameraEnumerateDevice(&count), 0);
    EXPECT_EQ(count, 1);
}

// A friendly name that changes while the list is sorted cannot make the comparator
// inconsistent: each device's information is read once per enumeration.
TEST_F(Manager, SortReadsEachDeviceOnce) {
    std::vector<std::shared_ptr<CFakeDevice>> devices;
    for (int i = 0; i < 40; ++i) {
        const std::string sn = "S" + std::to_string(100 + i);
        auto d = Gige(sn.c_str(), (i % 2) ? "Odd" : "Even");
        // Every information read flips the name, as a refreshed discovery answer might.
        d->SetCallHook([raw = d.get(), flip = false](const qvsim::FakeCall& c) mutable {
            if (c.name == "GetDeviceInfo") raw->SetFriendlyName((flip = !flip) ? "Zed" : "Abe");
        });
        devices.push_back(d);
    }
    int count = 0;
    ASSERT_EQ(mgr->CameraEnumerateDevice(&count), 0);
    EXPECT_EQ(count, 40);
    // Exactly one read per device, whatever the number of comparisons.
    for (const auto& d : devices) EXPECT_EQ(d->CallCount("GetDeviceInfo"), 1u);
}

// An index query answers from one device even while another thread re-enumerates a changing set.
TEST_F(Manager, IndexQueryIsConsistentUnderConcurrentEnumeration) {
    // FREE ("A") sorts before BUSY ("B"). Index 0 therefore alternates between FREE in two-device
    // rounds and BUSY in one-device rounds, and index 1 exists only in two-device rounds.
    auto freeCam = Gige("FREE", "A");
    auto busyCam = Gige("BUSY", "B");
    busyCam->SetInUse(true);
    std::atomic<bool> stop{false};
    std::thread enumerator([&] {
        int n = 0;
        for (int i = 0; !stop.load(); ++i) {
            gige->SetDevices(i % 2 ? std::vector<std::shared_ptr<CJNDevice>>{busyCam, freeCam}
                                   : std::vector<std::shared_ptr<CJNDevice>>{busyCam});
            mgr->CameraEnumerateDevice(&n);
        }
    });
    int checked = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Stops after 2000 successful queries or 10 s, whichever comes first.
    for (int i = 0; checked < 2000 && std::chrono::steady_clock::now() < deadline; ++i) {
        tDevInfo info{};
        // A failed query, such as index 1 in a one-device round, is skipped. A successful one must
        // report uInUse matching the serial it returned, so both fields come from one device.
        if (mgr->CameraGetEnumIndexInfo(i % 2, &info) != 0) continue;
        ++checked;
        EXPECT_EQ(info.uInUse, std::strcmp(info.acSn, "BUSY") == 0 ? 1u : 0u) << info.acSn;
    }
    stop = true;
    enumerator.join();
    // At least one query must have succeeded, or the loop checked nothing.
    EXPECT_GT(checked, 0);
}

TEST_F(Manager, FindDeviceByKeyOpensTheNamedCamera) {
    auto a = Usb("S1", "Left");
    auto b = Gige("S2", "Right");
    int count = 0;
    ASSERT_EQ(mgr->CameraEnumerateDevice(&count), 0);
    std::shared_ptr<CJNDevice> found;
    tDevInfo info{};
    // Search by serial returns the device and, when asked, fills its information.
    EXPECT_EQ(mgr->FindDevice(CJNDeviceMgr::DeviceKey::kSerialNumber, "S2", found, &info), 0);
    EXPECT_EQ(found, b);
    EXPECT_STREQ(info.acFriendlyName, "Right");
    // The information pointer is optional.
    EXPECT_EQ(mgr->FindDevice(CJNDeviceMgr::DeviceKey::kFriendlyName, "Left", found), 0);
    EXPECT_EQ(found, a);
    // No match and a null key both give CAMERA_STATUS_PARAMETER_INVALID; there is no separate
    // not-found code.
    EXPECT_EQ(mgr->FindDevice(CJNDeviceMgr::DeviceKey::kFriendlyName, "Nobody", found),
              CAMERA_STATUS_PARAMETER_INVALID);
    EXPECT_EQ(mgr->FindDevice(CJNDeviceMgr::DeviceKey::kSerialNumber, nullptr, found),
              CAMERA_STATUS_PARAMETER_INVALID);
    // A device that cannot report its information is skipped.
    b->SetResult("GetDeviceInfo", CAMERA_STATUS_IO_ERROR);
    // b is still enumerated, but its failing GetDeviceInfo hides it from the search.
    EXPECT_EQ(mgr->FindDevice(CJNDeviceMgr::DeviceKey::kSerialNumber, "S2", found),
              CAMERA_STATUS_PARAMETER_INVALID);
}

TEST_F(Manager, GigeIpBySerialNumber) {
    auto usbCam = Usb("U1", "A");
    usbCam->SetResult("GetIpConfig", CAMERA_STATUS_NOT_SUPPORTED);  // as the base answers
    usbCam->SetResult("SetIpConfig", CAMERA_STATUS_NOT_SUPPORTED);
    auto gigeCam = Gige("G1", "B");
    int count = 0;
    ASSERT_EQ(mgr->CameraEnumerateDevice(&count), 0);

    tGigeIpConfig config{};
    EXPECT_EQ(mgr->CameraGigeGetIp("G1", &config), 0);
    EXPECT_EQ(mgr->CameraGigeSetIp("G1", &config), 0);
    // The set call reaches the GigE device exactly once.
    EXPECT_EQ(gigeCam->CallCount("SetIpConfig"), 1u);
    EXPECT_EQ(mgr->CameraGigeSetIp("U1", &config), CAMERA_STATUS_NOT_SUPPORTED);
    // An unknown serial and a null config are refused as invalid parameters.
    EXPECT_EQ(mgr->CameraGigeGetIp("NOPE", &config), CAMERA_STATUS_PARAMETER_INVALID);
    EXPECT_EQ(mgr->CameraGigeSetIp("NOPE", &config), CAMERA_STATUS_PARAMETER_INVALID);
    EXPECT_EQ(mgr->CameraGigeSetIp("G1", nullptr), CAMERA_STATUS_PARAMETER_INVALID);
}

// Refusal needs all three: an exact series match, a temporary address and a firmware word, read
// from uDeviceType, below 0x0207.
TEST(FirmwareGate, TemporaryAddressOnOldFirmwareOfAGatedSeries) {
    const char* const gated[] = {"QVG-1000"};
    struct Case {
        const char* series;
        uint16_t firmwareWord;
        UINT persistent;
        bool refused;
    };
    // 0x0206 is refused and 0x0207 accepted, so 0x0207 is the first allowed value. "QVG-10000"
    // shares the gated prefix but is not gated, so names are compared in full.
    const Case cases[] = {
        {"QVG-1000", 0x0206, 0, true},   {"QVG-1000", 0x0207, 0, false},
        {"QVG-1000", 0x0100, 1, false},   // a persistent address is not gated
        {"QVG-10000", 0x0100, 0, false},  // the terminator is part of the name
        {"OTHER", 0x0100, 0, false},
    };
    for (const Case& c : cases) {
        tDevInfo info{};
        std::strcpy(info.acProductSeries, c.series);
        info.uDeviceType = c.firmwareWord;
        tGigeIpConfig config{};
        config.uPersistent = c.persistent;
        EXPECT_EQ(JNCameraMgr::FirmwareRefusesIp(info, config, gated), c.refused)
            << c.series << " " << c.firmwareWord;
    }
    tDevInfo info{};
    tGigeIpConfig config{};
    // With an empty gated list and zeroed inputs, nothing is refused.
    EXPECT_FALSE(JNCameraMgr::FirmwareRefusesIp(info, config, {}));
}

TEST(BroadcastTrigger, RequestIdentifiersRunFromOneAndSkipZero) {
    CJNDeviceMgr mgr(nullptr, nullptr);
    EXPECT_EQ(mgr.NextRequestId(), 1);
    EXPECT_EQ(mgr.NextRequestId(), 2);
    // The calls for 3 through 0xFFFE use 0xFFFC more identifiers, leaving 0xFFFF next.
    for (int i = 3; i < 0xFFFF; ++i) mgr.NextRequestId();
    EXPECT_EQ(mgr.NextRequestId(), 0xFFFF);
    // After 0xFFFF the counter wraps to 1, never yielding 0.
    EXPECT_EQ(mgr.NextRequestId(), 1);
}

// Runs f on a thread of its own network namespace with the loopback up, so nothing it sends can
// leave this test.
template <typename F>
void InPrivateLoopback(F f) {
    // unshare(CLONE_NEWNET) moves only the calling thread, so a fresh thread keeps the test's own
    // thread in its original namespace. It needs the privilege to create network namespaces, and
    // errno tells why it failed.
    std::thread([&] {
        ASSERT_EQ(unshare(CLONE_NEWNET), 0) << std::strerror(errno);
        const int s = socket(AF_INET, SOCK_DGRAM, 0);
        ifreq ifr{};
        std::strcpy(ifr.ifr_name, "lo");
        ASSERT_EQ(ioctl(s, SIOCGIFFLAGS, &ifr), 0);
        ifr.ifr_flags |= IFF_UP;
        ASSERT_EQ(ioctl(s, SIOCSIFFLAGS, &ifr), 0);
        close(s);
        // f runs inside the new namespace. If an ASSERT above fails, it returns from the lambda,
        // so f never runs. join() keeps f, captured by reference, alive while it runs.
        f();
    }).join();
}

TEST(BroadcastTrigger, ThreeIdenticalDatagramsPerCallAndTheNextIdentifierAfter) {
    InPrivateLoopback([] {
        const int rx = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(CJNDeviceMgr::kGvcpPort);
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        // Listens on the GVCP port on any local address, where the trigger datagrams arrive.
        ASSERT_EQ(bind(rx, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
        timeval timeout{2, 0};
        // The 2 s timeout makes a missing datagram end recv with -1, which fails the length check
        // instead of hanging.
        setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

        CJNDeviceMgr mgr(nullptr, nullptr);
        ASSERT_EQ(mgr.GigeBroadcastSoftTrigger("127.0.0.1", 0x1A5), 0);
        ASSERT_EQ(mgr.GigeBroadcastSoftTrigger("127.0.0.1", 7), 0);
        // The two expected datagrams differ in byte 7 (1, then 2, the first two identifiers a new
        // manager hands out) and in the last byte. That byte is the low byte of the value passed:
        // 0x1A5 gives 0xA5 and 7 gives 0x07.
        const uint8_t first[9] = {0x42, 0x00, 0x80, 0x13, 0x00, 0x01, 0x00, 0x01, 0xA5};
        const uint8_t second[9] = {0x42, 0x00, 0x80, 0x13, 0x00, 0x01, 0x00, 0x02, 0x07};
        // Six datagrams arrive: three copies from the first call, then three from the second.
        for (int i = 0; i < 6; ++i) {
            uint8_t buffer[64];
            const ssize_t n = recv(rx, buffer, sizeof buffer, 0);
            ASSERT_EQ(n, 9) << i;
            EXPECT_EQ(std::memcmp(buffer, i < 3 ? first : second, 9), 0) << i;
        }
        close(rx);
    });
}

TEST(BroadcastTrigger, BindAndAddressFailuresAreReported) {
    InPrivateLoopback([] {
        CJNDeviceMgr mgr(nullptr, nullptr);
        // Not an address of this namespace: the bind fails and nothing is sent.
        EXPECT_EQ(mgr.GigeBroadcastSoftTrigger("192.0.2.1", 1), CAMERA_STATUS_FAILED);
        // An unparsable address also gives CAMERA_STATUS_FAILED.
        EXPECT_EQ(mgr.GigeBroadcastSoftTrigger("not an address", 1), CAMERA_STATUS_FAILED);
    });
    CJNDeviceMgr mgr(nullptr, nullptr);
    EXPECT_EQ(mgr.GigeBroadcastSoftTrigger(nullptr, 1), CAMERA_STATUS_FAILED);
    TestManager manager(nullptr, nullptr);
    EXPECT_EQ(manager.CameraGigeBroadcastSoftTrigger(nullptr, 1), CAMERA_STATUS_PARAMETER_INVALID);
}

}  // namespace QV_FILE_ID
}  // namespace
