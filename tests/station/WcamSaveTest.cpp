// The saved upper views: the full-resolution lens correction of views 1 and 3 (source points of
// landmark destinations, the fixed lens centre, no black inside the cut), the cut and stretch of
// views 0 and 2, the group image, and the refusals (a camera not frozen, frames too small, a
// name without an image format, a folder that does not exist). Written as PNG, so pixels are
// exact.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "StdStreamCapture.h"
#include "Wcam.h"

namespace {
namespace QV_FILE_ID {

namespace fs = std::filesystem;

// Holds m_shotMutex while it fills every camera slot: the given frames are cloned in order, and
// any slot past the end gets an empty Mat, so Freeze({}) leaves no camera frozen and three frames
// leave camera 3 unfrozen.
void Freeze(const std::vector<cv::Mat>& frames) {
    std::lock_guard<std::mutex> lock(m_shotMutex);
    for (int i = 0; i < CAMERA_NUM; ++i)
        m_shotFrames[i] = i < static_cast<int>(frames.size()) ? frames[i].clone() : cv::Mat();
}

// Counts non-overlapping occurrences, since the search resumes after each match; the tests use it
// to count "[ERROR] " lines in captured stderr.
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

// Each test gets its own temporary folder, and the five output paths point into it.
class SavedViews : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/qv-wcam-save-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // PNG by default because it is lossless, so the pixel comparisons below can demand exact
        // values.
        Name("view1.png", "view2.png", "view3.png", "view4.png", "view.png");
    }
    void TearDown() override {
        // The frozen frames are shared state, so they are cleared before the folder goes and the
        // next test starts with no camera frozen.
        Freeze({});
        fs::remove_all(m_dir);
    }

    // Builds full paths into fixed 260-byte buffers with snprintf, which cuts anything longer. An
    // empty dir means the fixture's folder; another dir lets a test aim every file at a folder
    // that does not exist.
    void Name(const char* v1, const char* v2, const char* v3, const char* v4, const char* group,
              const std::string& dir = "") {
        const std::string base = dir.empty() ? m_dir : dir;
        const char* names[CAMERA_NUM] = {v1, v2, v3, v4};
        for (int i = 0; i < CAMERA_NUM; ++i)
            std::snprintf(m_views[i], sizeof m_views[i], "%s/%s", base.c_str(), names[i]);
        std::snprintf(m_group, sizeof m_group, "%s/%s", base.c_str(), group);
    }

    bool Save() { return wcam_save(m_views, m_group); }
    cv::Mat View(int i) const { return cv::imread(m_views[i], cv::IMREAD_UNCHANGED); }
    cv::Mat Group() const { return cv::imread(m_group, cv::IMREAD_UNCHANGED); }
    // Counts the entries in the folder, which is how the tests tell "all five written" from
    // "nothing written".
    size_t Files() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(m_dir), {}));
    }

    std::string m_dir;
    char m_views[4][260] = {};
    char m_group[260] = {};
};

// The upper cameras' frame size; both the plain cut and the corrected cut fit inside it.
const cv::Size kFrame(1280, 720);

cv::Mat Uniform(const cv::Scalar& colour, cv::Size size = kFrame) {
    return cv::Mat(size, CV_8UC3, colour);
}

// Destination points of the corrected 1280x720 frame and the source points they sample.
struct Landmark {
    // c and r are the destination pixel in full-frame coordinates; sx and sy are the source point
    // it should sample.
    int c, r;
    double sx, sy;
};

// With these arguments the output is 1031x580, cut at (100, 65). So destination (c, r) is read at
// (c - 100, r - 65), for example (645, 350) at (545, 285).
TEST(SaveCorrection, DestinationsSampleTheirSourcePoints) {
    const Landmark landmarks[] = {
        {100, 65, 186.0, 110.0},    {1130, 65, 1076.7, 96.3}, {100, 644, 188.0, 596.5},
        {1130, 644, 1074.6, 610.4}, {645, 65, 645.0, 7.7},    {645, 350, 645.0, 350.0},
    };
    for (const Landmark& l : landmarks) {
        SCOPED_TRACE(std::to_string(l.c) + "," + std::to_string(l.r));
        // Ramps of slope 1 around the expected source point: bilinear sampling reproduces them,
        // so the sample tells where it was taken (blue: column, green: row, offset 128).
        const int px = static_cast<int>(l.sx), py = static_cast<int>(l.sy);
        cv::Mat frame = Uniform(cv::Scalar(0, 0, 0));
        for (int y = std::max(0, py - 60); y < std::min(720, py + 60); ++y)
            for (int x = std::max(0, px - 60); x < std::min(1280, px + 60); ++x)
                frame.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uint8_t>(x - px + 128),
                                                      static_cast<uint8_t>(y - py + 128), 1);
        cv::Mat corrected;
        wcam_CorrectRectForSave(frame, corrected, -5, 10, 100, 65, 1.1f);
        ASSERT_EQ(corrected.size(), cv::Size(1031, 580));
        const cv::Vec3b v = corrected.at<cv::Vec3b>(l.r - 65, l.c - 100);
        // Red is 1 only inside the ramp, so a 0 means the sample came from the black around it.
        ASSERT_EQ(v[2], 1) << "sampled outside the ramp";
        EXPECT_NEAR(v[0] - 128 + px, l.sx, 1.0);
        EXPECT_NEAR(v[1] - 128 + py, l.sy, 1.0);
    }
}

