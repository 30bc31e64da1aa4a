#include "run/check.h"

#include <cstring>
#include <optional>

#include "caller/caller_record.h"
#include "caller/settings.h"
#include "caller/standing.h"
#include "console/code_page.h"
#include "console/text_console.h"
#include "host/drive.h"
#include "host/environment.h"
#include "host/host_error.h"
#include "host/interpreter.h"
#include "host/mounts.h"
#include "host/notes.h"
#include "host/process.h"
#include "host/terminal.h"
#include "host/text_io.h"
#include "report/band_messages.h"
#include "report/log_record.h"
#include "report/status_bar.h"
#include "run/door.h"
#include "run/door_start.h"
#include "run/run_sequence.h"

namespace keldor {
namespace {

// Files read whole for the check; far more than any settings or drop file.
constexpr size_t kReadLimit = 4 << 20;

std::string quoted(std::string_view bytes) {
  return "\"" + shown(bytes) + "\"";
}

class Check {
 public:
  explicit Check(const CheckHost& host) : host_(host) {}

  std::vector<Finding> run() {
    try {
      check_door_config();
      std::optional<DosFiles> files = check_drives();
      if (!files) return findings_;
      std::optional<Settings> settings = check_settings(*files);
      std::optional<CallerRecord> caller;
      std::optional<Standing> standing;
      if (settings) caller = check_drop_file(*files, *settings);
      if (caller) standing = check_standing(*caller, *settings);
      check_commands(*files, settings, standing);
      check_screen(*files, caller, standing);
      if (settings) check_door(*files, *settings);
    } catch (const Failure& unexpected) {
      // What a stage meets that the check did not foresee still ends it
      // with a finding, never an abort.
      failure(shown(unexpected.line()));
    }
    return findings_;
  }

 private:
  void ok(std::string text) { findings_.push_back({Verdict::kOk, text}); }
  void warning(std::string text) {
    findings_.push_back({Verdict::kWarning, text});
  }
  void failure(std::string text) {
    findings_.push_back({Verdict::kFailure, text});
  }
  bool door() const { return host_.env("KELDOR_DROP_DIR").has_value(); }
  bool env_set(const char* name) const {
    return host_.env(name).value_or("") == "1";
  }

  // The options the sysop wrote once for every node, read as the door
  // reads them.
  void check_door_config() {
    if (!host_.read_door_config) return;
    std::optional<std::string> named = host_.env("KELDOR_DOOR_CONFIG");
    std::string path = named.value_or(host_.default_door_config);
    if (path == "none") {
      ok("keldor-door read no options file");
      return;
    }
    DoorConfigRead config = read_door_config(
        path, named.has_value(), host_.current_dir,
        host_.env("KELDOR_DROP_DIR").value_or(""), host_.read_door_config);
    if (!config.refusal.empty()) {
      failure(config.refusal);
    } else if (!config.options.error.empty()) {
      failure(config.options.error + ": keldor-door would not run");
    } else if (config.path.empty()) {
      ok("options file " + host_absolute(path, host_.current_dir) +
         " does not exist: keldor-door takes its options from its command "
         "line and the environment");
    } else {
      std::string given;
      for (const std::string& arg : config.options.args) given += " " + arg;
      ok("options file " + config.path + " gives" +
         (given.empty() ? " nothing" : given) +
         " (the command line goes over them)");
    }
  }

