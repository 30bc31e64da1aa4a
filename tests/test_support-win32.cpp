// Test helpers that start programs the Windows way: CreateProcess with an
// environment block, a current directory and a pipe for what they print.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <map>
#include <mutex>

#include "host/process.h"
#include "test_support.h"

namespace keldor::testing {
namespace {

// Maps each started process to its open handle, which wait_program needs. While the handle is open
// Windows does not reuse the pid, so a key stays unique.
std::map<pid_t, HANDLE>& started() {
  static std::map<pid_t, HANDLE> handles;
  return handles;
}

// Makes a copy that a child can inherit and leaves the original as it was. The caller closes the
// copy.
HANDLE inheritable_copy(HANDLE handle) {
  HANDLE copy = nullptr;
  ::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy,
                    0, TRUE, DUPLICATE_SAME_ACCESS);
  return copy;
}

}  // namespace

// CreateProcess assumes no extension for an application name, so it is spelled out here.
std::string staged_program(const std::string& name) {
  return std::string(KELDOR_STAGE_BIN) + "\\" + name + ".exe";
}

// The last parameter, the user to run as, is ignored here.
pid_t start_program(const std::vector<std::string>& argv,
                    const std::vector<std::string>& env, const std::string& cwd,
                    int output_fd, int) {
  std::string line = command_line_of(argv);
  // The block is a run of strings, each ended by a zero byte, with one more zero byte to close it:
  // A=1\0B=2\0\0.
  std::string block;
  for (const std::string& entry : env) block += entry + '\0';
  // Windows itself needs SystemRoot to start a program.
  block += "SystemRoot=C:\\windows";
  block += '\0';
  block += '\0';
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE null_input = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ,
                                    &inherit, OPEN_EXISTING, 0, nullptr);
  // The descriptor's own handle need not be inheritable, since the child gets a copy. Without a
  // descriptor the test's standard output is used.
  HANDLE output = output_fd >= 0
                      ? inheritable_copy(reinterpret_cast<HANDLE>(
                            ::_get_osfhandle(output_fd)))
                      : inheritable_copy(::GetStdHandle(STD_OUTPUT_HANDLE));
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_input;
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION process = {};
  // Naming argv[0] as the application avoids a search; `line` only supplies the arguments.
  BOOL ok = ::CreateProcessA(argv[0].c_str(), line.data(), nullptr, nullptr,
                             TRUE, CREATE_NO_WINDOW, block.data(), cwd.c_str(),
                             &startup, &process);
  ::CloseHandle(null_input);
  ::CloseHandle(output);
  if (!ok) return -1;
  ::CloseHandle(process.hThread);
  pid_t pid = static_cast<pid_t>(process.dwProcessId);
  // The map now owns the process handle until wait_program closes it.
  started()[pid] = process.hProcess;
  return pid;
}

// Works once for each started pid: the entry is erased, so a second call, like an unknown pid,
// gives -1.
int wait_program(pid_t pid, long* max_rss_kib) {
  auto found = started().find(pid);
  if (found == started().end()) return -1;
  HANDLE process = found->second;
  started().erase(found);
  ::WaitForSingleObject(process, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(process, &status);
  ::CloseHandle(process);
  // Memory use is not measured here; 0 stands in for it.
  if (max_rss_kib != nullptr) *max_rss_kib = 0;
  return static_cast<int>(status);
}

ProgramRun run_program(const std::vector<std::string>& argv,
                       const std::vector<std::string>& env,
                       const std::string& cwd, int uid) {
  // Created without security attributes, neither end is inheritable, so the child holds only the
  // copy of the write end that start_program makes.
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, nullptr, 0)) return {};
  // The descriptor takes over write_end, so _close also closes the handle, and a separate
  // CloseHandle would be a second close.
  int write_fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(write_end), 0);
  pid_t pid = start_program(argv, env, cwd, write_fd, uid);
  ::_close(write_fd);
  ProgramRun run;
  char buffer[4096];
  DWORD got = 0;
  // ReadFile fails once the last write end is closed, which is the normal end of the output.
  while (::ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) &&
         got > 0) {
    run.output.append(buffer, got);
  }
  ::CloseHandle(read_end);
  run.exit_status = pid < 0 ? -1 : wait_program(pid);
  return run;
}

}  // namespace keldor::testing