// Reshaping to one channel makes countNonZero count channels. The dot's three non-zero channels
// add up to 3, so that one pixel is the only one lit.
TEST(SaveCorrection, TheLensCentreStaysFixed) {
    // The destination (645, 350) samples the source at the same point: a 1-pixel dot there is
    // reproduced exactly, and nothing next to it.
    cv::Mat frame = Uniform(cv::Scalar(0, 0, 0));
    frame.at<cv::Vec3b>(350, 645) = cv::Vec3b(200, 100, 50);
    cv::Mat corrected;
    wcam_CorrectRectForSave(frame, corrected, -5, 10, 100, 65, 1.1f);
    EXPECT_EQ(corrected.at<cv::Vec3b>(350 - 65, 645 - 100), cv::Vec3b(200, 100, 50));
    EXPECT_EQ(cv::countNonZero(corrected.reshape(1)), 3);
}

// The frame of another size between the two identical calls checks that "again" is not built from
// maps left over from it. Changing only the first argument (-5 to -4) must change the result.
TEST(SaveCorrection, ReusedMapsGiveTheSameImage) {
    cv::Mat ramp(kFrame, CV_8UC3);
    cv::randu(ramp, 0, 256);
    cv::Mat first, other, again;
    wcam_CorrectRectForSave(ramp, first, -5, 10, 100, 65, 1.1f);
    wcam_CorrectRectForSave(Uniform(cv::Scalar(9, 9, 9), cv::Size(1300, 700)), other, -5, 10, 100,
                            65, 1.1f);
    wcam_CorrectRectForSave(ramp, again, -5, 10, 100, 65, 1.1f);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(cv::norm(first, again, cv::NORM_INF), 0);
    // Another frame size or centre has its own source points.
    wcam_CorrectRectForSave(ramp, other, -4, 10, 100, 65, 1.1f);
    EXPECT_GT(cv::norm(first, other, cv::NORM_INF), 0);
}

// The cut needs 100 + 1031 = 1131 columns and 65 + 580 = 645 rows of three-channel data. A frame
// with 1130 columns, or a grey one, empties the output, even though it starts at 5x5.
TEST(SaveCorrection, FramesThatCannotGiveTheRectangleGiveNothing) {
    cv::Mat view(5, 5, CV_8UC3);
    wcam_OnCorrectMiddleForSave(Uniform(cv::Scalar(1, 1, 1), cv::Size(1130, 720)), view, -5, 10,
                                100, 65, 1.1f);
    EXPECT_TRUE(view.empty());
    wcam_OnCorrectMiddleForSave(cv::Mat(720, 1280, CV_8UC1, cv::Scalar(1)), view, -5, 10, 100, 65,
                                1.1f);
    EXPECT_TRUE(view.empty());
    wcam_OnCorrectMiddleForSave(Uniform(cv::Scalar(1, 1, 1), cv::Size(1131, 645)), view, -5, 10,
                                100, 65, 1.1f);
    EXPECT_EQ(view.size(), cv::Size(1280, 720));
}

// A tolerance of one level below the colour allows for interpolation rounding. Every pixel inside
// it means no sample fell outside the frame and brought in black.
TEST_F(SavedViews, AUniformFrameGivesCorrectedViewsWithoutBlack) {
    Freeze({Uniform(cv::Scalar(200, 150, 100)), Uniform(cv::Scalar(200, 150, 100)),
            Uniform(cv::Scalar(200, 150, 100)), Uniform(cv::Scalar(200, 150, 100))});
    ASSERT_TRUE(Save());
    for (int i : {1, 3}) {
        const cv::Mat view = View(i);
        ASSERT_EQ(view.size(), cv::Size(1280, 720));
        cv::Mat low, high;
        cv::inRange(view, cv::Scalar(199, 149, 99), cv::Scalar(200, 150, 100), low);
        EXPECT_EQ(cv::countNonZero(low), 1280 * 720) << "view " << i;
    }
}

