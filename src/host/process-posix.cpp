// Processes on a POSIX host: posix_spawn with a pipe for what the command
// prints, and exec.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "host/host_error.h"
#include "host/process.h"

extern char** environ;

namespace keldor {
namespace {

// Closes a descriptor pair on every path out.
struct Pipe {
  int ends[2] = {-1, -1};
  ~Pipe() {
    for (int fd : ends) {
      if (fd >= 0) ::close(fd);
    }
  }
  void close_end(int which) {
    ::close(ends[which]);
    ends[which] = -1;
  }
};

}  // namespace

int replace_process(const std::string& program,
                    const std::vector<std::string>& arguments,
                    const std::string& dir,
                    const std::vector<std::string>* environment) {
  if (!dir.empty() && ::chdir(dir.c_str()) != 0) return errno;
  std::vector<std::string> words = arguments;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  if (environment == nullptr) {
    ::execv(program.c_str(), argv.data());
    return errno;
  }
  std::vector<std::string> entries = *environment;
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  ::execve(program.c_str(), argv.data(), envp.data());
  return errno;
}

std::string program_in(const std::string& dir, std::string_view name) {
  std::string path;
  path.reserve(dir.size() + 1 + name.size());
  path += dir;
  path += '/';
  path += name;
  return path;
}

std::string search_path_with(const std::string& dir, const std::string& rest) {
  return rest.empty() ? dir : dir + ":" + rest;
}

std::vector<std::string> command_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

void InterpreterRunner::start(const std::string& program,
                              std::string_view command_line) {
  std::string arg0 = interpreter_name(comspec_);
  std::string slash_c = "/C";
  std::string line(command_line);
  std::vector<char*> argv = {arg0.data(), slash_c.data(), line.data(), nullptr};

  Pipe output;
  if (::pipe2(output.ends, O_CLOEXEC) != 0)
    fail_host_error(errno, HostOp::kStart);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output.ends[1], 1);
  posix_spawn_file_actions_adddup2(&actions, output.ends[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  // The command's output starts where the cursor stands, shown there.
  screen_.flush(console_, true);
  pid_t child = 0;
  int error_number = ::posix_spawn(&child, program.c_str(), &actions,
                                   &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error_number != 0) {
    throw Failure(fault_from_host_error(error_number, HostOp::kStart))
        .about(arg0)
        .hint("the command interpreter cannot be started");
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
