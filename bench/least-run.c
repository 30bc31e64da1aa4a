/* The least a run's own work can cost on a drive: what every run of keldor
 * must do to its files, as a program of its own with nothing else, each step
 * in the fewest system calls. It reads the local time, the settings and
 * DOOR.SYS; under the scratch directory's lock it writes the scratch file;
 * under the log's lock it appends the scratch file to the log; then it
 * deletes the scratch file. Beside keldor and a do-nothing program it shows
 * how much of a run the work that the design asks for takes by itself.
 * With "message", a band message's work follows, as a run that sends one
 * does it: under the node directory's lock APP.TXT is written there, under
 * the lock beside SFEXTRAN.LST appended to it, and deleted.
 * Usage: least-run DRIVE [message] (a demo drive, as bench/demo-drive.sh
 * makes). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static char buffer[8192];

static int path_in(char* out, size_t size, const char* drive,
                   const char* name) {
  return snprintf(out, size, "%s/%s", drive, name) < (int)size ? 0 : -1;
}

static int read_whole(const char* drive, const char* name) {
  char path[4096];
  if (path_in(path, sizeof path, drive, name) != 0) return -1;
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  ssize_t got = read(fd, buffer, sizeof buffer);
  close(fd);
  return got < 0 ? -1 : (int)got;
}

static int locked(const char* drive, const char* name) {
  char path[4096];
  if (path_in(path, sizeof path, drive, name) != 0) return -1;
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  struct flock whole = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
  if (fd >= 0 && fcntl(fd, F_OFD_SETLKW, &whole) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

/* Under the lock `lock` (a name in the drive), appends the file `from` to
 * the file `to`. */
static int append_locked(const char* drive, const char* lock, const char* from,
                         const char* to) {
  int to_lock = locked(drive, lock);
  if (to_lock < 0) return -1;
  int in = open(from, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  int appended =
      open(to, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (in < 0 || appended < 0) return -1;
  ssize_t got = read(in, buffer, sizeof buffer);
  if (got < 0 || write(appended, buffer, (size_t)got) != got) return -1;
  close(appended);
  close(in);
  close(to_lock);
  return 0;
}

/* Under the lock `lock`, writes `bytes` to the new file `scratch_name`,
 * appends it to `to_name` under the lock `to_lock` and deletes it (each a
 * name in the drive). */
static int through_scratch(const char* drive, const char* lock,
                           const char* scratch_name, const char* bytes,
                           size_t size, const char* to_lock,
                           const char* to_name) {
  char scratch[4096], to[4096];
  if (path_in(scratch, sizeof scratch, drive, scratch_name) != 0 ||
      path_in(to, sizeof to, drive, to_name) != 0)
    return -1;
  int scratch_lock = locked(drive, lock);
  if (scratch_lock < 0) return -1;
  int out =
      open(scratch, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (out < 0 || write(out, bytes, size) != (ssize_t)size) return -1;
  close(out);
  if (append_locked(drive, to_lock, scratch, to) != 0) return -1;
  if (unlink(scratch) != 0) return -1;
  close(scratch_lock);
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 3 && strcmp(argv[2], "message") == 0)) return 2;
  const char* drive = argv[1];
  time_t now = time(NULL);
  struct tm local;
  if (!localtime_r(&now, &local)) return 1;
  if (read_whole(drive, "SF/WORK/Tarvine.CFG") < 0) return 1;
  if (read_whole(drive, "SF/DOOR.SYS") < 0) return 1;
  /* As long as a run's record. */
  static const char record[120] = "\r\n12/26  On: 14:05 / Cur: 13:34\r\n";
  if (through_scratch(drive, "trash/.least-run.lock", "trash/tmp.tmp", record,
                      sizeof record, "tools/.least-run.lock",
                      "tools/tarvine.log") != 0)
    return 1;
  /* As long as the demo drive's message. */
  static const char message[14] = "\r\nGood ratio\r\n";
  if (argc == 3 &&
      through_scratch(drive, "node/.least-run.lock", "node/APP.TXT", message,
                      sizeof message, ".least-run.lock", "SFEXTRAN.LST") != 0)
    return 1;
  return 0;
}
