/* The floor under an edit or a delete: the least a program must do to
 * change one record of FILE safely. It reads FILE in 64 KiB blocks, writes
 * every line to a temporary beside it with its last name (the first quoted
 * text) in capitals, the one record whose last name is NAME changed (its
 * city becomes Boston) or left out, then syncs the temporary, renames it
 * over FILE and syncs the folder. No parsing beyond that, no scratch file.
 *
 *   bench_floor edit|delete NAME FILE
 */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kBlock = 65536, kLongestLine = 4096 };

static char out[kBlock];
static size_t outFill;
static int outFd;

static int flush(void) {
  size_t done = 0;
  while (done < outFill) {
    ssize_t n = write(outFd, out + done, outFill - done);
    if (n <= 0) return -1;
    done += (size_t)n;
  }
  outFill = 0;
  return 0;
}

static int put(const char* bytes, size_t length) {
  while (length > 0) {
    size_t room = sizeof out - outFill;
    size_t n = length < room ? length : room;
    memcpy(out + outFill, bytes, n);
    outFill += n;
    bytes += n;
    length -= n;
    if (outFill == sizeof out && flush() != 0) return -1;
  }
  return 0;
}

/* One line, its line end included: the last name in capitals, then the
 * change if it is NAME's. */
static int line(char* at, size_t length, const char* name, int delete) {
  size_t i = 1;
  for (; i < length && at[i] != '"'; ++i) {
    if (at[i] >= 'a' && at[i] <= 'z') at[i] = (char)(at[i] - 32);
  }
  if (i - 1 != strlen(name) || memcmp(at + 1, name, i - 1) != 0) return put(at, length);
  if (delete) return 0;
  /* The city is the fourth quoted text: between the 7th and 8th quotes. */
  size_t quotes = 0, open = 0, close = 0;
  for (size_t j = 0; j < length; ++j) {
    if (at[j] != '"') continue;
    if (++quotes == 7) open = j;
    if (quotes == 8) {
      close = j;
      break;
    }
  }
  if (!close) return put(at, length);
  return put(at, open + 1) || put("Boston", 6) || put(at + close, length - close);
}

int main(int argc, char** argv) {
  if (argc != 4 || (strcmp(argv[1], "edit") != 0 && strcmp(argv[1], "delete") != 0)) {
    fprintf(stderr, "usage: %s edit|delete NAME FILE\n", argv[0]);
    return 2;
  }
  const char* name = argv[2];
  const char* file = argv[3];
  int delete = strcmp(argv[1], "delete") == 0;
  char temporary[4096], folderName[4096];
  snprintf(temporary, sizeof temporary, "%s.floor", file);
  snprintf(folderName, sizeof folderName, "%s", file);
  int in = open(file, O_RDONLY);
  outFd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || outFd < 0) return perror(file), 1;

  static char block[kBlock + kLongestLine];
  size_t kept = 0; /* the start of a line cut by the block's end */
  for (;;) {
    ssize_t n = read(in, block + kept, kBlock);
    if (n < 0) return perror("read"), 1;
    size_t fill = kept + (size_t)n, start = 0;
    for (char* lf; (lf = memchr(block + start, '\n', fill - start)) != NULL;) {
      size_t end = (size_t)(lf - block) + 1;
      if (line(block + start, end - start, name, delete) != 0) return perror("write"), 1;
      start = end;
    }
    kept = fill - start;
    if (n == 0) {
      if (kept > 0 && line(block + start, kept, name, delete) != 0) return perror("write"), 1;
      break;
    }
    if (kept > kLongestLine) return fprintf(stderr, "line too long\n"), 1;
    memmove(block, block + start, kept);
  }
  int folder = open(dirname(folderName), O_RDONLY | O_DIRECTORY);
  if (flush() != 0 || fsync(outFd) != 0 || close(outFd) != 0 || close(in) != 0 ||
      rename(temporary, file) != 0 || folder < 0 || fsync(folder) != 0) {
    return perror("finish"), 1;
  }
  close(folder);
  return 0;
}
