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

void PathWalk::walk (const std::string& path)
{
    if (path.empty())
    {
        why = "it has no name";
        return;
    }

    std::vector<std::string> names;
    pushNames (path, names);
    Descriptor at (open (path.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (at.get() < 0)
    {
        why = causeOf (errno);
        return;
    }
    if (names.empty())
    {
        why = "it is a folder";
        folderOnly = true;
        return;
    }

    int links = 0;
    bool fromLink = false;
    while (! names.empty())
    {
        const std::string name = names.back();
        names.pop_back();
        const bool lastName = names.empty();

        if (name == "." || name == "..")
        {
            if (lastName)
            {
                why = "it is a folder";
                folderOnly = true;
                return;
            }
            if (name == "..")
            {
                const int parent = openat (at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (parent < 0)
                {
                    why = causeOf (errno);
                    return;
                }
                at.reset (parent);
            }
            continue;
        }

        Descriptor entry (openat (at.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (entry.get() < 0)
        {
            const int error = errno;
            if (error == ENOENT && lastName)
            {
                // Not there yet: the file to be made.
                last = name;
                linked = fromLink;
                holder = at.release();
                return;
            }
            why = error == ENOENT ? "no such folder" : error == ENAMETOOLONG ? "a name in it is too long" : causeOf (error);
            return;
        }

        struct stat st {};
        if (fstat (entry.get(), &st) != 0)
        {
            why = causeOf (errno);
            return;
        }

        if (S_ISLNK (st.st_mode))
        {
            struct stat folderInfo {};
            if (fstat (at.get(), &folderInfo) != 0)
            {
                why = causeOf (errno);
                return;
            }
            if (! mayFollow (st, folderInfo))
            {
                why = "'" + whereIs (at.get(), name) + "' is a symbolic link that another user made in a shared folder, "
                      "which is not followed";
                return;
            }
            if (++links > maxLinks)
            {
                why = "it leads through more than " + juce::String (maxLinks) + " symbolic links (a loop of links?)";
                return;
            }
            char target[PATH_MAX];
            const auto length = readlinkat (entry.get(), "", target, sizeof (target));
            if (length <= 0 || (size_t) length >= sizeof (target))
            {
                why = length < 0 ? causeOf (errno) : juce::String ("a symbolic link on the way is too long");
                return;
            }
            const std::string text (target, (size_t) length);

            // /proc/self/fd/1 and its like name a pipe or a socket, not a path: only the kernel
            // can follow them, and only they are followed so.
            struct statfs where {};
            if (text.front() != '/' && fstatfs (at.get(), &where) == 0 && where.f_type == PROC_SUPER_MAGIC
                && text.find (":[") != std::string::npos)
            {
                if (! lastName)
                {
                    why = "no such folder";
                    return;
                }
                last = name;
                magic = true;
                holder = at.release();
                return;
            }

            if (text.front() == '/')
            {
                const int root = open ("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (root < 0)
                {
                    why = causeOf (errno);
                    return;
                }
                at.reset (root);
            }
            pushNames (text, names);
            // A link whose target is "/" leaves nothing to walk: it named a folder.
            if (names.empty())
            {
                why = "it is a folder";
                folderOnly = true;
                return;
            }
            // The path's own last name was this link: the last name is now its target's.
            fromLink = fromLink || lastName;
            continue;
        }

        if (lastName)
        {
            last = name;
            linked = fromLink;
            holder = at.release();
            return;
        }
        if (! S_ISDIR (st.st_mode))
        {
            why = "'" + whereIs (at.get(), name) + "' is not a folder";
            return;
        }
        at.reset (entry.release());
    }
}
