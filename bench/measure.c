/* Runs a command and writes to RESULT one line: its wall time in
 * nanoseconds, its peak resident set in KiB and its exit status (-1 when a
 * signal ended it). Small, so that the peak measured is the command's own:
 * a child counts the memory of its parent up to its exec.
 *
 *   bench_measure RESULT COMMAND [ARGUMENT...]
 */
#define _GNU_SOURCE
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long nowNs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s RESULT COMMAND [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  long long start = nowNs();
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    perror(argv[2]);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) {
    perror("bench_measure");
    return 1;
  }
  long long wall = nowNs() - start;
  FILE* result = fopen(argv[1], "w");
  if (!result) {
    perror(argv[1]);
    return 1;
  }
  fprintf(result, "%lld %ld %d\n", wall, usage.ru_maxrss,
          WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return fclose(result) == 0 ? 0 : 1;
}
