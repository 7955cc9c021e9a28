// Reading what a forked child reports through a pipe, waiting for it with a limit: a child that
// hangs (on a lock or a thread of its parent's) must fail its test, not stop it.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <string>

namespace qvtest {

// One wait of at most 100 ms for what the child writes to fd, and one read of it into buffer:
// the count read; 0 when the child closed its end or the pipe failed; -1 when nothing came yet.
inline ssize_t ReadSomeFromChild(int fd, void* buffer, size_t size) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, 100);
    if (ready < 0 && errno != EINTR) return 0;
    if (ready <= 0) return -1;
    const ssize_t n = read(fd, buffer, size);
    if (n == 0 || (n < 0 && errno != EINTR)) return 0;
    return n > 0 ? n : -1;
}

// Reads size bytes the child writes to fd, for at most limit: the count read, less than size when
// the child closed its end first or the limit came.
inline size_t ReadFromChild(int fd, void* buffer, size_t size, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    size_t got = 0;
    while (got < size && std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = ReadSomeFromChild(fd, static_cast<char*>(buffer) + got, size - got);
        if (n == 0) break;
        if (n > 0) got += static_cast<size_t>(n);
    }
    return got;
}

// Reads the text the child writes to fd until it closes its end (with toLine, until a whole
// line), for at most limit; false when the limit came first.
inline bool ReadTextFromChild(int fd, std::string& text, std::chrono::seconds limit, bool toLine) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!toLine || text.find('\n') == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        char chunk[256];
        const ssize_t n = ReadSomeFromChild(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n > 0) text.append(chunk, static_cast<size_t>(n));
    }
    return true;
}

}  // namespace qvtest
