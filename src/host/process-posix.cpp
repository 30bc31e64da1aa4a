// Processes on a POSIX host: each program started by the descriptor it was
// checked on (execveat), in a forked child with a pipe for what the command
// prints, or in this process's place.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "host/host_error.h"
#include "host/process.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace keldor {
namespace {

// Closes a descriptor pair on every path out.
struct Pipe {
  // -1 marks an end that is not open, so the destructor passes over it when pipe2 has failed.
  int ends[2] = {-1, -1};
  ~Pipe() {
    for (int fd : ends) {
      if (fd >= 0) ::close(fd);
    }
  }
  void close_end(int which) {
    ::close(ends[which]);
    // Forgetting the number keeps the destructor from closing it again, when it might by then
    // belong to another file.
    ends[which] = -1;
  }
};

// The path by which a system without execveat (QEMU's user mode) reaches
// the file open at a descriptor: made before a fork, where the child may
// not allocate.
struct SelfPath {
  explicit SelfPath(int fd) {
    std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd);
  }
  char text[32];
};

// Replaces this process with the program open at `fd`, as execve does.
// Returns the host error when it cannot.
int exec_program(int fd, char* const argv[], char* const envp[],
                 const SelfPath& self) {
  ::syscall(SYS_execveat, fd, "", argv, envp, AT_EMPTY_PATH);
  const int error_number = errno;
  if (error_number != ENOENT && error_number != ENOSYS) return error_number;
  // A script (#!), or a program the kernel hands to an interpreter of its
  // own (an emulator, through binfmt_misc), is read by that interpreter
  // through /dev/fd/N, which the exec closes when the descriptor is
  // close-on-exec: the kernel then says ENOENT. Only such a program keeps
  // the descriptor open into what it runs.
  ::fcntl(fd, F_SETFD, 0);
  if (error_number == ENOENT) {
    ::syscall(SYS_execveat, fd, "", argv, envp, AT_EMPTY_PATH);
  } else {
    ::execve(self.text, argv, envp);
  }
  return errno;
}

}  // namespace

Fd open_program(const std::string& path, int& error) {
  // O_PATH: a program this user may run but not read opens too.
  Fd program(::open(path.c_str(), O_PATH | O_CLOEXEC));
  struct stat info;
  if (!program || ::fstat(program.get(), &info) != 0) {
    error = errno;
    return Fd();
  }
  if (!S_ISREG(info.st_mode)) {
    error = EACCES;
    return Fd();
  }
  if (::faccessat(program.get(), "", X_OK, AT_EMPTY_PATH) != 0) {
    error = errno;
    return Fd();
  }
  return program;
}

int replace_process(const std::string& program,
                    const std::vector<std::string>& arguments,
                    const Directory& dir,
                    const std::vector<std::string>* environment) {
  int error_number = 0;
  Fd opened = open_program(program, error_number);
  if (!opened) return error_number;
  if (dir && ::fchdir(dir->fd.get()) != 0) return errno;
  std::vector<std::string> words = arguments;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> entries;
  std::vector<char*> envp;
  if (environment != nullptr) {
    entries = *environment;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }
  return exec_program(opened.get(), argv.data(),
                      environment != nullptr ? envp.data() : environ,
                      SelfPath(opened.get()));
}

bool runs_in_place() { return true; }

int ready_to_run_in_place(const Directory& dir,
                          const std::vector<std::string_view>& kept,
                          std::vector<std::string> added) {
  if (dir && ::fchdir(dir->fd.get()) != 0) return errno;
  // Kept while the process lives, as an exec's environment is, and read
  // through environ alone, as the C library and every fork read it.
  // The kept entries are the process's own, as environ gave them.
  struct Held {
    std::vector<std::string> added;
    std::vector<char*> pointers;
  };
  static Held* const held = new Held;
  held->added = std::move(added);
  held->pointers.clear();
  held->pointers.reserve(kept.size() + held->added.size() + 1);
  for (std::string_view entry : kept) {
    held->pointers.push_back(const_cast<char*>(entry.data()));
  }
  for (std::string& entry : held->added) {
    held->pointers.push_back(entry.data());
  }
  held->pointers.push_back(nullptr);
  environ = held->pointers.data();
  return 0;
}

std::string program_in(const std::string& dir, std::string_view name) {
  std::string path;
  path.reserve(dir.size() + 1 + name.size());
  path += dir;
  path += '/';
  path += name;
  return path;
}

// An empty `rest` must not leave a colon at the end, because an empty PATH entry means the current
// directory.
std::string search_path_with(const std::string& dir, const std::string& rest) {
  return rest.empty() ? dir : dir + ":" + rest;
}

// Leaves out the program's name; argc must be at least 1.
std::vector<std::string> command_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

void InterpreterRunner::start(std::string_view command_line) {
  std::string arg0 = interpreter_name(comspec_);
  open_interpreter();
  std::string slash_c = "/C";
  std::string line(command_line);
  std::vector<char*> argv = {arg0.data(), slash_c.data(), line.data(), nullptr};
  const int program = interpreter_program_.get();
  const SelfPath self(program);

  Pipe output;
  // The exec's error, if any, from the child; closed by the exec itself.
  Pipe told;
  if (::pipe2(output.ends, O_CLOEXEC) != 0 ||
      ::pipe2(told.ends, O_CLOEXEC) != 0) {
    fail_host_error(errno, HostOp::kStart);
  }

  // The command's output starts where the cursor stands, shown there.
  screen_.flush(console_, true);
  const pid_t child = ::fork();
  if (child < 0) throw cannot_start(errno);
  if (child == 0) {
    // dup2 onto itself would keep the pipe close-on-exec.
    for (int to : {1, 2}) {
      if (output.ends[1] == to) {
        ::fcntl(to, F_SETFD, 0);
      } else {
        ::dup2(output.ends[1], to);
      }
    }
    ::signal(SIGPIPE, SIG_DFL);
    int error_number = exec_program(program, argv.data(), environ, self);
    (void)!::write(told.ends[1], &error_number, sizeof error_number);
    ::_exit(127);
  }
  output.close_end(1);
  told.close_end(1);
  int exec_error = 0;
  ssize_t told_bytes;
  while ((told_bytes = ::read(told.ends[0], &exec_error, sizeof exec_error)) <
             0 &&
         errno == EINTR) {
  }
  if (told_bytes == sizeof exec_error) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    throw cannot_start(exec_error);
  }

  int status = 0;
  bool exited = false;
  output.close_end(1);
  // Read until the pipe closes, or until the command itself has ended: a
  // program it left running in the background may hold the pipe open.
  constexpr size_t kDrainAfterExit = 65536;
  size_t drained = 0;
  std::string printed;
  pollfd ready_to_read{output.ends[0], POLLIN, 0};
  char chunk[4096];
  for (;;) {
    int ready = ::poll(&ready_to_read, 1, exited ? 0 : 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) {
      if (exited) break;
      exited = ::waitpid(child, &status, WNOHANG) == child;
      continue;
    }
    ssize_t got = ::read(output.ends[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    take_output(std::string_view(chunk, static_cast<size_t>(got)), printed);
    if (exited && (drained += static_cast<size_t>(got)) >= kDrainAfterExit) {
      break;
    }
  }
  while (!exited && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  finish(command_line, printed);
}

}  // namespace keldor
