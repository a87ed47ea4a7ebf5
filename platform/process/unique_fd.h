// An owned file descriptor, closed when its owner goes.
#pragma once

namespace Platform {
namespace Process {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd() { Reset(); }

    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Gives the descriptor up without closing it.
    int Release();
    // Closes the held descriptor (if any) and holds `fd` instead.
    void Reset(int fd = -1);

private:
    int m_fd = -1;
};

}  // namespace Process
}  // namespace Platform
