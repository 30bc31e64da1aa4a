// run-trace: runs a program one instruction at a time under ptrace and
// writes the address of each instruction it executes to OUTPUT, in hex,
// one a line (x86-64 Linux). A native run, not an emulated one: the C library
// picks its string functions for the machine's own processor, and a static
// program sets up the kernel's vDSO, neither of which it does under
// valgrind.
// Usage: run-trace OUTPUT PROGRAM [ARGUMENT...]
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: run-trace OUTPUT PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  // Never the program's: it keeps its own standard output.
  int out_fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  FILE* out = out_fd < 0 ? NULL : fdopen(out_fd, "w");
  if (out == NULL) {
    perror(argv[1]);
    return 1;
  }
  pid_t child = fork();
  if (child < 0) {
    perror("fork");
    return 1;
  }
  if (child == 0) {
    ptrace(PTRACE_TRACEME, 0, NULL, NULL);
    execv(argv[2], argv + 2);
    perror(argv[2]);
    _exit(127);
  }
  int status;
  // Stopped at the exec, before the program's first instruction.
  if (waitpid(child, &status, 0) < 0 || !WIFSTOPPED(status)) return 1;
  for (;;) {
    struct user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, child, NULL, &regs) == 0) {
      fprintf(out, "%llx\n", (unsigned long long)regs.rip);
    }
    if (ptrace(PTRACE_SINGLESTEP, child, NULL, NULL) < 0) break;
    if (waitpid(child, &status, 0) < 0 || WIFEXITED(status) ||
        WIFSIGNALED(status)) {
      break;
    }
  }
  return fclose(out) == 0 ? 0 : 1;
}
