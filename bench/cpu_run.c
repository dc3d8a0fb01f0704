/* Runs one command as a child and prints its cost as a whole process:
 *   cpu_run CMD ARGS...  ->  "cpu_seconds wall_seconds peak_kilobytes"
 * CPU is user + system time from wait4's rusage (to the microsecond, its threads
 * included), wall from the monotonic clock, peak the largest resident set. This parent
 * is small, so the resident set the child inherits before its exec is far below any
 * player's. Output and errors of the command go to /dev/null; exits with its status. */
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fputs("usage: cpu_run CMD [ARGS...]\n", stderr);
    return 2;
  }
  struct timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  pid_t pid = fork();
  if (pid < 0) return perror("fork"), 2;
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  struct rusage u;
  if (wait4(pid, &status, 0, &u) < 0) return perror("wait4"), 2;
  clock_gettime(CLOCK_MONOTONIC, &b);
  double cpu = u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  double wall = (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9;
  printf("%.6f %.6f %ld\n", cpu, wall, u.ru_maxrss);
  if (!WIFEXITED(status)) return 1;
  return WEXITSTATUS(status);
}
