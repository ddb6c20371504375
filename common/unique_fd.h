// An owning file descriptor: closed when it goes out of scope, moved but
// never copied. Every descriptor the programs keep open is held in one.
#pragma once

namespace kx {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int Fd) : fd_(Fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& Other) noexcept : fd_(Other.Release()) {}
    UniqueFd& operator=(UniqueFd&& Other) noexcept {
        if (this != &Other) Reset(Other.Release());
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
    // Closes the held descriptor, if any, and holds Fd instead. The closing
    // is the system's part (unique_fd_posix.cpp, unique_fd_win32.cpp).
    void Reset(int Fd = -1);

  private:
    int fd_ = -1;
};

}  // namespace kx