// The plain cut is 1100x600 from (110, 60), stretched to 1280x720. The block's left edge 660 lands
// at (660 - 110) x 1280/1100 = 640, and its top 360 at (360 - 60) x 720/600 = 360.
TEST_F(SavedViews, PlainViewsCutAndStretchTheFrame) {
    cv::Mat zero = Uniform(cv::Scalar(0, 0, 0));
    zero(cv::Rect(660, 360, 110, 100)).setTo(cv::Scalar(255, 255, 255));
    cv::Mat two = Uniform(cv::Scalar(0, 0, 0));
    two.at<cv::Vec3b>(60, 110) = cv::Vec3b(255, 128, 64);
    Freeze({zero, Uniform(cv::Scalar(1, 2, 3)), two, Uniform(cv::Scalar(1, 2, 3))});
    ASSERT_TRUE(Save());
    const cv::Mat v0 = View(0);
    ASSERT_EQ(v0.size(), cv::Size(1280, 720));
    // Columns [660, 770) land at [640, 768): 1280/1100; rows [360, 460) at [360, 480): 720/600.
    std::vector<int> cols, rows;
    // Row 420 and column 700 both cross the stretched block, so the lit run along each gives its
    // extent.
    for (int x = 0; x < 1280; ++x)
        if (v0.at<cv::Vec3b>(420, x)[0] > 127) cols.push_back(x);
    for (int y = 0; y < 720; ++y)
        if (v0.at<cv::Vec3b>(y, 700)[0] > 127) rows.push_back(y);
    ASSERT_FALSE(cols.empty());
    ASSERT_FALSE(rows.empty());
    EXPECT_NEAR(cols.front(), 640, 1);
    EXPECT_NEAR(cols.back() + 1, 768, 1);
    EXPECT_NEAR(rows.front(), 360, 1);
    EXPECT_NEAR(rows.back() + 1, 480, 1);
    // The cut's corner (110, 60) is the view's first pixel.
    EXPECT_EQ(View(2).at<cv::Vec3b>(0, 0), cv::Vec3b(255, 128, 64));
}

// The group is a 2x2 tiling: views 0 and 1 on top, 2 and 3 below. Each tile must equal the saved
// view exactly.
TEST_F(SavedViews, TheGroupImageHoldsTheFourViewsAndTheCentreDotStaysNearTheMiddle) {
    cv::Mat one = Uniform(cv::Scalar(0, 0, 0));
    one(cv::Rect(644, 349, 3, 3)).setTo(cv::Scalar(255, 255, 255));
    cv::Mat noise[CAMERA_NUM];
    for (cv::Mat& n : noise) {
        n.create(kFrame, CV_8UC3);
        cv::randu(n, 0, 256);
    }
    Freeze({noise[0], one, noise[2], noise[3]});
    ASSERT_TRUE(Save());
    const cv::Mat group = Group();
    ASSERT_EQ(group.size(), cv::Size(2560, 1440));
    const cv::Rect places[CAMERA_NUM] = {
        {0, 0, 1280, 720}, {1280, 0, 1280, 720}, {0, 720, 1280, 720}, {1280, 720, 1280, 720}};
    for (int i = 0; i < CAMERA_NUM; ++i)
        EXPECT_EQ(cv::norm(group(places[i]), View(i), cv::NORM_INF), 0) << "view " << i;
    // The lens centre (645, 350) becomes (645 - 100) x 1280/1031, (350 - 65) x 720/580 of the
    // saved view: about (676.6, 353.8).
    const cv::Mat v1 = View(1);
    // The dot is 3x3 before the stretch, so after it is still near 677, 354. Points 13 columns to
    // the right or 11 rows down must be dark.
    EXPECT_GT(v1.at<cv::Vec3b>(354, 677)[0], 127);
    EXPECT_EQ(v1.at<cv::Vec3b>(354, 690)[0], 0);
    EXPECT_EQ(v1.at<cv::Vec3b>(365, 677)[0], 0);
}

