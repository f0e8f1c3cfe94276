/* The floor under the edit and delete passes: every line of SOURCE appended
 * to TARGET with nothing else done, in one of two ways.
 *
 *   bench_scratch_loops reopen SOURCE TARGET   per line: open, a read of the
 *                                              last 128 bytes, one write, close
 *   bench_scratch_loops once SOURCE TARGET     one open, one write per line
 */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

enum { kBlock = 65536, kLookBack = 128 };

static int appendReopening(const char* target, const char* line, size_t length) {
  char tail[kLookBack];
  int fd = open(target, O_RDWR | O_CREAT, 0600);
  if (fd < 0) return -1;
  off_t end = lseek(fd, 0, SEEK_END);
  off_t from = end > kLookBack ? end - kLookBack : 0;
  int ok = lseek(fd, from, SEEK_SET) >= 0 && read(fd, tail, (size_t)(end - from)) >= 0 &&
           write(fd, line, length) == (ssize_t)length;
  return close(fd) == 0 && ok ? 0 : -1;
}

int main(int argc, char** argv) {
  if (argc != 4 || (strcmp(argv[1], "reopen") != 0 && strcmp(argv[1], "once") != 0)) {
    fprintf(stderr, "usage: %s reopen|once SOURCE TARGET\n", argv[0]);
    return 2;
  }
  int reopen = strcmp(argv[1], "reopen") == 0;
  int source = open(argv[2], O_RDONLY);
  int target = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (source < 0 || target < 0) {
    perror("open");
    return 1;
  }
  if (reopen) close(target);

  static char block[kBlock + 4096];
  size_t held = 0;
  for (;;) {
    ssize_t count = read(source, block + held, kBlock - held);
    if (count < 0) {
      perror("read");
      return 1;
    }
    held += (size_t)count;
    size_t start = 0;
    for (;;) {
      char* lf = memchr(block + start, '\n', held - start);
      if (!lf && count > 0) break;
      size_t end = lf ? (size_t)(lf - block) + 1 : held;
      if (end == start) break;
      int failed = reopen ? appendReopening(argv[3], block + start, end - start)
                          : write(target, block + start, end - start) != (ssize_t)(end - start);
      if (failed) {
        perror("write");
        return 1;
      }
      start = end;
    }
    memmove(block, block + start, held - start);
    held -= start;
    if (count == 0) break;
  }
  return reopen || close(target) == 0 ? 0 : 1;
}
