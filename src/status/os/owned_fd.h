#ifndef ZENTOR_USAGE_STATUS_OS_OWNED_FD_H_
#define ZENTOR_USAGE_STATUS_OS_OWNED_FD_H_

#include <unistd.h>

#include <utility>

// A file descriptor closed when its owner goes, however the owner leaves
// its scope; it moves, never copies.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }

  int get() const { return fd_; }

 private:
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

#endif  // ZENTOR_USAGE_STATUS_OS_OWNED_FD_H_
