// The host machine as a POSIX system shows it: environ, /proc/self/exe,
// the clock, the screen's file, signals.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/drive.h"
#include "host/environment.h"
#include "host/host_error.h"
#include "host/host_files.h"
#include "host/mounts.h"
#include "host/trust.h"

extern char** environ;

namespace keldor {

bool same_variable(std::string_view a, std::string_view b) { return a == b; }

EnvLookup process_environment() {
  // Most names a run asks for are KELDOR_ ones, 26 for the drives alone, and
  // mostly unset, where getenv compares each with every variable: they are
  // looked for among the KELDOR_ variables alone, found in one pass.
  static constexpr std::string_view kOwn = "KELDOR_";
  std::vector<const char*> own;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, kOwn.data(), kOwn.size()) == 0) {
      own.push_back(*entry);
    }
  }
  return [own = std::move(own)](
             const std::string& name) -> std::optional<std::string> {
    if (name.compare(0, kOwn.size(), kOwn) != 0) {
      const char* value = std::getenv(name.c_str());
      if (value == nullptr) return std::nullopt;
      return std::string(value);
    }
    for (const char* entry : own) {
      if (std::strncmp(entry, name.c_str(), name.size()) == 0 &&
          entry[name.size()] == '=') {
        return std::string(entry + name.size() + 1);
      }
    }
    return std::nullopt;
  };
}

const std::vector<std::string_view>& started_environment() {
  // The entries the process was started with stay where they are, whatever
  // later becomes of environ.
  static const std::vector<std::string_view> entries = [] {
    std::vector<std::string_view> views;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      views.emplace_back(*entry);
    }
    return views;
  }();
  return entries;
}

std::string program_directory() {
  char buffer[4096];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(length));
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::optional<std::string> default_drive_root(char letter,
                                              const EnvLookup& lookup) {
  if (letter != 'C') return std::nullopt;
  std::optional<std::string> home = lookup("HOME");
  if (!home || home->empty()) return std::nullopt;
  return *home + "/.keldor/drive_c";
}

LocalTime read_local_clock() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  return LocalTime{local.tm_year + 1900,
                   local.tm_mon + 1,
                   local.tm_mday,
                   local.tm_hour,
                   local.tm_min,
                   local.tm_sec,
                   static_cast<int>(now.tv_nsec / 1000),
                   static_cast<std::int64_t>(now.tv_sec)};
}

LocalTime local_time_at(std::int64_t epoch_seconds) {
  time_t moment = static_cast<time_t>(epoch_seconds);
  tm local{};
  ::localtime_r(&moment, &local);
  return LocalTime{local.tm_year + 1900,
                   local.tm_mon + 1,
                   local.tm_mday,
                   local.tm_hour,
                   local.tm_min,
                   local.tm_sec,
                   0,
                   epoch_seconds};
}

