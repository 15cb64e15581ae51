#include "ProbeProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

ProbeProcess::ProbeProcess (const std::string& probePath, const std::string& mode, const std::string& home, bool unprivileged,
                            const std::vector<std::string>& environment)
{
    // Everything the child needs is built before fork: after it only async-signal-safe calls.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp (*e, "HOME=", 5) != 0 && std::strncmp (*e, "DISPLAY=", 8) != 0)
            env.emplace_back (*e);
    env.push_back ("HOME=" + home);
    // Without DISPLAY the framework tries ":0.0"; a display that cannot exist keeps the
    // screen headless whatever X servers run on this machine.
    env.push_back ("DISPLAY=:65535");
    env.insert (env.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    std::string path = probePath, modeArg = mode;
    char* argv[] = { path.data(), modeArg.data(), nullptr };

    int fds[2];
    if (pipe2 (fds, O_CLOEXEC) != 0)
        return;

    pid = fork();
    if (pid == 0)
    {
        dup2 (fds[1], 1);
        dup2 (fds[1], 2);
        if (unprivileged && (setgroups (0, nullptr) != 0 || setgid (nobody) != 0 || setuid (nobody) != 0))
            _exit (125);
        if (chdir (home.c_str()) != 0)
            _exit (126);
        execve (argv[0], argv, envp.data());
        _exit (127);
    }

    close (fds[1]);
    fd = fds[0];
    if (pid < 0)
    {
        close (fd);
        fd = -1;
    }
}

ProbeProcess::~ProbeProcess()
{
    if (pid > 0)
    {
        ::kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }
    if (fd >= 0)
        close (fd);
}

bool ProbeProcess::readSome (double timeoutSeconds)
{
    if (fd < 0)
        return false;
    pollfd p { fd, POLLIN, 0 };
    const int ready = poll (&p, 1, (int) (timeoutSeconds * 1000.0));
    if (ready <= 0)
        return false;
    char buffer[4096];
    const ssize_t n = read (fd, buffer, sizeof (buffer));
    if (n <= 0)
    {
        close (fd);
        fd = -1;
        return false;
    }
    pending.append (buffer, (size_t) n);
    all.append (buffer, (size_t) n);
    return true;
}

bool ProbeProcess::readLine (std::string& line, double timeoutSeconds)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;)
    {
        // With "ab\ncd" pending, line becomes "ab" and "cd" waits for the next call; a line
        // already buffered is returned without looking at the clock.
        const auto end = pending.find ('\n');
        if (end != std::string::npos)
        {
            line = pending.substr (0, end);
            pending.erase (0, end + 1);
            return true;
        }
        const double left = timeoutSeconds - secondsSince (start);
        if (left <= 0.0 || ! readSome (left))
            return false;
    }
}

void ProbeProcess::kill()
{
    if (pid > 0)
        ::kill (pid, SIGKILL);
}

ProbeProcess::Outcome ProbeProcess::finish (double timeoutSeconds)
{
    Outcome o;
    const auto start = std::chrono::steady_clock::now();
    // Draining comes before waiting because a child blocked on a full pipe could not exit. The
    // 0.01 floor keeps the poll timeout from turning negative, which would wait without limit.
    while (fd >= 0 && secondsSince (start) < timeoutSeconds)
        readSome (std::max (0.01, timeoutSeconds - secondsSince (start)));

    int status = 0;
    while (pid > 0)
    {
        const pid_t r = waitpid (pid, &status, WNOHANG);
        if (r == pid)
        {
            o.exited = WIFEXITED (status);
            o.exitCode = o.exited ? WEXITSTATUS (status) : -1;
            o.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
            // The system may reuse a reaped pid, so clearing it keeps kill and the destructor from
            // signalling a stranger.
            pid = -1;
            break;
        }
        if (r < 0 && errno != EINTR)
            break;
        if (secondsSince (start) >= timeoutSeconds)
        {
            o.timedOut = true;
            ::kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
            pid = -1;
            break;
        }
        usleep (2000);
    }
    o.output = all;
    return o;
}

std::string ProbeProcess::Outcome::describe() const
{
    std::string s = timedOut ? "hung (killed after the time limit)"
                  : signal != 0 ? "killed by signal " + std::to_string (signal) + " (" + strsignal (signal) + ")"
                  : "exit code " + std::to_string (exitCode);
    return s + "; output: " + output;
}
