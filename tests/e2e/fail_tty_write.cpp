// Loaded into the program under test (LD_PRELOAD) by the end-to-end tests:
// the first write to the terminal that holds VORTIM_FAIL_WRITE_HOLDING fails
// with EIO and writes nothing, as a terminal write can fail once. Test code
// only; no installed program loads it.
#include <dlfcn.h>
#include <errno.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {
bool gFailed = false;
}

extern "C" ssize_t write(int fd, const void* bytes, size_t length) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
  const char* holding = std::getenv("VORTIM_FAIL_WRITE_HOLDING");
  if (!gFailed && holding && *holding && isatty(fd)) {
    std::string_view text(static_cast<const char*>(bytes), length);
    if (text.find(holding) != std::string_view::npos) {
      gFailed = true;
      errno = EIO;
      return -1;
    }
  }
  return real(fd, bytes, length);
}
