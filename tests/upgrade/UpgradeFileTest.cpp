// The upgrade-file reader: header, support list, elements with their masks, and the checks that
// keep a damaged file from being allocated for or half-written.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <list>
#include <memory>

#include "UpgradeFiles.h"
#include "upgrade/UpgradeU3Camera.h"

namespace {
namespace QV_FILE_ID {

using qvsim::BuildUpgradeFile;
using qvsim::TempFile;
using qvsim::UpgradeElementSpec;
using qvsim::UpgradeFileSpec;

// The reader's operations need no camera.
class Reader : public CUpgradeU3Camera {
  public:
    Reader() : CUpgradeU3Camera(nullptr) {}
    bool HasFile() const { return m_pFile != nullptr; }
};

// Counts the entries in /proc/self/fd, which include the directory's own entries and the
// descriptor opendir holds while reading, so the number is offset by a constant; only comparing
// two calls means anything.
int OpenDescriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (readdir(d) != nullptr) ++n;
    closedir(d);
    return n;
}

// Element lengths 37 and 64 give the header a total of 101; 37 is not a multiple of four, so the
// first element ends in a one-byte tail that is not a whole word.
UpgradeFileSpec TwoElements() {
    UpgradeFileSpec f;
    f.deviceId = 0x0102;
    f.support = {{37, 0xAA220002}, {17, 0xAA220001}};
    f.elements = {{.type = 1, .data = qvsim::RandomBytes(37, 1)},
                  {.type = 2, .data = qvsim::RandomBytes(64, 2)}};
    return f;
}

TEST(UpgradeFileReader, HeaderSupportListAndElements) {
    const UpgradeFileSpec spec = TwoElements();
    const std::vector<uint8_t> bytes = BuildUpgradeFile(spec);
    Reader r;
    UpgradeFileHeader h{};
    ASSERT_EQ(r.OpenUpgradeBuffer(bytes.data(), bytes.size(), &h), 0);
    EXPECT_EQ(h.magic, 0xBB7863D1u);
    EXPECT_EQ(h.deviceId, 0x0102u);
    EXPECT_EQ(h.total, 101u);
    EXPECT_EQ(h.elementCount, 2u);
    EXPECT_EQ(h.supportCount, 2u);

    // The list starts with a stale entry, so a size of 2 afterwards shows the read replaces what
    // the list held rather than appending to it.
    std::list<Tag_UpgradeCameraInfo> list{{1, 1}};
    ASSERT_EQ(r.ReadSupportCameraList(&h, list), 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front().sensorType, 37u);
    EXPECT_EQ(list.front().boardCode, 0xAA220002u);
    EXPECT_EQ(list.back().sensorType, 17u);

    for (const UpgradeElementSpec& e : spec.elements) {
        UpgradeElmentHeader eh{};
        BYTE* data = nullptr;
        // Each call returns the next element in file order, gives its data length as the result
        // and hands out a buffer that FreeReadDataBuffer releases.
        ASSERT_EQ(r.ReadUpgradeFile(&eh, &data), static_cast<int>(e.data.size()));
        EXPECT_EQ(eh.type, e.type);
        EXPECT_EQ(eh.mask[3], e.mask[3]);
        EXPECT_EQ(std::vector<uint8_t>(data, data + e.data.size()), e.data);
        r.FreeReadDataBuffer(data);
    }
    EXPECT_EQ(r.CloseUpgradeFile(), 0);
    EXPECT_FALSE(r.HasFile());
}

TEST(UpgradeFileReader, UnmasksWholeWordsAndKeepsTheTailPlain) {
    // Six bytes: word 0 restored with mask[0], the last two bytes as stored.
    UpgradeFileSpec f;
    f.elements = {{.type = 1,
                   .data = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66},
                   .mask = {0xA0B0C0D0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}}};
    std::vector<uint8_t> bytes = BuildUpgradeFile(f);
    // The element's data starts right after its header, at the offset the builder reports for
    // element 0.
    const size_t data = qvsim::ElementOffset(f, 0) + qvsim::kElementHeaderBytes;
    // As stored: 0x11 ^ 0xD0, 0x22 ^ 0xC0, ... and the tail untouched.
    ASSERT_EQ(bytes[data], 0x11 ^ 0xD0);
    ASSERT_EQ(bytes[data + 3], 0x44 ^ 0xA0);
    // Byte 4 starts a partial word and is stored as is.
    ASSERT_EQ(bytes[data + 4], 0x55);

    Reader r;
    UpgradeFileHeader h{};
    ASSERT_EQ(r.OpenUpgradeBuffer(bytes.data(), bytes.size(), &h), 0);
    UpgradeElmentHeader eh{};
    BYTE* out = nullptr;
    ASSERT_EQ(r.ReadUpgradeFile(&eh, &out), 6);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), f.elements[0].data);
    r.FreeReadDataBuffer(out);

    // Nine words cycle through the four masks twice and then once more.
    f.elements = {{.type = 1, .data = qvsim::RandomBytes(36, 9)}};
    bytes = BuildUpgradeFile(f);
    // The same reader opens a second buffer with no close in between.
    ASSERT_EQ(r.OpenUpgradeBuffer(bytes.data(), bytes.size(), &h), 0);
    ASSERT_EQ(r.ReadUpgradeFile(&eh, &out), 36);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 36), f.elements[0].data);
    r.FreeReadDataBuffer(out);
}

