// CFileTarget: where a file written under a name lands, found the way open() would find it, so
// that a file can be written beside it and renamed into its place.
//
// Symbolic links are followed with the kernel's own rules: the name is opened (without being
// opened for reading or writing) and the kernel's answer stands, which applies
// fs.protected_symlinks (another user's link in a sticky world-writable folder is not followed),
// the limit of 40 links and any security module. Renaming into place does not follow links
// itself, so the place is then found again link by link through descriptors, and a link met on
// that walk that the kernel would refuse is refused too: a link put in between the two steps
// cannot lead elsewhere. Through links, the place stands only where a look of the kernel ended
// at the very file a walk found: the kernel may refuse links the walk cannot judge (a folder
// mounted nosymfollow, a security module) or reach another file than a link's text names (the
// links of /proc). A look that found nothing cannot say where links lead (the walk followed a
// link to a missing name, or the name itself was missing when the kernel looked), so a new
// file made through links stands only once the kernel's look at the name reaches it (Confirm).
// The place is kept as a descriptor of its folder and a name in it, so a folder renamed
// meanwhile cannot redirect the file, and a file found there as a descriptor of its own, so
// that it can be opened without looking its name up again.
//
// Only a regular file that may be written, or a missing last name in an existing folder, is a
// place for a file: a folder, FIFO, device node or socket is refused rather than replaced.
//
// Other writers of the place's folder (other saves among them) may put their files under the
// name at any moment, so a file made there is removed only once it is known to be that file at
// the moment it is removed (RemoveMade).
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

namespace qv::imagefile {

class CFileTarget {
  public:
    CFileTarget() = default;
    ~CFileTarget();
    CFileTarget(const CFileTarget&) = delete;
    CFileTarget& operator=(const CFileTarget&) = delete;

    // Finds the place for name. False, with errno set, when it is not one: a name that cannot
    // be followed (EACCES, ELOOP, ENOENT for a missing folder, ...), a folder (EISDIR), another
    // kind of file (EEXIST), a file that may not be written (EACCES, EROFS), or a place that
    // changed while it was looked up (EAGAIN).
    bool Locate(const char* name);
    // The folder, as a descriptor for the *at calls (-1 before a successful Locate).
    int Folder() const { return m_folder; }
    // The last name in that folder.
    const std::string& Leaf() const { return m_leaf; }
    // Opens the place for access (O_RDWR or O_WRONLY, with O_CLOEXEC and the like; the mode is
    // for a new file): the very file found, not whatever bears its name by now, or, where
    // nothing was, a new regular file. Never hands out a FIFO, device node, socket or folder,
    // and opens none but where /proc is missing (one put under the name meanwhile is then
    // opened without waiting and let go): -1 with errno EEXIST when something took the empty
    // name meanwhile, EAGAIN when the file found cannot be reached again, EACCES where the
    // kernel would refuse opening the file with O_CREAT (fs.protected_regular). A new file made
    // where Confirm does not hold is removed again: -1 with Confirm's errno.
    int Open(int flags, mode_t mode) const;
    // Once a file made (made: its fstat) is at the place: true when the kernel's look at the
    // name reaches it, or reaches another save's file renamed onto the place since. Always true
    // unless the place was found empty through links. False, with errno, when the kernel
    // refuses the name (ELOOP, EACCES, ...) or it leads elsewhere or nowhere (EAGAIN). The file
    // made may have one more name, own in ownFolder when that is the place's folder: the name it
    // was made under, kept until the file is confirmed where it was linked in (RenameNoReplace).
    bool Confirm(const struct stat& made, int ownFolder = -1, const char* own = nullptr) const;
    // The place was found empty through links: no look vouches for it until the file made
    // there meets Confirm, and a file that comes there meanwhile is not known to be where the
    // name leads (only locating the name again can tell).
    bool FoundNothingThroughLinks() const { return m_confirm; }
    // Removes the file made from the place, and nothing else: once the name is seen to hold
    // it, what bears the name is taken to a private name (WithPrivateName) and removed there only
    // when it still is the file made. Anything else taken goes back where nothing has come
    // meanwhile, by a rename that replaces nothing, and otherwise stays under that name. Where the file made was not removed (not
    // found in its place, as another writer moved or replaced it, or no private name to take it
    // to), that is logged: it stays wherever it is.
    void RemoveMade(const struct stat& made) const;

  private:
    // The file made's name own in ownFolder, the place's folder.
    bool OwnSecondName(const struct stat& made, int ownFolder, const char* own) const;
    // One name looked up on a walk: the folder it was looked up in, the name, and the link
    // found there (0, 0 for the last name, whatever is there).
    struct ChainStep {
        dev_t folderDevice;
        ino_t folderInode;
        std::string leaf;
        dev_t linkDevice;
        ino_t linkInode;
        bool operator==(const ChainStep&) const = default;
    };
    // Follows name from the current folder link by link, leaving the place in m_folder and
    // m_leaf, what is there in *found (st_mode 0 when nothing is), the count of links followed
    // in *links and every name looked up in *chain.
    bool Walk(const char* name, struct stat* found, int* links, std::vector<ChainStep>* chain);
    void Reset();
    // Opens the file found by its name, where /proc is not there to reach it by descriptor;
    // the descriptor does not wait (O_NONBLOCK) until the caller knows it for the file.
    int OpenByName(int flags, const struct stat& pinned) const;

    int m_folder = -1;
    std::string m_leaf;
    int m_file = -1;         // the regular file found under m_leaf (O_PATH), -1 when none was
    std::string m_name;      // the name as given, for the kernel's look in Confirm
    bool m_confirm = false;  // nothing was found at the place, through links
};

// A name of this process's own for a file in a folder (".qv-", process ID, a count, ".part"):
// short, so that a name near the file-name length limit still has one, and distinct for the
// saves of every thread. One that exists anyway (a leftover of an earlier process of the same
// ID) is another's: put(name) is tried with fresh names while it fails with EEXIST, 100 at
// most. Its last result, the name it was given in *name.
int WithPrivateName(const std::function<int(const char* name)>& put, std::string* name);
// renameat2 with RENAME_NOREPLACE, for from a name of the caller's own: -1 with EEXIST when
// something bears the name to. A file system without that form (EINVAL or ENOSYS: NFS, old
// kernels) gets the file linked under to, which fails in the same step where anything is there,
// and from removed, except for the caller's own file (ownFile): the NFS client keeps a file that
// it holds open under a hidden name instead, so the caller removes from once nothing holds the
// file. Where no second name can be made either (EPERM, EOPNOTSUPP: some FUSE file systems have
// none, a folder has none, fs.protected_hardlinks refuses one of another user's file), the
// caller's own file goes by a plain rename once nothing bears the name, which then replaces
// whatever came there between the look and the rename; another's entry (put back) does not
// move (-1).
int RenameNoReplace(int fromFolder, const char* from, int toFolder, const char* to,
                    bool ownFile = false);
// Two files that are there and are one.
bool SameFile(const struct stat& a, const struct stat& b);

}  // namespace qv::imagefile
