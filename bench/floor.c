/* The floor a run is measured against: `floor N` is N process starts of a
 * program that does nothing (itself), one after another, each waited for,
 * as keldor starts its command interpreter and waits for it. */
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

extern char** environ;

int main(int argc, char** argv) {
  int starts = argc > 1 ? atoi(argv[1]) : 1;
  for (int i = 1; i < starts; ++i) {
    char* child_argv[] = {argv[0], NULL};
    pid_t pid;
    if (posix_spawn(&pid, argv[0], NULL, NULL, child_argv, environ) != 0) return 1;
    int status;
    waitpid(pid, &status, 0);
  }
  return 0;
}
