/* The floors run_bench.py holds zorvane-cli against: the least any program
 * must do to deliver the same bytes the same way, with no conversion at all.
 * A floor that failed silently would make Zorvane look slow against nothing,
 * so every call is checked and any failure ends the program with status 1.
 *
 *   zorvane_floors copy IN OUT       IN to OUT ("-": standard input/output)
 *   zorvane_floors replace IN TARGET IN's bytes saved safely over TARGET
 *   zorvane_floors many-seq DIR      each file of DIR saved safely, in turn
 *   zorvane_floors many-batched DIR  the same as dpkg: 64 files written, all
 *                                    flushed, then all renamed in order
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kBlock = 256 * 1024, kBatch = 64 };

static char block[kBlock];

static void fail(const char *format, ...) {
  int saved = errno;
  va_list args;
  va_start(args, format);
  fputs("zorvane_floors: ", stderr);
  vfprintf(stderr, format, args);
  va_end(args);
  fprintf(stderr, ": %s\n", strerror(saved));
  exit(1);
}

static void usage(void) {
  fputs("usage: zorvane_floors copy IN OUT | replace IN TARGET | many-seq DIR | "
        "many-batched DIR\n",
        stderr);
  exit(2);
}

static int open_checked(const char *path, int flags, mode_t mode) {
  int fd = open(path, flags | O_CLOEXEC, mode);
  if (fd < 0) fail("open %s", path);
  return fd;
}

static void close_checked(int fd, const char *path) {
  if (close(fd) != 0) fail("close %s", path);
}

static void write_all(int fd, const char *data, size_t size, const char *path) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      fail("write %s", path);
    }
    data += written;
    size -= (size_t)written;
  }
}

/* Moves every byte of `in` to `out` in 256 KiB blocks, as many written as read. */
static void pour(int in, const char *in_name, int out, const char *out_name) {
  for (;;) {
    ssize_t got = read(in, block, sizeof block);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail("read %s", in_name);
    }
    if (got == 0) return;
    write_all(out, block, (size_t)got, out_name);
  }
}

static void fsync_checked(int fd, const char *path) {
  if (fsync(fd) != 0) fail("fsync %s", path);
}

static void fsync_folder(const char *folder) {
  int fd = open_checked(folder, O_RDONLY | O_DIRECTORY, 0);
  fsync_checked(fd, folder);
  close_checked(fd, folder);
}

static void rename_checked(const char *from, const char *to) {
  if (rename(from, to) != 0) fail("rename %s to %s", from, to);
}

static char *joined(const char *folder, const char *name) {
  size_t size = strlen(folder) + strlen(name) + 2;
  char *path = malloc(size);
  if (path == NULL) fail("malloc");
  snprintf(path, size, "%s/%s", folder, name);
  return path;
}

/* The name of the temporary file beside `path`: its folder, a dot, its name. */
static char *temporary_beside(const char *path) {
  const char *slash = strrchr(path, '/');
  size_t folder = slash ? (size_t)(slash - path + 1) : 0;
  const char *suffix = ".floor-tmp";
  size_t size = strlen(path) + strlen(suffix) + 2;
  char *temp = malloc(size);
  if (temp == NULL) fail("malloc");
  snprintf(temp, size, "%.*s.%s%s", (int)folder, path, path + folder, suffix);
  return temp;
}

static char *folder_of(const char *path) {
  const char *slash = strrchr(path, '/');
  if (slash == NULL) return strdup(".");
  if (slash == path) return strdup("/");
  return strndup(path, (size_t)(slash - path));
}