std::string current_directory() {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return "/";
  return buffer;
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

namespace host_files {

int open_named_for_writing(const std::string& path, int flags, int mode) {
  int fd =
      host_files::open_trusting_links(path, O_WRONLY | O_CREAT | flags, mode);
  if (fd < 0) return -1;
  struct stat info;
  if (::fstat(fd, &info) != 0 ||
      (S_ISREG(info.st_mode) && info.st_nlink != 1)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace host_files

namespace {

// Returns the descriptor /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N or
// /proc/self/fd/N stands for, or -1 for any other name.
int descriptor_named(const std::string& path) {
  if (path == "/dev/stdin") return kStandardInput;
  if (path == "/dev/stdout") return kStandardOutput;
  if (path == "/dev/stderr") return kStandardError;
  for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    std::string_view number =
        std::string_view(path).substr(std::min(path.size(), prefix.size()));
    if (path.starts_with(prefix) && !number.empty() && number.size() < 4 &&
        number.find_first_not_of("0123456789") == std::string_view::npos) {
      return std::stoi(std::string(number));
    }
  }
  return -1;
}

}  // namespace

int open_screen_file(const std::string& path) {
  int fd = host_files::open_named_for_writing(path, 0, 0666);
  // A pipe or a socket behind /dev/stderr has no name to open by; the
  // descriptor itself is what the name stands for.
  const int named = descriptor_named(path);
  if (fd < 0 && (errno == ENOENT || errno == ENXIO) && named >= 0) {
    fd = ::fcntl(named, F_DUPFD_CLOEXEC, 3);
    if (fd >= 0) return fd;
  }
  // Cut only once it is known to be the file it seems.
  if (fd < 0 || (host_files::is_regular_file(fd) && ::ftruncate(fd, 0) != 0)) {
    int error_number = errno;
    if (fd >= 0) ::close(fd);
    Failure failure(fault_from_host_error(error_number, HostOp::kOpen));
    if (path == "/dev/tty" && error_number == ENXIO) {
      throw failure.hint(
          "this program has no controlling terminal: the BBS starts it "
          "without one, so /dev/tty leads nowhere; give a file, a FIFO or "
          "none");
    }
    throw failure;
  }
  return fd;
}

bool prepare_terminal(int) { return true; }

bool terminal_may_be_remote() { return true; }

bool is_other_way_to_callers_line(int fd) {
  struct stat screen;
  if (::fstat(fd, &screen) != 0) return false;
  for (int other : {kStandardInput, kStandardError}) {
    struct stat info;
    if (::fstat(other, &info) == 0 && info.st_dev == screen.st_dev &&
        info.st_ino == screen.st_ino && info.st_rdev == screen.st_rdev) {
      return true;
    }
  }
  // The controlling terminal, by whatever name (/dev/tty too): the one
  // terminal whose foreground process group this process may ask for.
  return S_ISCHR(screen.st_mode) && ::isatty(fd) && ::tcgetpgrp(fd) >= 0;
}

bool is_standard_output(int fd) {
  struct stat screen_info;
  struct stat stdout_info;
  return ::fstat(fd, &screen_info) == 0 &&
         ::fstat(kStandardOutput, &stdout_info) == 0 &&
         screen_info.st_dev == stdout_info.st_dev &&
         screen_info.st_ino == stdout_info.st_ino &&
         screen_info.st_rdev == stdout_info.st_rdev;
}

int process_id() { return static_cast<int>(::getpid()); }

std::string canonical_path(const std::string& path) {
  std::string head =
      is_host_absolute(path) ? path : host_absolute(path, current_directory());
  std::string tail;
  // The longest part that is there, resolved; the rest by its text.
  for (;;) {
    char resolved[PATH_MAX];
    if (::realpath(head.c_str(), resolved) != nullptr) {
      return host_files::normal_root(std::string(resolved) + tail);
    }
    size_t slash = head.rfind('/');
    if (slash == std::string::npos || head == "/") break;
    tail = head.substr(slash) + tail;
    head = slash == 0 ? "/" : head.substr(0, slash);
  }
  return host_files::normal_root(head + tail);
}

std::vector<std::string> make_parent_directories(const std::string& path,
                                                 const DriveTrust& trust) {
  return open_drive_directory(path, trust, true).made;
}

std::string default_door_config_path() { return "/etc/keldor/door.conf"; }

SysopFile read_sysop_file(
    const std::string& path, size_t limit,
    std::function<int(int dir, const char* name, int flags)> open_part) {
  SysopFile file;
  // The file is opened from the very directory the walk checked and holds,
  // so no one can change what its name means in between.
  DriveTrust way;
  way.open_part = std::move(open_part);
  DirectoryWalk walk = open_drive_directory(host_files::parent(path), way);
  if (!walk.dir) {
    file.untrusted = walk.refusal;
    if (walk.refusal.empty()) file.error = walk.error ? walk.error : ENOENT;
    return file;
  }
  std::string name = path.substr(path.rfind('/') + 1);
  CheckedFile opened = open_checked_file(walk.dir, name.empty() ? "." : name);
  if (!opened.refusal.empty()) {
    file.untrusted = opened.refusal;
    return file;
  }
  if (!opened.fd) {
    file.error = opened.error;
    return file;
  }
  const int fd = opened.fd.get();
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    file.error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    file.untrusted = path + " is not a plain file";
  } else if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
    file.untrusted =
        path + " is " + user_named(info.st_uid) + "'s, who may change it";
  } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    file.untrusted =
        path + ((info.st_mode & S_IWOTH) != 0 ? " may be written by anyone"
                                              : " may be written by its group");
  } else {
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        file.error = errno;
        break;
      }
      file.text.append(buffer, static_cast<size_t>(got));
      if (file.text.size() > limit) {
        file.error = EFBIG;
        break;
      }
    }
  }
  if (file.error != 0 || !file.untrusted.empty()) file.text.clear();
  return file;
}

// The terminal's signals a run ignores, 0 after the last. The run takes no
// input: on DOS a lost carrier never stopped a program like this, and a
// caller dropping carrier at log-off must not cost the record. Ignored
// signals stay ignored across exec, in the programs the run starts.
extern "C" {
extern const int keldor_terminal_signals[];
extern bool keldor_signals_ignored_at_entry;
}
const int keldor_terminal_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTSTP,
                                       SIGTTIN, SIGTTOU, SIGPIPE, 0};
bool keldor_signals_ignored_at_entry = false;

