/* The floor of bench/hangup: a program that ignores SIGHUP at its very
 * first instruction, then waits 100 ms (longer than any delay the bench
 * tries) and exits 0. What a hang-up still kills of it is killed in the
 * exec, or under emulation in the emulator's own start: no program can
 * ignore the signal sooner. Built with -static -nostdlib: only system
 * calls, no C library. */
#include <sys/syscall.h>

static long system_call(long number, long a, long b, long c, long d) {
#if defined(__x86_64__)
  register long r10 __asm__("r10") = d;
  long result;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10)
                   : "rcx", "r11", "memory");
  return result;
#elif defined(__aarch64__)
  register long x0 __asm__("x0") = a;
  register long x1 __asm__("x1") = b;
  register long x2 __asm__("x2") = c;
  register long x3 __asm__("x3") = d;
  register long x8 __asm__("x8") = number;
  __asm__ volatile("svc #0"
                   : "+r"(x0)
                   : "r"(x1), "r"(x2), "r"(x3), "r"(x8)
                   : "memory");
  return x0;
#elif defined(__arm__)
  register long r0 __asm__("r0") = a;
  register long r1 __asm__("r1") = b;
  register long r2 __asm__("r2") = c;
  register long r3 __asm__("r3") = d;
  register long r7 __asm__("r7") = number;
  __asm__ volatile("svc #0"
                   : "+r"(r0)
                   : "r"(r1), "r"(r2), "r"(r3), "r"(r7)
                   : "memory");
  return r0;
#else
#error "no system call sequence for this machine"
#endif
}

/* The kernel's sigaction: handler SIG_IGN (1), no flags, empty mask. */
static const unsigned long ignore[4] = {1, 0, 0, 0};
/* The kernel's timespec: seconds, nanoseconds. */
static const long nap[2] = {0, 100000000};

void _start(void) {
  system_call(SYS_rt_sigaction, 1 /* SIGHUP */, (long)ignore, 0, 8);
  system_call(SYS_clock_nanosleep, 1 /* CLOCK_MONOTONIC */, 0, (long)nap, 0);
  system_call(SYS_exit_group, 0, 0, 0, 0);
  for (;;) {
  }
}
