// A buffer whose first page holds the thread that touches it, until another thread lets it go
// on: that thread then knows the toucher to be at that very touch, with no guess at how fast
// either runs. The buffer is handed to a call whose code writes into it. Linux userfaultfd, in
// its missing-page mode.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace qvstation {

class CHeldPage {
  public:
    // A buffer of bytes (whole pages), all there: a touch holds only once Arm() has taken its
    // first page away.
    explicit CHeldPage(size_t bytes);
    ~CHeldPage();
    CHeldPage(const CHeldPage&) = delete;
    CHeldPage& operator=(const CHeldPage&) = delete;

    // False where the kernel offers no userfaultfd to this process; Why() says why.
    bool Ready() const { return m_fd >= 0; }
    const std::string& Why() const { return m_why; }
    void* Data() const { return m_buffer; }
    // The first page is taken away again: the next touch holds.
    void Arm();
    // Waits up to limit for a touch of the first page: true, the touching thread held in it.
    bool WaitForTouch(std::chrono::seconds limit);
    // The first page is there (zeros), and a thread held in its touch goes on.
    void Release();

  private:
    int m_fd = -1;
    void* m_buffer = nullptr;
    size_t m_bytes = 0;
    size_t m_page = 0;
    std::string m_why;
};

}  // namespace qvstation
