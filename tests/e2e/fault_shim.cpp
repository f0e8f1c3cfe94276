// Loaded into the program under test (LD_PRELOAD) by the end-to-end tests,
// to fail a call once as a real system may, to kill the program at a given
// call, or to record the file calls it makes. Test code only; no installed
// program loads it.
//   VORTIM_FAIL_WRITE_HOLDING=text: the first write to a terminal that holds
//     `text` fails with EIO and writes nothing.
//   VORTIM_FAIL_FOLDER_SYNC=name: every fsync of a folder called `name`
//     fails with EIO.
//   VORTIM_KILL_ARM=text, VORTIM_KILL_AT_CALL=n: once a read from the
//     terminal has brought `text`, the n-th call seen here after it (1: the
//     next one) is not made: the process gets SIGKILL instead.
//   VORTIM_CALL_LOG=path: one line for each call on a file or folder, in
//     the order made, appended to `path` (children append too): the
//     process id, the call (open, write, truncate, fchmod, fsync, close,
//     rename, unlink, rmdir), then key=value items: fd, kind (file or
//     folder), node (device:inode) and path of the descriptor as the call
//     found it, and flags, at and data (hex), length, mode, over and to
//     where the call has them. call_log_check reads it.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace {

bool gWriteFailed = false;
bool gArmed = false;
long gCallsSinceArmed = 0;
int gLog = -1;
dev_t gLogDevice = 0;
ino_t gLogInode = 0;

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

auto realWrite() {
  static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  return next;
}

std::string fdPath(int fd) {
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, path, sizeof path);
  if (length <= 0) return {};
  return std::string(path, static_cast<std::size_t>(length));
}

std::string pathAt(int folder, const char* name) {
  if (!name) return {};
  if (name[0] == '/') return name;
  std::string base;
  if (folder == AT_FDCWD) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return {};
    base = cwd;
  } else {
    base = fdPath(folder);
  }
  return base + "/" + name;
}

bool isFolderNamed(int fd, std::string_view name) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  std::string target = fdPath(fd);
  if (target.empty()) return false;
  std::size_t slash = target.rfind('/');
  return std::string_view(target).substr(slash == std::string::npos ? 0 : slash + 1) == name;
}

// Counts a call once armed; the chosen one never happens.
void beforeCall() {
  if (!gArmed) return;
  ++gCallsSinceArmed;
  static const char* at = std::getenv("VORTIM_KILL_AT_CALL");
  if (at && *at && gCallsSinceArmed == std::atol(at)) kill(getpid(), SIGKILL);
}

bool logging() {
  static const char* path = std::getenv("VORTIM_CALL_LOG");
  if (!path || !*path) return false;
  struct stat info;
  // The program may have closed or reused the descriptor: never write
  // into one of its files.
  if (gLog >= 0 &&
      (fstat(gLog, &info) != 0 || info.st_dev != gLogDevice || info.st_ino != gLogInode)) {
    gLog = -1;
  }
  if (gLog < 0) {
    static auto open = real<int (*)(const char*, int, ...)>("open");
    gLog = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (gLog < 0 || fstat(gLog, &info) != 0) return false;
    gLogDevice = info.st_dev;
    gLogInode = info.st_ino;
  }
  return true;
}

// "regular" or "folder" for what the call may touch on disk, or nothing.
const char* kindOf(int fd, struct stat& info) {
  if (fd == gLog || fstat(fd, &info) != 0) return nullptr;
  if (S_ISREG(info.st_mode)) return "file";
  if (S_ISDIR(info.st_mode)) return "folder";
  return nullptr;
}

