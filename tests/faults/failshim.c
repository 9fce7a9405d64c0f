/* A fault-injection library for LD_PRELOAD: makes the Nth call of one family
 * of system calls fail, counting from the program's first directory lock on
 * (so that start-up reading of qwil.ini is left alone).
 *
 *   FAIL_CALL   rename | unlink | open | read | write | close | fork | exec | stat
 *   FAIL_AT     N, counted from 1
 *   FAIL_ERRNO  errno to fail with (default EIO; ENOSPC for write)
 *   FAIL_REPORT file that receives "CALL N FUNCTION ARG" when a call was hit
 *   FAIL_TRACE  file that receives one line per counted call of the family
 *   FAIL_SIGNAL signal number: at the Nth call the process sends itself
 *               that signal and the call then goes ahead (nothing fails), as
 *               if the signal had come in just then
 *
 * rename covers rename/renameat/renameat2, unlink covers unlink/unlinkat/
 * remove/rmdir, open covers open/open64/openat/openat64/creat, stat covers
 * stat/lstat/fstat/fstatat (and their 64 forms) and statx. fork fails the
 * fork (or posix_spawn) itself; exec lets the Nth fork succeed and makes the
 * child's exec fail, or makes the Nth posix_spawn report an exec failure, as
 * a program that vanished or cannot be run would.
 *
 * Only the process that loaded the library is affected: the variable
 * LD_PRELOAD is removed at load time, so the programs it starts run
 * without it, and calls made in a forked child before its exec are not
 * counted (except the exec the "exec" family fails there). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

enum family { F_NONE, F_RENAME, F_UNLINK, F_OPEN, F_READ, F_WRITE, F_CLOSE, F_FORK, F_EXEC, F_STAT };

static enum family target = F_NONE;
static long fail_at = 0;
static long seen = 0;
static int fail_errno = EIO;
static int fail_signal = 0;
static int counting = 0;
static pid_t owner = 0;
static int exec_must_fail = 0; /* set in the child of the failed "exec" fork */
static char report_path[4096];
static char trace_path[4096];
static const char *target_name = "";

/* The next definition of name after this library. */
static void *next_fn(const char *name) { return dlsym(RTLD_NEXT, name); }

/* Reads the settings and takes LD_PRELOAD out of the environment. */
__attribute__((constructor)) static void shim_init(void) {
  static const struct {
    const char *name;
    enum family f;
  } names[] = {{"rename", F_RENAME}, {"unlink", F_UNLINK}, {"open", F_OPEN},
               {"read", F_READ},     {"write", F_WRITE},   {"close", F_CLOSE},
               {"fork", F_FORK},     {"exec", F_EXEC},     {"stat", F_STAT}};
  const char *call = getenv("FAIL_CALL");
  const char *at = getenv("FAIL_AT");
  const char *err = getenv("FAIL_ERRNO");
  const char *rep = getenv("FAIL_REPORT");
  owner = getpid();
  if (call) {
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
      if (strcmp(call, names[i].name) == 0) {
        target = names[i].f;
        target_name = names[i].name;
      }
  }
  if (at) fail_at = strtol(at, NULL, 10);
  if (target == F_WRITE) fail_errno = ENOSPC;
  if (err) fail_errno = (int)strtol(err, NULL, 10);
  const char *sig = getenv("FAIL_SIGNAL");
  if (sig) fail_signal = (int)strtol(sig, NULL, 10);
  if (rep) snprintf(report_path, sizeof report_path, "%s", rep);
  const char *trace = getenv("FAIL_TRACE");
  if (trace) snprintf(trace_path, sizeof trace_path, "%s", trace);
  unsetenv("LD_PRELOAD");
}

/* Appends (or writes) a line to path through raw syscalls: the wrapped
 * functions must not count themselves. */
static void note(const char *path, int append, const char *line) {
  if (!path[0]) return;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  int fd = (int)syscall(SYS_openat, AT_FDCWD, path, flags, 0644);
  if (fd < 0) return;
  syscall(SYS_write, fd, line, strlen(line));
  syscall(SYS_close, fd);
}

/* True when this call of family f (fn on what) is the one to fail. */
static int should_fail(enum family f, const char *fn, const char *what) {
  if (f != target || !counting || getpid() != owner) return 0;
  ++seen;
  char line[512];
  snprintf(line, sizeof line, "%s %ld %s %s\n", target_name, seen, fn, what ? what : "");
  note(trace_path, 1, line);
  if (seen != fail_at) return 0;
  note(report_path, 0, line);
  if (fail_signal) {
    kill(getpid(), fail_signal);
    return 0;
  }
  return 1;
}

/* The descriptor number as text, for the trace. */
static const char *fd_text(int fd) {
  static char text[16];
  snprintf(text, sizeof text, "fd %d", fd);
  return text;
}

