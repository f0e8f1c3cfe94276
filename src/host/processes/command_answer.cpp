#include "host/processes/command_answer.h"

#include <cerrno>
#include <cstring>

namespace vortim {

bool writeCommandAnswer(std::string_view program, std::FILE* out, std::FILE* err,
                        std::string_view output, std::string_view error) {
  std::fwrite(error.data(), 1, error.size(), err);
  errno = 0;
  std::fwrite(output.data(), 1, output.size(), out);
  if (std::fflush(out) == 0 && !std::ferror(out)) return true;
  // Help that never arrived is not a success (`vortim --help >/dev/full`).
  std::fprintf(err, "%.*s: write error%s%s\n", static_cast<int>(program.size()), program.data(),
               errno ? ": " : "", errno ? std::strerror(errno) : "");
  return false;
}

}  // namespace vortim
