/* The least a run's own work can cost on a drive: what every run of keldor
 * must do to its files, as a program of its own with nothing else, each step
 * in the fewest system calls. It reads the local time, the settings and
 * DOOR.SYS; under the scratch directory's lock it writes the scratch file;
 * under the log's lock it appends the scratch file to the log; then it
 * deletes the scratch file. Beside keldor and a do-nothing program it shows
 * how much of a run the work that the design asks for takes by itself.
 * Usage: least-run DRIVE (a demo drive, as bench/demo-drive.sh makes). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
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

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const char* drive = argv[1];
  time_t now = time(NULL);
  struct tm local;
  if (!localtime_r(&now, &local)) return 1;
  if (read_whole(drive, "SF/WORK/Tarvine.CFG") < 0) return 1;
  if (read_whole(drive, "SF/DOOR.SYS") < 0) return 1;

  char scratch[4096], log[4096];
  if (path_in(scratch, sizeof scratch, drive, "trash/tmp.tmp") != 0 ||
      path_in(log, sizeof log, drive, "tools/tarvine.log") != 0)
    return 1;
  int scratch_lock = locked(drive, "trash/.least-run.lock");
  if (scratch_lock < 0) return 1;
  /* As long as a run's record. */
  static const char record[120] = "\r\n12/26  On: 14:05 / Cur: 13:34\r\n";
  int out =
      open(scratch, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (out < 0 || write(out, record, sizeof record) != (ssize_t)sizeof record)
    return 1;
  close(out);

  int log_lock = locked(drive, "tools/.least-run.lock");
  if (log_lock < 0) return 1;
  int in = open(scratch, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  int appended =
      open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (in < 0 || appended < 0) return 1;
  ssize_t got = read(in, buffer, sizeof buffer);
  if (got < 0 || write(appended, buffer, (size_t)got) != got) return 1;
  close(appended);
  close(in);
  close(log_lock);
  if (unlink(scratch) != 0) return 1;
  close(scratch_lock);
  return 0;
}