TEST(UpgradeFileReader, EmptyElementIsNoEndOfFile) {
    UpgradeFileSpec f;
    f.elements = {{.type = 1, .data = {}}, {.type = 2, .data = {1, 2, 3, 4, 5}}};
    const std::vector<uint8_t> bytes = BuildUpgradeFile(f);
    Reader r;
    UpgradeFileHeader h{};
    ASSERT_EQ(r.OpenUpgradeBuffer(bytes.data(), bytes.size(), &h), 0);
    UpgradeElmentHeader eh{};
    // Seeded with a non-null address, so the later null check proves the read clears the pointer
    // for an empty element instead of leaving it untouched.
    BYTE* out = reinterpret_cast<BYTE*>(&h);
    // A result of 0 means an empty element; only -1 means there is none.
    ASSERT_EQ(r.ReadUpgradeFile(&eh, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(eh.type, 1u);
    ASSERT_EQ(r.ReadUpgradeFile(&eh, &out), 5);
    EXPECT_EQ(eh.type, 2u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), f.elements[1].data);
    r.FreeReadDataBuffer(out);
    // Past the last element there is none: a failure, not an empty element.
    EXPECT_EQ(r.ReadUpgradeFile(&eh, &out), -1);
}

TEST(UpgradeFileReader, DamagedElementsAreRefusedBeforeAnythingIsAllocated) {
    struct Case {
        const char* what;
        std::optional<uint32_t> length;
        uint32_t magic;
        // With 40 data bytes, a cut of 40 + 20 removes all the data and the last 20 bytes of the
        // element header.
        size_t cut;  // bytes taken off the end of the file
    };
    const Case cases[] = {
        // A length near 4 GiB on a small file would be a huge allocation if it were trusted.
        {"length beyond the file", 0xFFFFFFF0u, qvsim::kUpgradeElementMagic, 0},
        {"length one past the file", 41u, qvsim::kUpgradeElementMagic, 0},
        {"data cut short", std::nullopt, qvsim::kUpgradeElementMagic, 1},
        {"header cut short", std::nullopt, qvsim::kUpgradeElementMagic, 40 + 20},
        {"wrong magic", std::nullopt, 0xBB7863DC, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpgradeFileSpec f;
        f.elements = {
            {.type = 1, .data = qvsim::RandomBytes(40, 3), .magic = c.magic, .length = c.length}};
        std::vector<uint8_t> bytes = BuildUpgradeFile(f);
        bytes.resize(bytes.size() - c.cut);
        Reader r;
        UpgradeFileHeader h{};
        // Opening looks only at the file header, so it succeeds; the damage shows when the element
        // is read.
        ASSERT_EQ(r.OpenUpgradeBuffer(bytes.data(), bytes.size(), &h), 0);
        UpgradeElmentHeader eh{};
        BYTE* out = nullptr;
        EXPECT_EQ(r.ReadUpgradeFile(&eh, &out), -1);
        // The pointer stays null: nothing was handed out for a refused element.
        EXPECT_EQ(out, nullptr);
        // The whole-file check says the same before any writer runs.
        EXPECT_EQ(r.CheckElements(h), CAMERA_STATUS_UPGRADE_READ_FAILED);
    }
}

TEST(UpgradeFileReader, CheckElementsCountsRegionsAndUnknownTypes) {
    Reader r;
    UpgradeFileHeader h{};
    // The lambda reopens the same reader on a fresh buffer each time, so every check starts at the
    // first element.
    auto check = [&](const UpgradeFileSpec& f) {
        const std::vector<uint8_t> bytes = BuildUpgradeFile(f);
        EXPECT_EQ(r.OpenUpgradeBuffer(bytes.data(), bytes.size(), &h), 0);
        return r.CheckElements(h);
    };
    UpgradeFileSpec f = TwoElements();
    EXPECT_EQ(check(f), 0);
    // The header claims a third element that is not there, so the walk runs past the end of the
    // file.
    f.elementCount = 3;  // one more than present
    EXPECT_EQ(check(f), CAMERA_STATUS_UPGRADE_READ_FAILED);
    f.elementCount = 1;  // fewer: the rest of the file is not read
    EXPECT_EQ(check(f), 0);
    f.elementCount.reset();
    // 0x10001 bytes is 65537, one past 64 KiB; the check reports a write failure although nothing
    // is written.
    f.elements.push_back({.type = 1, .data = std::vector<uint8_t>(0x10001, 0)});
    EXPECT_EQ(check(f), CAMERA_STATUS_UPGRADE_WRITE_FAILED);
    f.elements.back().type = 9;  // a type this family skips is not measured
    EXPECT_EQ(check(f), 0);
}

TEST(UpgradeFileReader, ElementHeadersThatChangeBetweenTheTwoReadingsAreRefused) {
    // The check reads the element headers twice: alone, to size what it keeps, then with the
    // bytes. A header that changes in between (here as the first reading ends) must not make
    // it keep more or other than it sized.
    class ChangingReader : public Reader {
      public:
        std::function<void()> change;
        mutable int kindCalls = 0;
        int changeAt = 0;

      protected:
        // Counts every kind query and runs the change once, on the changeAt-th query.
        ElementKind KindOf(uint32_t type) const override {
            if (++kindCalls == changeAt && change) change();
            return Reader::KindOf(type);
        }
    };
    UpgradeFileSpec f;
    f.elements = {{.type = 2, .data = qvsim::RandomBytes(100, 1)},
                  {.type = 2, .data = qvsim::RandomBytes(100, 2)},
                  {.type = 1, .data = qvsim::RandomBytes(100, 3)},
                  {.type = 9, .data = qvsim::RandomBytes(100, 4)}};
    struct Case {
        const char* what;
        size_t element;
        uint32_t type;
        int result;
    };
    const Case cases[] = {
        {"unchanged", 0, 2, 0},
        {"more to write", 3, 2, CAMERA_STATUS_UPGRADE_READ_FAILED},
        {"less to write", 1, 9, CAMERA_STATUS_UPGRADE_READ_FAILED},
        {"as much, in more runs", 0, 1, CAMERA_STATUS_UPGRADE_READ_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = BuildUpgradeFile(f);
        ChangingReader r;
        // The first reading asks for the kind of each element with bytes, once.
        r.changeAt = static_cast<int>(f.elements.size());
        r.change = [&] {
            // The new type is written low byte first into the four bytes at element offset + 12,
            // the field these cases change to alter an element's type.
            const size_t at = qvsim::ElementOffset(f, c.element) + 12;
            for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(c.type >> 8 * k);
        };
        UpgradeFileHeader h{};
        ASSERT_EQ(r.OpenUpgradeBuffer(bytes.data(), bytes.size(), &h), 0);
        EXPECT_EQ(r.CheckElements(h), c.result);
        // More queries than changeAt shows that the second reading ran after the change.
        EXPECT_GT(r.kindCalls, r.changeAt);
    }
}

TEST(UpgradeFileReader, OpenFailuresCloseTheFile) {
    const std::vector<uint8_t> good = BuildUpgradeFile(TwoElements());
    // 19 bytes is too short for a file header, which gives -2 from both the file and the buffer
    // open.
    std::vector<uint8_t> shortHeader(good.begin(), good.begin() + 19);
    std::vector<uint8_t> wrongMagic = good;
    // Flipping the low bit of the first byte is enough to break the magic.
    wrongMagic[0] ^= 1;
    const TempFile goodFile(good), shortFile(shortHeader), magicFile(wrongMagic),
        emptyFile(std::vector<uint8_t>{});
    struct Case {
        const char* what;
        std::string path;
        int result;
    };
    const Case cases[] = {
        {"good", goodFile.CPath(), 0},
        {"missing", "/nonexistent/qv-upgrade.bin", -1},
        {"a folder", "/tmp", -1},
        {"empty", emptyFile.CPath(), -2},
        {"short header", shortFile.CPath(), -2},
        {"wrong magic", magicFile.CPath(), -3},
    };
    // The baseline is taken after the temporary files exist. Each case must return the count to
    // it, so no open, failed or not, leaves a descriptor behind.
    const int before = OpenDescriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reader r;
        UpgradeFileHeader h{};
        EXPECT_EQ(r.OpenUpgradeFile(c.path.c_str(), &h), c.result);
        EXPECT_EQ(r.HasFile(), c.result == 0);
        // Close is called even when the open failed, and its result is ignored.
        r.CloseUpgradeFile();
        EXPECT_EQ(OpenDescriptors(), before);
    }
    Reader r;
    UpgradeFileHeader h{};
    EXPECT_EQ(r.OpenUpgradeBuffer(good.data(), 19, &h), -2);
    EXPECT_EQ(r.OpenUpgradeBuffer(wrongMagic.data(), wrongMagic.size(), &h), -3);
}

TEST(UpgradeFileReader, SupportListLongerThanTheFileIsRefused) {
    UpgradeFileSpec f = TwoElements();
    std::vector<uint8_t> bytes = BuildUpgradeFile(f);
    // Writes 0x7FFFFFFF, low byte first, into bytes 16 to 19, which gives a support list far
    // larger than the file.
    bytes[16] = 0xFF, bytes[17] = 0xFF, bytes[18] = 0xFF, bytes[19] = 0x7F;
    Reader r;
    UpgradeFileHeader h{};
    ASSERT_EQ(r.OpenUpgradeBuffer(bytes.data(), bytes.size(), &h), 0);
    std::list<Tag_UpgradeCameraInfo> list;
    EXPECT_EQ(r.ReadSupportCameraList(&h, list), -1);
    // The list stays empty: the count is refused before any entry is added.
    EXPECT_TRUE(list.empty());
    // The elements lie behind the support list, so the whole-file check fails as well.
    EXPECT_EQ(r.CheckElements(h), CAMERA_STATUS_UPGRADE_READ_FAILED);
}

}  // namespace QV_FILE_ID
}  // namespace