  std::optional<DosFiles> check_drives() {
    DriveMap drives = drive_map_from(host_.env);
    DosFiles files(drives, host_.current_dir);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      const std::string* root = drives.root(letter);
      if (root == nullptr) continue;
      std::string name = std::string(1, letter) + ":";
      std::string text = "drive " + name + " is " + *root;
      const bool mapped =
          host_.env(std::string("KELDOR_DRIVE_") + letter).has_value();
      if (!mapped) {
        text += " (KELDOR_DRIVE_" + std::string(1, letter) +
                " is not set: the default)";
      }
      try {
        files.resolve(name + "\\", Resolve::kExisting);
        ok(text);
      } catch (const Failure& refused) {
        // Refused on the way, which the trust finding below says.
        if (refused.fault() != Fault::kPathNotFound) continue;
        // Every fixed path of a run is on C:; of the others, only those the
        // sysop mapped are worth a word (on Windows every letter is a
        // drive by default, and most of them are no disk).
        if (letter == 'C') {
          failure(text + ", which does not exist");
        } else if (mapped) {
          warning(text + ", which does not exist");
        }
      }
    }
    if (drives.root('C') == nullptr) {
      failure("drive C: is not mapped: set KELDOR_DRIVE_C (or HOME)");
      return std::nullopt;
    }
    if (host_.unmounted_share) {
      failure("drive C: lies under " + *host_.unmounted_share +
              ", a mount point in /etc/fstab with nothing mounted on it: "
              "keldor-door would not run, so that no record is written in "
              "the share's place; mount it");
    }
    if (host_.untrusted_drive_part) {
      failure("drive C: lies on a path another user may change: " +
              *host_.untrusted_drive_part +
              ": keldor-door would not run, so that no record is written "
              "where they lead it");
    }
    const std::string& root = *drives.root(files.current_drive());
    std::string where = host_.current_dir.starts_with(root)
                            ? std::string(1, files.current_drive()) + ":\\" +
                                  host_.current_dir.substr(root.size())
                            : "";
    for (char& c : where) c = c == '/' ? '\\' : c;
    if (where.size() > 3 && where[3] == '\\') where.erase(3, 1);
    ok("current directory " + host_.current_dir +
       (where.empty() ? ", on no drive: relative paths start from it"
                      : ", " + where));
    return files;
  }

  std::optional<Settings> check_settings(const DosFiles& files) {
    std::string bytes;
    try {
      std::string host_path = files.resolve(kSettingsPath, Resolve::kExisting);
      bytes = files.read_whole(kSettingsPath, kReadLimit);
      std::string ends = line_ends_of(bytes);
      std::string text = std::string("settings file ") + kSettingsPath +
                         " is " + host_path + ", " + ends + " line ends";
      if (ends == "LF only") {
        failure(text +
                ": DOS text needs CR LF (convert it with "
                "sed -i 's/$/\\r/')");
      } else {
        ok(text);
      }
    } catch (const Failure& refused) {
      // Only a missing file is written with the defaults; a missing
      // directory fails the default's write too.
      if (refused.fault() != Fault::kFileNotFound) {
        failure(refused.line() + (refused.fault() == Fault::kPathNotFound
                                      ? ": its directory is missing, so not "
                                        "even the defaults can be written"
                                      : ""));
        return std::nullopt;
      }
      warning(std::string("settings file ") + kSettingsPath +
              " does not exist: " +
              (door() ? "keldor-door would write it with its defaults, first "
                        "line \".\""
                      : "a run would write it with the defaults"));
      bytes = default_settings_text(door() ? "." : "C:\\SF");
    }
    TextReader reader(bytes, kSettingsPath);
    SettingsSource source;
    Settings settings;
    try {
      settings = read_settings(reader, &source);
    } catch (const Failure& short_file) {
      failure(short_file.line());
      return std::nullopt;
    }
    bool moved = false;
    for (int i = 0; i < 10; ++i) {
      std::string text = "settings value " + std::to_string(i + 1) + ", " +
                         kSettingsNames[i] + ": " + quoted(source.texts[i]);
      if (source.lines[i] != i + 1) {
        text += " (read from line " + std::to_string(source.lines[i]) + ")";
      }
      ok(text);
      if (source.lines[i] != i + 1 && !moved) {
        moved = true;
        warning(std::string(kSettingsNames[i]) + " was read from line " +
                std::to_string(source.lines[i]) + ", not line " +
                std::to_string(i + 1) +
                ": a comma in an earlier value split its line (or a quote "
                "joined lines), and every later value moved with it");
      }
    }
    if (!(settings.good_limit <= settings.close_limit &&
          settings.close_limit <= settings.suspended_limit)) {
      warning("the limits " + number_text(settings.good_limit) + "," +
              number_text(settings.close_limit) + "," +
              number_text(settings.suspended_limit) +
              " are not in ascending order: more than one band's test may "
              "hold, and the last band wins");
    }
    for (int i : {3, 5, 7}) {
      const std::string& text = source.texts[i];
      if (!text.empty() &&
          text.find_first_of("0123456789") == std::string::npos) {
        warning(std::string(kSettingsNames[i]) + " " + quoted(text) +
                " is not a number and reads as 0");
      }
    }
    std::string defaults;
    for (int i : {4, 6, 8}) {
      if (same_without_case(source.texts[i], "C:\\FILENAME.TXT")) {
        defaults +=
            std::string(defaults.empty() ? "" : ", ") + kSettingsNames[i];
      }
    }
    if (!defaults.empty()) {
      warning("still the default \"C:\\FILENAME.TXT\": " + defaults +
              "; that text is the line a band's caller gets in SFEXTRAN.LST");
    }
    return settings;
  }

