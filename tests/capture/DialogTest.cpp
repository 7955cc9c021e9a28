// The capture dialog and its polling thread against a fake of the station's six functions,
// under Qt's offscreen platform: the form, Open and Close with the buttons' states, an open that
// fails or is still blocking, the previews' formats, the polls after failures, Save with its
// arguments and answers, the destructor, and a screenshot with the previews in place.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QMutex>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <thread>

#include "FakeTarnlex.h"
#include "camerathread.h"
#include "dialog.h"

namespace {

// Collect runs on whichever thread logs, so the list is guarded by this mutex.
QMutex g_messagesMutex;
QStringList g_messages;

// Replaces Qt's default output for the whole run; every message type is kept, by its text only.
void Collect(QtMsgType, const QMessageLogContext&, const QString& message) {
    QMutexLocker lock(&g_messagesMutex);
    g_messages << message;
}

// Returns a copy made under the lock, so counting never races a logging thread.
QStringList Messages() {
    QMutexLocker lock(&g_messagesMutex);
    return g_messages;
}

// Counts whole-message matches only.
int CountMessages(const QString& text) {
    return static_cast<int>(Messages().count(text));
}

// Answers the next message box with OK, after noting its title and text.
struct MessageBoxAnswer {
    QString title, text;
    // Set only once a box has been found and answered.
    bool seen = false;
};

// The shot is queued before the click; when the click opens a modal box, that box's event loop
// fires the timer. Until a QMessageBox is the active modal widget it tries again every 10 ms.
// Clicking OK ends the box, so the answer is filled in by the time mouseClick returns.
void AnswerNextMessageBox(MessageBoxAnswer* answer) {
    QTimer::singleShot(10, [answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            AnswerNextMessageBox(answer);
            return;
        }
        answer->title = box->windowTitle();
        answer->text = box->text();
        answer->seen = true;
        box->button(QMessageBox::Ok)->click();
    });
}

}  // namespace

// Each test slot gets a freshly shown Dialog and a reset fake from init, and cleanup deletes the
// dialog.
class DialogTest : public QObject {
    Q_OBJECT

  private:
    // Finds a child by object name and logs that name when it is missing.
    template <class T>
    T* Child(const char* name) {
        T* child = m_dialog->findChild<T*>(name);
        if (child == nullptr) qWarning() << "no child" << name;
        return child;
    }
    QPushButton* Open() { return Child<QPushButton>("btnOpenDevice"); }
    QPushButton* Close() { return Child<QPushButton>("btnCloseDevice"); }
    QPushButton* Save() { return Child<QPushButton>("btnSaveImage"); }
    QLabel* Sole() { return Child<QLabel>("imageLabel0"); }
    QLabel* Mosaic() { return Child<QLabel>("imageLabel1"); }

    Dialog* m_dialog = nullptr;

  private slots:
    // Installed once for the run; init clears the collected messages before each slot.
    void initTestCase() { qInstallMessageHandler(Collect); }

    void init() {
        // Reset first, so no answers or call records from the previous slot reach this one.
        FakeTarnlex::Instance().Reset();
        {
            QMutexLocker lock(&g_messagesMutex);
            g_messages.clear();
        }
        m_dialog = new Dialog;
        m_dialog->show();
    }

    void cleanup() {
        // Lets a held init return before the dialog is deleted, so its destructor does not wait on
        // an open blocked in the fake.
        FakeTarnlex::Instance().LetInit();
        delete m_dialog;
        m_dialog = nullptr;
    }

