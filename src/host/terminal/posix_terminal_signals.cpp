#include "host/terminal/posix_terminal_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>

#include "host/descriptors/write_all.h"

namespace vortim::terminal_signals {
namespace {

// Touched by the handlers only through atomics and async-signal-safe calls.
constexpr std::size_t kRestoreCapacity = 128;
struct RestoreBuffer {
  char bytes[kRestoreCapacity];
  std::size_t length;
};
RestoreBuffer gRestore[2];
// The buffer the handlers write; the other one is filled, then swapped in.
std::atomic<int> gRestoreIndex{0};
std::atomic<int> gTtyFd{-1};
std::atomic<int> gWakeFd{-1};
termios gSavedMode;
termios gRawMode;
// The program holds the terminal (it is not handed over to a child or back
// at the end), so raw mode is wanted.
std::atomic<bool> gHeld{false};
// Raw mode is in force: set by the program and undone by no one since.
std::atomic<bool> gRawActive{false};
// Counts SIGCONTs, so that a stop handler can tell whether it was stopped.
std::atomic<unsigned> gContinues{0};
// A session leader's own process group is orphaned: the kernel discards its
// stop signals, since no shell above it could continue it.
std::atomic<bool> gSessionLeader{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<unsigned>::is_always_lock_free);

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT,
                                 SIGSEGV, SIGBUS, SIGFPE, SIGILL};
bool mayBeIgnored(int signal) {
  return signal == SIGTERM || signal == SIGHUP || signal == SIGINT || signal == SIGQUIT;
}

struct Previous {
  struct sigaction fatal[std::size(kFatalSignals)];
  bool fatalInstalled[std::size(kFatalSignals)] = {};
  struct sigaction stop, resume, resize;
  bool stopInstalled = false;
  stack_t altStack;
};
Previous gPrevious;

// Room to run the handlers when a crash was a stack overflow.
alignas(16) char gAltStack[64 * 1024];

// A terminal that is no controlling one (setsid, su -c) has no foreground
// to leave: the program always holds it.
bool inForeground(int fd) {
  if (fd < 0) return false;
  pid_t group = tcgetpgrp(fd);
  return group == getpgrp() || (group < 0 && errno == ENOTTY);
}

void wake(char why) {
  int fd = gWakeFd.load();
  // One attempt: a full pipe already says enough, and waiting for room
  // inside a handler would wait for the program it interrupted.
  if (fd >= 0) {
    ssize_t ignored = ::write(fd, &why, 1);
    (void)ignored;
  }
}

// Async-signal-safe.
bool enterRawMode() {
  if (tcsetattr(gTtyFd.load(), TCSADRAIN, &gRawMode) != 0) return false;
  gRawActive.store(true);
  return true;
}

// Async-signal-safe. Puts the terminal back if raw mode is in force.
void leaveRawMode(int when) {
  if (!gRawActive.exchange(false)) return;
  int fd = gTtyFd.load();
  const RestoreBuffer& restore = gRestore[gRestoreIndex.load()];
  writeAll(fd, restore.bytes, restore.length);
  tcsetattr(fd, when, &gSavedMode);
}

// Signals whose handlers change the mode, held off while the program does.
class ModeSignalsHeld {
 public:
  ModeSignalsHeld() {
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTSTP);
    sigaddset(&mask, SIGCONT);
    sigprocmask(SIG_BLOCK, &mask, &previous_);
  }
  ~ModeSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  ModeSignalsHeld(const ModeSignalsHeld&) = delete;
  ModeSignalsHeld& operator=(const ModeSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// How long a dying program offers the terminal its restore bytes.
constexpr int kLastWordsMs = 200;

// Async-signal-safe. The end of a run by a signal, which must not wait for
// a terminal that takes no output (stopped by XOFF, a hung connection): the
// restore bytes get a short while to go out, and the mode is put back at
// once rather than after the output drained, as far as the kernel allows.
void leaveRawModeAtOnce() {
  if (!gRawActive.exchange(false)) return;
  int fd = gTtyFd.load();
  const RestoreBuffer& restore = gRestore[gRestoreIndex.load()];
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::size_t done = 0;
  for (int waits = 0; done < restore.length && waits < kLastWordsMs / 10;) {
    ssize_t n = ::write(fd, restore.bytes + done, restore.length - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd ready = {fd, POLLOUT, 0};
      poll(&ready, 1, 10);
      ++waits;
    } else {
      break;
    }
  }
  // Keys typed but not read are dropped rather than handed to the shell.
  tcflush(fd, TCIFLUSH);
  tcsetattr(fd, TCSANOW, &gSavedMode);
  if (flags >= 0) fcntl(fd, F_SETFL, flags);
}

void onFatalSignal(int signal) {
  // Installed with SA_RESETHAND: the signal raised again after return takes
  // the default action (core dump included).
  int savedErrno = errno;
  leaveRawModeAtOnce();
  raise(signal);
  errno = savedErrno;
}

void onStopSignal(int);

void installStopHandler() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &action, nullptr);
}