  // Why a file that is there is not read, as far as its kind tells.
  static std::string refused_for_reading(PathKind kind) {
    switch (kind) {
      case PathKind::kSpecial:
        return ": it is a FIFO, socket or device, and only a file is read";
      case PathKind::kLinkedFile:
        return ": it is a hard link, or a symbolic link that neither this "
               "user nor root made, and a run reads only a file of one name "
               "or such a link of its own";
      case PathKind::kDirectory:
        return ": it is a directory";
      default:
        return "";
    }
  }

  // A drive on a file system whose locks cross no machines, or whose
  // server cannot be asked where a file ends: nodes on several machines
  // would overwrite each other's records.
  void check_lock_sharing(const DosFiles& files) {
    for (std::string dir :
         {dos_parent(kLogScratchPath), dos_parent(kLogPath)}) {
      std::string host_dir;
      try {
        host_dir = files.resolve(dir, Resolve::kExisting);
      } catch (const Failure&) {
        continue;  // said where the directory is looked for
      }
      if (auto kind = host_.lockless_file_system
                          ? host_.lockless_file_system(host_dir)
                          : std::nullopt) {
        failure(lockless_drive_note(dir, *kind));
      }
      if (auto why = host_.server_end_unknown
                         ? host_.server_end_unknown(host_dir)
                         : std::nullopt) {
        failure(server_end_unknown_note(dir, *why));
      }
    }
  }

  // Where a run's notes would go, as keldor's own sink sends them.
  void check_notes() {
    std::string where = host_.env("KELDOR_NOTES").value_or("");
    std::string fallback = fallback_notes_file(host_.env);
    if (where.empty()) {
      ok("notes would go to standard error (KELDOR_NOTES is not set)");
    } else if (where == "syslog") {
      if (host_.system_log_takes_notes) {
        ok("notes would go to the system log");
      } else {
        warning("the system log takes no notes here: they would go to " +
                fallback);
      }
    } else {
      std::string refusal;
      try {
        if (int refused = DosFiles(host_drive_map(), host_.current_dir)
                              .probe_write(where)) {
          refusal = host_error_text(refused);
        }
      } catch (const Failure& failure) {
        refusal = failure.text();
      }
      if (refusal.empty()) {
        ok("notes would go to " + where);
      } else {
        warning("the notes file " + where + " cannot be written (" + refusal +
                "): notes would go to " + fallback);
      }
    }
  }

