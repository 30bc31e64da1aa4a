/* A caller hanging up just after the BBS starts the door: `hangup N MICROS
 * PROGRAM ARGS...` starts PROGRAM N times, one after another, sends each a
 * SIGHUP MICROS microseconds after the start (after its exec has begun, as
 * a BBS's hang-up comes), and waits for it. A signal that comes before the
 * program has set itself to ignore it ends the program at once. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: hangup N MICROS PROGRAM ARGS...\n");
    return 2;
  }
  int starts = atoi(argv[1]);
  long micros = atol(argv[2]);
  int killed = 0;
  for (int i = 0; i < starts; ++i) {
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      execv(argv[3], argv + 3);
      _exit(127);
    }
    struct timespec pause = {micros / 1000000, (micros % 1000000) * 1000};
    nanosleep(&pause, NULL);
    kill(pid, SIGHUP);
    int status;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) ++killed;
  }
  printf("%d\n", killed);
  return 0;
}
