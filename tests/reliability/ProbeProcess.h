#pragma once

#include <string>
#include <vector>
#include <sys/types.h>

// The settings probe run as a child process in its own HOME, so that a crash or a hang
// of the screen is seen (and ended) from outside. When asked, the child gives up root
// before it starts, so permission cases bind it.
class ProbeProcess
{
public:
    static constexpr uid_t nobody = 65534;

    // `environment`: more variables for the child, "NAME=value" each.
    ProbeProcess (const std::string& probePath, const std::string& mode, const std::string& home, bool unprivileged,
                  const std::vector<std::string>& environment = {});
    ~ProbeProcess();

    bool started() const noexcept { return pid > 0; }

    // Reads the child's output until a line ends or the time is up; false if neither came.
    bool readLine (std::string& line, double timeoutSeconds);

    void kill();

    struct Outcome
    {
        bool exited = false;
        int exitCode = -1;
        int signal = 0;
        bool timedOut = false;
        std::string output;

        std::string describe() const;
    };

    // Waits for the child to end, collecting everything it wrote; kills it when time is up.
    Outcome finish (double timeoutSeconds);

private:
    bool readSome (double timeoutSeconds);

    pid_t pid = -1;
    int fd = -1;
    std::string pending;
    std::string all;
};
