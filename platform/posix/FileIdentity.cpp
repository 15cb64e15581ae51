#include "platform/FileIdentity.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool fromStat (int result, const struct stat& st, FileIdentity& identity)
{
    if (result != 0)
        return false;
    identity = { (uint64_t) st.st_dev, (uint64_t) st.st_ino, S_ISDIR (st.st_mode) };
    return true;
}
} // namespace

bool FileIdentity::of (const juce::File& file, FileIdentity& identity)
{
    struct stat st {};
    return fromStat (stat (file.getFullPathName().toRawUTF8(), &st), st, identity);
}

bool FileIdentity::ofStandardOutput (FileIdentity& identity)
{
    struct stat st {};
    return fromStat (fstat (STDOUT_FILENO, &st), st, identity);
}
