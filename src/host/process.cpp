#include "host/process.h"

#include "host/failure.h"

namespace keldor {

std::string interpreter_name(const std::string& comspec) {
  return comspec.empty() ? "\\COMMAND.COM" : comspec;
}

std::string interpreter_path(const std::string& comspec,
                             const DosFiles& files) {
  std::string name = interpreter_name(comspec);
  try {
    return files.resolve(name, Resolve::kExisting);
  } catch (const Failure&) {
    throw Failure(Fault::kIllegalFunctionCall)
        .about(name)
        .hint(comspec.empty() ? "COMSPEC is not set and there is no such file"
                              : "COMSPEC names no file");
  }
}

InterpreterRunner::InterpreterRunner(std::string comspec, const DosFiles& files,
                                     TextConsole& console, Screen& screen,
                                     OutputRelay relay)
    : comspec_(std::move(comspec)),
      files_(files),
      console_(console),
      screen_(screen),
      relay_(std::move(relay)) {}

}  // namespace keldor
