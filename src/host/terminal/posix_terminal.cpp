#include "host/terminal/posix_terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "host/descriptors/unique_fd.h"
#include "host/descriptors/write_all.h"
#include "host/keys/key.h"
#include "host/keys/key_decoder.h"
#include "host/screen/terminal_output.h"
#include "host/terminal/locale_encoding.h"
#include "host/terminal/posix_terminal_signals.h"
#include "host/terminal/terminal_description.h"

namespace vortim {
namespace {

namespace signals = terminal_signals;

std::atomic<bool> gOpen{false};

// While the terminal is not the program's and cannot be made so (in the
// background where no stop is possible), it is looked at again this often.
constexpr int kNotOursRetryMs = 1000;
// Refused keys ring the bell at most this often.
constexpr std::uint64_t kBeepIntervalMs = 250;
// A terminal that is no controlling one sends no SIGWINCH: its size is
// looked at this often instead.
constexpr long long kSizeWatchMs = 250;

termios rawModeOf(const termios& mode) {
  termios raw = mode;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY);
  // Output bytes go out unchanged; the screen is drawn with cursor moves only.
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // Reads happen only after poll() reported bytes, so one byte is enough.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

std::string systemText(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

struct PosixTerminal::State {
  Clock& clock;
  UniqueFd ttyFd;
  UniqueFd wakeRead;
  UniqueFd wakeWrite;
  GlyphMode glyphs;
  CursorShapes shapes;
  KeypadMode keypad;
  // The cursor shape was set: the terminal's own goes back at the end.
  bool shapeChanged = false;
  InputEncoding encoding;
  std::vector<KeyString> describedKeys;
  std::optional<KeyDecoder> decoder;
  std::deque<Key> queue;
  // What the terminal shows now; none when unknown (next draw is full).
  std::optional<Screen> shown;
  // The last Screen presented, drawn again after a resize or a stop.
  std::optional<Screen> last;
  bool needStart = true;
  bool tooSmall = false;
  int rows = 0;
  int columns = 0;
  bool noticeShown = false;
  // A leaving key came while the notice showed: the run ends at the next
  // key read, and no wait holds it up.
  bool leaveAsked = false;
  // A present made while keys were already waiting: drawn before the next
  // wait, so that a paste costs one frame rather than one for each key. A
  // frame whose write failed is drawn again the same way.
  bool drawPending = false;
  // When the bell last sounded; a paste of refused keys rings it a few
  // times a second, not once for each key.
  std::optional<std::uint64_t> lastBeepMs;
  // The terminal is the process's controlling one (SIGWINCH comes).
  bool controlling = true;

  State(Clock& c, UniqueFd tty, UniqueFd wakeR, UniqueFd wakeW, const std::string& codeset,
        CursorShapes s, std::vector<KeyString> keys)
      : clock(c),
        ttyFd(std::move(tty)),
        wakeRead(std::move(wakeR)),
        wakeWrite(std::move(wakeW)),
        glyphs(isUtf8Codeset(codeset) ? GlyphMode::Utf8 : GlyphMode::Ascii),
        shapes(std::move(s)),
        encoding(inputEncodingFor(codeset)),
        describedKeys(std::move(keys)) {
    newDecoder();
  }

  void newDecoder() { decoder.emplace(encoding, describedKeys); }

  // Best effort: a terminal that takes no more has no one left to show it.
  // False when not all of `bytes` went out.
  bool send(const std::string& bytes) const {
    return writeAll(ttyFd.get(), bytes.data(), bytes.size()) == 0;
  }

  void querySize() {
    winsize size{};
    // A terminal that cannot tell its size is taken to be large enough.
    tooSmall = ioctl(ttyFd.get(), TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
               (size.ws_row < kScreenRows || size.ws_col < kScreenColumns);
    rows = size.ws_row;
    columns = size.ws_col;
  }

  std::string takeStart() {
    if (!needStart) return {};
    needStart = false;
    return startSequence(keypad);
  }

  // Nothing more is known of what the window shows.
  void forgetWindow() {
    shown.reset();
    noticeShown = false;
    needStart = true;
  }

  void draw(const Screen& screen) {
    if (!signals::rawActive()) return;
    if (tooSmall) {
      if (noticeShown) return;
      noticeShown = send(takeStart() + tooSmallNotice(rows, columns));
      if (!noticeShown) needStart = true;
      shown.reset();
      signals::setRestoreBytes(restoreSequence(shapes, shapeChanged, kNoticeNextRow, 1, keypad));
      return;
    }
    noticeShown = false;
    // Set before the frame goes out, so that a signal during the write
    // still puts the shape back.
    if (screen.mark != CursorMark::Hidden && !shapes.empty() && !shapeChanged) {
      shapeChanged = true;
      signals::setRestoreBytes(restoreSequence(shapes, true, 0, 0, keypad));
    }
    if (send(takeStart() + renderScreen(shown ? &*shown : nullptr, screen, glyphs, shapes))) {
      shown = screen;
    } else {
      // What the window shows now is anyone's guess: the next frame is
      // drawn whole, not as changes to one that did not arrive, and this
      // one is tried again before any wait, so no one waits at a screen
      // that never arrived.
      forgetWindow();
      drawPending = true;
    }
    signals::setRestoreBytes(
        restoreSequence(shapes, shapeChanged, screen.markRow, screen.markColumn, keypad));
  }

  // Without SIGWINCH, a size that changed is reported as the handler would.
  void watchSize() {
    if (controlling) return;
    winsize size{};
    if (ioctl(ttyFd.get(), TIOCGWINSZ, &size) != 0) return;
    if (size.ws_row == rows && size.ws_col == columns) return;
    char why = signals::kWakeResized;
    ssize_t ignored = ::write(wakeWrite.get(), &why, 1);
    (void)ignored;
  }

  // Acts on what the signal handlers reported through the self-pipe; true
  // when there was something to act on.
  bool handleWakeups() {
    char reasons[64];
    bool resized = false;
    bool redraw = false;
    ssize_t count;
    while ((count = ::read(wakeRead.get(), reasons, sizeof reasons)) > 0) {
      for (ssize_t i = 0; i < count; ++i) {
        resized |= reasons[i] == signals::kWakeResized;
        redraw |= reasons[i] == signals::kWakeRedraw;
      }
    }
    if (!resized && !redraw) return false;
    // The window may have been cleared or changed: trust nothing it shows.
    querySize();
    shown.reset();
    noticeShown = false;
    if (redraw) needStart = true;
    if (last) draw(*last);
    return true;
  }

  void drawIfPending() {
    if (!drawPending) return;
    drawPending = false;
    if (last) draw(*last);
  }

  // Keys go to the program only while it shows its screen.
  bool showsScreen() const { return signals::rawActive() && !tooSmall; }

  void finishWaiting(std::uint64_t now) {
    auto deadline = decoder->deadline();
    if (!deadline || *deadline > now) return;
    std::vector<Key> keys;
    decoder->expire(now, keys);
    takeKeys(keys);
  }

  void takeKeys(const std::vector<Key>& keys) {
    if (tooSmall && std::any_of(keys.begin(), keys.end(), leavesAtNotice)) leaveAsked = true;
    queue.insert(queue.end(), keys.begin(), keys.end());
  }

  // Reads what the terminal has sent; false if nothing was there after all.
  bool readBytes() {
    unsigned char bytes[256];
    ssize_t count = ::read(ttyFd.get(), bytes, sizeof bytes);
    if (count < 0) {
      if (errno == EINTR || errno == EAGAIN) return false;
      throw TerminalEnded{TerminalEnded::Why::Closed, {}};
    }
    if (count == 0) throw TerminalEnded{TerminalEnded::Why::Closed, {}};
    std::uint64_t now = clock.milliseconds();
    std::vector<Key> keys;
    for (ssize_t i = 0; i < count; ++i) decoder->feed(bytes[i], now, keys);
    takeKeys(keys);
    return true;
  }

  int timeoutUntil(std::optional<std::uint64_t> until, long long timeout) {
    if (until) {
      std::uint64_t now = clock.milliseconds();
      long long left = *until > now ? static_cast<long long>(*until - now) : 0;
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    return static_cast<int>(std::min<long long>(timeout, INT_MAX));
  }

  // The terminal is not the program's: waits for a signal or a hang-up
  // without reading keys, for at most kNotOursRetryMs.
  void waitWhileNotOurs(std::optional<std::uint64_t> until) {
    pollfd fds[2] = {{ttyFd.get(), 0, 0}, {wakeRead.get(), POLLIN, 0}};
    int ready = ::poll(fds, 2, timeoutUntil(until, kNotOursRetryMs));
    if (ready < 0 && errno != EINTR)
      throw TerminalEnded{TerminalEnded::Why::Failed, systemText("poll on the terminal")};
    if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)))
      throw TerminalEnded{TerminalEnded::Why::Closed, {}};
  }

  // Waits for bytes, a signal or the decoder's deadline, but not past
  // `until` (milliseconds of the clock). True when bytes were read. Returns
  // at once after acting on a signal: the caller looks at the state again.
  bool waitOnce(std::optional<std::uint64_t> until) {
    drawIfPending();
    if (handleWakeups()) return false;
    if (!signals::retakeOrStop()) {
      waitWhileNotOurs(until);
      return false;
    }
    watchSize();
    if (handleWakeups()) return false;
    std::uint64_t now = clock.milliseconds();
    long long timeout = controlling ? -1 : kSizeWatchMs;
    if (auto deadline = decoder->deadline()) {
      long long left = *deadline > now ? static_cast<long long>(*deadline - now) : 0;
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    pollfd fds[2] = {{ttyFd.get(), POLLIN, 0}, {wakeRead.get(), POLLIN, 0}};
    int ready = ::poll(fds, 2, timeoutUntil(until, timeout));
    if (ready < 0) {
      if (errno == EINTR) return false;
      throw TerminalEnded{TerminalEnded::Why::Failed, systemText("poll on the terminal")};
    }
    bool read = false;
    if (fds[1].revents != 0) handleWakeups();
    if (fds[0].revents & POLLIN) {
      read = readBytes();
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      throw TerminalEnded{TerminalEnded::Why::Closed, {}};
    }
    finishWaiting(clock.milliseconds());
    return read;
  }

  // Takes in every byte already waiting, without waiting for more.
  void drainWaitingBytes() {
    // Not the program's to read (in the background, the shell's).
    if (!signals::rawActive()) return;
    for (;;) {
      pollfd fd = {ttyFd.get(), POLLIN, 0};
      int ready = ::poll(&fd, 1, 0);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || !(fd.revents & POLLIN)) return;
      if (!readBytes()) return;
    }
  }
};

namespace {

// The terminal that standard input and output both are, for a process
// without a controlling terminal (setsid, su -c); -1 where they are not one.
int standardTerminal() {
  struct stat in {};
  struct stat out {};
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || fstat(STDIN_FILENO, &in) != 0 ||
      fstat(STDOUT_FILENO, &out) != 0 || !S_ISCHR(in.st_mode) || in.st_rdev != out.st_rdev) {
    return -1;
  }
  // Read and written through one descriptor; a read-only standard input is
  // paired with standard output's.
  int flags = fcntl(STDIN_FILENO, F_GETFL);
  int source = flags >= 0 && (flags & O_ACCMODE) == O_RDWR ? STDIN_FILENO : STDOUT_FILENO;
  flags = fcntl(source, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) != O_RDWR) {
    errno = ENXIO;
    return -1;
  }
  return fcntl(source, F_DUPFD_CLOEXEC, 3);
}

UniqueFd openTerminal() {
  UniqueFd tty(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (tty.valid()) return tty;
  int error = errno;
  tty.reset(standardTerminal());
  if (!tty.valid()) errno = error;
  return tty;
}

}  // namespace

Allowed<std::unique_ptr<PosixTerminal>> PosixTerminal::open(Clock& clock) {
  const char* termVariable = std::getenv("TERM");
  std::string term = termVariable ? termVariable : "";
  TerminalDescription description = describeTerminal(term);
  // Refused before a single byte goes to it.
  if (!description.addressable) {
    return Refusal{"", "the terminal (TERM=" + term + ") cannot place its cursor",
                   "a full-screen terminal is needed"};
  }
  if (gOpen.exchange(true)) return Refusal{"", "the terminal is already open", ""};
  UniqueFd tty = openTerminal();
  if (!tty.valid()) {
    gOpen.store(false);
    return Refusal{"", systemText("no terminal to run on (/dev/tty)"), ""};
  }
  termios saved;
  int wake[2];
  if (tcgetattr(tty.get(), &saved) != 0 || pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    Refusal refusal{"", systemText("cannot use the terminal"), ""};
    gOpen.store(false);
    return refusal;
  }
  int ttyFd = tty.get();
  auto state = std::make_unique<State>(clock, std::move(tty), UniqueFd(wake[0]), UniqueFd(wake[1]),
                                       localeCodeset(), cursorShapesFor(description, term),
                                       std::move(description.keys));
  state->keypad = description.keypad;
  // Until the first present, the cursor stays where the shell left it.
  signals::setRestoreBytes(restoreSequence(state->shapes, false, 0, 0, state->keypad));
  signals::install(ttyFd, wake[1], saved, rawModeOf(saved));
  if (!signals::take()) {
    Refusal refusal{"", systemText("cannot switch the terminal to raw mode"), ""};
    signals::handBack(false);
    signals::uninstall();
    state.reset();
    gOpen.store(false);
    return refusal;
  }
  state->controlling = tcgetpgrp(ttyFd) >= 0 || errno != ENOTTY;
  state->send(state->takeStart());
  state->querySize();
  return std::unique_ptr<PosixTerminal>(new PosixTerminal(std::move(state)));
}

PosixTerminal::PosixTerminal(std::unique_ptr<State> state) : state_(std::move(state)) {}

PosixTerminal::~PosixTerminal() {
  restore();
  signals::uninstall();
  state_.reset();
  gOpen.store(false);
}

void PosixTerminal::present(const Screen& screen) {
  State& s = *state_;
  s.last = screen;
  // The next key is here already: no one could see this frame before the
  // one after it.
  if (!s.queue.empty() && s.showsScreen()) {
    s.drawPending = true;
    return;
  }
  s.drawPending = false;
  s.handleWakeups();
  s.draw(screen);
}

Key PosixTerminal::readKey() {
  State& s = *state_;
  for (;;) {
    if (s.leaveAsked) throw TerminalEnded{TerminalEnded::Why::Left, {}};
    if (!s.queue.empty() && s.showsScreen()) break;
    s.waitOnce(std::nullopt);
  }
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
    if (s.leaveAsked) return true;
    if (s.waitOnce(until) && s.showsScreen()) return true;
    if (s.clock.milliseconds() >= until) return false;
  }
}

