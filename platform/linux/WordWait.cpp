#include "platform/WordWait.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

void WordWait::waitWhileEqual (uint32_t* word, uint32_t expected) noexcept
{
    syscall (SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void WordWait::wakeOne (uint32_t* word) noexcept
{
    syscall (SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