  std::optional<CallerRecord> check_drop_file(const DosFiles& files,
                                              const Settings& settings) {
    std::string dos_path = drop_file_path(settings);
    std::string bytes;
    try {
      std::string host_path = files.resolve(dos_path, Resolve::kExisting);
      ok("drop file " + shown(dos_path) + " is " + host_path +
         (host_file_name(host_path) != "DOOR.SYS"
              ? " (found without regard to case)"
              : ""));
      bytes = files.read_whole(dos_path, kReadLimit);
      int stale_after =
          stale_after_minutes(host_.env("KELDOR_STALE_AFTER").value_or(""));
      if (std::optional<std::string> stale = stale_drop_file_note(
              files.modified_time(dos_path), host_.now.epoch_seconds,
              stale_after > 0 ? stale_after : kStaleDropFileMinutes)) {
        warning(*stale);
      }
    } catch (const Failure& missing) {
      std::string where;
      try {
        where = ", looked for in " +
                files.resolve(settings.door_dir, Resolve::kExisting);
        if (missing.fault() == Fault::kPathFileAccessError) {
          where += refused_for_reading(files.kind_of(dos_path));
        }
      } catch (const Failure&) {
      }
      failure(shown(missing.line()) + where);
      return std::nullopt;
    }
    if (env_set("KELDOR_CONVERT_LF") || env_set("KELDOR_FROM_UTF8")) {
      Conversion conversion = converted_drop_file(
          bytes, env_set("KELDOR_CONVERT_LF"), env_set("KELDOR_FROM_UTF8"));
      if (!conversion.done.empty()) {
        ok("keldor-door would convert it first: " + conversion.done);
        bytes = std::move(conversion.bytes);
      }
    }
    std::string ends = line_ends_of(bytes);
    TextReader counter(bytes, dos_path);
    try {
      for (;;) counter.read_line();
    } catch (const Failure&) {
    }
    std::string lines = std::to_string(counter.lines_read()) +
                        " lines (44 needed), " + ends + " line ends";
    const std::string lone_lf = ends == "mixed" ? lone_lf_lines(bytes) : "";
    if (!lone_lf.empty()) lines += ": " + lone_lf;
    if (ends == "LF only") {
      failure("it has " + lines +
              ": DOS text needs CR LF (keldor-door converts it, unless "
              "--keep-lf)");
    } else if (counter.lines_read() < 44) {
      failure("it has " + lines +
              ": this BBS writes a drop file too short "
              "for keldor");
    } else if (!lone_lf.empty()) {
      warning("it has " + lines +
              ", which a run keeps in the line, reading the line after it "
              "as part of it: every later field comes from a line further "
              "on (keldor-door converts them, unless --keep-lf)");
    } else {
      ok("it has " + lines);
    }
    TextReader reader(bytes, dos_path);
    CallerRecord caller;
    try {
      caller = read_caller(reader);
    } catch (const Failure& unread) {
      failure(shown(unread.line()));
      return std::nullopt;
    }
    ok("line 2, line_speed: " + number_text(caller.line_speed).substr(1));
    const std::pair<int, const std::string*> fields[] = {
        {10, &caller.name},           {11, &caller.location},
        {12, &caller.home_phone},     {15, &caller.security},
        {16, &caller.times_on},       {28, &caller.uploads_text},
        {29, &caller.downloads_text}, {44, &caller.call_time}};
    const char* names[] = {"name",           "location", "home_phone",
                           "security",       "times_on", "uploads_text",
                           "downloads_text", "call_time"};
    for (size_t i = 0; i < std::size(fields); ++i) {
      ok("line " + std::to_string(fields[i].first) + ", " + names[i] + ": " +
         quoted(*fields[i].second));
    }
    for (const std::string* text : {&caller.name, &caller.location}) {
      if (cp437_from_utf8(*text)) {
        warning(quoted(*text) +
                " looks like UTF-8 rather than code page 437 and would show "
                "as such; run the door with --from-utf8");
      }
    }
    if (caller.call_time.empty()) {
      warning(
          "line 44, the time of the call, is empty: the BBS wrote a "
          "shorter drop-file type padded with empty lines");
    }
    return caller;
  }

