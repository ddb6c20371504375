// An owning file descriptor: closed when it goes out of scope, moved but
// never copied. Every descriptor the programs keep open is held in one.
#pragma once

namespace kx {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    ~UniqueFd() { Reset(); }

    [[nodiscard]] int Get() const { return fd_; }
    [[nodiscard]] bool Valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the held descriptor, if any, and holds fd instead. The closing
    // is the system's part (unique_fd_posix.cpp, unique_fd_win32.cpp).
    void Reset(int fd = -1);

  private:
    int fd_ = -1;
};

}  // namespace kx
