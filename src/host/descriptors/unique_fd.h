// Ownership of one open file descriptor: the only way host code holds one,
// so that every way out of a function closes it exactly once.
#pragma once

namespace vortim {

// Owns one descriptor (-1 when empty) and closes it when dropped or
// replaced. The close keeps errno, since a descriptor is often dropped right
// after the failure whose errno the caller is about to read.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it; the object is empty after.
  int release();
  // Closes what it holds (if anything) and holds `fd` instead.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

}  // namespace vortim
