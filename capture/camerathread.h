// Opens the station and polls its previews every 30 ms until stopped, handing each one to the
// GUI thread as a deep copy; releases the station at the end. A sole preview the GUI thread has
// not taken yet is not followed by another: where showing one takes longer than a poll, the
// queue would grow without bound (memory, and a display further and further behind). Every new
// mosaic is handed over.
#pragma once

#include <QImage>
#include <QThread>

#include <atomic>

class CameraThread : public QThread {
    Q_OBJECT

  public:
    explicit CameraThread(QObject* parent = nullptr);
    // Stops and waits for the thread.
    ~CameraThread() override;

    // Asks the thread to end after its current turn.
    void stop();
    // False once stop() was called.
    bool running() const { return m_running; }

  signals:
    // The sole preview: 520x1200, 8-bit indices into a grey table.
    void imageReady(QImage image);
    // A new upper mosaic: 320x180, blue-green-red.
    void shotImageReady(QImage shotImage);

  protected:
    void run() override;

  private:
    // Written by the GUI thread, read by this one at every turn.
    std::atomic<bool> m_running{true};
    // Set when a sole preview is handed over; cleared in the GUI thread once the events queued
    // before it, the preview's among them, have run.
    std::atomic<bool> m_previewQueued{false};
};
