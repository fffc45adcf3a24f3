/* Records the opens of terminal devices, loaded with LD_PRELOAD, so a test can tell which
 * serial ports a program opened. Every open goes through unchanged.
 *
 * TOLVANE_TTY_LOG: the file to which each open of /dev/tty..., of /dev/pts/... or of a path
 *   matching TOLVANE_TTY_PATTERN is appended, one line each: "open64 /tmp/x/dev/ttyV0 -> /dev/pts/4"
 *   (the function, the path as given, and what the descriptor turned out to be when that
 *   differs). A path matches when the name given or the file opened through it does, so a
 *   link to a pseudo-terminal is caught under either name.
 * TOLVANE_TTY_PATTERN: an fnmatch(3) pattern for more paths to record, such as a test's own
 *   stand-in for /dev.
 * TOLVANE_TTY_REFUSE: when set, an open that would reach a real terminal device (one whose
 *   resolved path starts with /dev/tty or is /dev/console) fails with EACCES without being
 *   tried, and is recorded as "refused open64 /dev/ttyS0", so that a program gone wrong never
 *   touches the machine's serial ports. Pseudo-terminals (/dev/pts/...) are let through.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "shim_open_mode.h"

typedef int (*open_fn)(const char *, int, ...);
typedef int (*open2_fn)(const char *, int);
typedef int (*openat_fn)(int, const char *, int, ...);
typedef int (*openat2_fn)(int, const char *, int);
typedef FILE *(*fopen_fn)(const char *, const char *);

static int is_terminal_path(const char *path)
{
    if (!path || !*path)
        return 0;
    if (strncmp(path, "/dev/tty", 8) == 0 || strncmp(path, "/dev/pts/", 9) == 0)
        return 1;
    const char *pattern = getenv("TOLVANE_TTY_PATTERN");
    return pattern && *pattern && fnmatch(pattern, path, 0) == 0;
}

/* path made absolute against dirfd (AT_FDCWD: the working directory). */
static const char *absolute(int dirfd, const char *path, char *buf, size_t size)
{
    if (!path || path[0] == '/')
        return path;
    char dir[4096];
    if (dirfd == AT_FDCWD) {
        if (!getcwd(dir, sizeof dir))
            return path;
    } else {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
        ssize_t n = readlink(link, dir, sizeof dir - 1);
        if (n <= 0)
            return path;
        dir[n] = '\0';
    }
    int n = snprintf(buf, size, "%s/%s", dir, path);
    return n > 0 && (size_t)n < size ? buf : path;
}

/* Appends "<prefix><function> <given>[ -> <target>]" to the log. */
static void log_open(const char *prefix, const char *function, const char *given, const char *target)
{
    const char *log = getenv("TOLVANE_TTY_LOG");
    if (!log)
        return;
    static open_fn real_open;
    if (!real_open)
        real_open = (open_fn)dlsym(RTLD_NEXT, "open");
    int out = real_open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (out < 0)
        return;
    char line[8400];
    int len = (target[0] && strcmp(target, given) != 0)
                  ? snprintf(line, sizeof line, "%s%s %s -> %s\n", prefix, function, given, target)
                  : snprintf(line, sizeof line, "%s%s %s\n", prefix, function, given);
    if (len > (int)sizeof line - 1)
        len = (int)sizeof line - 1;
    if (len > 0 && write(out, line, (size_t)len) < 0) { /* nothing to do */
    }
    close(out);
}

static void record(const char *function, int dirfd, const char *path, int fd)
{
    if (!path)
        return;
    int saved = errno;
    char abs[4096], target[4096] = "";
    const char *given = absolute(dirfd, path, abs, sizeof abs);
    if (fd >= 0) {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, target, sizeof target - 1);
        target[n > 0 ? n : 0] = '\0';
    }
    if (is_terminal_path(given) || is_terminal_path(target))
        log_open("", function, given, target);
    errno = saved;
}