  std::optional<Standing> check_standing(const CallerRecord& caller,
                                         const Settings& settings) {
    Standing standing;
    try {
      standing = compute_standing(caller, settings);
    } catch (const Failure& arithmetic) {
      failure(arithmetic.line());
      return std::nullopt;
    }
    ok("standing: log ratio " + ratio_text(standing.log_ratio) +
       ", band ratio " + ratio_text(standing.band_ratio) + ", band code " +
       standing.band_code);
    if (standing.uploads == 0.0f && standing.downloads == 0.0f) {
      warning(
          "lines 28 and 29 give 0 uploads and 0 downloads: the ratio is 0:0 "
          "and no band message is sent; a BBS that always writes 0 there "
          "(Magicka, Envy) gives every caller so");
    }
    BandMessages bands = band_messages_for(standing.band_ratio, settings);
    const std::pair<bool, const std::string*> sent[] = {
        {bands.good, &settings.good_message},
        {bands.close, &settings.close_message},
        {bands.suspended, &settings.suspended_message}};
    bool any = false;
    for (int band = 1; band <= 3; ++band) {
      if (!sent[band - 1].first) continue;
      any = true;
      ok("band " + std::to_string(band) + "'s message would be appended to " +
         shown(settings.sfextran_path) + ": " + quoted(*sent[band - 1].second));
    }
    if (!any) ok("no band message would be sent");
    std::array<std::string, 5> record =
        log_record_lines(caller, standing, date_text_of(host_.now), host_.now);
    for (size_t i = 0; i < record.size(); ++i) {
      ok("log record line " + std::to_string(i + 1) + ": " + quoted(record[i]));
    }
    return standing;
  }

  void check_commands(const DosFiles& files,
                      const std::optional<Settings>& settings,
                      const std::optional<Standing>& standing) {
    std::string comspec = host_.env("COMSPEC").value_or("");
    try {
      std::string interpreter = interpreter_path(comspec, files);
      std::string text = "command interpreter " + interpreter_name(comspec) +
                         " is " + interpreter;
      if (is_runnable(interpreter)) {
        ok(text);
      } else {
        failure(text +
                ", which cannot be started: not a program this user "
                "may run");
      }
    } catch (const Failure& missing) {
      failure(missing.line());
    }
    std::string search_path = host_.env("PATH").value_or("");
    if (std::optional<std::string> appendit =
            find_program("appendit", search_path)) {
      ok("APPENDIT would be found on PATH as " + *appendit);
    } else {
      failure("APPENDIT is not on PATH (" + search_path +
              "): no record would reach the transfer log");
    }
    if (std::optional<std::string> planted =
            program_named_in("appendit", files.current_dir())) {
      warning(*planted +
              " has APPENDIT's name, in the current directory: it is never "
              "run, but someone other than the sysop may have put it there");
    }
    probe_write(files, kLogScratchPath, true, "the run would stop there", true);
    probe_write(files, kLogPath, true, "APPENDIT could not append the record");
    try {
      if (int refused = files.probe_lock(kLogScratchPath)) {
        warning(std::string("c:\\trash cannot be locked (") +
                host_error_text(refused) +
                "): a run would write a scratch file of its own and append "
                "unlocked, and nodes sharing it may "
                "overwrite each other's record");
      } else {
        ok("c:\\trash can be locked");
      }
      check_lock_sharing(files);
      std::string lock_file =
          dos_parent(kLogScratchPath) + "\\" + kLockFileName;
      if (int refused = files.probe_write(lock_file)) {
        warning(shown(lock_file) + " cannot be written by this user (" +
                host_error_text(refused) +
                "): a run of this user cannot have the lock, and writes a "
                "scratch file of its own; let every BBS user write it");
      }
    } catch (const Failure&) {
      // No c:\trash: already a failure above.
    }
    // APPENDIT appends nothing without its lock, on every drive.
    const std::string append_lock =
        dos_parent(kLogPath) + "\\" + kAppendLockFileName;
    try {
      if (int refused = files.probe_write(append_lock)) {
        failure(shown(append_lock) +
                " cannot be opened or made by this user (" +
                host_error_text(refused) +
                "): APPENDIT would append nothing; let every BBS user write "
                "it, or name their group with --drive-group");
      }
      check_log_openers(files);
    } catch (const Failure&) {
      // No c:\tools: already a failure above.
    }
    if (!settings) return;
    bool messaged = false;
    if (standing) {
      BandMessages bands = band_messages_for(standing->band_ratio, *settings);
      messaged = bands.good || bands.close || bands.suspended;
    }
    probe_write(files, kMessageScratchPath, messaged,
                "the run would stop there when a band message is due", true);
    probe_write(files, settings->sfextran_path, false,
                "APPENDIT could not append the band message");
  }

