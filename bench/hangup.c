/* A caller hanging up just after the BBS starts the door: `hangup N MICROS
 * PROGRAM ARGS...` starts PROGRAM N times, one after another, sends each a
 * SIGHUP MICROS microseconds after its exec has begun (when the kernel
 * closes the descriptors marked close-on-exec: the old program is gone and
 * the new one is being loaded), and waits for it. A signal that comes
 * before the program has set itself to ignore it ends the program at once.
 * The wait is a sleep with the least timer slack, so that it is about as
 * long as asked: a spin would hold the processor the new program is to
 * run on, and kill it before it ran. Prints how many were killed by the
 * signal. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: hangup N MICROS PROGRAM ARGS...\n");
    return 2;
  }
  int starts = atoi(argv[1]);
  long long micros = atoll(argv[2]);
  int killed = 0;
  prctl(PR_SET_TIMERSLACK, 1UL);
  for (int i = 0; i < starts; ++i) {
    int exec_begun[2];
    if (pipe2(exec_begun, O_CLOEXEC) != 0) return 1;
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      close(exec_begun[0]);
      execv(argv[3], argv + 3);
      _exit(127);
    }
    close(exec_begun[1]);
    char byte;
    while (read(exec_begun[0], &byte, 1) != 0) {
    }
    close(exec_begun[0]);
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
