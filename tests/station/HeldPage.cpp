/*
 * Builds a buffer whose first page is registered with userfaultfd in missing-page mode, so that a
 * thread touching it blocks until the test resolves the fault. The constructor rounds the size up
 * to whole pages, maps anonymous memory, opens the descriptor, negotiates the API and registers
 * only that first page. It then calls Release, so the buffer starts fully present. Arm discards
 * the page, WaitForTouch reads the resulting fault event, and Release installs a zero page that
 * wakes the faulting thread. Any setup failure leaves m_fd at -1 and the reason in m_why.
 */
#include "HeldPage.h"

#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qvstation {

CHeldPage::CHeldPage(size_t bytes) : m_page(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    // Rounds up to whole pages: 5000 bytes with 4096-byte pages gives 8192.
    m_bytes = (bytes + m_page - 1) / m_page * m_page;
    void* buffer =
        mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (buffer == MAP_FAILED) {
        m_why = std::string("mmap: ") + std::strerror(errno);
        return;
    }
    m_buffer = buffer;
    // Faults of user code are all it needs to see, which asks for no privilege where the kernel
    // knows the flag (5.11 on).
    long fd = syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK | UFFD_USER_MODE_ONLY);
    // Kernels that do not know the user-mode flag reject it with EINVAL, so the call is retried
    // without it.
    if (fd < 0 && errno == EINVAL) fd = syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        m_why = std::string("userfaultfd: ") + std::strerror(errno);
        return;
    }
    uffdio_api api{};
    api.api = UFFD_API;
    uffdio_register area{};
    // Only the first page is registered; accesses to the rest of the buffer fault normally.
    area.range = {reinterpret_cast<unsigned long>(m_buffer), m_page};
    area.mode = UFFDIO_REGISTER_MODE_MISSING;
    // The API handshake must succeed before the registration is accepted.
    if (ioctl(static_cast<int>(fd), UFFDIO_API, &api) != 0 ||
        ioctl(static_cast<int>(fd), UFFDIO_REGISTER, &area) != 0) {
        m_why = std::string("userfaultfd ioctl: ") + std::strerror(errno);
        close(static_cast<int>(fd));
        return;
    }
    m_fd = static_cast<int>(fd);
    Release();
}

CHeldPage::~CHeldPage() {
    if (m_fd >= 0) close(m_fd);
    if (m_buffer != nullptr) munmap(m_buffer, m_bytes);
}

void CHeldPage::Arm() {
    // Dropping the private anonymous page makes the next access a missing-page fault, which
    // userfaultfd holds.
    madvise(m_buffer, m_page, MADV_DONTNEED);
}

bool CHeldPage::WaitForTouch(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        // Polling in 100 ms slices lets the deadline be checked. The descriptor is non-blocking,
        // and events other than page faults are skipped.
        const int ready = poll(&p, 1, 100);
        uffd_msg message{};
        if (ready > 0 && read(m_fd, &message, sizeof message) == sizeof message &&
            message.event == UFFD_EVENT_PAGEFAULT)
            return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
    }
}

void CHeldPage::Release() {
    // A page already there (nobody touched it since it was armed) answers EEXIST: nothing waits.
    uffdio_zeropage zero{};
    zero.range = {reinterpret_cast<unsigned long>(m_buffer), m_page};
    // Resolving the fault also wakes the thread held in it. The return value is ignored, so the
    // EEXIST case passes silently.
    ioctl(m_fd, UFFDIO_ZEROPAGE, &zero);
}

}  // namespace qvstation
