#include "platform/WordWait.h"

#include <windows.h>
#include <synchapi.h>

void WordWait::waitWhileEqual (uint32_t* word, uint32_t expected) noexcept
{
    WaitOnAddress (word, &expected, sizeof (expected), INFINITE);
}

void WordWait::wakeOne (uint32_t* word) noexcept
{
    WakeByAddressSingle (word);
}