// One camera without a frame counts as nothing to save: the call succeeds, but it writes no file
// and logs nothing.
TEST_F(SavedViews, NothingIsWrittenUntilEveryCameraIsFrozen) {
    Freeze(
        {Uniform(cv::Scalar(1, 1, 1)), Uniform(cv::Scalar(1, 1, 1)), Uniform(cv::Scalar(1, 1, 1))});
    CStdStreamCapture capture;
    EXPECT_TRUE(Save());
    capture.Stop();
    EXPECT_EQ(Files(), 0u);
    EXPECT_EQ(capture.Out() + capture.Err(), "");
}

// Frames of each camera and whether they give their views.
struct SizeCase {
    cv::Size plain;      // cameras 0 and 2
    cv::Size corrected;  // cameras 1 and 3
    bool saved;
};

// The smallest frames that work are 1210x660 for the plain cut, which is 110 + 1100 by 60 + 600,
// and 1131x645 for the corrected cut. One pixel short on any camera refuses all five files, with a
// single error line.
TEST_F(SavedViews, FramesTooSmallForTheirCutsAreRefusedWhole) {
    const SizeCase cases[] = {
        {{1210, 660}, {1131, 645}, true},   {{1209, 660}, {1280, 720}, false},
        {{1210, 659}, {1280, 720}, false},  {{1280, 720}, {1130, 645}, false},
        {{1280, 720}, {1131, 644}, false},  {{640, 480}, {640, 480}, false},
        {{1920, 1080}, {1920, 1080}, true},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.plain.width) + "x" + std::to_string(c.plain.height) + ", " +
                     std::to_string(c.corrected.width) + "x" + std::to_string(c.corrected.height));
        // The folder is rebuilt for each case, so Files counts only what this case wrote.
        fs::remove_all(m_dir);
        fs::create_directory(m_dir);
        Freeze({Uniform(cv::Scalar(5, 6, 7), c.plain), Uniform(cv::Scalar(5, 6, 7), c.corrected),
                Uniform(cv::Scalar(5, 6, 7), c.plain), Uniform(cv::Scalar(5, 6, 7), c.corrected)});
        CStdStreamCapture capture;
        EXPECT_EQ(Save(), c.saved);
        capture.Stop();
        EXPECT_EQ(Files(), c.saved ? 5u : 0u);
        EXPECT_EQ(Count(capture.Err(), "[ERROR] "), c.saved ? 0 : 1) << capture.Err();
    }
}

// A one-channel frame on a corrected camera fails the whole save, and no view is written.
TEST_F(SavedViews, AGreyFrameIsRefused) {
    Freeze({Uniform(cv::Scalar(1, 1, 1)), cv::Mat(720, 1280, CV_8UC1, cv::Scalar(1)),
            Uniform(cv::Scalar(1, 1, 1)), Uniform(cv::Scalar(1, 1, 1))});
    CStdStreamCapture capture;
    EXPECT_FALSE(Save());
    capture.Stop();
    EXPECT_EQ(Files(), 0u);
    EXPECT_EQ(Count(capture.Err(), "[ERROR] "), 1);
}

// The fourth view's name has no extension, so no image format can be chosen. The refusal comes
// before any file, even the views named earlier.
TEST_F(SavedViews, ANameWithoutAnImageFormatIsRefusedBeforeAnythingIsWritten) {
    Freeze({Uniform(cv::Scalar(1, 1, 1)), Uniform(cv::Scalar(1, 1, 1)),
            Uniform(cv::Scalar(1, 1, 1)), Uniform(cv::Scalar(1, 1, 1))});
    Name("view1.png", "view2.png", "view3.png", "view4", "view.png");
    CStdStreamCapture capture;
    EXPECT_FALSE(Save());
    capture.Stop();
    EXPECT_EQ(Files(), 0u);
    EXPECT_EQ(Count(capture.Err(), "[ERROR] "), 1) << capture.Err();
}

// In a folder that does not exist, all four views and the group fail on their own, giving five
// errors. So a failed write does not stop the ones after it.
TEST_F(SavedViews, EveryFileThatCannotBeWrittenIsAnError) {
    Freeze({Uniform(cv::Scalar(1, 1, 1)), Uniform(cv::Scalar(1, 1, 1)),
            Uniform(cv::Scalar(1, 1, 1)), Uniform(cv::Scalar(1, 1, 1))});
    Name("view1.png", "view2.png", "view3.png", "view4.png", "view.png", m_dir + "/missing");
    CStdStreamCapture capture;
    EXPECT_FALSE(Save());
    capture.Stop();
    EXPECT_EQ(Count(capture.Err(), "[ERROR] "), 5) << capture.Err();
}

}  // namespace QV_FILE_ID
}  // namespace
