// Processes on a Windows host: CreateProcess with a pipe for what the
// command prints. A program gets one command line, which is built here so
// that the interpreter's command tail is exactly "/C " and the line, as on
// DOS; Windows cannot replace a process, so "replacing" runs and waits.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_error.h"
#include "host/interpreter.h"
#include "host/process.h"

namespace keldor {
namespace {

// Returns an environment block: each entry and a NUL, then one NUL more.
std::string environment_block(const std::vector<std::string>& entries) {
  std::string block;
  for (const std::string& entry : entries) block += entry + '\0';
  return block + '\0';
}

HANDLE inheritable(DWORD which) {
  HANDLE handle = ::GetStdHandle(which);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
    ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  return handle;
}

}  // namespace

Fd open_program(const std::string& path, int& error) {
  // Shared for reading and running alone: no one may write, replace or
  // delete the file while it is held, and CreateProcess may still open it.
  HANDLE handle = ::CreateFileA(
      path.c_str(), FILE_EXECUTE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = static_cast<int>(::GetLastError());
    return Fd();
  }
  // Its name's ending says whether Windows runs it.
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      !is_runnable(path)) {
    ::CloseHandle(handle);
    error = ERROR_ACCESS_DENIED;
    return Fd();
  }
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY);
  if (fd < 0) {
    ::CloseHandle(handle);
    error = ERROR_NOT_ENOUGH_MEMORY;
    return Fd();
  }
  return Fd(fd);
}

int replace_process(const std::string& program,
                    const std::vector<std::string>& arguments,
                    const Directory& dir,
                    const std::vector<std::string>* environment) {
  int error = 0;
  Fd held = open_program(program, error);
  if (!held) return error;
  std::string line = command_line_of(arguments);
  std::string block;
  if (environment != nullptr) block = environment_block(*environment);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritable(STD_INPUT_HANDLE);
  startup.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
  startup.hStdError = inheritable(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                        environment != nullptr ? block.data() : nullptr,
                        dir ? dir->host.c_str() : nullptr, &startup,
                        &process)) {
    return static_cast<int>(::GetLastError());
  }
  ::CloseHandle(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::ExitProcess(status);
}

bool runs_in_place() { return false; }

int ready_to_run_in_place(const Directory&,
                          const std::vector<std::string_view>&,
                          std::vector<std::string>) {
  return ERROR_CALL_NOT_IMPLEMENTED;
}

std::string program_in(const std::string& dir, std::string_view name) {
  return dir + "\\" + std::string(name) + ".exe";
}

std::string search_path_with(const std::string& dir, const std::string& rest) {
  return rest.empty() ? dir : dir + ";" + rest;
}

std::vector<std::string> command_arguments(int argc, char** argv) {
  // The raw line: the program's name (quoted or not), blanks, then the tail.
  std::string_view line = ::GetCommandLineA();
  size_t at = 0;
  if (!line.empty() && line[0] == '"') {
    at = line.find('"', 1);
    at = at == std::string_view::npos ? line.size() : at + 1;
  } else {
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
  }
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  std::string_view tail = line.substr(at);
  if (tail.size() >= 2 && tail[0] == '/' &&
      (tail[1] == 'C' || tail[1] == 'c') &&
      (tail.size() == 2 || tail[2] == ' ')) {
    return {std::string(tail.substr(0, 2)),
            std::string(tail.substr(tail.size() > 2 ? 3 : 2))};
  }
  return std::vector<std::string>(argv + 1, argv + argc);
}

void InterpreterRunner::start(std::string_view command_line) {
  std::string arg0 = interpreter_name(comspec_);
  open_interpreter();
  // The tail is the line as it stands, never quoted: what DOS passed.
  std::string line =
      command_line_of({arg0}) + " /C " + std::string(command_line);

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) {
    fail_host_error(static_cast<int>(::GetLastError()), HostOp::kStart);
  }
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritable(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;

  // The command's output starts where the cursor stands, shown there.
  screen_.flush(console_, true);
  PROCESS_INFORMATION process = {};
  BOOL started =
      ::CreateProcessA(interpreter_.c_str(), line.data(), nullptr, nullptr,
                       TRUE, 0, nullptr, nullptr, &startup, &process);
  DWORD start_error = ::GetLastError();
  ::CloseHandle(write_end);
  if (!started) {
    ::CloseHandle(read_end);
    throw cannot_start(static_cast<int>(start_error));
  }
  ::CloseHandle(process.hThread);

  // Read until the pipe closes, or until the command itself has ended: a
  // program it left running in the background may hold the pipe open.
  constexpr size_t kDrainAfterExit = 65536;
  size_t drained = 0;
  bool exited = false;
  std::string printed;
  char chunk[4096];
  for (;;) {
    DWORD waiting = 0;
    if (!::PeekNamedPipe(read_end, nullptr, 0, nullptr, &waiting, nullptr)) {
      break;  // every writer has gone
    }
    if (waiting == 0) {
      if (exited) break;
      exited = ::WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0;
      continue;
    }
    DWORD got = 0;
    if (!::ReadFile(read_end, chunk,
                    waiting < sizeof chunk ? waiting : sizeof chunk, &got,
                    nullptr) ||
        got == 0) {
      break;
    }
    take_output(std::string_view(chunk, got), printed);
    if (exited && (drained += got) >= kDrainAfterExit) break;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(read_end);
  finish(command_line, printed);
}

}  // namespace keldor
