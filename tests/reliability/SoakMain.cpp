/*
 * Runs three long sessions side by side and turns their results into an exit code. Arguments are
 * read in pairs into a length in seconds, one hour if none is given, and each thread hands that
 * length to SessionSoak::run. Results are printed once all the threads have been joined.
 */
#include "SessionSoak.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

// tessel-soak [--hours H | --minutes M]: one "No time limit" session per sound, each on its
// own thread, checked sample by sample. Exits 1 if any check failed.
int main (int argc, char** argv)
{
    double seconds = 3600.0;
    for (int i = 1; i < argc; i += 2)
    {
        const bool hasValue = i + 1 < argc;
        if (hasValue && std::strcmp (argv[i], "--hours") == 0)
            seconds = std::atof (argv[i + 1]) * 3600.0;
        else if (hasValue && std::strcmp (argv[i], "--minutes") == 0)
            seconds = std::atof (argv[i + 1]) * 60.0;
        else
        {
            std::fprintf (stderr, "usage: tessel-soak [--hours H | --minutes M]\n");
            return 2;
        }
    }
    // atof gives 0 for text that is not a number, so such input is refused here too. Written this
    // way round, the test also refuses NaN.
    if (! (seconds > 0.0))
    {
        std::fprintf (stderr, "tessel-soak: the length must be above 0\n");
        return 2;
    }

    // Sized before any thread starts: each thread writes only its own element, so no lock is
    // needed.
    std::vector<SessionSoak::Figures> figures (3);
    std::vector<std::thread> sessions;
    for (int sound = 0; sound < 3; ++sound)
        sessions.emplace_back ([&figures, sound, seconds] { figures[(size_t) sound] = SessionSoak::run (sound, seconds); });
    for (auto& s : sessions)
        s.join();

    bool clean = true;
    std::printf ("soak: \"No time limit\" at 48 kHz, blocks of 512, volume, reverb and delay at 100 %%\n");
    for (const auto& f : figures)
    {
        std::printf ("  %s\n", f.describe().c_str());
        clean = clean && f.clean();
    }
    std::printf ("soak: %s\n", clean ? "clean" : "FAILED");
    return clean ? 0 : 1;
}
