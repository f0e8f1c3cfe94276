#include "host/posix_terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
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
#include "host/terminal_signals.h"
#include "host/unique_fd.h"
#include "host/write_all.h"

namespace vortim {
namespace {

namespace signals = terminal_signals;

std::atomic<bool> gOpen{false};

// While the terminal is not the program's and cannot be made so (in the
// background where no stop is possible), it is looked at again this often.
constexpr int kNotOursRetryMs = 1000;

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
  UniqueFd ttyFd;
  UniqueFd wakeRead;
  UniqueFd wakeWrite;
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

  State(Clock& c, UniqueFd tty, UniqueFd wakeR, UniqueFd wakeW, bool isUtf8, CursorShapes s)
      : clock(c),
        ttyFd(std::move(tty)),
        wakeRead(std::move(wakeR)),
        wakeWrite(std::move(wakeW)),
        glyphs(isUtf8 ? GlyphMode::Utf8 : GlyphMode::Ascii),
        shapes(s),
        utf8(isUtf8) {
    decoder.emplace(utf8);
  }

  // Best effort: a terminal that takes no more has no one left to show it.
  void send(const std::string& bytes) const { writeAll(ttyFd.get(), bytes.data(), bytes.size()); }

  void querySize() {
    winsize size{};
    // A terminal that cannot tell its size is taken to be large enough.
    tooSmall = ioctl(ttyFd.get(), TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
               (size.ws_row < kScreenRows || size.ws_col < kScreenColumns);
  }

  std::string takeStart() {
    if (!needStart) return {};
    needStart = false;
    return startSequence();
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
      send(takeStart() + tooSmallNotice());
      noticeShown = true;
      shown.reset();
      signals::setRestoreBytes(restoreSequence(shapes, kNoticeNextRow, 1));
      return;
    }
    noticeShown = false;
    send(takeStart() + renderScreen(shown ? &*shown : nullptr, screen, glyphs, shapes));
    shown = screen;
    signals::setRestoreBytes(restoreSequence(shapes, screen.markRow, screen.markColumn));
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

  // Keys go to the program only while it shows its screen.
  bool showsScreen() const { return signals::rawActive() && !tooSmall; }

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
    ssize_t count = ::read(ttyFd.get(), bytes, sizeof bytes);
    if (count < 0) {
      if (errno == EINTR || errno == EAGAIN) return false;
      throw TerminalClosed();
    }
    if (count == 0) throw TerminalClosed();
    std::uint64_t now = clock.milliseconds();
    std::vector<Key> keys;
    for (ssize_t i = 0; i < count; ++i) decoder->feed(bytes[i], now, keys);
    queue.insert(queue.end(), keys.begin(), keys.end());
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
    if (ready < 0 && errno != EINTR) throw systemError("poll on the terminal");
    if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) throw TerminalClosed();
  }

  // Waits for bytes, a signal or the decoder's deadline, but not past
  // `until` (milliseconds of the clock). True when bytes were read. Returns
  // at once after acting on a signal: the caller looks at the state again.
  bool waitOnce(std::optional<std::uint64_t> until) {
    if (handleWakeups()) return false;
    if (!signals::retakeOrStop()) {
      waitWhileNotOurs(until);
      return false;
    }
    if (handleWakeups()) return false;
    std::uint64_t now = clock.milliseconds();
    long long timeout = -1;
    if (auto deadline = decoder->deadline()) {
      timeout = *deadline > now ? static_cast<long long>(*deadline - now) : 0;
    }
    pollfd fds[2] = {{ttyFd.get(), POLLIN, 0}, {wakeRead.get(), POLLIN, 0}};
    int ready = ::poll(fds, 2, timeoutUntil(until, timeout));
    if (ready < 0) {
      if (errno == EINTR) return false;
      throw systemError("poll on the terminal");
    }
    bool read = false;
    if (fds[1].revents != 0) handleWakeups();
    if (fds[0].revents & POLLIN) {
      read = readBytes();
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      throw TerminalClosed();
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

std::unique_ptr<PosixTerminal> PosixTerminal::open(Clock& clock) {
  if (gOpen.exchange(true)) throw std::logic_error("the terminal is already open");
  UniqueFd tty(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (!tty.valid()) {
    gOpen.store(false);
    throw systemError("no terminal to run on (/dev/tty)");
  }
  termios saved;
  int wake[2];
  if (tcgetattr(tty.get(), &saved) != 0 || pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    auto error = systemError("cannot use the terminal");
    gOpen.store(false);
    throw error;
  }
  const char* term = std::getenv("TERM");
  int ttyFd = tty.get();
  auto state = std::make_unique<State>(clock, std::move(tty), UniqueFd(wake[0]), UniqueFd(wake[1]),
                                       localeIsUtf8(), cursorShapesForTerm(term ? term : ""));
  // Until the first present, the cursor stays where the shell left it.
  signals::setRestoreBytes(restoreSequence(state->shapes, 0, 0));
  signals::install(ttyFd, wake[1], saved, rawModeOf(saved));
  if (!signals::take()) {
    auto error = systemError("cannot switch the terminal to raw mode");
    signals::handBack(false);
    signals::uninstall();
    state.reset();
    gOpen.store(false);
    throw error;
  }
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
  s.handleWakeups();
  s.last = screen;
  s.draw(screen);
}

Key PosixTerminal::readKey() {
  State& s = *state_;
  while (s.queue.empty() || !s.showsScreen()) s.waitOnce(std::nullopt);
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
    if (s.waitOnce(until) && s.showsScreen()) return true;
    if (s.clock.milliseconds() >= until) return false;
  }
}

void PosixTerminal::discardKeys() {
  State& s = *state_;
  tcflush(s.ttyFd.get(), TCIFLUSH);
  s.queue.clear();
  s.decoder.emplace(s.utf8);
}

void PosixTerminal::beep() { state_->send("\a"); }

void PosixTerminal::suspend() {
  // Type-ahead stays in the terminal for after the child.
  signals::handBack(false);
  state_->forgetWindow();
}

void PosixTerminal::resume() {
  State& s = *state_;
  if (!signals::take()) throw systemError("cannot take the terminal back");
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
  // Keys typed but not read are dropped, not handed to the shell.
  signals::handBack(true);
}

}  // namespace vortim
