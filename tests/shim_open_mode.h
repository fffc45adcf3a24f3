/* Shared by the LD_PRELOAD stand-ins that wrap open(2) and its relatives. */
#pragma once

#include <fcntl.h>
#include <stdarg.h>
#include <sys/types.h>

/* The mode argument is there only when the flags create a file. */
#define OPEN_MODE(flags, mode)                                                                                         \
    do {                                                                                                               \
        va_list ap;                                                                                                    \
        va_start(ap, flags);                                                                                           \
        mode = ((flags) & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;                                        \
        va_end(ap);                                                                                                    \
    } while (0)
