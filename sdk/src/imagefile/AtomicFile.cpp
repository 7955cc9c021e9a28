#include "imagefile/AtomicFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace qv::imagefile {

namespace {

// Looks and renames tried while the final name keeps appearing and vanishing in between.
constexpr int kPlaceAttempts = 4;

}  // namespace

CAtomicFile::~CAtomicFile() {
    Discard();
}

bool CAtomicFile::Create(const char* finalPath) {
    Discard();
    m_refused = false;
    m_name = finalPath != nullptr ? finalPath : "";
    if (!Locate()) return false;
    // Kept apart from the place's folder, which a later look may find elsewhere.
    m_folder = fcntl(m_target.Folder(), F_DUPFD_CLOEXEC, 0);
    if (m_folder < 0) return false;
    std::string name;
    const int fd = WithPrivateName(
        [&](const char* attempt) {
            return openat(m_folder, attempt, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        },
        &name);
    if (fd < 0) return false;
    m_file = fstat(fd, &m_made) == 0 ? fdopen(fd, "wb") : nullptr;
    if (m_file == nullptr) {
        close(fd);
        unlinkat(m_folder, name.c_str(), 0);
        return false;
    }
    m_tempName = name;
    return true;
}

bool CAtomicFile::Locate() {
    // Another look when the name changed under the first (EAGAIN): another save putting its
    // file in place there does so.
    for (int attempt = 0; attempt < kPlaceAttempts; ++attempt) {
        if (m_target.Locate(m_name.c_str())) return true;
        if (errno != EAGAIN) return false;
    }
    return false;
}

bool CAtomicFile::Write(const void* data, size_t bytes) {
    if (m_file == nullptr) return false;
    return bytes == 0 || std::fwrite(data, 1, bytes, m_file) == bytes;
}

bool CAtomicFile::Commit() {
    if (m_file == nullptr) return false;
    bool ok = std::fflush(m_file) == 0 && std::ferror(m_file) == 0;
    // Held open until the file is known in its place: once another save's file has replaced it
    // there and nothing holds it, its inode number may be given to the next file made, which
    // a look of the kernel would then take for it.
    const int held = fcntl(fileno(m_file), F_DUPFD_CLOEXEC, 0);
    ok = held >= 0 && ok;
    // fclose releases the stream whatever it returns; a failed close may mean lost data.
    ok = std::fclose(m_file) == 0 && ok;
    m_file = nullptr;
    const bool placed = ok && PutInPlace();
    if (held >= 0) close(held);
    // Where the file was linked in, its temporary name goes now: nothing of this save holds it
    // open any more, which the NFS client would take for a reason to keep it under another name.
    Discard();
    return placed;
}

bool CAtomicFile::PutInPlace() {
    const char* temp = m_tempName.c_str();
    for (int attempt = 0; attempt < kPlaceAttempts; ++attempt) {
        const int folder = m_target.Folder();
        const char* leaf = m_target.Leaf().c_str();
        // Nothing under the name: taken only if that is still so at the rename itself, and kept
        // when the name leads to the file there.
        if (RenameNoReplace(m_folder, temp, folder, leaf, true) == 0) {
            if (m_target.Confirm(m_made, m_folder, temp)) return true;
            m_refused = true;
            m_target.RemoveMade(m_made);
            return false;
        }
        if (errno != EEXIST) return false;
        if (m_target.FoundNothingThroughLinks()) {
            // The file that came is judged as any file found through links: where the kernel's
            // look does not reach it, it is not known to be where the name leads, and the save
            // is refused rather than replace it.
            if (!Locate()) {
                m_refused = true;
                return false;
            }
            continue;
        }
        // Something else than a regular file is refused without being touched.
        struct stat st {};
        if (fstatat(folder, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // gone again meanwhile
            return false;
        }
        if (!S_ISREG(st.st_mode)) return false;
        // A regular file: swapped out in one step, so that what is replaced is exactly what is
        // looked at. A file system without the exchange replaces whatever is there by then.
        if (renameat2(m_folder, temp, folder, leaf, RENAME_EXCHANGE) != 0) {
            if (errno == ENOENT) continue;
            if (errno != EINVAL && errno != ENOSYS) return false;
            return renameat(m_folder, temp, folder, leaf) == 0;
        }
        // What came out: the replaced file, removed as a rename removes it. Anything else goes
        // back by renames that replace nothing, the file made taken off the name first. Where
        // another entry has come to the name meanwhile, or the file system has no such rename,
        // it stays under the temporary name, as it is not this save's to destroy.
        if (fstatat(m_folder, temp, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            unlinkat(m_folder, temp, 0);
            return true;
        }
        m_target.RemoveMade(m_made);
        RenameNoReplace(m_folder, temp, folder, leaf);
        return false;
    }
    return false;
}

void CAtomicFile::Discard() {
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_tempName.empty()) {
        // The file made, and nothing else: what an exchange brought out and could not put
        // back is not this save's to destroy.
        struct stat st {};
        if (fstatat(m_folder, m_tempName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(st, m_made))
            unlinkat(m_folder, m_tempName.c_str(), 0);
        m_tempName.clear();
    }
    if (m_folder >= 0) close(m_folder);
    m_folder = -1;
}

}  // namespace qv::imagefile
