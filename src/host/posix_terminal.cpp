#include "host/posix_terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/key_decoder.h"
#include "host/terminal_output.h"

namespace vortim {
namespace {

// What the signal handlers need lives here, outside any object, and is
// touched by them only through async-signal-safe calls.
constexpr std::size_t kRestoreCapacity = 64;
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
std::atomic<bool> gRawActive{false};
// Raw mode was on when a stop signal came: SIGCONT switches it back on.
std::atomic<bool> gRawAtStop{false};
std::atomic<bool> gOpen{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

constexpr char kWakeResized = 'W';
constexpr char kWakeContinued = 'C';

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT,
                                 SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// Ignored on entry (nohup, a background job): leave them ignored.
bool mayBeIgnored(int signal) {
  return signal == SIGTERM || signal == SIGHUP || signal == SIGINT || signal == SIGQUIT;
}

// Room to run the handlers when a crash was a stack overflow.
alignas(16) char gAltStack[64 * 1024];

void writeAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t written = ::write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // the terminal is gone; nothing left to show it
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

void setRestoreBytes(const std::string& bytes) {
  int next = 1 - gRestoreIndex.load();
  std::size_t length = std::min(bytes.size(), kRestoreCapacity);
  std::memcpy(gRestore[next].bytes, bytes.data(), length);
  gRestore[next].length = length;
  gRestoreIndex.store(next);
}

// Async-signal-safe. Puts the terminal back if the program holds it.
void leaveRawMode(int when) {
  if (!gRawActive.exchange(false)) return;
  int fd = gTtyFd.load();
  const RestoreBuffer& restore = gRestore[gRestoreIndex.load()];
  writeAll(fd, restore.bytes, restore.length);
  tcsetattr(fd, when, &gSavedMode);
}

void wake(char why) {
  int fd = gWakeFd.load();
  if (fd >= 0) {
    ssize_t ignored = ::write(fd, &why, 1);  // a full pipe already says enough
    (void)ignored;
  }
}

void onFatalSignal(int signal) {
  // Installed with SA_RESETHAND: the signal raised again after return takes
  // the default action (core dump included).
  int savedErrno = errno;
  leaveRawMode(TCSAFLUSH);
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

void onStopSignal(int) {
  int savedErrno = errno;
  bool wasRaw = gRawActive.load();
  leaveRawMode(TCSAFLUSH);
  gRawAtStop.store(wasRaw);
  // Stop as the default action would, so the shell reports a normal stop.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &mask, nullptr);
  raise(SIGTSTP);
  // Continued.
  installStopHandler();
  errno = savedErrno;
}

void onContinueSignal(int) {
  int savedErrno = errno;
  int fd = gTtyFd.load();
  // Only in the foreground: the shell still owns the terminal otherwise, and
  // the raw mode waits for the SIGCONT of the fg that follows.
  if (gRawAtStop.load() && fd >= 0 && tcgetpgrp(fd) == getpgrp()) {
    if (tcsetattr(fd, TCSADRAIN, &gRawMode) == 0) {
      gRawAtStop.store(false);
      gRawActive.store(true);
    }
  }
  wake(kWakeContinued);
  errno = savedErrno;
}

void onResizeSignal(int) {
  int savedErrno = errno;
  wake(kWakeResized);
  errno = savedErrno;
}

termios rawModeOf(const termios& mode) {
  termios raw = mode;
  raw.c_iflag &=
      ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  // Output bytes go out unchanged; the screen is drawn with cursor moves only.
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // Reads happen only after poll() reported bytes, so one byte is enough.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

bool localeIsUtf8() {
  // Only the codeset is wanted: LC_CTYPE is put back so that the character
  // classes of the rest of the program stay those of the C locale.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  std::string previous = current ? current : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    std::string codeset;
    for (const char* c = nl_langinfo(CODESET); *c != '\0'; ++c) {
      if (*c != '-') codeset += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    utf8 = codeset == "utf8";
  }
  std::setlocale(LC_CTYPE, previous.c_str());
  return utf8;
}

std::runtime_error systemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

struct PosixTerminal::State {
  Clock& clock;
  int ttyFd;
  int wakeRead;
  int wakeWrite;
  GlyphMode glyphs;
  CursorShapes shapes;
  bool utf8;
  std::optional<KeyDecoder> decoder;
  std::deque<Key> queue;
  // What the terminal shows now; none when unknown (next draw is full).
  std::optional<Screen> shown;
  // The last Screen presented, drawn again after a resize or a stop.
  std::optional<Screen> last;
  bool needStart = true;
  bool tooSmall = false;
  bool noticeShown = false;
  struct sigaction previousFatal[std::size(kFatalSignals)];
  bool fatalInstalled[std::size(kFatalSignals)] = {};
  struct sigaction previousStop, previousContinue, previousResize;
  bool stopInstalled = false;
  stack_t previousAltStack;

  State(Clock& c, int tty, int wakeR, int wakeW, bool isUtf8, CursorShapes s)
      : clock(c),
        ttyFd(tty),
        wakeRead(wakeR),
        wakeWrite(wakeW),
        glyphs(isUtf8 ? GlyphMode::Utf8 : GlyphMode::Ascii),
        shapes(s),
        utf8(isUtf8) {
    decoder.emplace(utf8);
  }

  void send(const std::string& bytes) const { writeAll(ttyFd, bytes.data(), bytes.size()); }

  void querySize() {
    winsize size{};
    // A terminal that cannot tell its size is taken to be large enough.
    tooSmall = ioctl(ttyFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
               (size.ws_row < kScreenRows || size.ws_col < kScreenColumns);
  }

  std::string takeStart() {
    if (!needStart) return {};
    needStart = false;
    return startSequence();
  }

  void draw(const Screen& screen) {
    if (!gRawActive.load()) return;
    if (tooSmall) {
      if (noticeShown) return;
      send(takeStart() + tooSmallNotice());
      noticeShown = true;
      shown.reset();
      setRestoreBytes(restoreSequence(shapes, kNoticeNextRow, 1));
      return;
    }
    noticeShown = false;
    send(takeStart() + renderScreen(shown ? &*shown : nullptr, screen, glyphs, shapes));
    shown = screen;
    setRestoreBytes(restoreSequence(shapes, screen.markRow, screen.markColumn));
  }

  // Acts on what the signal handlers reported through the self-pipe.
  void handleWakeups() {
    char reasons[64];
    bool resized = false;
    bool continued = false;
    ssize_t count;
    while ((count = ::read(wakeRead, reasons, sizeof reasons)) > 0) {
      for (ssize_t i = 0; i < count; ++i) {
        resized |= reasons[i] == kWakeResized;
        continued |= reasons[i] == kWakeContinued;
      }
    }
    if (!resized && !continued) return;
    // The window may have been cleared or changed: trust nothing it shows.
    querySize();
    shown.reset();
    noticeShown = false;
    if (continued) needStart = true;
    if (last) draw(*last);
  }

  [[noreturn]] static void terminalClosed() { throw std::runtime_error("the terminal was closed"); }

  void finishWaiting(std::uint64_t now) {
    auto deadline = decoder->deadline();
    if (!deadline || *deadline > now) return;
    std::vector<Key> keys;
    decoder->expire(now, keys);
    queue.insert(queue.end(), keys.begin(), keys.end());
  }

  // Reads what the terminal has sent; false if nothing was there after all.
  bool readBytes() {
    unsigned char bytes[256];
    ssize_t count = ::read(ttyFd, bytes, sizeof bytes);
    if (count < 0) {
      if (errno == EINTR || errno == EAGAIN) return false;
      terminalClosed();
    }
    if (count == 0) terminalClosed();
    std::uint64_t now = clock.milliseconds();
    std::vector<Key> keys;
    for (ssize_t i = 0; i < count; ++i) decoder->feed(bytes[i], now, keys);
    queue.insert(queue.end(), keys.begin(), keys.end());
    return true;
  }

  // Waits for bytes, a signal or the decoder's deadline, but not past
  // `until` (milliseconds of the clock). True when bytes were read.
  bool waitOnce(std::optional<std::uint64_t> until) {
    handleWakeups();
    std::uint64_t now = clock.milliseconds();
    long long timeout = -1;
    if (auto deadline = decoder->deadline()) {
      timeout = *deadline > now ? static_cast<long long>(*deadline - now) : 0;
    }
    if (until) {
      long long left = *until > now ? static_cast<long long>(*until - now) : 0;
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    pollfd fds[2] = {{ttyFd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
    int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(timeout, INT_MAX)));
    if (ready < 0) {
      if (errno == EINTR) return false;
      throw systemError("poll on the terminal");
    }
    bool read = false;
    if (fds[1].revents != 0) handleWakeups();
    if (fds[0].revents & POLLIN) {
      read = readBytes();
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      terminalClosed();
    }
    finishWaiting(clock.milliseconds());
    return read;
  }

  // Takes in every byte already waiting, without waiting for more.
  void drainWaitingBytes() {
    for (;;) {
      pollfd fd = {ttyFd, POLLIN, 0};
      int ready = ::poll(&fd, 1, 0);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || !(fd.revents & POLLIN)) return;
      if (!readBytes()) return;
    }
  }

  void installHandlers() {
    stack_t altStack{};
    altStack.ss_sp = gAltStack;
    altStack.ss_size = sizeof gAltStack;
    sigaltstack(&altStack, &previousAltStack);

    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
      int signal = kFatalSignals[i];
      struct sigaction action {};
      action.sa_handler = onFatalSignal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESETHAND | SA_ONSTACK | SA_RESTART;
      sigaction(signal, nullptr, &previousFatal[i]);
      if (mayBeIgnored(signal) && previousFatal[i].sa_handler == SIG_IGN) continue;
      sigaction(signal, &action, nullptr);
      fatalInstalled[i] = true;
    }

    sigaction(SIGTSTP, nullptr, &previousStop);
    if (previousStop.sa_handler != SIG_IGN) {
      installStopHandler();
      stopInstalled = true;
    }
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = onContinueSignal;
    sigaction(SIGCONT, &action, &previousContinue);
    action.sa_handler = onResizeSignal;
    sigaction(SIGWINCH, &action, &previousResize);
  }

  void removeHandlers() {
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
      if (fatalInstalled[i]) sigaction(kFatalSignals[i], &previousFatal[i], nullptr);
    }
    if (stopInstalled) sigaction(SIGTSTP, &previousStop, nullptr);
    sigaction(SIGCONT, &previousContinue, nullptr);
    sigaction(SIGWINCH, &previousResize, nullptr);
    sigaltstack(&previousAltStack, nullptr);
  }
};

std::unique_ptr<PosixTerminal> PosixTerminal::open(Clock& clock) {
  if (gOpen.exchange(true)) throw std::logic_error("the terminal is already open");
  int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (tty < 0) {
    gOpen.store(false);
    throw systemError("no terminal to run on (/dev/tty)");
  }
  int wake[2];
  if (tcgetattr(tty, &gSavedMode) != 0 || pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    auto error = systemError("cannot use the terminal");
    ::close(tty);
    gOpen.store(false);
    throw error;
  }
  gRawMode = rawModeOf(gSavedMode);
  const char* term = std::getenv("TERM");
  auto state = std::make_unique<State>(clock, tty, wake[0], wake[1], localeIsUtf8(),
                                       cursorShapesForTerm(term ? term : ""));
  gTtyFd.store(tty);
  gWakeFd.store(wake[1]);
  // Until the first present, the cursor stays where the shell left it.
  setRestoreBytes(restoreSequence(state->shapes, 0, 0));
  state->installHandlers();
  if (tcsetattr(tty, TCSADRAIN, &gRawMode) != 0) {
    auto error = systemError("cannot switch the terminal to raw mode");
    state->removeHandlers();
    ::close(wake[0]);
    ::close(wake[1]);
    ::close(tty);
    gTtyFd.store(-1);
    gWakeFd.store(-1);
    gOpen.store(false);
    throw error;
  }
  gRawActive.store(true);
  state->send(state->takeStart());
  state->querySize();
  return std::unique_ptr<PosixTerminal>(new PosixTerminal(std::move(state)));
}

PosixTerminal::PosixTerminal(std::unique_ptr<State> state) : state_(std::move(state)) {}

PosixTerminal::~PosixTerminal() {
  restore();
  state_->removeHandlers();
  gWakeFd.store(-1);
  gTtyFd.store(-1);
  ::close(state_->wakeRead);
  ::close(state_->wakeWrite);
  ::close(state_->ttyFd);
  gOpen.store(false);
}

void PosixTerminal::present(const Screen& screen) {
  State& s = *state_;
  s.handleWakeups();
  s.last = screen;
  s.draw(screen);
}

Key PosixTerminal::readKey() {
  State& s = *state_;
  while (s.queue.empty()) s.waitOnce(std::nullopt);
  Key key = s.queue.front();
  s.queue.pop_front();
  return key;
}

bool PosixTerminal::waitForKeyDown(Milliseconds timeout) {
  State& s = *state_;
  // Typed before the wait began: queued, but it does not end the wait.
  s.drainWaitingBytes();
  std::uint64_t now = s.clock.milliseconds();
  std::uint64_t wait = static_cast<std::uint64_t>(std::max<Milliseconds::rep>(0, timeout.count()));
  std::uint64_t until = wait > UINT64_MAX - now ? UINT64_MAX : now + wait;
  for (;;) {
    if (s.waitOnce(until)) return true;
    if (s.clock.milliseconds() >= until) return false;
  }
}

void PosixTerminal::discardKeys() {
  State& s = *state_;
  tcflush(s.ttyFd, TCIFLUSH);
  s.queue.clear();
  s.decoder.emplace(s.utf8);
}

void PosixTerminal::beep() { state_->send("\a"); }

void PosixTerminal::suspend() {
  State& s = *state_;
  // Type-ahead stays in the terminal for after the child (TCSADRAIN).
  leaveRawMode(TCSADRAIN);
  s.shown.reset();
  s.noticeShown = false;
  s.needStart = true;
}

void PosixTerminal::resume() {
  State& s = *state_;
  if (gRawActive.load()) return;
  if (tcsetattr(s.ttyFd, TCSADRAIN, &gRawMode) != 0)
    throw systemError("cannot take the terminal back");
  gRawAtStop.store(false);
  gRawActive.store(true);
  s.querySize();
  s.shown.reset();
  s.noticeShown = false;
  s.needStart = true;
}

void PosixTerminal::restore() {
  // Keys typed but not read are dropped, not handed to the shell.
  leaveRawMode(TCSAFLUSH);
}

}  // namespace vortim
