#include "run/door.h"

#include "console/code_page.h"
#include "host/failure.h"
#include "run/settings.h"

namespace keldor {
namespace {

// A drop file is a few kilobytes; anything far larger is not one, and is
// left for keldor to refuse.
constexpr size_t kDropFileLimit = 1 << 20;

std::string absolute(const std::string& dir, const std::string& current_dir) {
  if (dir.empty() || dir.front() == '/') return dir;
  return current_dir + (current_dir.ends_with('/') ? "" : "/") + dir;
}

bool is_set(const std::optional<std::string>& value) {
  return value && *value == "1";
}

// True when the text has LF line ends and no CR at all.
bool lf_only(std::string_view bytes) {
  return bytes.find('\n') != std::string_view::npos &&
         bytes.find('\r') == std::string_view::npos;
}

}  // namespace

std::optional<DoorOptions> door_options(const std::vector<std::string>& args,
                                        const EnvLookup& env,
                                        const std::string& current_dir,
                                        std::string& error) {
  DoorOptions options;
  options.drop_dir = env("KELDOR_DROP_DIR").value_or("");
  options.screen = env("KELDOR_SCREEN").value_or("none");
  if (options.screen.empty()) options.screen = "none";
  options.drive_c = env("KELDOR_DRIVE_C").value_or("");
  if (options.drive_c.empty()) {
    options.drive_c = env("HOME").value_or("") + "/.keldor/drive_c";
  }
  options.convert_lf = is_set(env("KELDOR_CONVERT_LF"));
  options.from_utf8 = is_set(env("KELDOR_FROM_UTF8"));
  options.log = env("KELDOR_LOG").value_or("");

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string* value = arg == "--drop-dir"  ? &options.drop_dir
                         : arg == "--screen"  ? &options.screen
                         : arg == "--drive-c" ? &options.drive_c
                         : arg == "--log"     ? &options.log
                                              : nullptr;
    if (value != nullptr) {
      if (i + 1 == args.size()) {
        error = arg + " needs a value";
        return std::nullopt;
      }
      *value = args[++i];
    } else if (arg == "--convert-lf") {
      options.convert_lf = true;
    } else if (arg == "--from-utf8") {
      options.from_utf8 = true;
    } else if (arg == "--check") {
      options.check = true;
    } else if (arg == "-h" || arg == "--help") {
      error = "help";
      return std::nullopt;
    } else {
      error = "unknown argument: " + arg;
      return std::nullopt;
    }
  }
  if (options.drop_dir.empty()) {
    error = "no drop-file directory given";
    return std::nullopt;
  }
  options.drop_dir = absolute(options.drop_dir, current_dir);
  options.drive_c = absolute(options.drive_c, current_dir);
  if (!options.log.empty()) options.log = absolute(options.log, current_dir);
  return options;
}

std::vector<std::string> door_environment(
    const DoorOptions& options, const std::vector<std::string>& inherited,
    const std::string& programs_dir) {
  std::vector<std::pair<std::string, std::string>> set = {
      {"KELDOR_DRIVE_C", options.drive_c},
      {"KELDOR_SCREEN", options.screen},
      {"KELDOR_NOTES", options.log.empty() ? "syslog" : options.log},
      {"COMSPEC", programs_dir + "/keldor-command"},
  };
  if (options.check) {
    set.push_back({"KELDOR_DROP_DIR", options.drop_dir});
    set.push_back({"KELDOR_CONVERT_LF", options.convert_lf ? "1" : "0"});
    set.push_back({"KELDOR_FROM_UTF8", options.from_utf8 ? "1" : "0"});
  }
  std::string path = programs_dir;
  std::vector<std::string> environment;
  for (const std::string& entry : inherited) {
    std::string name = entry.substr(0, entry.find('='));
    if (name == "PATH") {
      path += ":" + entry.substr(name.size() + 1);
      continue;
    }
    bool replaced = false;
    for (const auto& [set_name, value] : set) replaced |= name == set_name;
    if (!replaced) environment.push_back(entry);
  }
  for (const auto& [name, value] : set)
    environment.push_back(name + "=" + value);
  environment.push_back("PATH=" + path);
  return environment;
}

bool write_door_settings(const DosFiles& files) {
  return files.create_whole(kSettingsPath, default_settings_text("."));
}

Conversion converted_drop_file(std::string bytes, bool convert_lf,
                               bool from_utf8) {
  Conversion conversion{std::move(bytes), ""};
  if (from_utf8) {
    if (std::optional<std::string> cp437 = cp437_from_utf8(conversion.bytes)) {
      conversion.bytes = std::move(*cp437);
      conversion.done = "UTF-8 to code page 437";
    }
  }
  if (convert_lf && lf_only(conversion.bytes)) {
    std::string crlf;
    crlf.reserve(conversion.bytes.size() + conversion.bytes.size() / 8);
    for (char c : conversion.bytes) {
      if (c == '\n') crlf.push_back('\r');
      crlf.push_back(c);
    }
    conversion.bytes = std::move(crlf);
    conversion.done += (conversion.done.empty() ? "" : ", ") +
                       std::string("LF to CR LF line ends");
  }
  return conversion;
}

std::string convert_drop_file(const DosFiles& files,
                              const DoorOptions& options) {
  if (!options.convert_lf && !options.from_utf8) return "";
  std::string dos_path = options.drop_dir + "/DOOR.SYS";
  std::string bytes;
  try {
    bytes = files.read_whole(dos_path, kDropFileLimit);
  } catch (const Failure& failure) {
    // No drop file: keldor reports it, by the name it looks for.
    if (failure.fault() == Fault::kFileNotFound) return "";
    throw;
  }
  Conversion conversion = converted_drop_file(
      std::move(bytes), options.convert_lf, options.from_utf8);
  if (!conversion.done.empty()) files.replace_whole(dos_path, conversion.bytes);
  return conversion.done;
}

}  // namespace keldor
