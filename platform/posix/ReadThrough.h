#pragma once

#include <cerrno>
#include <cstddef>
#include <unistd.h>

// Reads a descriptor to its end, a chunk at a time, handing each chunk to `use` (which says
// whether it took it, leaving errno set when not). Returns 0 at the end, or the errno of the
// first read or `use` that failed; a read that a signal interrupted is tried again.
template <typename Use>
int readThrough (int fd, Use&& use)
{
    char chunk[65536];
    for (;;)
    {
        const auto got = read (fd, chunk, sizeof (chunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        if (! use (chunk, (size_t) got))
            return errno;
    }
}
