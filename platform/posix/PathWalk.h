#pragma once

#include <juce_core/juce_core.h>

#include <string>

// Where a path leads, found one name at a time, each opened beside the last without following
// it, so that no link is followed that the kernel's protected_symlinks rule would refuse, even
// where the rule is switched off: a link in a sticky folder that everybody may write is
// followed only when it belongs to the user or to the folder's owner. That holds for every link
// of the way, not only the last, and for links inside a link's target: the user's own link may
// lead into a shared folder, where another user's link waits.
//
// The walk ends at the folder that holds the last name, open, and the name in it; the name may
// not exist yet. Links are followed at most `maxLinks` times. ".." goes to the parent of the
// folder reached, as the kernel takes it.
class PathWalk
{
public:
    explicit PathWalk (const std::string& path);
    ~PathWalk();

    PathWalk (const PathWalk&) = delete;
    PathWalk& operator= (const PathWalk&) = delete;

    bool found() const noexcept { return holder >= 0; }
    // Why the path leads nowhere the program may write, for a message; empty when found.
    const juce::String& refusal() const noexcept { return why; }

    // An O_PATH descriptor of the folder that holds `name`, the walk's own.
    int folder() const noexcept { return holder; }
    const std::string& name() const noexcept { return last; }
    // The last name came from a link's target rather than from the path itself.
    bool reachedThroughLink() const noexcept { return linked; }
    // The last name is a link that only the kernel can follow: /proc/self/fd/1 to a pipe or a
    // terminal, whose target is no path at all.
    bool kernelLink() const noexcept { return magic; }

    // Not found because the path can only name a folder ("/", "a/", "a/..").
    bool namesFolder() const noexcept { return folderOnly; }

    static constexpr int maxLinks = 40;

private:
    class Walk;

    void walk (const std::string& path);
    juce::String whereIs (int folderFd, const std::string& entry) const;

    int holder = -1;
    std::string last;
    bool linked = false, magic = false, folderOnly = false;
    juce::String why;
};
