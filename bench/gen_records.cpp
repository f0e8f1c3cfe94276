// Writes the benchmarks' database file (records.h).
//
//   bench_gen_records COUNT FILE          record lines, CR LF
//   bench_gen_records COUNT FILE --rec    the same records for GNU recutils
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "records.h"

int main(int argc, char** argv) {
  using namespace vortim::bench;
  if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--rec") != 0)) {
    std::fprintf(stderr, "usage: %s COUNT FILE [--rec]\n", argv[0]);
    return 2;
  }
  long count = std::strtol(argv[1], nullptr, 10);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (count < 1 || !out) {
    std::fprintf(stderr, "%s: bad count or cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  std::string file = databaseFile(count, argc == 4 ? RecordFormat::Rec : RecordFormat::Line);
  bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  return std::fclose(out) == 0 && written ? 0 : 1;
}
