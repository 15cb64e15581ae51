#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sdbus-c++/sdbus-c++.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// tessel-desktop-client: what the end-to-end scripts need of a desktop that misbehaves.
//   key-response WINDOW X Y W H   presses Space and prints the milliseconds until the window's
//                                 region X Y W H changes on the screen (exit 1 after 20 s)
//   volume-flood COUNT            sets the player's volume over the session bus COUNT times,
//                                 each set answered before the next, and prints how long it took
//   trickle SOCKET MILLISECONDS   connects to the launch socket and sends a launch message one
//                                 byte every MILLISECONDS; prints the milliseconds after which
//                                 the connection was dropped (exit 1 if it never was)
namespace
{
using Clock = std::chrono::steady_clock;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

std::vector<char> regionOf (Display* display, Window window, int x, int y, int w, int h)
{
    std::vector<char> pixels;
    if (auto* image = XGetImage (display, window, x, y, (unsigned) w, (unsigned) h, AllPlanes, ZPixmap))
    {
        pixels.assign (image->data, image->data + (size_t) image->bytes_per_line * (size_t) h);
        XDestroyImage (image);
    }
    return pixels;
}

int keyResponse (char** argv)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "no display\n");
        return 2;
    }
    const auto window = (Window) std::strtoul (argv[0], nullptr, 0);
    const int x = std::atoi (argv[1]), y = std::atoi (argv[2]), w = std::atoi (argv[3]), h = std::atoi (argv[4]);
    const auto before = regionOf (display, window, x, y, w, h);
    if (before.empty())
        return 2;

    const auto space = XKeysymToKeycode (display, XK_space);
    const auto pressed = Clock::now();
    XTestFakeKeyEvent (display, space, True, CurrentTime);
    XTestFakeKeyEvent (display, space, False, CurrentTime);
    XFlush (display);
    while (millisecondsSince (pressed) < 20000.0)
    {
        if (regionOf (display, window, x, y, w, h) != before)
        {
            std::printf ("%.1f\n", millisecondsSince (pressed));
            return 0;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    std::printf ("no response\n");
    return 1;
}

int volumeFlood (char** argv)
{
    const int count = std::atoi (argv[0]);
    auto connection = sdbus::createSessionBusConnection();
    auto player = sdbus::createProxy (*connection, "org.mpris.MediaPlayer2.TesselSerovin", "/org/mpris/MediaPlayer2");
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i)
        player->setProperty ("Volume").onInterface ("org.mpris.MediaPlayer2.Player").toValue ((i % 101) / 100.0);
    std::printf ("%d sets in %.0f ms\n", count, millisecondsSince (start));
    return 0;
}

int trickle (char** argv)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, argv[0], sizeof (address.sun_path) - 1);
    const auto interval = std::chrono::milliseconds (std::atoi (argv[1]));
    const int s = socket (AF_UNIX, SOCK_STREAM, 0);
    if (connect (s, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
    {
        std::fprintf (stderr, "cannot connect: %s\n", std::strerror (errno));
        return 2;
    }
    const auto start = Clock::now();
    static const char launch[] = "another instance:0\0" "--volume\0" "10";
    const std::string message (launch, sizeof (launch));
    for (const char byte : message)
    {
        // Dropped, the socket reads its end at once.
        pollfd dropped { s, POLLIN, 0 };
        if (send (s, &byte, 1, MSG_NOSIGNAL) != 1 || poll (&dropped, 1, (int) interval.count()) != 0)
        {
            std::printf ("%.0f\n", millisecondsSince (start));
            return 0;
        }
    }
    std::printf ("not dropped after %.0f ms\n", millisecondsSince (start));
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "key-response" && argc == 7)
        return keyResponse (argv + 2);
    if (mode == "volume-flood" && argc == 3)
        return volumeFlood (argv + 2);
    if (mode == "trickle" && argc == 4)
        return trickle (argv + 2);
    std::fprintf (stderr, "usage: tessel-desktop-client key-response WINDOW X Y W H | volume-flood COUNT | trickle SOCKET MILLISECONDS\n");
    return 2;
}