/* The floor of the filter: no fsync, as zorvane-cli makes none on "-". */
static void copy(const char *in_path, const char *out_path) {
  int in = strcmp(in_path, "-") == 0 ? STDIN_FILENO : open_checked(in_path, O_RDONLY, 0);
  int out = strcmp(out_path, "-") == 0
                ? STDOUT_FILENO
                : open_checked(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pour(in, in_path, out, out_path);
  if (in != STDIN_FILENO) close_checked(in, in_path);
  if (out != STDOUT_FILENO) close_checked(out, out_path);
}

/* Writes `source`'s bytes to a new temporary file beside `target`; returns
 * its descriptor, still open, and leaves its name in *temp. */
static int write_temporary(const char *source, const char *target, char **temp) {
  *temp = temporary_beside(target);
  int in = open_checked(source, O_RDONLY, 0);
  int out = open_checked(*temp, O_WRONLY | O_CREAT | O_EXCL, 0644);
  pour(in, source, out, *temp);
  close_checked(in, source);
  return out;
}

/* The floor of one file in place: a save that survives a crash whole. */
static void replace(const char *source, const char *target) {
  char *temp;
  int fd = write_temporary(source, target, &temp);
  fsync_checked(fd, temp);
  close_checked(fd, temp);
  rename_checked(temp, target);
  char *folder = folder_of(target);
  fsync_folder(folder);
  free(folder);
  free(temp);
}

static int by_name(const void *a, const void *b) {
  return strcmp(*(char *const *)a, *(char *const *)b);
}

/* The regular files of `folder`, by name, as paths; their count in *count.
 * Listed before any temporary is made, so none of those is taken for one. */
static char **files_of(const char *folder, size_t *count) {
  DIR *dir = opendir(folder);
  if (dir == NULL) fail("opendir %s", folder);
  size_t capacity = 256;
  char **paths = malloc(capacity * sizeof *paths);
  if (paths == NULL) fail("malloc");
  *count = 0;
  for (;;) {
    errno = 0;
    struct dirent *entry = readdir(dir);
    if (entry == NULL) {
      if (errno != 0) fail("readdir %s", folder);
      break;
    }
    char *path = joined(folder, entry->d_name);
    struct stat info;
    if (lstat(path, &info) != 0) fail("lstat %s", path);
    if (!S_ISREG(info.st_mode)) {
      free(path);
      continue;
    }
    if (*count == capacity) {
      capacity *= 2;
      paths = realloc(paths, capacity * sizeof *paths);
      if (paths == NULL) fail("realloc");
    }
    paths[(*count)++] = path;
  }
  if (closedir(dir) != 0) fail("closedir %s", folder);
  if (*count == 0) {
    errno = ENOENT;
    fail("no files in %s", folder);
  }
  qsort(paths, *count, sizeof *paths, by_name);
  return paths;
}

static void many_sequential(const char *folder) {
  size_t count;
  char **paths = files_of(folder, &count);
  for (size_t i = 0; i < count; ++i) {
    char *temp;
    int fd = write_temporary(paths[i], paths[i], &temp);
    fsync_checked(fd, temp);
    close_checked(fd, temp);
    rename_checked(temp, paths[i]);
    free(temp);
    free(paths[i]);
  }
  fsync_folder(folder);
  free(paths);
}

/* As dpkg unpacks: the write-back of each temporary started as soon as it is
 * written, so that the fsyncs that follow find most of a batch on its way to
 * the disk and wait for it together rather than one file after another. */
static void many_batched(const char *folder) {
  size_t count;
  char **paths = files_of(folder, &count);
  for (size_t first = 0; first < count; first += kBatch) {
    size_t end = first + kBatch < count ? first + kBatch : count;
    int fds[kBatch];
    char *temps[kBatch];
    for (size_t i = first; i < end; ++i) {
      fds[i - first] = write_temporary(paths[i], paths[i], &temps[i - first]);
      if (sync_file_range(fds[i - first], 0, 0, SYNC_FILE_RANGE_WRITE) != 0)
        fail("sync_file_range %s", temps[i - first]);
    }
    /* Every file of the batch flushed before the first is renamed, as dpkg
     * does: the disk is asked to wait once a batch, not once a file. */
    for (size_t i = first; i < end; ++i) {
      fsync_checked(fds[i - first], temps[i - first]);
      close_checked(fds[i - first], temps[i - first]);
    }
    for (size_t i = first; i < end; ++i) {
      rename_checked(temps[i - first], paths[i]);
      free(temps[i - first]);
      free(paths[i]);
    }
  }
  fsync_folder(folder);
  free(paths);
}

int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "copy") == 0) {
    copy(argv[2], argv[3]);
  } else if (argc == 4 && strcmp(argv[1], "replace") == 0) {
    replace(argv[2], argv[3]);
  } else if (argc == 3 && strcmp(argv[1], "many-seq") == 0) {
    many_sequential(argv[2]);
  } else if (argc == 3 && strcmp(argv[1], "many-batched") == 0) {
    many_batched(argv[2]);
  } else {
    usage();
  }
  return 0;
}
