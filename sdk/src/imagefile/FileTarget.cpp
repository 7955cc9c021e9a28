#include "imagefile/FileTarget.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/Log.h"

namespace qv::imagefile {

namespace {

// The kernel's limit of links followed in one lookup (MAXSYMLINKS): a chain of 40 is followed,
// 41 is a loop.
constexpr int kMaxLinks = 40;

void CloseKeepingErrno(int fd) {
    const int saved = errno;
    close(fd);
    errno = saved;
}

// fs.protected_symlinks as the kernel holds it; on when it cannot be read, as refusing a link
// the kernel would follow is the lesser harm.
bool LinksProtected() {
    const int fd = open("/proc/sys/fs/protected_symlinks", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    char value = '1';
    const ssize_t n = read(fd, &value, 1);
    close(fd);
    return n != 1 || value != '0';
}

// The kernel's rule for following a link: with fs.protected_symlinks on, a link in a sticky
// world-writable folder is followed only by its owner or when the folder's owner owns it too.
// It holds for root as well; the follower is the file-system user id, the one the kernel checks.
bool KernelFollows(const struct stat& folder, const struct stat& link) {
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
    if (folder.st_uid == link.st_uid) return true;
    // An id that is not valid changes nothing and returns the current one.
    if (link.st_uid == static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1)))) return true;
    return !LinksProtected();
}

// fs.protected_regular as the kernel holds it (0, 1 or 2); when it cannot be read, the strictest,
// as refusing a file the kernel would open is the lesser harm.
int RegularFilesProtected() {
    const int fd = open("/proc/sys/fs/protected_regular", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 2;
    char value = '2';
    const ssize_t n = read(fd, &value, 1);
    close(fd);
    return n != 1 || value < '0' || value > '2' ? 2 : value - '0';
}

// The kernel's rule for opening an existing regular file by a name that could have been created
// (O_CREAT): with fs.protected_regular on, a file in a sticky folder that neither the opener nor
// the folder's owner owns is refused when the folder is world-writable (1), or group-writable
// too (2), so that a file planted under an expected name is not written into. The opener is
// the file-system user id, root included.
bool KernelOpensForCreate(const struct stat& folder, const struct stat& file) {
    if ((folder.st_mode & S_ISVTX) == 0) return true;
    if (folder.st_uid == file.st_uid) return true;
    if (file.st_uid == static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1)))) return true;
    if ((folder.st_mode & (S_IWOTH | S_IWGRP)) == 0) return true;
    const int level = RegularFilesProtected();
    return level == 0 || (level == 1 && (folder.st_mode & S_IWOTH) == 0);
}

// Splits path into the folder part and the last name, as the kernel reads them.
void Split(const std::string& path, std::string* folder, std::string* leaf) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        *folder = ".";
        *leaf = path;
    } else {
        *folder = slash == 0 ? "/" : path.substr(0, slash);
        *leaf = path.substr(slash + 1);
    }
}