int flock(int fd, int op) {
  static int (*real)(int, int);
  if (!real) real = (int (*)(int, int))next_fn("flock");
  if (getpid() == owner) counting = 1;
  return real(fd, op);
}

int rename(const char *from, const char *to) {
  static int (*real)(const char *, const char *);
  if (!real) real = (int (*)(const char *, const char *))next_fn("rename");
  if (should_fail(F_RENAME, "rename", from)) return errno = fail_errno, -1;
  return real(from, to);
}

int renameat(int fd1, const char *from, int fd2, const char *to) {
  static int (*real)(int, const char *, int, const char *);
  if (!real) real = (int (*)(int, const char *, int, const char *))next_fn("renameat");
  if (should_fail(F_RENAME, "renameat", from)) return errno = fail_errno, -1;
  return real(fd1, from, fd2, to);
}

int renameat2(int fd1, const char *from, int fd2, const char *to, unsigned flags) {
  static int (*real)(int, const char *, int, const char *, unsigned);
  if (!real) real = (int (*)(int, const char *, int, const char *, unsigned))next_fn("renameat2");
  if (should_fail(F_RENAME, "renameat2", from)) return errno = fail_errno, -1;
  return real(fd1, from, fd2, to, flags);
}

int unlink(const char *path) {
  static int (*real)(const char *);
  if (!real) real = (int (*)(const char *))next_fn("unlink");
  if (should_fail(F_UNLINK, "unlink", path)) return errno = fail_errno, -1;
  return real(path);
}

int unlinkat(int fd, const char *path, int flags) {
  static int (*real)(int, const char *, int);
  if (!real) real = (int (*)(int, const char *, int))next_fn("unlinkat");
  if (should_fail(F_UNLINK, "unlinkat", path)) return errno = fail_errno, -1;
  return real(fd, path, flags);
}

int remove(const char *path) {
  static int (*real)(const char *);
  if (!real) real = (int (*)(const char *))next_fn("remove");
  if (should_fail(F_UNLINK, "remove", path)) return errno = fail_errno, -1;
  return real(path);
}

int rmdir(const char *path) {
  static int (*real)(const char *);
  if (!real) real = (int (*)(const char *))next_fn("rmdir");
  if (should_fail(F_UNLINK, "rmdir", path)) return errno = fail_errno, -1;
  return real(path);
}

/* The mode argument of an open call, when the flags say there is one. */
#define OPEN_MODE(flags, mode)                          \
  do {                                                  \
    if ((flags) & (O_CREAT | O_TMPFILE)) {              \
      va_list ap;                                       \
      va_start(ap, flags);                              \
      mode = (mode_t)va_arg(ap, int);                   \
      va_end(ap);                                       \
    }                                                   \
  } while (0)

int open(const char *path, int flags, ...) {
  static int (*real)(const char *, int, ...);
  mode_t mode = 0;
  OPEN_MODE(flags, mode);
  if (!real) real = (int (*)(const char *, int, ...))next_fn("open");
  if (should_fail(F_OPEN, "open", path)) return errno = fail_errno, -1;
  return real(path, flags, mode);
}

int open64(const char *path, int flags, ...) {
  static int (*real)(const char *, int, ...);
  mode_t mode = 0;
  OPEN_MODE(flags, mode);
  if (!real) real = (int (*)(const char *, int, ...))next_fn("open64");
  if (should_fail(F_OPEN, "open64", path)) return errno = fail_errno, -1;
  return real(path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...) {
  static int (*real)(int, const char *, int, ...);
  mode_t mode = 0;
  OPEN_MODE(flags, mode);
  if (!real) real = (int (*)(int, const char *, int, ...))next_fn("openat");
  if (should_fail(F_OPEN, "openat", path)) return errno = fail_errno, -1;
  return real(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...) {
  static int (*real)(int, const char *, int, ...);
  mode_t mode = 0;
  OPEN_MODE(flags, mode);
  if (!real) real = (int (*)(int, const char *, int, ...))next_fn("openat64");
  if (should_fail(F_OPEN, "openat64", path)) return errno = fail_errno, -1;
  return real(dirfd, path, flags, mode);
}

int creat(const char *path, mode_t mode) {
  static int (*real)(const char *, mode_t);
  if (!real) real = (int (*)(const char *, mode_t))next_fn("creat");
  if (should_fail(F_OPEN, "creat", path)) return errno = fail_errno, -1;
  return real(path, mode);
}

ssize_t read(int fd, void *buf, size_t n) {
  static ssize_t (*real)(int, void *, size_t);
  if (!real) real = (ssize_t(*)(int, void *, size_t))next_fn("read");
  if (should_fail(F_READ, "read", fd_text(fd))) return errno = fail_errno, -1;
  return real(fd, buf, n);
}

ssize_t write(int fd, const void *buf, size_t n) {
  static ssize_t (*real)(int, const void *, size_t);
  if (!real) real = (ssize_t(*)(int, const void *, size_t))next_fn("write");
  if (should_fail(F_WRITE, "write", fd_text(fd))) return errno = fail_errno, -1;
  return real(fd, buf, n);
}

/* Linux frees the descriptor even when close reports an error, so the
 * failed close really closes it. */
int close(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))next_fn("close");
  if (should_fail(F_CLOSE, "close", fd_text(fd))) {
    real(fd);
    return errno = fail_errno, -1;
  }
  return real(fd);
}

