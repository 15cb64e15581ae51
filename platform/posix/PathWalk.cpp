#include "platform/posix/PathWalk.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

namespace
{
// The names of a path, last first, so that the next one is at the back. A path that ends in a
// slash names a folder: "." stands for that.
void pushNames (const std::string& path, std::vector<std::string>& names)
{
    std::vector<std::string> forward;
    size_t start = 0;
    while (start <= path.size())
    {
        const auto slash = path.find ('/', start);
        const auto end = slash == std::string::npos ? path.size() : slash;
        if (end > start)
            forward.push_back (path.substr (start, end - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (! path.empty() && path.back() == '/')
        forward.emplace_back (".");
    names.insert (names.end(), forward.rbegin(), forward.rend());
}

class Descriptor
{
public:
    explicit Descriptor (int d = -1) : fd (d) {}
    ~Descriptor() { reset(); }
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;
    void reset (int d = -1)
    {
        if (fd >= 0)
            close (fd);
        fd = d;
    }
    int get() const { return fd; }
    int release() { return std::exchange (fd, -1); }

private:
    int fd;
};

// As the kernel's may_follow_link: in a sticky folder that every user may write, only the
// user's own links and those of the folder's owner are followed.
bool mayFollow (const struct stat& link, const struct stat& folder)
{
    const bool shared = (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    return ! shared || link.st_uid == geteuid() || link.st_uid == folder.st_uid;
}

juce::String causeOf (int error)
{
    return std::strerror (error);
}
} // namespace

PathWalk::PathWalk (const std::string& path)
{
    walk (path);
}

PathWalk::~PathWalk()
{
    if (holder >= 0)
        close (holder);
}

juce::String PathWalk::whereIs (int folderFd, const std::string& entry) const
{
    char own[64], target[PATH_MAX];
    std::snprintf (own, sizeof (own), "/proc/self/fd/%d", folderFd);
    const auto length = readlink (own, target, sizeof (target) - 1);
    if (length <= 0)
        return juce::String (entry);
    const std::string folderPath (target, (size_t) length);
    return juce::String (folderPath == "/" ? "/" + entry : folderPath + "/" + entry);
}

// One walk's state: the folder reached so far, the names still to go and the links followed.
// Each step says whether the walk goes on; where it ends, the outcome is in the PathWalk.
class PathWalk::Walk
{
public:
    explicit Walk (PathWalk& result) : out (result) {}
    void run (const std::string& path);

private:
    bool step (const std::string& name, bool lastName);
    bool stepDots (const std::string& name, bool lastName);
    bool missing (const std::string& name, bool lastName, int error);
    bool follow (const Descriptor& entry, const struct stat& st, const std::string& name, bool lastName);
    bool readTarget (const Descriptor& entry, std::string& text);
    bool fail (const juce::String& reason);
    bool endAtFolder();
    bool hold (const std::string& name);

    PathWalk& out;
    Descriptor at;
    std::vector<std::string> names;
    int links = 0;
    bool fromLink = false;
};

void PathWalk::walk (const std::string& path)
{
    Walk (*this).run (path);
}

void PathWalk::Walk::run (const std::string& path)
{
    if (path.empty())
    {
        fail ("it has no name");
        return;
    }

    pushNames (path, names);
    at.reset (open (path.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (at.get() < 0)
    {
        fail (causeOf (errno));
        return;
    }
    if (names.empty())
    {
        endAtFolder();
        return;
    }

    while (! names.empty())
    {
        const std::string name = names.back();
        names.pop_back();
        if (! step (name, names.empty()))
            return;
    }
}

bool PathWalk::Walk::step (const std::string& name, bool lastName)
{
    if (name == "." || name == "..")
        return stepDots (name, lastName);

    Descriptor entry (openat (at.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (entry.get() < 0)
        return missing (name, lastName, errno);

    struct stat st {};
    if (fstat (entry.get(), &st) != 0)
        return fail (causeOf (errno));

    if (S_ISLNK (st.st_mode))
        return follow (entry, st, name, lastName);

    if (lastName)
        return hold (name);
    if (! S_ISDIR (st.st_mode))
        return fail ("'" + out.whereIs (at.get(), name) + "' is not a folder");
    at.reset (entry.release());
    return true;
}

bool PathWalk::Walk::stepDots (const std::string& name, bool lastName)
{
    if (lastName)
        return endAtFolder();
    if (name == "..")
    {
        const int parent = openat (at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0)
            return fail (causeOf (errno));
        at.reset (parent);
    }
    return true;
}

bool PathWalk::Walk::missing (const std::string& name, bool lastName, int error)
{
    if (error == ENOENT && lastName)
        return hold (name); // Not there yet: the file to be made.
    return fail (error == ENOENT ? "no such folder" : error == ENAMETOOLONG ? "a name in it is too long" : causeOf (error));
}

bool PathWalk::Walk::follow (const Descriptor& entry, const struct stat& st, const std::string& name, bool lastName)
{
    struct stat folderInfo {};
    if (fstat (at.get(), &folderInfo) != 0)
        return fail (causeOf (errno));
    if (! mayFollow (st, folderInfo))
        return fail ("'" + out.whereIs (at.get(), name) + "' is a symbolic link that another user made in a shared folder, "
                     "which is not followed");
    if (++links > maxLinks)
        return fail ("it leads through more than " + juce::String (maxLinks) + " symbolic links (a loop of links?)");

    std::string text;
    if (! readTarget (entry, text))
        return false;

    // /proc/self/fd/1 and its like name a pipe or a socket, not a path: only the kernel
    // can follow them, and only they are followed so.
    struct statfs where {};
    if (text.front() != '/' && fstatfs (at.get(), &where) == 0 && where.f_type == PROC_SUPER_MAGIC
        && text.find (":[") != std::string::npos)
    {
        if (! lastName)
            return fail ("no such folder");
        out.last = name;
        out.magic = true;
        out.holder = at.release();
        return false;
    }

    if (text.front() == '/')
    {
        const int root = open ("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root < 0)
            return fail (causeOf (errno));
        at.reset (root);
    }
    pushNames (text, names);
    // A link whose target is "/" leaves nothing to walk: it named a folder.
    if (names.empty())
        return endAtFolder();
    // The path's own last name was this link: the last name is now its target's.
    fromLink = fromLink || lastName;
    return true;
}

bool PathWalk::Walk::readTarget (const Descriptor& entry, std::string& text)
{
    char target[PATH_MAX];
    const auto length = readlinkat (entry.get(), "", target, sizeof (target));
    if (length <= 0 || (size_t) length >= sizeof (target))
        return fail (length < 0 ? causeOf (errno) : juce::String ("a symbolic link on the way is too long"));
    text.assign (target, (size_t) length);
    return true;
}

bool PathWalk::Walk::fail (const juce::String& reason)
{
    out.why = reason;
    return false;
}

bool PathWalk::Walk::endAtFolder()
{
    out.folderOnly = true;
    return fail ("it is a folder");
}

bool PathWalk::Walk::hold (const std::string& name)
{
    out.last = name;
    out.linked = fromLink;
    out.holder = at.release();
    return false;
}
