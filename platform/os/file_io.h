// Reading and writing whole files that come from outside the program: settings, images, records.
//
// Reads never block on special files (a FIFO, a device) and never allocate more than the caller allows;
// writes go to a new file in the same folder that replaces the target only when complete, so a failed
// write leaves the old file (or no file) behind, never a truncated one, and a killed one no copy.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/os/key_memory.h"

namespace Platform {

// Largest settings file read (camera.cfg, the template cipher settings): a few lines of text.
constexpr std::size_t kSettingsFileMaxBytes = 4096;

// How a file is opened for reading.
struct FileOpenOptions {
    // Refuse a symbolic link at the last path component instead of following it.
    bool refuseSymlink = false;
};

// An open, regular file and its status, closed when destroyed.
class CRegularFile {
public:
    CRegularFile() = default;
    CRegularFile(const CRegularFile&) = delete;
    CRegularFile& operator=(const CRegularFile&) = delete;
    CRegularFile(CRegularFile&& other) noexcept;
    CRegularFile& operator=(CRegularFile&& other) noexcept;
    ~CRegularFile();

    // Opens `path` for reading without blocking and checks that it is a regular file. On failure returns
    // false, leaves this closed, and sets `reason` (optional) to one line such as "no such file",
    // "not a regular file" or "is a symbolic link". `missing` (optional) is set when nothing exists at
    // the path (a dangling link counts as existing when links are refused, as missing otherwise).
    bool Open(const std::string& path, const FileOpenOptions& options = {}, std::string* reason = nullptr,
              bool* missing = nullptr);

    bool IsOpen() const { return m_fd >= 0; }
    // Status of the open file (owner, mode, size), as read when it was opened.
    const struct stat& Status() const { return m_status; }

    // Reads the whole file, which must hold at most `maxBytes` bytes, into `out`. The size is checked
    // before anything is allocated; a file that changes size while it is read is refused. Returns false
    // with a one-line reason ("larger than N bytes", "read failed: ...", "changed while read").
    bool ReadAll(std::size_t maxBytes, std::string& out, std::string* reason = nullptr);
    // The same into key memory, for a file that holds a secret.
    bool ReadAll(std::size_t maxBytes, KeyText& out, std::string* reason = nullptr);

    // Closes the file (nothing when none is open); the destructor does the same.
    void Close();

private:
    int m_fd = -1;
    struct stat m_status {};
};

// Reads a whole regular file of at most `maxBytes` bytes into `out`, without blocking on special files.
// Returns false with a one-line reason (see CRegularFile) when the file cannot be used.
bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out,
                     std::string* reason = nullptr, const FileOpenOptions& options = {});

// Writes `size` bytes to `path` through a new file in the same folder: every write checked, the data
// synced, the permissions set to `mode`, then renamed over `path`. The new file has no name while it is
// written (where the file system allows unnamed files), so a process killed meanwhile leaves nothing;
// what earlier writes to `path` left behind is removed first (RemoveLeftoverTemporaryFiles). Refuses a
// path whose target exists and is not a regular file (so a FIFO is never opened). On failure the new file
// is removed, the old file is left as it was, and `reason` (optional) says why in one line.
bool WriteFileAtomically(const std::string& path, const void* data, std::size_t size, mode_t mode,
                         std::string* reason = nullptr);

// Creates `path` holding `size` bytes with permissions `mode`, only when nothing is there yet (no file, no
// link, dangling or not). That is looked at first, so nothing is written for a path that exists. The data
// is written and synced in a new, unnamed file in the same folder, which is then linked into place
// (linking neither replaces nor follows what is at `path`). Returns false with a one-line reason otherwise;
// `existed` (optional) tells that something was already at `path`, which is left as it was. No temporary
// file ever remains.
bool CreateFileExclusively(const std::string& path, const void* data, std::size_t size, mode_t mode,
                           std::string* reason = nullptr, bool* existed = nullptr);

// Removes what writes to `path` killed mid-way left in its folder (on file systems without unnamed files,
// or between naming the new file and renaming it): regular files named ".<file name>.tmp-" and six
// characters, owned by the effective user. Links and other users' files are left alone. Returns how many
// were removed.
int RemoveLeftoverTemporaryFiles(const std::string& path);

// Owner and permissions of a file that holds a secret, from its status: empty when it is owned by the
// effective user or by root and neither readable nor writable by group or others; otherwise one line such
// as "owned by another user (uid 65534)" or "open to group or others (mode 0644; must be owner-only,
// e.g. 0600)".
std::string OwnerOnlyProblem(const struct stat& status);

// True when the two paths name the same existing file (same device and inode).
bool IsSameFile(const std::string& a, const std::string& b);

}  // namespace Platform
