#include "platform/os/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace Platform {

namespace {

void SetReason(std::string* reason, const std::string& text)
{
    if (reason) *reason = text;
}

std::string ErrnoText(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

// The folder part of a path ("." when it has none), for the temporary file beside the target.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool WriteAll(int fd, const unsigned char* data, std::size_t size, std::string* reason)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetReason(reason, ErrnoText("write failed", errno));
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the data to a new temporary file in `folder` with permissions `mode`, every write checked and the
// data synced; `temp` receives its path. On failure nothing remains and `reason` says why.
bool WriteTemporaryFile(const std::string& folder, const void* data, std::size_t size, mode_t mode,
                        std::string& temp, std::string* reason)
{
    temp = folder + "/.tmp-XXXXXX";
    const int fd = ::mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0) {
        SetReason(reason, ErrnoText("cannot create a file in " + folder, errno));
        return false;
    }
    bool ok = ::fchmod(fd, mode) == 0;
    if (!ok) SetReason(reason, ErrnoText("cannot set permissions", errno));
    ok = ok && WriteAll(fd, static_cast<const unsigned char*>(data), size, reason);
    if (ok && ::fsync(fd) != 0) {
        SetReason(reason, ErrnoText("sync failed", errno));
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        SetReason(reason, ErrnoText("close failed", errno));
        ok = false;
    }
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

// Makes a change of the folder's entries durable; a failure here does not undo a complete write.
void SyncFolder(const std::string& folder)
{
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

// The checks both writers make before anything is written.
bool CanWrite(const std::string& path, const void* data, std::size_t size, std::string* reason)
{
    if (path.empty() || path.back() == '/') {
        SetReason(reason, "no file name");
        return false;
    }
    if (size > 0 && data == nullptr) {
        SetReason(reason, "no data");
        return false;
    }
    return true;
}

}  // namespace

CRegularFile::CRegularFile(CRegularFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_status(other.m_status)
{
}

CRegularFile& CRegularFile::operator=(CRegularFile&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
        m_status = other.m_status;
    }
    return *this;
}

CRegularFile::~CRegularFile() { Close(); }

void CRegularFile::Close()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool CRegularFile::Open(const std::string& path, const FileOpenOptions& options, std::string* reason,
                        bool* missing)
{
    Close();
    if (missing) *missing = false;
    if (path.empty()) {
        SetReason(reason, "no file name");
        return false;
    }
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;  // a FIFO or a terminal must not block
    if (options.refuseSymlink) flags |= O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP && options.refuseSymlink) {
            SetReason(reason, "is a symbolic link");
        } else if (error == ENOENT) {
            if (missing) *missing = true;
            SetReason(reason, "no such file");
        } else {
            SetReason(reason, ErrnoText("cannot open", error));
        }
        return false;
    }
    // Judged on the opened descriptor, so a swap of the path after the check cannot slip past.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        SetReason(reason, ErrnoText("cannot read its status", errno));
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        SetReason(reason, S_ISDIR(st.st_mode) ? "is a folder" : "not a regular file");
        ::close(fd);
        return false;
    }
    // Regular files never block; reads below may then wait normally.
    const int fileFlags = ::fcntl(fd, F_GETFL);
    if (fileFlags >= 0) ::fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK);
    m_fd = fd;
    m_status = st;
    return true;
}

bool CRegularFile::ReadAll(std::size_t maxBytes, std::string& out, std::string* reason)
{
    out.clear();
    if (m_fd < 0) {
        SetReason(reason, "not open");
        return false;
    }
    if (m_status.st_size < 0 || static_cast<unsigned long long>(m_status.st_size) > maxBytes) {
        SetReason(reason, "larger than " + std::to_string(maxBytes) + " bytes");
        return false;
    }
    const std::size_t expected = static_cast<std::size_t>(m_status.st_size);
    out.resize(expected);
    std::size_t done = 0;
    while (done < expected) {
        const ssize_t n = ::pread(m_fd, &out[done], expected - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            SetReason(reason, ErrnoText("read failed", errno));
            out.clear();
            return false;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    char extra = 0;
    ssize_t more = 0;
    do {
        more = ::pread(m_fd, &extra, 1, static_cast<off_t>(done));
    } while (more < 0 && errno == EINTR);
    if (done != expected || more != 0) {
        SetReason(reason, "changed while read");
        out.clear();
        return false;
    }
    return true;
}

bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out, std::string* reason,
                     const FileOpenOptions& options)
{
    out.clear();
    CRegularFile file;
    if (!file.Open(path, options, reason)) return false;
    return file.ReadAll(maxBytes, out, reason);
}

bool WriteFileAtomically(const std::string& path, const void* data, std::size_t size, mode_t mode,
                         std::string* reason)
{
    if (!CanWrite(path, data, size, reason)) return false;
    struct stat target {};
    if (::lstat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode) && !S_ISLNK(target.st_mode)) {
        SetReason(reason, S_ISDIR(target.st_mode) ? "is a folder" : "not a regular file");
        return false;
    }
    if (::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
        SetReason(reason, "not a regular file");
        return false;
    }

    const std::string folder = FolderOf(path);
    std::string temp;
    if (!WriteTemporaryFile(folder, data, size, mode, temp, reason)) return false;
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        SetReason(reason, ErrnoText("cannot replace the file", errno));
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

bool CreateFileExclusively(const std::string& path, const void* data, std::size_t size, mode_t mode,
                           std::string* reason, bool* existed)
{
    if (existed) *existed = false;
    if (!CanWrite(path, data, size, reason)) return false;
    const std::string folder = FolderOf(path);
    std::string temp;
    if (!WriteTemporaryFile(folder, data, size, mode, temp, reason)) return false;
    const bool linked = ::link(temp.c_str(), path.c_str()) == 0;
    const int error = errno;
    ::unlink(temp.c_str());
    if (!linked) {
        if (error == EEXIST) {
            if (existed) *existed = true;
            SetReason(reason, "already exists");
        } else {
            SetReason(reason, ErrnoText("cannot create the file", error));
        }
        return false;
    }
    SyncFolder(folder);
    return true;
}

std::string OwnerOnlyProblem(const struct stat& status)
{
    if (status.st_uid != ::geteuid() && status.st_uid != 0)
        return "owned by another user (uid " + std::to_string(status.st_uid) + ")";
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        return std::string("open to group or others (mode ") + mode + "; must be owner-only, e.g. 0600)";
    }
    return {};
}

bool IsSameFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace Platform