void PosixTerminal::discardKeys() {
  State& s = *state_;
  tcflush(s.ttyFd.get(), TCIFLUSH);
  s.queue.clear();
  s.newDecoder();
}

void PosixTerminal::beep() {
  State& s = *state_;
  std::uint64_t now = s.clock.milliseconds();
  if (s.lastBeepMs && now - *s.lastBeepMs < kBeepIntervalMs) return;
  s.lastBeepMs = now;
  s.send("\a");
}

void PosixTerminal::suspend() {
  state_->drawIfPending();
  // Type-ahead stays in the terminal for after the child.
  signals::handBack(false);
  state_->forgetWindow();
}

void PosixTerminal::resume() {
  State& s = *state_;
  if (!signals::take())
    throw TerminalEnded{TerminalEnded::Why::Failed, systemText("cannot take the terminal back")};
  s.querySize();
  s.forgetWindow();
}

void PosixTerminal::writeBelowChildOutput(std::string_view line) {
  std::string bytes = "\r\n";
  for (char c : line) {
    unsigned char byte = static_cast<unsigned char>(c);
    bytes += byte >= 0x20 && byte < 0x7f ? c : '?';
  }
  state_->send(bytes);
}

void PosixTerminal::restore() {
  if (signals::rawActive()) state_->drawIfPending();
  // Keys typed but not read are dropped, not handed to the shell.
  signals::handBack(true);
}

}  // namespace vortim
