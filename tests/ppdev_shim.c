/* A stand-in for the kernel's ppdev, loaded with LD_PRELOAD, so that the program's real
 * parallel-port path can be tried on a machine without a parallel port.
 *
 * TOLVANE_PPDEV_ROOT: a directory that holds dev/parportN (any files) and
 *   proc/sys/dev/parport/parportN/base-addr; opens of the /dev/parport devices and of
 *   the /proc/sys/dev/parport tree are redirected there.
 * TOLVANE_PPDEV_LOG: a file to which every claim, release and register write is appended,
 *   one line each: "parportN claim", "parportN data 33", "parportN control 1".
 * TOLVANE_PPDEV_OPEN_ERRNO, TOLVANE_PPDEV_CLAIM_ERRNO: when set to a number, every open of a
 *   /dev/parport device (or every claim) fails with that errno, as a missing permission
 *   (EACCES, which root never meets) or a port claimed elsewhere would.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shim_open_mode.h"

typedef int (*open_fn)(const char *, int, ...);
typedef FILE *(*fopen_fn)(const char *, const char *);

static const char *root(void)
{
    return getenv("TOLVANE_PPDEV_ROOT");
}

static const char *redirect(const char *path, char *buf, size_t size)
{
    const char *r = root();
    if (!r || !path)
        return path;
    if (strncmp(path, "/dev/parport", 12) == 0 || strncmp(path, "/proc/sys/dev/parport", 21) == 0) {
        snprintf(buf, size, "%s%s", r, path);
        return buf;
    }
    return path;
}

/* The parportN name of a descriptor opened under the root, or NULL. */
static const char *port_of(int fd, char *buf, size_t size)
{
    const char *r = root();
    if (!r)
        return NULL;
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return NULL;
    target[n] = '\0';
    char prefix[4096];
    snprintf(prefix, sizeof prefix, "%s/dev/parport", r);
    size_t len = strlen(prefix);
    if (strncmp(target, prefix, len) != 0)
        return NULL;
    snprintf(buf, size, "parport%s", target + len);
    return buf;
}

static void log_line(const char *port, const char *what, int value, int with_value)
{
    const char *path = getenv("TOLVANE_PPDEV_LOG");
    if (!path)
        return;
    int fd = ((open_fn)dlsym(RTLD_NEXT, "open"))(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0)
        return;
    char line[128];
    int n = with_value ? snprintf(line, sizeof line, "%s %s %d\n", port, what, value)
                       : snprintf(line, sizeof line, "%s %s\n", port, what);
    if (write(fd, line, (size_t)n) < 0) { /* nothing to do */
    }
    close(fd);
}

static int forced_errno(const char *var)
{
    const char *v = getenv(var);
    return v && *v ? atoi(v) : 0;
}

static int open_redirected(const char *name, const char *path, int flags, mode_t mode)
{
    open_fn real = (open_fn)dlsym(RTLD_NEXT, name);
    const int fail = forced_errno("TOLVANE_PPDEV_OPEN_ERRNO");
    if (fail && root() && path && strncmp(path, "/dev/parport", 12) == 0) {
        errno = fail;
        return -1;
    }
    char buf[4096];
    return real(redirect(path, buf, sizeof buf), flags, mode);
}

static FILE *fopen_redirected(const char *name, const char *path, const char *mode)
{
    fopen_fn real = (fopen_fn)dlsym(RTLD_NEXT, name);
    char buf[4096];
    return real(redirect(path, buf, sizeof buf), mode);
}


int open(const char *path, int flags, ...)
{
    mode_t mode;
    OPEN_MODE(flags, mode);
    return open_redirected("open", path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    mode_t mode;
    OPEN_MODE(flags, mode);
    return open_redirected("open64", path, flags, mode);
}

/* The device's group is read with stat (glibc 2.33 and later export it). */
int stat(const char *path, struct stat *st)
{
    static int (*real)(const char *, struct stat *);
    if (!real)
        real = (int (*)(const char *, struct stat *))dlsym(RTLD_NEXT, "stat");
    char buf[4096];
    return real(redirect(path, buf, sizeof buf), st);
}

int stat64(const char *path, struct stat64 *st)
{
    static int (*real)(const char *, struct stat64 *);
    if (!real)
        real = (int (*)(const char *, struct stat64 *))dlsym(RTLD_NEXT, "stat64");
    char buf[4096];
    return real(redirect(path, buf, sizeof buf), st);
}

FILE *fopen(const char *path, const char *mode)
{
    return fopen_redirected("fopen", path, mode);
}
FILE *fopen64(const char *path, const char *mode)
{
    return fopen_redirected("fopen64", path, mode);
}

int ioctl(int fd, unsigned long request, ...)
{
    static int (*real)(int, unsigned long, ...);
    if (!real)
        real = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);

    char name[64];
    const char *port = port_of(fd, name, sizeof name);
    if (!port)
        return real(fd, request, arg);
    if (request == (unsigned long)PPCLAIM) {
        const int fail = forced_errno("TOLVANE_PPDEV_CLAIM_ERRNO");
        if (fail) {
            log_line(port, "claim refused", 0, 0);
            errno = fail;
            return -1;
        }
        log_line(port, "claim", 0, 0);
        return 0;
    }
    if (request == (unsigned long)PPRELEASE) {
        log_line(port, "release", 0, 0);
        return 0;
    }
    if (request == (unsigned long)PPWDATA) {
        log_line(port, "data", *(unsigned char *)arg, 1);
        return 0;
    }
    if (request == (unsigned long)PPWCONTROL) {
        log_line(port, "control", *(unsigned char *)arg, 1);
        return 0;
    }
    return -1;
}