// The kernel's verdict on the name: false when it refuses it (errno set), else what it opened in
// *opened (st_mode 0 when the name leads nowhere yet). O_PATH neither reads nor writes, so a
// FIFO does not block and a device's driver is not called.
bool KernelLook(const char* name, struct stat* opened) {
    *opened = {};
    const int fd = open(name, O_PATH | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    const int result = fstat(fd, opened);
    CloseKeepingErrno(fd);
    return result == 0;
}

// A plain rename once a look finds nothing under to: what comes there in between is replaced.
int RenameAfterLook(int fromFolder, const char* from, int toFolder, const char* to) {
    struct stat st {};
    if (fstatat(toFolder, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return errno == ENOENT ? renameat(fromFolder, from, toFolder, to) : -1;
}

// Upper bound of looks of the kernel paired with walks, while other saves keep renaming their
// files onto the place.
constexpr int kLooks = 16;

// Distinguishes the private names of concurrent saves in one process; the pid separates
// processes.
std::atomic<unsigned> g_nameCounter{0};

// Private names tried; each one taken is a leftover of an earlier process of this ID.
constexpr int kNameAttempts = 100;

}  // namespace

int WithPrivateName(const std::function<int(const char* name)>& put, std::string* name) {
    int result = -1;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        char text[48];
        std::snprintf(text, sizeof text, ".qv-%ld-%u.part", static_cast<long>(getpid()),
                      g_nameCounter.fetch_add(1, std::memory_order_relaxed));
        *name = text;
        result = put(text);
        if (result >= 0 || errno != EEXIST) break;
    }
    return result;
}

int RenameNoReplace(int fromFolder, const char* from, int toFolder, const char* to, bool ownFile) {
    if (renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A second name, made only where nothing is, in the same step (NFS has them).
    if (linkat(fromFolder, from, toFolder, to, 0) == 0) {
        if (!ownFile) unlinkat(fromFolder, from, 0);
        return 0;
    }
    if (!ownFile || (errno != EPERM && errno != EOPNOTSUPP)) return -1;
    return RenameAfterLook(fromFolder, from, toFolder, to);
}

// Nothing is never the same as anything: a look that found nothing under a name cannot tell a
// link to a missing name (which the walk followed) from no link at all (the name itself missing
// when the kernel looked).
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_mode != 0 && b.st_mode != 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

CFileTarget::~CFileTarget() {
    Reset();
}

void CFileTarget::Reset() {
    if (m_file >= 0) CloseKeepingErrno(m_file);
    m_file = -1;
    if (m_folder >= 0) CloseKeepingErrno(m_folder);
    m_folder = -1;
    m_leaf.clear();
    m_name.clear();
    m_confirm = false;
}

bool CFileTarget::Locate(const char* name) {
    Reset();
    if (name == nullptr || *name == '\0') {
        errno = ENOENT;
        return false;
    }
    struct stat opened {};
    if (!KernelLook(name, &opened)) return false;  // refused or unreachable for the kernel

    struct stat found {};
    int links = 0;
    std::vector<ChainStep> chain;
    if (!Walk(name, &found, &links, &chain)) {
        Reset();
        return false;
    }
    // A walk that followed no link looked the name up as the kernel does, only later: its
    // answer stands even when another save replaced the file in between. Through links, the
    // walk reads and follows them itself, where the kernel may not (a folder mounted
    // nosymfollow, a security module, a link of /proc to a file its text no longer names): it
    // stands only where a look of the kernel ended at the very file a walk found. A look just
    // before the walk vouches for what the walk pinned. A look just after a walk vouches for
    // the place that walk found only when the links and folders leading there were the same
    // before and after the look, which another walk shows; the file there may by then be
    // another save's, renamed onto that place. Other saves keep renaming their files in, so
    // the pair is repeated, a bounded number of times. Where the walk found nothing, no look
    // vouches for the place before a file is there: the kernel's look at the file made there
    // does (Confirm).
    for (int look = 1; links > 0 && found.st_mode != 0 && !SameFile(opened, found); ++look) {
        if (look == kLooks) {
            Reset();
            errno = EAGAIN;  // never shown where the kernel's look ends
            return false;
        }
        const struct stat walked = found;
        std::vector<ChainStep> before;
        before.swap(chain);
        Reset();
        if (!KernelLook(name, &opened) || !Walk(name, &found, &links, &chain)) {
            Reset();
            return false;
        }
        if (SameFile(opened, walked) && chain == before) break;
    }
    int error = 0;
    if (S_ISDIR(found.st_mode))
        error = EISDIR;
    else if (found.st_mode != 0 && !S_ISREG(found.st_mode))
        error = EEXIST;
    // As opening it for writing would: permission bits for this user, read-only mounts and
    // immutable files all refuse it.
    else if (found.st_mode != 0 &&
             faccessat(m_folder, m_leaf.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
        error = errno == ENOENT ? EAGAIN : errno;  // gone since the walk found it
    if (error != 0) {
        Reset();
        errno = error;
        return false;
    }
    m_name = name;
    m_confirm = links > 0 && found.st_mode == 0;
    return true;
}

bool CFileTarget::OwnSecondName(const struct stat& made, int ownFolder, const char* own) const {
    // Only beside the place: a look that reached the file through that name (a link someone
    // pointed at it) reached the place's folder, and so the place, too. A name in a folder
    // located before is no such proof.
    struct stat second {}, ownAt {}, placeAt {};
    return own != nullptr && fstat(ownFolder, &ownAt) == 0 && fstat(m_folder, &placeAt) == 0 &&
           SameFile(ownAt, placeAt) && fstatat(ownFolder, own, &second, AT_SYMLINK_NOFOLLOW) == 0 &&
           SameFile(second, made);
}

bool CFileTarget::Confirm(const struct stat& made, int ownFolder, const char* own) const {
    if (!m_confirm) return true;
    // The kernel's look at the name reaches the file made, or the file at the place when that
    // is another save's by now, renamed onto it after the look: a file at the place that the
    // look reached at all can only have come there through the place's own folder. And the file
    // it reached has that one name, the caller's own aside: a second name of it (a hard link
    // someone made under the name) reaches it without passing the place.
    for (int look = 0; look < kLooks; ++look) {
        struct stat opened {};
        if (!KernelLook(m_name.c_str(), &opened)) return false;  // the kernel refuses the name
        if (opened.st_mode == 0) break;  // the name leads nowhere, so not to the file made
        if (SameFile(opened, made) &&
            (opened.st_nlink == 1 || (opened.st_nlink == 2 && OwnSecondName(made, ownFolder, own))))
            return true;
        if (opened.st_nlink != 1) continue;
        struct stat there {};
        if (fstatat(m_folder, m_leaf.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return false;
        } else if (SameFile(opened, there)) {
            return true;
        }
    }
    errno = EAGAIN;  // the name does not lead to the place, at least not any more
    return false;
}

void CFileTarget::RemoveMade(const struct stat& made) const {
    // A look at the name and its removal are two steps, between which another writer of the
    // folder may put their file there; a file under a name of this caller's own is the caller's.
    // Where the file system has no rename that keeps what is there, a plain one takes it to that
    // name: only a leftover coming there after the look could be replaced.
    struct stat st {};
    std::string own;
    if (fstatat(m_folder, m_leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(st, made) &&
        WithPrivateName(
            [&](const char* name) {
                if (renameat2(m_folder, m_leaf.c_str(), m_folder, name, RENAME_NOREPLACE) == 0)
                    return 0;
                return errno == EINVAL || errno == ENOSYS
                           ? RenameAfterLook(m_folder, m_leaf.c_str(), m_folder, name)
                           : -1;
            },
            &own) == 0 &&
        fstatat(m_folder, own.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (SameFile(st, made) && unlinkat(m_folder, own.c_str(), 0) == 0) return;
        // Another writer's entry, put there just before the rename: it goes back where nothing
        // has come meanwhile. One that came is newer and stays, as over a rename; the entry
        // taken stays under the private name then (and where the file system has no rename
        // that replaces nothing), as it is not the caller's to destroy.
        if (!SameFile(st, made)) RenameNoReplace(m_folder, own.c_str(), m_folder, m_leaf.c_str());
    }
    Log("%s: the file made for it is not taken off again: no longer under the name, or no "
        "private name free\n",
        m_name.c_str());
}

bool CFileTarget::Walk(const char* name, struct stat* found, int* links,
                       std::vector<ChainStep>* chain) {
    chain->clear();
    std::string path(name);
    int base = AT_FDCWD;  // where a relative path starts: the folder of the link it came from
    for (*links = 0;;) {
        std::string folderPart;
        Split(path, &folderPart, &m_leaf);
        if (m_leaf.empty()) {
            if (base != AT_FDCWD) CloseKeepingErrno(base);
            errno = EISDIR;  // a name ending in '/' is a folder's
            return false;
        }
        // Links within the folder part are the kernel's to follow, with its protections.
        m_folder = openat(base, folderPart.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (base != AT_FDCWD) CloseKeepingErrno(base);
        if (m_folder < 0) return false;
        struct stat folder {};
        if (fstat(m_folder, &folder) != 0) return false;
        chain->push_back({folder.st_dev, folder.st_ino, m_leaf, 0, 0});
        const int entry = openat(m_folder, m_leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (entry < 0) {
            if (errno != ENOENT) return false;
            found->st_mode = 0;
            return true;
        }
        struct stat st {};
        if (fstat(entry, &st) != 0) {
            CloseKeepingErrno(entry);
            return false;
        }
        if (!S_ISLNK(st.st_mode)) {
            // Kept when it may become the place: the file found is the file opened.
            if (S_ISREG(st.st_mode))
                m_file = entry;
            else
                close(entry);
            *found = st;
            return true;
        }
        chain->back().linkDevice = st.st_dev;
        chain->back().linkInode = st.st_ino;
        // The link is read through the same descriptor it was judged by, so another link put
        // under its name meanwhile is never read.
        char text[PATH_MAX];
        ssize_t n = -1;
        if (++*links > kMaxLinks)
            errno = ELOOP;
        else if (!KernelFollows(folder, st))
            errno = EACCES;
        else
            n = readlinkat(entry, "", text, sizeof text);
        CloseKeepingErrno(entry);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof text) {
            if (n == 0) errno = ENOENT;  // an empty link names nothing
            if (n >= static_cast<ssize_t>(sizeof text)) errno = ENAMETOOLONG;
            return false;
        }
        path.assign(text, static_cast<size_t>(n));
        base = m_folder;
        m_folder = -1;
    }
}

int CFileTarget::Open(int flags, mode_t mode) const {
    if (m_folder < 0) {
        errno = EBADF;
        return -1;
    }
    flags &= ~(O_CREAT | O_EXCL | O_NOFOLLOW | O_PATH | O_DIRECTORY);
    if (m_file < 0) {
        // Only a file made by this very call: whatever came under the name since the look
        // (a FIFO, a device node, a link) makes it fail with EEXIST rather than be opened.
        const int fd =
            openat(m_folder, m_leaf.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        if (fd < 0 || !m_confirm) return fd;
        struct stat made {};
        if (fstat(fd, &made) == 0 && Confirm(made)) return fd;
        const int error = errno;
        if (made.st_mode != 0) RemoveMade(made);
        close(fd);
        errno = error;
        return -1;
    }
    // Recorded over as an open with O_CREAT of the name would be: the kernel applies its
    // protection of files in shared folders only to such an open, which this is not.
    struct stat pinned {};
    struct stat folder {};
    if (fstat(m_file, &pinned) != 0 || fstat(m_folder, &folder) != 0) return -1;
    if (!KernelOpensForCreate(folder, pinned)) {
        errno = EACCES;
        return -1;
    }
    // The file found, reached through its own descriptor, not through its name again: the
    // kernel checks the access and breaks leases as for any open, and no other file can be
    // put in between.
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", m_file);
    int fd = open(self, flags);
    const bool byName = fd < 0 && errno == ENOENT;  // no /proc here
    if (byName) fd = OpenByName(flags, pinned);
    if (fd < 0) return -1;
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != pinned.st_dev ||
        opened.st_ino != pinned.st_ino) {
        CloseKeepingErrno(fd);
        errno = EAGAIN;
        return -1;
    }
    if (byName && (flags & O_NONBLOCK) == 0) {
        // Known now to be the file found: from here on it waits as any file opened so does.
        const int status = fcntl(fd, F_GETFL);
        if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
            CloseKeepingErrno(fd);
            return -1;
        }
    }
    return fd;
}

int CFileTarget::OpenByName(int flags, const struct stat& pinned) const {
    // Only while the name still holds the file found. Something put in its place between this
    // look and the open is opened, then let go as not the file (EAGAIN); the open does not wait
    // (O_NONBLOCK), so that neither a FIFO nor a device node put there can hold it up. A lease
    // on the file itself makes such an open fail (EWOULDBLOCK) once the holder has been told to
    // give it up: the name is looked at and the open tried again, with pauses, until the holder
    // has given it up or the kernel's time for that (45 s unless set otherwise) has run out.
    constexpr int kLeaseWaitMs = 60000;
    for (int waitedMs = 0, pauseMs = 1;;
         waitedMs += pauseMs, pauseMs = std::min(2 * pauseMs, 100)) {
        struct stat now {};
        if (fstatat(m_folder, m_leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            now.st_dev != pinned.st_dev || now.st_ino != pinned.st_ino) {
            errno = EAGAIN;
            return -1;
        }
        const int fd = openat(m_folder, m_leaf.c_str(), flags | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
        // A caller that asked not to wait is not kept waiting for the lease either.
        if (fd >= 0 || errno != EWOULDBLOCK || (flags & O_NONBLOCK) != 0 ||
            waitedMs >= kLeaseWaitMs)
            return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
}

}  // namespace qv::imagefile