pid_t fork(void) {
  static pid_t (*real)(void);
  if (!real) real = (pid_t(*)(void))next_fn("fork");
  if (should_fail(F_FORK, "fork", NULL)) return errno = EAGAIN, -1;
  int fail_exec = should_fail(F_EXEC, "fork+exec", NULL);
  pid_t pid = real();
  if (pid == 0) exec_must_fail = fail_exec;
  return pid;
}

pid_t vfork(void) { return fork(); }

int posix_spawn(pid_t *pid, const char *path, const posix_spawn_file_actions_t *fa,
                const posix_spawnattr_t *attr, char *const argv[], char *const envp[]) {
  static int (*real)(pid_t *, const char *, const posix_spawn_file_actions_t *,
                     const posix_spawnattr_t *, char *const[], char *const[]);
  if (!real) real = (int (*)(pid_t *, const char *, const posix_spawn_file_actions_t *,
                              const posix_spawnattr_t *, char *const[], char *const[]))next_fn("posix_spawn");
  if (should_fail(F_FORK, "posix_spawn", path)) return EAGAIN;
  if (should_fail(F_EXEC, "posix_spawn", path)) return ENOEXEC;
  return real(pid, path, fa, attr, argv, envp);
}

int posix_spawnp(pid_t *pid, const char *file, const posix_spawn_file_actions_t *fa,
                 const posix_spawnattr_t *attr, char *const argv[], char *const envp[]) {
  static int (*real)(pid_t *, const char *, const posix_spawn_file_actions_t *,
                     const posix_spawnattr_t *, char *const[], char *const[]);
  if (!real) real = (int (*)(pid_t *, const char *, const posix_spawn_file_actions_t *,
                              const posix_spawnattr_t *, char *const[], char *const[]))next_fn("posix_spawnp");
  if (should_fail(F_FORK, "posix_spawnp", file)) return EAGAIN;
  if (should_fail(F_EXEC, "posix_spawnp", file)) return ENOEXEC;
  return real(pid, file, fa, attr, argv, envp);
}

int execve(const char *path, char *const argv[], char *const envp[]) {
  static int (*real)(const char *, char *const[], char *const[]);
  if (!real) real = (int (*)(const char *, char *const[], char *const[]))next_fn("execve");
  if (exec_must_fail) return errno = ENOEXEC, -1;
  return real(path, argv, envp);
}

int execv(const char *path, char *const argv[]) {
  static int (*real)(const char *, char *const[]);
  if (!real) real = (int (*)(const char *, char *const[]))next_fn("execv");
  if (exec_must_fail) return errno = ENOEXEC, -1;
  return real(path, argv);
}

int execvp(const char *file, char *const argv[]) {
  static int (*real)(const char *, char *const[]);
  if (!real) real = (int (*)(const char *, char *const[]))next_fn("execvp");
  if (exec_must_fail) return errno = ENOEXEC, -1;
  return real(file, argv);
}

/* The stat family: each wrapper fails the counted call, else goes ahead. */
#define STAT_WRAPPER(name, params, args, what)                               \
  int name params {                                                          \
    static int(*real) params;                                                \
    if (!real) real = (int(*) params)next_fn(#name);                         \
    if (should_fail(F_STAT, #name, what)) return errno = fail_errno, -1;     \
    return real args;                                                        \
  }

STAT_WRAPPER(stat, (const char *path, struct stat *st), (path, st), path)
STAT_WRAPPER(lstat, (const char *path, struct stat *st), (path, st), path)
STAT_WRAPPER(fstat, (int fd, struct stat *st), (fd, st), fd_text(fd))
STAT_WRAPPER(fstatat, (int dirfd, const char *path, struct stat *st, int flags), (dirfd, path, st, flags), path)
STAT_WRAPPER(stat64, (const char *path, struct stat64 *st), (path, st), path)
STAT_WRAPPER(lstat64, (const char *path, struct stat64 *st), (path, st), path)
STAT_WRAPPER(fstat64, (int fd, struct stat64 *st), (fd, st), fd_text(fd))
STAT_WRAPPER(fstatat64, (int dirfd, const char *path, struct stat64 *st, int flags), (dirfd, path, st, flags), path)
STAT_WRAPPER(statx, (int dirfd, const char *path, int flags, unsigned mask, struct statx *st),
             (dirfd, path, flags, mask, st), path)