/* True when the open must not be tried: it would reach a real terminal device. */
static int refused(const char *function, int dirfd, const char *path)
{
    if (!path || !getenv("TOLVANE_TTY_REFUSE"))
        return 0;
    char abs[4096], resolved[PATH_MAX];
    const char *given = absolute(dirfd, path, abs, sizeof abs);
    /* realpath reads links and stats; it opens nothing. */
    const char *target = realpath(given, resolved) ? resolved : given;
    if (strncmp(target, "/dev/tty", 8) != 0 && strcmp(target, "/dev/console") != 0)
        return 0;
    log_open("refused ", function, given, target);
    errno = EACCES;
    return 1;
}


#define DEFINE_OPEN(name)                                                                                              \
    int name(const char *path, int flags, ...)                                                                         \
    {                                                                                                                  \
        static open_fn real;                                                                                           \
        if (!real)                                                                                                     \
            real = (open_fn)dlsym(RTLD_NEXT, #name);                                                                   \
        mode_t mode;                                                                                                   \
        OPEN_MODE(flags, mode);                                                                                        \
        if (refused(#name, AT_FDCWD, path))                                                                            \
            return -1;                                                                                                 \
        int fd = real(path, flags, mode);                                                                              \
        record(#name, AT_FDCWD, path, fd);                                                                             \
        return fd;                                                                                                     \
    }

#define DEFINE_OPENAT(name)                                                                                            \
    int name(int dirfd, const char *path, int flags, ...)                                                              \
    {                                                                                                                  \
        static openat_fn real;                                                                                         \
        if (!real)                                                                                                     \
            real = (openat_fn)dlsym(RTLD_NEXT, #name);                                                                 \
        mode_t mode;                                                                                                   \
        OPEN_MODE(flags, mode);                                                                                        \
        if (refused(#name, dirfd, path))                                                                               \
            return -1;                                                                                                 \
        int fd = real(dirfd, path, flags, mode);                                                                       \
        record(#name, dirfd, path, fd);                                                                                \
        return fd;                                                                                                     \
    }

/* The checked variants that code built with _FORTIFY_SOURCE calls when the flags are not
 * known at compile time. */
#define DEFINE_OPEN_2(name)                                                                                            \
    int name(const char *path, int flags)                                                                              \
    {                                                                                                                  \
        static open2_fn real;                                                                                          \
        if (!real)                                                                                                     \
            real = (open2_fn)dlsym(RTLD_NEXT, #name);                                                                  \
        if (refused(#name, AT_FDCWD, path))                                                                            \
            return -1;                                                                                                 \
        int fd = real(path, flags);                                                                                    \
        record(#name, AT_FDCWD, path, fd);                                                                             \
        return fd;                                                                                                     \
    }

#define DEFINE_OPENAT_2(name)                                                                                          \
    int name(int dirfd, const char *path, int flags)                                                                   \
    {                                                                                                                  \
        static openat2_fn real;                                                                                        \
        if (!real)                                                                                                     \
            real = (openat2_fn)dlsym(RTLD_NEXT, #name);                                                                \
        if (refused(#name, dirfd, path))                                                                               \
            return -1;                                                                                                 \
        int fd = real(dirfd, path, flags);                                                                             \
        record(#name, dirfd, path, fd);                                                                                \
        return fd;                                                                                                     \
    }

#define DEFINE_FOPEN(name)                                                                                             \
    FILE *name(const char *path, const char *mode)                                                                     \
    {                                                                                                                  \
        static fopen_fn real;                                                                                          \
        if (!real)                                                                                                     \
            real = (fopen_fn)dlsym(RTLD_NEXT, #name);                                                                  \
        if (refused(#name, AT_FDCWD, path))                                                                            \
            return NULL;                                                                                               \
        FILE *f = real(path, mode);                                                                                    \
        record(#name, AT_FDCWD, path, f ? fileno(f) : -1);                                                             \
        return f;                                                                                                      \
    }

DEFINE_OPEN(open)
DEFINE_OPEN(open64)
DEFINE_OPENAT(openat)
DEFINE_OPENAT(openat64)
DEFINE_OPEN_2(__open_2)
DEFINE_OPEN_2(__open64_2)
DEFINE_OPENAT_2(__openat_2)
DEFINE_OPENAT_2(__openat64_2)
DEFINE_FOPEN(fopen)
DEFINE_FOPEN(fopen64)
