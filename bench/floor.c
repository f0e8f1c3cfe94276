/* The floors under an edit or a delete: the least a program must do to
 * change one record of FILE safely, with one file or with two.
 *
 * one-file: reads FILE in blocks of 1 MiB, puts the last name of every line
 * (the first quoted text) in capitals in the block itself, changes the one
 * record whose last name is NAME (its city becomes Boston) or leaves it out,
 * writes the blocks to a temporary beside FILE, syncs it, renames it over
 * FILE and syncs the folder.
 *
 * two-file: the same lines go to a scratch file beside FILE first; that is
 * read back in blocks and written to the temporary, which is synced and
 * renamed over FILE, the folder synced, and then the scratch file emptied:
 * the least work of a rewrite through a scratch file.
 *
 * one-file-early: the one-file floor that also sets the disk going on what
 * it wrote every 8 MiB (sync_file_range, no wait), as the program does, so
 * that its sync waits for the last blocks only.
 *
 * No parsing beyond that.
 *
 *   bench_floor one-file|one-file-early|two-file edit|delete NAME FILE
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kBlock = 1 << 20, kLongestLine = 4096, kWriteBackStep = 8 << 20 };

static int early; /* one-file-early */

static int writeAll(int fd, const char* bytes, size_t length) {
  static size_t sinceHint;
  sinceHint += length;
  while (length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n <= 0) return -1;
    bytes += n;
    length -= (size_t)n;
  }
  if (early && sinceHint >= kWriteBackStep) {
    sinceHint = 0;
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  return 0;
}

/* The line at `at`, its line end included, with its last name put in
 * capitals; true when that name is NAME. */
static int capitalise(char* at, size_t length, const char* name, size_t nameLength) {
  size_t i = 1;
  for (; i < length && at[i] != '"'; ++i) {
    if (at[i] >= 'a' && at[i] <= 'z') at[i] = (char)(at[i] - 32);
  }
  return i - 1 == nameLength && memcmp(at + 1, name, nameLength) == 0;
}

/* NAME's line, changed or left out. */
static int changed(int out, const char* at, size_t length, int delete) {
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
  if (!close) return writeAll(out, at, length);
  return writeAll(out, at, open + 1) || writeAll(out, "Boston", 6) ||
         writeAll(out, at + close, length - close);
}

/* Every line of `in` to `out`, changed as above. */
static int rewrite(int in, int out, const char* name, int delete) {
  static char block[kBlock + kLongestLine];
  size_t nameLength = strlen(name);
  size_t kept = 0; /* the start of a line cut by the block's end */
  for (;;) {
    ssize_t n = read(in, block + kept, kBlock);
    if (n < 0) return -1;
    size_t fill = kept + (size_t)n, start = 0, run = 0;
    while (start < fill) {
      char* lf = memchr(block + start, '\n', fill - start);
      /* A line cut by the block's end waits for the next block, unless the
       * file ends there. */
      if (!lf && n > 0) break;
      size_t end = lf ? (size_t)(lf - block) + 1 : fill;
      if (capitalise(block + start, end - start, name, nameLength)) {
        if (writeAll(out, block + run, start - run) ||
            changed(out, block + start, end - start, delete))
          return -1;
        run = end;
      }
      start = end;
    }
    if (writeAll(out, block + run, start - run) != 0) return -1;
    kept = fill - start;
    if (n == 0) return 0;
    if (kept > kLongestLine) return fprintf(stderr, "line too long\n"), -1;
    memmove(block, block + start, kept);
  }
}

static int copyAll(int in, int out) {
  static char block[kBlock];
  for (;;) {
    ssize_t n = read(in, block, sizeof block);
    if (n < 0) return -1;
    if (n == 0) return 0;
    if (writeAll(out, block, (size_t)n) != 0) return -1;
  }
}

int main(int argc, char** argv) {
  if (argc != 5 ||
      (strcmp(argv[1], "one-file") != 0 && strcmp(argv[1], "one-file-early") != 0 &&
       strcmp(argv[1], "two-file") != 0) ||
      (strcmp(argv[2], "edit") != 0 && strcmp(argv[2], "delete") != 0)) {
    fprintf(stderr, "usage: %s one-file|one-file-early|two-file edit|delete NAME FILE\n", argv[0]);
    return 2;
  }
  early = strcmp(argv[1], "one-file-early") == 0;
  int twoFile = strcmp(argv[1], "two-file") == 0;
  int delete = strcmp(argv[2], "delete") == 0;
  const char* name = argv[3];
  const char* file = argv[4];
  char temporary[4096], scratchName[4096], folderName[4096];
  snprintf(temporary, sizeof temporary, "%s.floor", file);
  snprintf(scratchName, sizeof scratchName, "%s.scratch", file);
  snprintf(folderName, sizeof folderName, "%s", file);
  int in = open(file, O_RDONLY);
  int out = open(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0) return perror(file), 1;

  int scratch = -1;
  if (twoFile) {
    scratch = open(scratchName, O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (scratch < 0 || rewrite(in, scratch, name, delete) != 0 ||
        lseek(scratch, 0, SEEK_SET) != 0 || copyAll(scratch, out) != 0) {
      return perror("scratch"), 1;
    }
  } else if (rewrite(in, out, name, delete) != 0) {
    return perror("rewrite"), 1;
  }
  int folder = open(dirname(folderName), O_RDONLY | O_DIRECTORY);
  if (fsync(out) != 0 || close(out) != 0 || close(in) != 0 || rename(temporary, file) != 0 ||
      folder < 0 || fsync(folder) != 0) {
    return perror("finish"), 1;
  }
  close(folder);
  /* Emptied once the new file is in place, as a scratch file is. */
  if (twoFile && (ftruncate(scratch, 0) != 0 || close(scratch) != 0)) return perror("scratch"), 1;
  return 0;
}
