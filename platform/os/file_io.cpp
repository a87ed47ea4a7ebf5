#include "platform/os/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

// The name our temporary files for `path` take in its folder, before six characters of their own:
// ".<file name>.tmp-". A save killed mid-way may leave one; RemoveLeftoverTemporaryFiles knows them by it.
std::string TemporaryPrefix(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return "." + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".tmp-";
}

constexpr std::size_t kTemporarySuffixLength = 6;

// Six characters for a fresh temporary name.
std::string TemporarySuffix()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[kTemporarySuffixLength] = {};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        // Only uniqueness matters here: the clock and the process id will do.
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) * 2654435761ULL ^
                                 static_cast<unsigned long long>(::getpid()) << 20;
        for (unsigned char& byte : random) {
            byte = static_cast<unsigned char>(mix);
            mix = mix >> 8 | mix << 56;
        }
    }
    std::string suffix;
    for (unsigned char byte : random) suffix += letters[byte % (sizeof letters - 1)];
    return suffix;
}

// A file being written for `path`: unnamed (O_TMPFILE) where the file system allows, so that a process
// killed while writing leaves nothing; otherwise under a temporary name.
struct CTemporaryFile {
    int fd = -1;
    std::string name;  // empty while unnamed
    ~CTemporaryFile()
    {
        if (fd >= 0) ::close(fd);
        if (!name.empty()) ::unlink(name.c_str());
    }
    // The name is now the target's (renamed or linked): it is no longer ours to remove.
    void Release() { name.clear(); }
};

// Gives the unnamed file `fd` the name `path`; false with errno (EEXIST when something is there already,
// which is never replaced or followed).
bool NameUnnamedFile(int fd, const std::string& path)
{
    if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    // Linking a descriptor directly needs a privilege; its /proc entry does not.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Gives the unnamed file a fresh temporary name for `path` in `folder`.
bool NameTemporaryFile(CTemporaryFile& file, const std::string& folder, const std::string& path, std::string* reason)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = folder + "/" + TemporaryPrefix(path) + TemporarySuffix();
        if (NameUnnamedFile(file.fd, name)) {
            file.name = name;
            return true;
        }
        if (errno != EEXIST) break;
    }
    SetReason(reason, ErrnoText("cannot name the new file in " + folder, errno));
    return false;
}

// Writes the data to a new file for `path` in `folder` with permissions `mode`, every write checked and the
// data synced. On failure nothing remains and `reason` says why.
bool WriteTemporaryFile(const std::string& folder, const std::string& path, const void* data, std::size_t size,
                        mode_t mode, CTemporaryFile& file, std::string* reason)
{
    file.fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (file.fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, which RemoveLeftoverTemporaryFiles knows.
        std::string name = folder + "/" + TemporaryPrefix(path) + "XXXXXX";
        file.fd = ::mkostemp(&name[0], O_CLOEXEC);
        if (file.fd >= 0) file.name = name;
    }
    if (file.fd < 0) {
        SetReason(reason, ErrnoText("cannot create a file in " + folder, errno));
        return false;
    }
    if (::fchmod(file.fd, mode) != 0) {
        SetReason(reason, ErrnoText("cannot set permissions", errno));
        return false;
    }
    if (!WriteAll(file.fd, static_cast<const unsigned char*>(data), size, reason)) return false;
    if (::fsync(file.fd) != 0) {
        SetReason(reason, ErrnoText("sync failed", errno));
        return false;
    }
    return true;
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

// Reads the whole open file `fd` of `status` into `out` (std::string or KeyText); see CRegularFile::ReadAll.
template <class Text>
bool ReadWholeFile(int fd, const struct stat& status, std::size_t maxBytes, Text& out, std::string* reason)
{
    out.clear();
    if (fd < 0) {
        SetReason(reason, "not open");
        return false;
    }
    if (status.st_size < 0 || static_cast<unsigned long long>(status.st_size) > maxBytes) {
        SetReason(reason, "larger than " + std::to_string(maxBytes) + " bytes");
        return false;
    }
    const std::size_t expected = static_cast<std::size_t>(status.st_size);
    // Beyond the short-text buffer inside the object, so that a key text lands in key memory.
    out.reserve(expected < 16 ? 16 : expected);
    out.resize(expected);
    std::size_t done = 0;
    while (done < expected) {
        const ssize_t n = ::pread(fd, &out[done], expected - done, static_cast<off_t>(done));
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
        more = ::pread(fd, &extra, 1, static_cast<off_t>(done));
    } while (more < 0 && errno == EINTR);
    if (done != expected || more != 0) {
        SetReason(reason, "changed while read");
        out.clear();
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
    return ReadWholeFile(m_fd, m_status, maxBytes, out, reason);
}

bool CRegularFile::ReadAll(std::size_t maxBytes, KeyText& out, std::string* reason)
{
    return ReadWholeFile(m_fd, m_status, maxBytes, out, reason);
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
    RemoveLeftoverTemporaryFiles(path);
    CTemporaryFile file;
    if (!WriteTemporaryFile(folder, path, data, size, mode, file, reason)) return false;
    // rename(2) needs a name: the file gets one only now that it is complete.
    if (file.name.empty() && !NameTemporaryFile(file, folder, path, reason)) return false;
    if (::rename(file.name.c_str(), path.c_str()) != 0) {
        SetReason(reason, ErrnoText("cannot replace the file", errno));
        return false;
    }
    file.Release();
    SyncFolder(folder);
    return true;
}

bool CreateFileExclusively(const std::string& path, const void* data, std::size_t size, mode_t mode,
                           std::string* reason, bool* existed)
{
    if (existed) *existed = false;
    if (!CanWrite(path, data, size, reason)) return false;
    // Looked at before anything is written: what exists needs no write, which may fail (a full disk).
    struct stat present {};
    bool taken = ::lstat(path.c_str(), &present) == 0;
    const std::string folder = FolderOf(path);
    CTemporaryFile file;
    if (!taken) {
        if (!WriteTemporaryFile(folder, path, data, size, mode, file, reason)) return false;
        const bool linked =
            file.name.empty() ? NameUnnamedFile(file.fd, path) : ::link(file.name.c_str(), path.c_str()) == 0;
        if (!linked && errno != EEXIST) {
            SetReason(reason, ErrnoText("cannot create the file", errno));
            return false;
        }
        taken = !linked;  // something appeared meanwhile: it wins
    }
    if (taken) {
        if (existed) *existed = true;
        SetReason(reason, "already exists");
        return false;
    }
    SyncFolder(folder);
    return true;
}

int RemoveLeftoverTemporaryFiles(const std::string& path)
{
    if (path.empty() || path.back() == '/') return 0;
    const std::string prefix = TemporaryPrefix(path);
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return 0;
    DIR* entries = ::fdopendir(folder);
    if (!entries) {
        ::close(folder);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + kTemporarySuffixLength || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // Only a file of ours: a regular file of this user, never a link or what another user put there.
        struct stat status {};
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
            status.st_uid != ::geteuid())
            continue;
        if (::unlinkat(folder, name.c_str(), 0) == 0) ++removed;
    }
    ::closedir(entries);  // closes `folder` too
    return removed;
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
