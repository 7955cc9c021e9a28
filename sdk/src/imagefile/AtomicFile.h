// CAtomicFile: a file that appears under its name only once it is complete. The bytes go to a
// temporary file beside the final file (same folder, so the rename cannot cross file systems);
// Commit flushes and closes it, checking both, and renames it over the final file, which must be a
// regular file or none (anything else stays and the file is refused). Any failure,
// and destruction without Commit, removes the temporary file, so a full disk or a failed encoder
// never leaves a truncated file under the final name and never damages a file already there.
//
// Other saves, and other writers of the folder, may put their files under the name at any
// moment. A save therefore touches no entry it cannot show to be its own at that moment: it
// replaces only a regular file at a place a look has vouched for, and it removes or puts back
// only what it finds, when it touches it, to be the file it made (CFileTarget::RemoveMade).
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "imagefile/FileTarget.h"

namespace qv::imagefile {

class CAtomicFile {
  public:
    CAtomicFile() = default;
    ~CAtomicFile();
    CAtomicFile(const CAtomicFile&) = delete;
    CAtomicFile& operator=(const CAtomicFile&) = delete;

    // Creates the temporary file for finalPath (permissions as fopen would give: 0666 minus
    // the umask). Links under the final name are followed as opening it would follow them
    // (CFileTarget): the temporary file goes beside the file they lead to and replaces it, and
    // the links stay. False when no file can be written there (missing or read-only folder, a
    // link the kernel would not follow, a file that may not be written, a folder, FIFO, device
    // node or socket in the file's place, ...).
    bool Create(const char* finalPath);
    // The open stream; null before Create or after Commit.
    FILE* Stream() const { return m_file; }
    // Writes all bytes; false on a short write (the stream's error flag is then set).
    bool Write(const void* data, size_t bytes);
    // Flushes, closes and renames over the final name. False when any of it fails; the file
    // written is then gone, or, refused, taken off again as Refused() says.
    bool Commit();
    // After a failed Commit: the file was refused its place, as the name, once the file was
    // there, did not lead to it (CFileTarget::Confirm), or led to a file no look vouched for:
    // no file could have been created under that name. The file is taken off again
    // (CFileTarget::RemoveMade; where it cannot be, it stays and that is logged).
    bool Refused() const { return m_refused; }

  private:
    // Finds the place for m_name, again when it changed under the look.
    bool Locate();
    void Discard();
    // Renames the written file onto the final name when that holds a regular file or nothing,
    // checked in the same step as the rename where the file system allows.
    bool PutInPlace();

    FILE* m_file = nullptr;
    struct stat m_made {};  // the temporary file, to know it again in its place
    bool m_refused = false;
    std::string m_name;  // the final path
    CFileTarget m_target;
    int m_folder = -1;       // the temporary file's folder (the place's when it was made)
    std::string m_tempName;  // in m_folder; empty when no temporary file exists
};

}  // namespace qv::imagefile