  // A log that accounts outside the board may open, where the host holds
  // every writer to a reader's byte-range lock and sharing mode (Windows):
  // any of them may keep every record out.
  void check_log_openers(const DosFiles& files) {
    if (!host_.others_may_open || files.kind_of(kLogPath) != PathKind::kFile) {
      return;
    }
    if (std::optional<std::string> who = host_.others_may_open(
            files.resolve(kLogPath, Resolve::kExisting))) {
      warning(shown(kLogPath) + " may be opened by " + *who +
              ", as its access list says: any such account may lock its end, "
              "or open it sharing it for reading alone, and APPENDIT then "
              "appends nothing; let only the board's accounts open it");
    }
  }

  // Says whether a file could be written, as a failure or a warning.
  // A scratch file is the run's own, replaced rather than written through.
  void probe_write(const DosFiles& files, const std::string& dos_path,
                   bool fatal, const char* consequence, bool scratch = false) {
    std::string text;
    try {
      std::string host_path = files.resolve(dos_path, Resolve::kCreate);
      std::string where = shown(dos_path) + " (" + host_path + ")";
      const PathKind kind = files.kind_of(dos_path);
      switch (kind) {
        case PathKind::kDanglingLink:
          text = "Path not found: " + where +
                 " is a symbolic link to a file that does not exist";
          break;
        case PathKind::kSpecial:
          text = "Path/File access error: " + where +
                 " is a FIFO, socket or device, not a file";
          break;
        case PathKind::kLinkedFile:
        case PathKind::kOwnLink:
          if (scratch) {
            warning(where +
                    " is a link to another file: a run replaces it with a "
                    "file of its own, and the file linked to keeps its bytes");
          } else if (kind == PathKind::kOwnLink) {
            ok(where +
               " is a link of this user's or root's to another file, "
               "which is appended to");
          } else {
            // Someone else's way to a file only this user may write.
            failure("Path/File access error: " + where +
                    " is a hard link, or a symbolic link that neither this "
                    "user nor root made, which APPENDIT never writes "
                    "through: " +
                    consequence);
            return;
          }
          break;
        default:
          break;
      }
      if (text.empty()) {
        int refused = files.probe_write(dos_path);
        if (refused == 0) {
          ok(where + " can be written");
          return;
        }
        text = std::string(
                   fault_text(fault_from_host_error(refused, HostOp::kOpen))) +
               ": " + where + " cannot be written";
      }
    } catch (const Failure& unresolved) {
      text = shown(unresolved.line());
    }
    text += ": " + std::string(consequence);
    if (fatal) {
      failure(text);
    } else {
      warning(text);
    }
  }