std::string node(const struct stat& info) {
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

void emit(std::string line) {
  line += '\n';
  realWrite()(gLog, line.data(), line.size());
}

std::string head(const char* call) { return std::to_string(getpid()) + " " + call; }

// A call on descriptor `fd`, logged when it names a file or folder.
void logOn(const char* call, int fd, std::string extra = {}) {
  int saved = errno;
  struct stat info;
  if (logging()) {
    if (const char* kind = kindOf(fd, info)) {
      emit(head(call) + " fd=" + std::to_string(fd) + " kind=" + kind + " node=" + node(info) +
           " path=" + fdPath(fd) + extra);
    }
  }
  errno = saved;
}

std::string hex(const void* bytes, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    unsigned char b = static_cast<const unsigned char*>(bytes)[i];
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// Bytes that reached a file at `offset`.
void logWrite(int fd, off_t offset, const void* bytes, ssize_t written) {
  if (written < 0) return;
  logOn("write", fd,
        " at=" + std::to_string(offset) + " data=" + hex(bytes, static_cast<std::size_t>(written)));
}

off_t offsetOf(int fd) {
  int flags = fcntl(fd, F_GETFL);
  struct stat info;
  if (flags >= 0 && (flags & O_APPEND) && fstat(fd, &info) == 0) return info.st_size;
  return lseek(fd, 0, SEEK_CUR);
}

void logOpen(int fd, int flags) {
  if (fd >= 0) logOn("open", fd, " flags=" + std::to_string(flags));
}

void logNamed(const char* call, const std::string& path) {
  int saved = errno;
  if (logging()) {
    emit(head(call) + " path=" + path);
  }
  errno = saved;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t length) {
  beforeCall();
  const char* holding = std::getenv("VORTIM_FAIL_WRITE_HOLDING");
  if (!gWriteFailed && holding && *holding && isatty(fd)) {
    std::string_view text(static_cast<const char*>(bytes), length);
    if (text.find(holding) != std::string_view::npos) {
      gWriteFailed = true;
      errno = EIO;
      return -1;
    }
  }
  off_t offset = offsetOf(fd);
  ssize_t written = realWrite()(fd, bytes, length);
  logWrite(fd, offset, bytes, written);
  return written;
}

extern "C" ssize_t pwrite(int fd, const void* bytes, size_t length, off_t offset) {
  beforeCall();
  static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  ssize_t written = next(fd, bytes, length, offset);
  logWrite(fd, offset, bytes, written);
  return written;
}

extern "C" ssize_t read(int fd, void* into, size_t length) {
  static auto next = real<ssize_t (*)(int, void*, size_t)>("read");
  beforeCall();
  ssize_t got = next(fd, into, length);
  static const char* arm = std::getenv("VORTIM_KILL_ARM");
  if (!gArmed && got > 0 && arm && *arm && isatty(fd)) {
    std::string_view text(static_cast<const char*>(into), static_cast<std::size_t>(got));
    gArmed = text.find(arm) != std::string_view::npos;
  }
  return got;
}

extern "C" ssize_t copy_file_range(int from, off_t* fromOffset, int to, off_t* toOffset,
                                   size_t length, unsigned flags) {
  beforeCall();
  static auto next =
      real<ssize_t (*)(int, off_t*, int, off_t*, size_t, unsigned)>("copy_file_range");
  off_t offset = toOffset ? *toOffset : offsetOf(to);
  ssize_t copied = next(from, fromOffset, to, toOffset, length, flags);
  if (copied > 0) {
    std::string bytes(static_cast<std::size_t>(copied), '\0');
    static auto pread = real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    ssize_t back = pread(to, bytes.data(), bytes.size(), offset);
    logWrite(to, offset, bytes.data(), back);
  }
  return copied;
}

extern "C" int open(const char* path, int flags, ...) {
  beforeCall();
  va_list args;
  va_start(args, flags);
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  va_end(args);
  static auto next = real<int (*)(const char*, int, ...)>("open");
  int fd = next(path, flags, mode);
  logOpen(fd, flags);
  return fd;
}

extern "C" int openat(int folder, const char* path, int flags, ...) {
  beforeCall();
  va_list args;
  va_start(args, flags);
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  va_end(args);
  static auto next = real<int (*)(int, const char*, int, ...)>("openat");
  int fd = next(folder, path, flags, mode);
  logOpen(fd, flags);
  return fd;
}

// Only openat2 is looked at; every other number is passed on with six
// arguments, as many as a system call takes (the rest are ignored).
extern "C" long syscall(long number, ...) {
  va_list args;
  va_start(args, number);
  long a[6];
  for (long& arg : a) arg = va_arg(args, long);
  va_end(args);
  static auto next = real<long (*)(long, ...)>("syscall");
  if (number != SYS_openat2) return next(number, a[0], a[1], a[2], a[3], a[4], a[5]);
  beforeCall();
  long fd = next(number, a[0], a[1], a[2], a[3], a[4], a[5]);
  const auto* how = reinterpret_cast<const struct open_how*>(a[2]);
  logOpen(static_cast<int>(fd), how ? static_cast<int>(how->flags) : 0);
  return fd;
}

extern "C" int ftruncate(int fd, off_t length) {
  beforeCall();
  static auto next = real<int (*)(int, off_t)>("ftruncate");
  logOn("truncate", fd, " length=" + std::to_string(length));
  return next(fd, length);
}

extern "C" int fchmod(int fd, mode_t mode) {
  beforeCall();
  static auto next = real<int (*)(int, mode_t)>("fchmod");
  int result = next(fd, mode);
  if (result == 0) logOn("fchmod", fd, " mode=" + std::to_string(mode));
  return result;
}

extern "C" int fsync(int fd) {
  beforeCall();
  static auto next = real<int (*)(int)>("fsync");
  const char* folder = std::getenv("VORTIM_FAIL_FOLDER_SYNC");
  if (folder && *folder && isFolderNamed(fd, folder)) {
    errno = EIO;
    return -1;
  }
  int result = next(fd);
  if (result == 0) logOn("fsync", fd);
  return result;
}

extern "C" int fdatasync(int fd) {
  beforeCall();
  static auto next = real<int (*)(int)>("fdatasync");
  int result = next(fd);
  if (result == 0) logOn("fsync", fd);
  return result;
}

extern "C" int close(int fd) {
  beforeCall();
  // The log's own descriptor stays open, so no file of the program's can
  // take its number.
  if (fd == gLog && gLog >= 0) return 0;
  static auto next = real<int (*)(int)>("close");
  logOn("close", fd);
  return next(fd);
}

namespace {

// The nodes under both names, taken before the call, logged once it worked.
struct Rename {
  std::string from, to, fromNode, toNode;
  Rename(std::string f, std::string t) : from(std::move(f)), to(std::move(t)) {
    int saved = errno;
    struct stat info;
    fromNode = lstat(from.c_str(), &info) == 0 ? node(info) : "-";
    toNode = lstat(to.c_str(), &info) == 0 ? node(info) : "-";
    errno = saved;
  }
  int done(int result) const {
    int saved = errno;
    if (result == 0 && logging()) {
      emit(head("rename") + " node=" + fromNode + " path=" + from + " over=" + toNode +
           " to=" + to);
    }
    errno = saved;
    return result;
  }
};

}  // namespace

extern "C" int renameat2(int fromFolder, const char* fromName, int toFolder, const char* toName,
                         unsigned flags) {
  beforeCall();
  static auto next = real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  Rename call(pathAt(fromFolder, fromName), pathAt(toFolder, toName));
  return call.done(next(fromFolder, fromName, toFolder, toName, flags));
}

extern "C" int renameat(int fromFolder, const char* fromName, int toFolder, const char* toName) {
  beforeCall();
  static auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
  Rename call(pathAt(fromFolder, fromName), pathAt(toFolder, toName));
  return call.done(next(fromFolder, fromName, toFolder, toName));
}

extern "C" int rename(const char* fromName, const char* toName) {
  beforeCall();
  static auto next = real<int (*)(const char*, const char*)>("rename");
  Rename call(pathAt(AT_FDCWD, fromName), pathAt(AT_FDCWD, toName));
  return call.done(next(fromName, toName));
}

extern "C" int unlinkat(int folder, const char* name, int flags) {
  beforeCall();
  static auto next = real<int (*)(int, const char*, int)>("unlinkat");
  std::string path = pathAt(folder, name);
  int result = next(folder, name, flags);
  if (result == 0) logNamed(flags & AT_REMOVEDIR ? "rmdir" : "unlink", path);
  return result;
}