// Stops the process with `signal`'s default action; returns once continued,
// or at once where the kernel discards the stop or the signal is ignored.
void stopWith(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  sigaction(signal, &action, &previous);
  if (previous.sa_handler == SIG_IGN) {
    sigaction(signal, &previous, nullptr);
    return;
  }
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, signal);
  sigset_t before;
  sigprocmask(SIG_UNBLOCK, &mask, &before);
  raise(signal);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigaction(signal, &previous, nullptr);
}

void onStopSignal(int) {
  int savedErrno = errno;
  // Where stopping is not possible, the terminal stays as it is.
  if (gSessionLeader.load()) {
    errno = savedErrno;
    return;
  }
  unsigned continues = gContinues.load();
  // Keys typed but not read are dropped rather than handed to the shell.
  leaveRawMode(TCSAFLUSH);
  // Stop as the default action would, so the shell reports a normal stop.
  stopWith(SIGTSTP);
  if (gContinues.load() == continues) {
    // Not stopped after all (an orphaned process group): take it back.
    if (gHeld.load() && inForeground(gTtyFd.load()) && enterRawMode()) wake(kWakeRedraw);
  }
  errno = savedErrno;
}

void onContinueSignal(int) {
  int savedErrno = errno;
  gContinues.fetch_add(1);
  if (gHeld.load()) {
    // In the foreground the mode is set again even when raw mode was never
    // left: after SIGSTOP the shell has put in its own. In the background
    // the terminal is the shell's: raw mode waits until the program is in
    // the foreground again (retakeOrStop).
    if (inForeground(gTtyFd.load())) {
      enterRawMode();
    } else {
      gRawActive.store(false);
    }
  }
  wake(kWakeRedraw);
  errno = savedErrno;
}

void onResizeSignal(int) {
  int savedErrno = errno;
  wake(kWakeResized);
  errno = savedErrno;
}

}  // namespace

void install(int ttyFd, int wakeFd, const termios& saved, const termios& raw) {
  gSavedMode = saved;
  gRawMode = raw;
  gTtyFd.store(ttyFd);
  gWakeFd.store(wakeFd);
  gSessionLeader.store(getsid(0) == getpid());

  stack_t altStack{};
  altStack.ss_sp = gAltStack;
  altStack.ss_size = sizeof gAltStack;
  sigaltstack(&altStack, &gPrevious.altStack);

  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    int signal = kFatalSignals[i];
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_ONSTACK | SA_RESTART);
    sigaction(signal, nullptr, &gPrevious.fatal[i]);
    gPrevious.fatalInstalled[i] = false;
    if (mayBeIgnored(signal) && gPrevious.fatal[i].sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
    gPrevious.fatalInstalled[i] = true;
  }

  sigaction(SIGTSTP, nullptr, &gPrevious.stop);
  gPrevious.stopInstalled = gPrevious.stop.sa_handler != SIG_IGN;
  if (gPrevious.stopInstalled) installStopHandler();
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = onContinueSignal;
  sigaction(SIGCONT, &action, &gPrevious.resume);
  action.sa_handler = onResizeSignal;
  sigaction(SIGWINCH, &action, &gPrevious.resize);
}

void uninstall() {
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (gPrevious.fatalInstalled[i]) sigaction(kFatalSignals[i], &gPrevious.fatal[i], nullptr);
  }
  if (gPrevious.stopInstalled) sigaction(SIGTSTP, &gPrevious.stop, nullptr);
  sigaction(SIGCONT, &gPrevious.resume, nullptr);
  sigaction(SIGWINCH, &gPrevious.resize, nullptr);
  sigaltstack(&gPrevious.altStack, nullptr);
  gWakeFd.store(-1);
  gTtyFd.store(-1);
}

void setRestoreBytes(const std::string& bytes) {
  int next = 1 - gRestoreIndex.load();
  std::size_t length = std::min(bytes.size(), kRestoreCapacity);
  std::memcpy(gRestore[next].bytes, bytes.data(), length);
  gRestore[next].length = length;
  gRestoreIndex.store(next);
}

bool take() {
  ModeSignalsHeld held;
  gHeld.store(true);
  return gRawActive.load() || enterRawMode();
}

void handBack(bool dropKeys) {
  ModeSignalsHeld held;
  gHeld.store(false);
  leaveRawMode(dropKeys ? TCSAFLUSH : TCSADRAIN);
}

bool rawActive() { return gRawActive.load(); }

bool retakeOrStop() {
  if (!gHeld.load() || gRawActive.load()) return true;
  int fd = gTtyFd.load();
  if (inForeground(fd)) {
    {
      ModeSignalsHeld held;
      if (!gRawActive.load() && !enterRawMode()) return false;
    }
    wake(kWakeRedraw);
    return true;
  }
  // The SIGCONT of the fg that ends this stop takes raw mode back.
  stopWith(SIGTTIN);
  return gRawActive.load();
}

}  // namespace vortim::terminal_signals
