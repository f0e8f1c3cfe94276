// Loaded into the program under test (LD_PRELOAD) by the end-to-end tests,
// to fail a call once as a real system may. Test code only; no installed
// program loads it.
//   VORTIM_FAIL_WRITE_HOLDING=text: the first write to a terminal that holds
//     `text` fails with EIO and writes nothing.
//   VORTIM_FAIL_FOLDER_SYNC=name: every fsync of a folder called `name`
//     fails with EIO.
#include <dlfcn.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

bool gWriteFailed = false;

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool isFolderNamed(int fd, std::string_view name) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, path, sizeof path);
  if (length <= 0) return false;
  std::string_view target(path, static_cast<std::size_t>(length));
  std::size_t slash = target.rfind('/');
  return target.substr(slash == std::string_view::npos ? 0 : slash + 1) == name;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t length) {
  static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  const char* holding = std::getenv("VORTIM_FAIL_WRITE_HOLDING");
  if (!gWriteFailed && holding && *holding && isatty(fd)) {
    std::string_view text(static_cast<const char*>(bytes), length);
    if (text.find(holding) != std::string_view::npos) {
      gWriteFailed = true;
      errno = EIO;
      return -1;
    }
  }
  return next(fd, bytes, length);
}

extern "C" int fsync(int fd) {
  static auto next = real<int (*)(int)>("fsync");
  const char* folder = std::getenv("VORTIM_FAIL_FOLDER_SYNC");
  if (folder && *folder && isFolderNamed(fd, folder)) {
    errno = EIO;
    return -1;
  }
  return next(fd);
}
