/*
 * Pairs refused command-line arguments with the error text expected for them, so that several
 * tests can loop over one table.
 */
#pragma once

#include <vector>

namespace testing_support
{
// Session options every program refuses, with the message each gives: the options' own test
// and each program's test read the same cases.
struct BadSessionOption
{
    // Separate words as a shell would pass them: an option and its value, or the option alone
    // where the value is missing. Messages quote the value as typed, so a change to one needs the
    // same change in the other.
    std::vector<const char*> args;
    const char* message;
};

// inline gives one shared array however many sources include this header. Some values probe
// limits: 100.0001 lies just above 100, 1e999 overflows a double, 99999999999 does not fit in 32
// bits, and nan slips through a check that only asks for below 0 or above 100. Others would pass a
// lenient parser: strtod reads 0x10 as 16 and stops quietly at the % in 5%.
inline const BadSessionOption badSessionOptions[] = {
    { { "--sound", "loud" }, "--sound: 'loud' is not accepted; expected still-water, warm-light, night-sky, 0, 1 or 2" },
    { { "--sound", "3" }, "--sound: '3' is not accepted; expected still-water, warm-light, night-sky, 0, 1 or 2" },
    { { "--sound", "-1" }, "--sound: '-1' is not accepted; expected still-water, warm-light, night-sky, 0, 1 or 2" },
    { { "--sound", "1.0" }, "--sound: '1.0' is not accepted; expected still-water, warm-light, night-sky, 0, 1 or 2" },
    { { "--sound", "still water" }, "--sound: 'still water' is not accepted; expected still-water, warm-light, night-sky, 0, 1 or 2" },
    { { "--sound" }, "--sound needs a value" },
    { { "--minutes", "15" }, "--minutes: '15' is not accepted; expected 10, 20, 30, or 0 for no time limit" },
    { { "--minutes", "10.0" }, "--minutes: '10.0' is not accepted; expected 10, 20, 30, or 0 for no time limit" },
    { { "--minutes", "" }, "--minutes: '' is not accepted; expected 10, 20, 30, or 0 for no time limit" },
    { { "--minutes", "99999999999" }, "--minutes: '99999999999' is not accepted; expected 10, 20, 30, or 0 for no time limit" },
    { { "--minutes" }, "--minutes needs a value" },
    { { "--volume", "101" }, "--volume: '101' is not accepted; expected a number from 0 to 100" },
    { { "--volume", "100.0001" }, "--volume: '100.0001' is not accepted; expected a number from 0 to 100" },
    { { "--volume", "nan" }, "--volume: 'nan' is not accepted; expected a number from 0 to 100" },
    { { "--volume", "1e999" }, "--volume: '1e999' is not accepted; expected a number from 0 to 100" },
    { { "--reverb", "-1" }, "--reverb: '-1' is not accepted; expected a number from 0 to 100" },
    { { "--reverb", "5%" }, "--reverb: '5%' is not accepted; expected a number from 0 to 100" },
    { { "--delay", "abc" }, "--delay: 'abc' is not accepted; expected a number from 0 to 100" },
    { { "--delay", "0x10" }, "--delay: '0x10' is not accepted; expected a number from 0 to 100" },
    { { "--delay" }, "--delay needs a value" },
};
} // namespace testing_support