    void initialForm() {
        // These positions are the ones later slots rely on; the screenshot test reads the previews
        // at x 240 and at (510, 60).
        QCOMPARE(m_dialog->windowTitle(), QString("PW Capture"));
        QCOMPARE(m_dialog->size(), QSize(854, 642));
        QCOMPARE(Sole()->geometry(), QRect(240, 10, 260, 600));
        QCOMPARE(Mosaic()->geometry(), QRect(510, 60, 320, 180));
        QCOMPARE(Child<QWidget>("layoutWidget")->geometry(), QRect(20, 20, 193, 364));
        for (QLabel* label : {Sole(), Mosaic()}) {
            QVERIFY(label->text().isEmpty());
            QVERIFY(label->hasScaledContents());
            QCOMPARE(label->frameShape(), QFrame::Panel);
            QCOMPARE(label->alignment(), Qt::AlignCenter);
            QCOMPARE(label->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
            QCOMPARE(label->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
        }
        const std::pair<QPushButton*, const char*> buttons[] = {
            {Open(), "初始化设备"}, {Save(), "保存图像"}, {Close(), "关闭设备"}};
        for (const auto& [button, text] : buttons) {
            QCOMPARE(button->text(), QString::fromUtf8(text));
            QVERIFY(button->isEnabled());
            QVERIFY(button->autoDefault());
            QCOMPARE(button->minimumSize(), QSize(150, 50));
            QCOMPARE(button->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        }
        // Each caption is paired with its value label, and every value starts at "0".
        const std::pair<const char*, const char*> labels[] = {
            {"label", "鞋底花纹评分："},         {"labelScore", "0"},
            {"label_2", "足长（毫米）:"},        {"labelFootlength", "0"},
            {"label_3", "前脚掌宽度（毫米）："}, {"labelFrontWidth", "0"},
            {"label_4", "后脚掌宽度（毫米）："}, {"labelBackWidth", "0"}};
        for (const auto& [name, text] : labels)
            QCOMPARE(Child<QLabel>(name)->text(), QString::fromUtf8(text));
        QCOMPARE(Child<QGroupBox>("groupBox")->title(), QString());
        // Compared verbatim, spaces included.
        QCOMPARE(Child<QGroupBox>("groupBox")->styleSheet(),
                 QString("QGroupBox {   border: 2px solid gray;   border-radius: 5px;   "
                         "margin-top: 1.5ex;}QGroupBox::title {   subcontrol-origin: margin;   "
                         "subcontrol-position: top left;   padding: 0 3px;}"));
    }

    void openShowsThePreviewsAndCloseClearsThem() {
        {
            std::lock_guard<std::mutex> lock(FakeTarnlex::Instance().mutex);
            // Each poll takes the next answer in turn; the 2 is the answer that brings a mosaic.
            FakeTarnlex::Instance().previewResults = {1, 2, 1, 1};
        }
        QTest::mouseClick(Open(), Qt::LeftButton);
        // Open disables itself and enables Close as soon as it is clicked, before any poll.
        QVERIFY(!Open()->isEnabled());
        QVERIFY(Close()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!Sole()->pixmap().isNull(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!Mosaic()->pixmap().isNull(), 30000);
        // The mosaic keeps its colours: red top left, blue bottom right (1:1 in its label).
        const QImage mosaic = Mosaic()->pixmap().toImage();
        // 320x180 is the mosaic label's own size, so the pixmap is shown unscaled; the sole
        // preview arrives as 520x1200 and is halved to 260x600 before display.
        QCOMPARE(mosaic.size(), QSize(320, 180));
        QCOMPARE(QColor(mosaic.pixel(10, 10)), QColor(255, 0, 0));
        QCOMPARE(QColor(mosaic.pixel(310, 170)), QColor(0, 0, 255));
        // The sole preview at half size: the ramp runs left to right.
        const QImage sole = Sole()->pixmap().toImage();
        QCOMPARE(sole.size(), QSize(260, 600));
        QVERIFY(qGray(sole.pixel(10, 300)) < qGray(sole.pixel(100, 300)));

        // Close with a preview and mosaics still queued (no events run from here): none of them
        // shows once the events run.
        size_t polls = 0;
        {
            std::lock_guard<std::mutex> lock(FakeTarnlex::Instance().mutex);
            FakeTarnlex::Instance().previewResults = {2, 2};
            polls = FakeTarnlex::Instance().previewCalls.size();
        }
        // Waits for two more polls while this thread runs no events, so their images sit in the
        // GUI thread's queue when Close is clicked; qWait then delivers them.
        QVERIFY(FakeTarnlex::Instance().WaitPolls(polls + 2));
        QTest::mouseClick(Close(), Qt::LeftButton);
        QVERIFY(Sole()->pixmap().isNull());
        QVERIFY(Mosaic()->pixmap().isNull());
        QTest::qWait(100);
        QVERIFY(Sole()->pixmap().isNull());
        QVERIFY(Mosaic()->pixmap().isNull());
        QVERIFY(Open()->isEnabled());
        QVERIFY(!Close()->isEnabled());
        std::lock_guard<std::mutex> lock(FakeTarnlex::Instance().mutex);
        // One Open and one Close: exactly one init and one release.
        QCOMPARE(FakeTarnlex::Instance().initCalls, 1);
        QCOMPARE(FakeTarnlex::Instance().releaseCalls, 1);
    }

    void thePreviewsKeepTheirFormatsAndTheMosaicComesOnlyWithResult2() {
        {
            std::lock_guard<std::mutex> lock(FakeTarnlex::Instance().mutex);
            FakeTarnlex::Instance().previewResults = {1, 1, 2, 1, 1, 2, 1};
        }
        // The thread alone, without a dialog, so only the spies and the counter receive its
        // signals.
        CameraThread thread;
        QSignalSpy images(&thread, &CameraThread::imageReady);
        QSignalSpy shots(&thread, &CameraThread::shotImageReady);
        // Counted as they are emitted, readable while the thread runs (the spies are read once
        // it has ended, or where the fake's lock orders their writes before the read).
        std::atomic<int> emitted{0};
        // DirectConnection runs the lambda in the emitting thread, so the counter moves at emit
        // time, not when this thread next processes events.
        QObject::connect(
            &thread, &CameraThread::imageReady, &thread, [&emitted](const QImage&) { ++emitted; },
            Qt::DirectConnection);
        thread.start();
        // This thread runs no events while it waits: the first preview is never taken, so no
        // other follows it, however many polls succeed; every mosaic still comes.
        QVERIFY(FakeTarnlex::Instance().WaitPolls(8));
        // After eight polls the two answers of 2 have brought both mosaics, but only the first
        // preview was emitted, because it was never taken.
        QCOMPARE(emitted.load(), 1);
        QCOMPARE(shots.count(), 2);
        // Once the preview's events have run, the next poll hands over the next one.
        QTRY_VERIFY_WITH_TIMEOUT(emitted.load() >= 2, 30000);
        thread.stop();
        QVERIFY(thread.wait(30000));
        // Once the thread has ended, the spy and the counter must agree.
        QCOMPARE(images.count(), emitted.load());
        const QImage sole = images.first().first().value<QImage>();
        QCOMPARE(sole.format(), QImage::Format_Indexed8);
        QCOMPARE(sole.size(), QSize(520, 1200));
        QCOMPARE(sole.colorCount(), 256);
        // A grey palette: entry j is opaque with all three channels equal to j, e.g. 0xFF070707
        // for 7.
        for (int j = 0; j < 256; ++j) QCOMPARE(sole.color(j), 0xFF000000u + j * 0x010101u);
        // The ramp repeats every 256 columns: column 519 holds index 7.
        for (int x : {0, 7, 255, 256, 519}) QCOMPARE(sole.pixelIndex(x, 600), x % 256);
        const QImage shot = shots.first().first().value<QImage>();
        // The mosaic comes as 24-bit BGR, red at the top left and blue at the bottom right.
        QCOMPARE(shot.format(), QImage::Format_BGR888);
        QCOMPARE(shot.size(), QSize(320, 180));
        QCOMPARE(QColor(shot.pixel(0, 0)), QColor(255, 0, 0));
        QCOMPARE(QColor(shot.pixel(319, 179)), QColor(0, 0, 255));
        std::lock_guard<std::mutex> lock(FakeTarnlex::Instance().mutex);
        // Stopping after a successful open releases once.
        QCOMPARE(FakeTarnlex::Instance().releaseCalls, 1);
    }

    void failedPollsAreLoggedOnceAndPaced() {
        {
            std::lock_guard<std::mutex> lock(FakeTarnlex::Instance().mutex);
            // Four failures, one success, then two more failures; the expected count of 2 below is
            // one message per run of failures.
            FakeTarnlex::Instance().previewResults = {-1, -1, -1, -1, 1, -1, -1};
        }
        CameraThread thread;
        thread.start();
        QVERIFY(FakeTarnlex::Instance().WaitPolls(8));
        thread.stop();
        QVERIFY(thread.wait(30000));
        QCOMPARE(CountMessages("Failed to get preview image"), 2);
        std::lock_guard<std::mutex> lock(FakeTarnlex::Instance().mutex);
        const auto& calls = FakeTarnlex::Instance().previewCalls;
        // These are poll timestamps; each of the first six gaps must be at least 29 ms.
        for (size_t i = 1; i < 7; ++i)
            QVERIFY2(calls[i] - calls[i - 1] >= std::chrono::milliseconds(29),
                     "a failed poll was repeated without the pause");
    }

    void aFailedOpenLogsAndReleasesNothing() {
        {
            std::lock_guard<std::mutex> lock(FakeTarnlex::Instance().mutex);
            // -2 makes the fake's init fail.
            FakeTarnlex::Instance().initResult = -2;
        }
        QTest::mouseClick(Open(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(CountMessages("Failed to open camera"), 1, 30000);
        auto* thread = m_dialog->findChild<CameraThread*>();
        QVERIFY(thread != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 30000);
        QVERIFY(Sole()->pixmap().isNull());
        QVERIFY(Mosaic()->pixmap().isNull());
        // After a failed open the buttons stay as they are for an open camera until Close is
        // clicked.
        QVERIFY(!Open()->isEnabled());
        QVERIFY(Close()->isEnabled());
        QTest::mouseClick(Close(), Qt::LeftButton);
        QVERIFY(Open()->isEnabled());
        std::lock_guard<std::mutex> lock(FakeTarnlex::Instance().mutex);
        // Nothing was opened, so Close released nothing and no poll was made.
        QCOMPARE(FakeTarnlex::Instance().releaseCalls, 0);
        QCOMPARE(FakeTarnlex::Instance().previewCalls.size(), size_t{0});
    }

    void closeWhileTheOpenIsBlockingWaitsAndReleasesOnce() {
        // HoldInit blocks the fake's init until LetInit; WaitInitEntered returns once the thread
        // is inside it.
        FakeTarnlex::Instance().HoldInit();
        QTest::mouseClick(Open(), Qt::LeftButton);
        QVERIFY(FakeTarnlex::Instance().WaitInitEntered());
        auto* thread = m_dialog->findChild<CameraThread*>();
        QVERIFY(thread != nullptr);
        // Lets the open finish once Close has asked the thread to stop (Close then waits in
        // this thread, the GUI thread).
        std::thread letter([thread] {
            while (thread->running()) std::this_thread::yield();
            // Reached only after running() turns false, which Close's stop request causes.
            FakeTarnlex::Instance().LetInit();
        });
        QTest::mouseClick(Close(), Qt::LeftButton);
        letter.join();
        QVERIFY(Open()->isEnabled());
        std::lock_guard<std::mutex> lock(FakeTarnlex::Instance().mutex);
        // The open completes after the stop request, and the thread still releases exactly once.
        QCOMPARE(FakeTarnlex::Instance().releaseCalls, 1);
    }

    void save_data() {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("values");  // front, back, length, score
        // On success the labels take saveInfo {73, 230, 57, 40} as score, length, front and back,
        // so front shows 57, back 40, length 230 and score 73.
        QTest::newRow("success") << 1 << QString::fromUtf8("保存成功")
                                 << QStringList{"57", "40", "230", "73"};
        // Any other result puts the code in the box text and leaves every value at 0.
        QTest::newRow("folder") << -7 << QString::fromUtf8("保存失败，错误代码：-7")
                                << QStringList{"0", "0", "0", "0"};
        QTest::newRow("not written")
            << -8 << QString::fromUtf8("保存失败，错误代码：-8") << QStringList{"0", "0", "0", "0"};
    }

    void save() {
        QFETCH(int, result);
        QFETCH(QString, text);
        QFETCH(QStringList, values);
        {
            std::lock_guard<std::mutex> lock(FakeTarnlex::Instance().mutex);
            FakeTarnlex::Instance().saveResult = result;
            FakeTarnlex::Instance().saveInfo = {73, 230, 57, 40};
        }
        MessageBoxAnswer answer;
        // Queued before the click, because the click blocks inside the box's exec.
        AnswerNextMessageBox(&answer);
        QTest::mouseClick(Save(), Qt::LeftButton);
        QVERIFY(answer.seen);
        QCOMPARE(answer.title, QString::fromUtf8("提示"));
        QCOMPARE(answer.text, text);
        {
            std::lock_guard<std::mutex> lock(FakeTarnlex::Instance().mutex);
            // The output folder comes first, then the six image names in this order.
            QCOMPARE(FakeTarnlex::Instance().saveArguments,
                     (std::vector<std::string>{"Output", "shoe.jpg", "view1.jpg", "view2.jpg",
                                               "view3.jpg", "view4.jpg", "view.jpg"}));
            // The dialog passes an info record, not null.
            QVERIFY(!FakeTarnlex::Instance().saveInfoNull);
        }
        QCOMPARE(Child<QLabel>("labelFrontWidth")->text(), values[0]);
        QCOMPARE(Child<QLabel>("labelBackWidth")->text(), values[1]);
        QCOMPARE(Child<QLabel>("labelFootlength")->text(), values[2]);
        QCOMPARE(Child<QLabel>("labelScore")->text(), values[3]);
        if (result != 1)
            QCOMPARE(
                CountMessages(QString::fromUtf8("Tarn_SaveXDImageEX 函数调用失败，错误代码： ") +
                              QString::number(result)),
                1);
    }

    // Each value is whole as soon as Save has set it, before any event that follows; so are
    // the captions once the events have run. At an 11-point application font the panel takes
    // the size its layout needs, in the form's place.
    void theValuesAndCaptionsShowWhole_data() {
        QTest::addColumn<qreal>("pointSize");  // 0: the platform's own
        QTest::newRow("platform font") << 0.0;
        QTest::newRow("11 points") << 11.0;
    }

    void theValuesAndCaptionsShowWhole() {
        QFETCH(qreal, pointSize);
        struct FontBack {
            // Restores the original font on every exit from the slot, a failed check included, so
            // later slots keep the usual font.
            QFont font = QApplication::font();
            ~FontBack() { QApplication::setFont(font); }
        } fontBack;
        if (pointSize > 0) {
            QFont font = fontBack.font;
            font.setPointSizeF(pointSize);
            QApplication::setFont(font);
        }
        // A local dialog, built after the font change so its layout uses that font.
        Dialog dialog;
        dialog.show();
        {
            std::lock_guard<std::mutex> lock(FakeTarnlex::Instance().mutex);
            // The widest values: those of the empty plate.
            FakeTarnlex::Instance().saveInfo = {-89, -342, -142, -142};
        }
        // True when the label's content area is at least as wide as its text in the label's own
        // font.
        auto whole = [](const QLabel* label) {
            return label->contentsRect().width() >=
                   label->fontMetrics().horizontalAdvance(label->text());
        };
        MessageBoxAnswer answer;
        AnswerNextMessageBox(&answer);
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnSaveImage"), Qt::LeftButton);
        QVERIFY(answer.seen);
        for (const char* name :
             {"labelScore", "labelFootlength", "labelFrontWidth", "labelBackWidth"}) {
            const QLabel* value = dialog.findChild<QLabel*>(name);
            // Checked straight after the click returns, before any further events run.
            QVERIFY(value->text().startsWith('-'));
            QVERIFY2(whole(value), name);
        }
        // Lets pending layout events run before the captions are measured.
        QCoreApplication::processEvents();
        for (const QLabel* label :
             dialog.findChild<QGroupBox*>("groupBox")->findChildren<QLabel*>())
            QVERIFY2(whole(label), qPrintable(label->objectName()));
        const QRect panel = dialog.findChild<QWidget*>("layoutWidget")->geometry();
        QCOMPARE(panel.topLeft(), QPoint(20, 20));
        QVERIFY(panel.width() >= 193 && panel.height() >= 364);
        // The sole preview's label starts at x 240, so the panel must end before it.
        QVERIFY2(panel.right() < dialog.findChild<QLabel*>("imageLabel0")->x(),
                 "the panel reaches into the sole preview");
    }

    void theDestructorStopsTheThreadAndReleasesOnce() {
        QTest::mouseClick(Open(), Qt::LeftButton);
        // Two polls show the thread is running before the delete.
        QVERIFY(FakeTarnlex::Instance().WaitPolls(2));
        delete m_dialog;
        m_dialog = nullptr;
        std::lock_guard<std::mutex> lock(FakeTarnlex::Instance().mutex);
        // Deleting the dialog stopped the thread and released once.
        QCOMPARE(FakeTarnlex::Instance().releaseCalls, 1);
    }

    void closeWithoutOpenAndASecondOpenAreHarmless() {
        // Close with nothing open only leaves Open enabled.
        QTest::mouseClick(Close(), Qt::LeftButton);
        QVERIFY(Open()->isEnabled());
        QTest::mouseClick(Open(), Qt::LeftButton);
        // The second click lands on a disabled button; calling the slot directly goes round the
        // button and must still start no second thread.
        QTest::mouseClick(Open(), Qt::LeftButton);                        // disabled now
        QMetaObject::invokeMethod(m_dialog, "on_btnOpenDevice_clicked");  // while running
        QVERIFY(FakeTarnlex::Instance().WaitPolls(2));
        QCOMPARE(m_dialog->findChildren<CameraThread*>().size(), 1);
        std::lock_guard<std::mutex> lock(FakeTarnlex::Instance().mutex);
        // A single init for all three attempts to open.
        QCOMPARE(FakeTarnlex::Instance().initCalls, 1);
    }

    void theScreenshotShowsThePreviewsWhereTheFormPutsThem() {
        {
            std::lock_guard<std::mutex> lock(FakeTarnlex::Instance().mutex);
            // One answer of 2 gives both a preview and a mosaic.
            FakeTarnlex::Instance().previewResults = {2};
        }
        QTest::mouseClick(Open(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!Mosaic()->pixmap().isNull(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!Sole()->pixmap().isNull(), 30000);
        const QImage shot = m_dialog->grab().toImage();
        QTemporaryDir dir;
        QVERIFY(shot.save(dir.filePath("pwcapture.png")));
        QCOMPARE(QImage(dir.filePath("pwcapture.png")).size(), shot.size());
        // The shot is in device pixels; scale maps form coordinates onto it, e.g. 2 at a device
        // pixel ratio of 2.
        const qreal scale = shot.width() / 854.0;
        auto at = [&](int x, int y) { return QColor(shot.pixel(x * scale, y * scale)); };
        QCOMPARE(at(510 + 10, 60 + 10), QColor(255, 0, 0));
        QCOMPARE(at(510 + 310, 60 + 170), QColor(0, 0, 255));
        // The mosaic's centre, (670, 150) in the form, is mid grey.
        QCOMPARE(at(510 + 160, 60 + 90), QColor(128, 128, 128));
        // The sole preview: dark at the left of its label, brighter to the right.
        QVERIFY(qGray(at(240 + 5, 300).rgb()) < 30);
        QVERIFY(qGray(at(240 + 120, 300).rgb()) > 200);
    }
};

// Creates the QApplication and runs each private slot in order, with init and cleanup around every
// test slot.
QTEST_MAIN(DialogTest)
#include "DialogTest.moc"