  void check_screen(const DosFiles& files,
                    const std::optional<CallerRecord>& caller,
                    const std::optional<Standing>& standing) {
    std::optional<std::string> screen = host_.env("KELDOR_SCREEN");
    if (!screen) {
      if (host_.stdout_is_terminal) {
        ok("the bar would be drawn on standard output, this terminal "
           "(KELDOR_SCREEN is not set; under a BBS that may be the "
           "caller's)");
      } else {
        warning(
            "the bar would be drawn nowhere: standard output is not a "
            "terminal and KELDOR_SCREEN is not set");
      }
    } else if (*screen == "none") {
      ok("the bar would be drawn nowhere (KELDOR_SCREEN=none)");
    } else if (int refused = files.probe_write(*screen)) {
      warning("KELDOR_SCREEN " + *screen + " cannot be opened (" +
              host_error_text(refused) +
              "): a run would go on without the bar");
    } else {
      ok("the bar would be drawn on " + *screen);
    }
    check_notes();
    if (host_.stdout_is_terminal && caller && standing) {
      TextConsole console;
      console.clear_screen();
      paint_status_bar(*caller, *standing, host_.now, console);
      ok("the bar would look like this:");
      findings_.push_back({Verdict::kShown, row_in_colour(console, 1)});
      findings_.push_back({Verdict::kShown, row_in_colour(console, 2)});
    }
  }

  void check_door(const DosFiles& files, const Settings& settings) {
    std::optional<std::string> drop_dir = host_.env("KELDOR_DROP_DIR");
    if (!drop_dir) return;
    std::string node;
    try {
      node = DosFiles(host_drive_map(), host_.current_dir)
                 .resolve(*drop_dir + "/DOOR.SYS", Resolve::kExisting);
    } catch (const Failure&) {
      warning("the node's directory " + *drop_dir + " holds no DOOR.SYS");
      return;
    }
    std::string configured;
    try {
      configured = files.resolve(drop_file_path(settings), Resolve::kExisting);
    } catch (const Failure&) {
    }
    if (configured != node) {
      warning("the settings' door_dir " + quoted(settings.door_dir) +
              " does not lead to the node's drop file " + node +
              ": set the settings file's first line to \".\"");
    } else {
      ok("the settings lead to the node's drop file " + node);
    }
  }

  const CheckHost& host_;
  std::vector<Finding> findings_;
};

}  // namespace

std::vector<Finding> check_set_up(const CheckHost& host) {
  return Check(host).run();
}

std::string finding_line(const Finding& finding) {
  switch (finding.verdict) {
    case Verdict::kOk:
      return "ok: " + finding.text;
    case Verdict::kWarning:
      return "warning: " + finding.text;
    case Verdict::kFailure:
      return "failure: " + finding.text;
    case Verdict::kShown:
      break;
  }
  return finding.text;
}

std::string verdict_line(const std::vector<Finding>& findings) {
  int warnings = 0;
  for (const Finding& finding : findings) {
    if (finding.verdict == Verdict::kFailure) {
      return "keldor-check: a run would fail: " + finding.text;
    }
    warnings += finding.verdict == Verdict::kWarning ? 1 : 0;
  }
  std::string line = "keldor-check: a run would succeed";
  if (warnings > 0) {
    line += " (" + std::to_string(warnings) +
            (warnings == 1 ? " warning)" : " warnings)");
  }
  return line;
}

std::string shown(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (char c : bytes) {
    auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) {
      text += "\\x";
      text.push_back(kHex[byte >> 4]);
      text.push_back(kHex[byte & 15]);
    } else {
      append_utf8(text, cp437_glyph(byte));
    }
  }
  return text;
}

std::string line_ends_of(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1a'));
  size_t cr_lf = 0, lf = 0, cr = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      ++cr_lf;
      ++i;
    } else if (bytes[i] == '\r') {
      ++cr;
    } else if (bytes[i] == '\n') {
      ++lf;
    }
  }
  if (cr_lf + lf + cr == 0) return "no line end";
  if (lf == 0 && cr == 0) return "CR LF";
  if (cr_lf == 0 && cr == 0) return "LF only";
  if (cr_lf == 0 && lf == 0) return "CR only";
  return "mixed";
}

}  // namespace keldor