// keldor_start: the entry point of a program that a BBS starts, where the
// kernel hands it control. A caller who hangs up as the door starts sends
// it SIGHUP in the exec or the C library's start, long before main, and
// that would end it; so it ignores the signals first, with nothing but
// system calls, and goes on to the C library's _start with the registers
// and stack the kernel gave it (the one register that carries something,
// a finalizer to register, kept: rdx, x0 or r0). The build links it as the
// entry of the programs a BBS starts, statically linked ones on these machines
// only. Each call is rt_sigaction(signal, &ignore, NULL, 8): `ignore` is the
// kernel's own sigaction, handler SIG_IGN (1) and all else 0, and its
// signal set is 8 bytes on each of these machines.
#define KELDOR_TEXT(x) #x
#define KELDOR_NUMBER(x) KELDOR_TEXT(x)
#if defined(__linux__) && defined(__x86_64__)
asm(R"(
  .pushsection .text.keldor_start,"ax",@progbits
  .globl keldor_start
  .type keldor_start,@function
keldor_start:
  mov %rdx, %r12
  lea keldor_terminal_signals(%rip), %rbx
1:
  movl (%rbx), %edi
  test %edi, %edi
  jz 2f
  lea .Lkeldor_ignore(%rip), %rsi
  xor %edx, %edx
  mov $8, %r10d
  mov $)" KELDOR_NUMBER(SYS_rt_sigaction) R"(, %eax
  syscall
  add $4, %rbx
  jmp 1b
2:
  movb $1, keldor_signals_ignored_at_entry(%rip)
  mov %r12, %rdx
  jmp _start
  .size keldor_start, .-keldor_start
  .section .rodata.keldor_start,"a",@progbits
  .balign 8
.Lkeldor_ignore:
  .quad 1, 0, 0, 0
  .popsection
)");
#elif defined(__linux__) && defined(__aarch64__)
asm(R"(
  .pushsection .text.keldor_start,"ax",%progbits
  .globl keldor_start
  .type keldor_start,%function
keldor_start:
  mov x19, x0
  adrp x20, keldor_terminal_signals
  add x20, x20, :lo12:keldor_terminal_signals
  adrp x21, .Lkeldor_ignore
  add x21, x21, :lo12:.Lkeldor_ignore
1:
  ldr w0, [x20], #4
  cbz w0, 2f
  mov x1, x21
  mov x2, #0
  mov x3, #8
  mov x8, #)" KELDOR_NUMBER(SYS_rt_sigaction) R"(
  svc #0
  b 1b
2:
  adrp x9, keldor_signals_ignored_at_entry
  mov w10, #1
  strb w10, [x9, :lo12:keldor_signals_ignored_at_entry]
  mov x0, x19
  b _start
  .size keldor_start, .-keldor_start
  .section .rodata.keldor_start,"a",%progbits
  .balign 8
.Lkeldor_ignore:
  .quad 1, 0, 0, 0
  .popsection
)");
#elif defined(__linux__) && defined(__arm__)
// In ARM state whatever the compiler's own; _start is reached with bx, so
// it may be either.
#if defined(__thumb__)
#define KELDOR_BACK_TO_THUMB "  .thumb\n"
#else
#define KELDOR_BACK_TO_THUMB ""
#endif
asm(R"(
  .pushsection .text.keldor_start,"ax",%progbits
  .arm
  .globl keldor_start
  .type keldor_start,%function
keldor_start:
  mov r8, r0
  ldr r4, .Lkeldor_signals
.Lkeldor_signals_at:
  add r4, pc, r4
  ldr r5, .Lkeldor_action
.Lkeldor_action_at:
  add r5, pc, r5
1:
  ldr r0, [r4], #4
  cmp r0, #0
  beq 2f
  mov r1, r5
  mov r2, #0
  mov r3, #8
  mov r7, #)" KELDOR_NUMBER(SYS_rt_sigaction) R"(
  svc #0
  b 1b
2:
  ldr r6, .Lkeldor_flag
.Lkeldor_flag_at:
  add r6, pc, r6
  mov r1, #1
  strb r1, [r6]
  mov r0, r8
  ldr r12, .Lkeldor_libc_start
.Lkeldor_libc_start_at:
  add r12, pc, r12
  bx r12
  .balign 4
.Lkeldor_signals:
  .word keldor_terminal_signals - (.Lkeldor_signals_at + 8)
.Lkeldor_action:
  .word .Lkeldor_ignore - (.Lkeldor_action_at + 8)
.Lkeldor_flag:
  .word keldor_signals_ignored_at_entry - (.Lkeldor_flag_at + 8)
.Lkeldor_libc_start:
  .word _start - (.Lkeldor_libc_start_at + 8)
  .size keldor_start, .-keldor_start
  .section .rodata.keldor_start,"a",%progbits
  .balign 4
.Lkeldor_ignore:
  .word 1, 0, 0, 0, 0
  .popsection
)" KELDOR_BACK_TO_THUMB);
#endif

void ignore_terminal_signals() {
  // The entry point has done it when it ran.
  if (keldor_signals_ignored_at_entry) return;
  for (const int* signal = keldor_terminal_signals; *signal != 0; ++signal) {
    ::signal(*signal, SIG_IGN);
  }
}

void pause_briefly() {
  timespec moment{1, 500 * 1000 * 1000};
  while (::nanosleep(&moment, &moment) != 0 && errno == EINTR) {
  }
}

}  // namespace keldor
