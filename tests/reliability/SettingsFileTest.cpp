#include "ProbeProcess.h"

#include "sim/Xorshift32.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <functional>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Malformed preferences files, each loaded by the real screen in a temporary HOME (in a
// child process, so a crash or a hang shows), and saves killed at random moments.
namespace
{
// The order matters: an index into this array also picks the entry in baseText, in keyDefault and
// in the lists of second values, and the field in withKey.
const char* const keys[] = { "sound", "minutes", "volume", "reverb", "delay" };

// What the control block should hold after loading, and so what the screen shows.
struct Values
{
    int sound;
    int minutes;
    float volume, reverb, delay;
};

constexpr Values defaults { 0, 10, 0.5f, 0.6f, 0.18f };
// A valid file of non-default values, which most cases spoil in one place.
constexpr Values base { 1, 20, 0.3f, 0.7f, 0.4f };
// The same values as base, written as text; the two must change together, as cases that leave an
// entry alone expect base back.
const char* const baseText[] = { "1", "20", "0.3", "0.7", "0.4" };

using Entries = std::vector<std::pair<juce::String, juce::String>>;

Entries baseEntries()
{
    Entries e;
    for (int k = 0; k < 5; ++k)
        e.emplace_back (keys[k], baseText[k]);
    return e;
}

// Builds the file by hand, so that the cases can also produce content no save would write. Names
// go in unescaped, so they must not hold markup characters.
juce::String propertiesXml (const Entries& entries, const juce::String& root = "PROPERTIES")
{
    juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<" + root + ">\n";
    // The ampersand has to be replaced first: a "<" becomes "&lt;", and replacing ampersands after
    // that would turn it into "&amp;lt;".
    for (const auto& [name, value] : entries)
        xml << "  <VALUE name=\"" << name << "\" val=\"" << value.replace ("&", "&amp;").replace ("\"", "&quot;").replace ("<", "&lt;")
            << "\"/>\n";
    return xml + "</" + root + ">\n";
}

// Works on a copy, so calls can be nested to change several keys: withKey (withKey (base, 0, 0),
// 2, 0.5) gives base with sound 0 and volume 0.5. Amounts are narrowed to float here, as the
// control block holds them.
Values withKey (Values v, int key, double value)
{
    switch (key)
    {
        case 0: v.sound = (int) value; break;
        case 1: v.minutes = (int) value; break;
        case 2: v.volume = (float) value; break;
        case 3: v.reverb = (float) value; break;
        default: v.delay = (float) value; break;
    }
    return v;
}

// Repeats the values of defaults by key index, which must lie between 0 and 4.
double keyDefault (int key)
{
    const double d[] = { 0, 10, 0.5, 0.6, 0.18 };
    return d[key];
}

// What happens to the file when the screen saves.
enum class AfterSave
{
    holdsScreenValues, // the folder is writable: a valid file with what the screen shows
    unchanged,         // the folder cannot be written, or the file read: it stays byte for byte
    cannotExist,       // the path is taken by something that is not a file
    leftAsItWas        // what is at the path is neither opened nor replaced: the same entry stays
};

// One row of the table. The rows are filled by position, so the order of the fields must not
// change without them.
struct Case
{
    juce::String name;
    // Builds the case in `folder` (the settings folder, not yet created) around `file`.
    std::function<void (const juce::File& folder, const juce::File& file)> make;
    Values expected;
    AfterSave after = AfterSave::holdsScreenValues;
    // File modes do not bind root, so such a case must run the screen as an ordinary user.
    bool needsPermissions = false;
    // What the one line on stderr says; none is printed when this is empty.
    juce::String message = {};
};

// Something that is not a regular file at the settings path, made in its folder.
std::function<void (const juce::File&, const juce::File&)> special (std::function<int (const char* path)> make)
{
    // Captures the maker by value, because the case runs long after this call has returned. The
    // returned function has no result, which ASSERT_EQ requires.
    return [make] (const juce::File& folder, const juce::File& f) {
        // The entry is made inside this folder, so it has to exist first.
        folder.createDirectory();
        ASSERT_EQ (make (f.getFullPathName().toRawUTF8()), 0) << std::strerror (errno);
    };
}

// Returns 0 once a socket stands at the path. bind creates the entry, which stays there after the
// descriptor is closed.
int makeSocket (const char* path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds, and the zeroed structure supplies the
    // terminator. The path of a case is about 81 characters, within the 108 that Linux allows.
    std::strncpy (address.sun_path, path, sizeof (address.sun_path) - 1);
    const int fd = socket (AF_UNIX, SOCK_STREAM, 0);
    const int result = bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    close (fd);
    return result;
}

// A character device with the numbers of /dev/null; only root may make one, and a container
// may forbid even that.
int makeDevice (const char* path) { return mknod (path, S_IFCHR | 0666, makedev (1, 3)); }

// Finds out by trying, as a container may refuse even root.
bool canMakeDevices()
{
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/serovin-mknod-XXXXXX";
    const juce::File dir (juce::String (mkdtemp (pattern)));
    const bool can = makeDevice (dir.getChildFile ("null").getFullPathName().toRawUTF8()) == 0;
    dir.deleteRecursively();
    return can;
}

// Identifies what stands at a path, so that a replacement shows even if it looks the same. All
// zeros mean that nothing could be examined there.
struct Entry
{
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    bool operator== (const Entry& o) const { return device == o.device && inode == o.inode && mode == o.mode; }
};

Entry entryAt (const juce::File& f)
{
    // lstat looks at a link itself and not at its target, so a link does not pass for the file it
    // points to. A failure returns the all-zero entry, which is not a regular file either.
    struct stat st {};
    if (lstat (f.getFullPathName().toRawUTF8(), &st) != 0)
        return {};
    return { st.st_dev, st.st_ino, st.st_mode };
}

// Creates the settings folder on the way, so a case that uses it need not do so.
void writeBytes (const juce::File& file, const void* data, size_t size)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (data, size));
}

void writeText (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    // Plain UTF-8 with no byte order mark and with "\n" line ends, so the bytes on disk are the
    // ones the case built.
    ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));
}

std::function<void (const juce::File&, const juce::File&)> textFile (juce::String text)
{
    // The text is captured by value, so the case keeps its content after badFiles has returned.
    return [text] (const juce::File&, const juce::File& file) { writeText (file, text); };
}

// The same seed gives the same bytes, so a failing case can be repeated. The seed must not be 0,
// or each byte would be 0.
juce::MemoryBlock noise (size_t size, uint32_t seed, const char* head = "")
{
    juce::MemoryBlock m (size);
    auto* bytes = static_cast<uint8_t*> (m.getData());
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (uint8_t) (seed = tessel::xorshift32 (seed));
    // Overwrites the first bytes without a terminator; the block must be at least as long as the
    // head.
    std::memcpy (bytes, head, std::strlen (head));
    return m;
}

std::vector<Case> badFiles()
{
    std::vector<Case> cases;
    const auto valid = propertiesXml (baseEntries());
    // What the framework cannot read as settings is kept beside the file, named on stderr.
    const juce::String garbled = "holds no settings that can be read; it is kept as \"ASIDE\" and the settings start from their defaults";

    // ---- the whole file ----
    cases.push_back ({ "no folder, no file", [] (const juce::File&, const juce::File&) {}, defaults });
    cases.push_back ({ "folder without a file", [] (const juce::File& folder, const juce::File&) { folder.createDirectory(); }, defaults });
    cases.push_back ({ "zero bytes", [] (const juce::File&, const juce::File& f) { writeBytes (f, "", 0); }, defaults });
    cases.push_back ({ "empty: whitespace only", textFile (" \n\t\n"), defaults });
    cases.push_back ({ "empty: XML declaration only", textFile ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"), defaults,
                       AfterSave::holdsScreenValues, false, garbled });
    cases.push_back ({ "binary noise", [] (const juce::File&, const juce::File& f) { auto m = noise (4096, 11); writeBytes (f, m.getData(), m.getSize()); }, defaults,
                       AfterSave::holdsScreenValues, false, garbled });
    cases.push_back ({ "binary noise behind the binary format's mark", [] (const juce::File&, const juce::File& f) {
                          auto m = noise (4096, 12, "PORP"); writeBytes (f, m.getData(), m.getSize()); }, defaults,
                       AfterSave::holdsScreenValues, false, garbled });
    cases.push_back ({ "binary noise behind the compressed format's mark", [] (const juce::File&, const juce::File& f) {
                          auto m = noise (4096, 13, "PRPC"); writeBytes (f, m.getData(), m.getSize()); }, defaults,
                       AfterSave::holdsScreenValues, false, garbled });
    for (const double fraction : { 0.1, 0.35, 0.5, 0.8 })
        cases.push_back ({ "truncated XML at " + juce::String (fraction * 100.0, 0) + " %",
                           textFile (valid.substring (0, (int) (valid.length() * fraction))), defaults, AfterSave::holdsScreenValues, false, garbled });
    // The framework's parser forgives a cut inside the closing tag: every entry is there.
    cases.push_back ({ "truncated XML inside the closing tag", textFile (valid.substring (0, valid.length() - 6)), base });
    cases.push_back ({ "wrong root element", textFile (propertiesXml (baseEntries(), "SETTINGS")), defaults, AfterSave::holdsScreenValues, false, garbled });
    cases.push_back ({ "entries under another tag", textFile (valid.replace ("<VALUE", "<ENTRY")), defaults });
    cases.push_back ({ "every key missing", textFile (propertiesXml ({})), defaults });
    cases.push_back ({ "keys in another case", textFile (valid.replace ("name=\"sound\"", "name=\"Sound\"").replace ("name=\"volume\"", "name=\"VOLUME\"")),
                       withKey (withKey (base, 0, 0), 2, 0.5) });
    cases.push_back ({ "not XML but text", textFile ("sound=2\nminutes=30\nvolume=0.9\n"), defaults, AfterSave::holdsScreenValues, false, garbled });

    // ---- one key at a time: missing, duplicated, and bad values ----
    for (int k = 0; k < 5; ++k)
    {
        Entries missing = baseEntries();
        missing.erase (missing.begin() + k);
        cases.push_back ({ juce::String ("missing \"") + keys[k] + "\"", textFile (propertiesXml (missing)), withKey (base, k, keyDefault (k)) });

        // The later entry wins; the values differ from the earlier ones and from the defaults.
        const char* const second[] = { "2", "30", "0.8", "0.1", "0.9" };
        const double secondValue[] = { 2, 30, 0.8, 0.1, 0.9 };
        Entries twice = baseEntries();
        twice.emplace_back (keys[k], second[k]);
        cases.push_back ({ juce::String ("duplicated \"") + keys[k] + "\"", textFile (propertiesXml (twice)), withKey (base, k, secondValue[k]) });
    }
    {
        Entries all = baseEntries();
        const char* const second[] = { "0", "0", "0.25", "0.35", "0.45" };
        for (int k = 0; k < 5; ++k)
            all.emplace_back (keys[k], second[k]);
        cases.push_back ({ "every key duplicated", textFile (propertiesXml (all)), Values { 0, 0, 0.25f, 0.35f, 0.45f } });
    }

    // Value text, then what it must load as for "sound", for "minutes" and for an amount.
    // Text that is not a number counts as missing (NaN included: it has no nearest bound);
    // a number beyond a bound, however large, behaves as that bound.
    constexpr double keyDefaultAmount = -1.0;
    struct BadValue
    {
        const char* text;
        int sound;
        int minutes;
        double amount;
    };
    const BadValue values[] = {
        { "nan", 0, 10, keyDefaultAmount },
        { "inf", 2, 10, 1.0 },
        { "-inf", 0, 10, 0.0 },
        { "1e999", 2, 10, 1.0 },
        { "abc", 0, 10, keyDefaultAmount },
        { "", 0, 10, keyDefaultAmount },
        { "3.5abc", 0, 10, keyDefaultAmount },
        { "99999999999999999999", 2, 10, 1.0 },
        { "-99999999999999999999", 0, 10, 0.0 },
        { "-7", 0, 10, 0.0 },
        { "2.7", 2, 10, 1.0 },
    };
    for (const auto& v : values)
        for (int k = 0; k < 5; ++k)
        {
            Entries e = baseEntries();
            e[(size_t) k].second = v.text;
            const double loaded = k == 0 ? v.sound : k == 1 ? v.minutes : v.amount == keyDefaultAmount ? keyDefault (k) : v.amount;
            cases.push_back ({ juce::String ("\"") + keys[k] + "\" = \"" + v.text + "\"", textFile (propertiesXml (e)), withKey (base, k, loaded) });
        }

    // Values that are in range or at a bound after clamping.
    const std::tuple<int, const char*, double> clamps[] = {
        { 0, "7", 2 }, { 0, "-3", 0 }, { 1, "15", 10 }, { 1, "0", 0 }, { 1, "30", 30 },
        { 0, " 2 ", 2 }, { 1, "20.0", 20 }, { 2, "1.7", 1.0 }, { 2, "-0.2", 0.0 }, { 2, "0.555", 0.555 }, { 3, "1e-999", 0.0 },
    };
    for (const auto& [k, text, loaded] : clamps)
    {
        Entries e = baseEntries();
        e[(size_t) k].second = text;
        cases.push_back ({ juce::String ("\"") + keys[k] + "\" = \"" + text + "\" (clamped)", textFile (propertiesXml (e)), withKey (base, k, loaded) });
    }

    {
        Entries e = baseEntries();
        e[2].second = juce::String::repeatedString ("9", 10 * 1024 * 1024);
        cases.push_back ({ "a 10 MB number for \"volume\"", textFile (propertiesXml (e)), withKey (base, 2, 1.0) });
        Entries f = baseEntries();
        f.emplace_back ("notes", juce::String::repeatedString ("x", 10 * 1024 * 1024));
        cases.push_back ({ "a 10 MB value under an unknown key", textFile (propertiesXml (f)), base });
    }
    cases.push_back ({ "a value given as an XML element",
                       textFile (valid.replace ("<VALUE name=\"reverb\" val=\"0.7\"/>", "<VALUE name=\"reverb\"><x y=\"0.9\"/></VALUE>")),
                       withKey (base, 3, 0.6) });

    // ---- the file is not a file ----
    const juce::String notSaved = ", not a settings file; the settings start from their defaults and are not saved";
    const juce::String notSavedNow = "; the file keeps what it held, and the next change tries again";
    const juce::String unreadable = "; the settings start from their defaults and are not saved over it";
    cases.push_back ({ "the file replaced by a folder", [] (const juce::File&, const juce::File& f) { f.createDirectory(); }, defaults,
                       AfterSave::leftAsItWas, false, "is a folder" + notSaved });
    cases.push_back ({ "a named pipe", special ([] (const char* path) { return mkfifo (path, 0600); }), defaults, AfterSave::leftAsItWas,
                       false, "is a named pipe" + notSaved });
    cases.push_back ({ "a socket", special (makeSocket), defaults, AfterSave::leftAsItWas, false, "is a socket" + notSaved });
    if (canMakeDevices())
        cases.push_back ({ "a device", special (makeDevice), defaults, AfterSave::leftAsItWas, false, "is a device" + notSaved });
    else
        std::printf ("devices cannot be made here: the case of a device at the settings path is left out\n");
    cases.push_back ({ "the settings folder replaced by a file", [] (const juce::File& folder, const juce::File&) { writeText (folder, "x"); },
                       defaults, AfterSave::cannotExist, false, "could not be saved (\"FOLDER\" is a file, not a folder)" + notSavedNow });
    cases.push_back ({ "a symbolic link to /dev/null", [] (const juce::File& folder, const juce::File& f) {
                          folder.createDirectory(); ASSERT_EQ (symlink ("/dev/null", f.getFullPathName().toRawUTF8()), 0); }, defaults });
    cases.push_back ({ "a symbolic link to /dev/zero", [] (const juce::File& folder, const juce::File& f) {
                          folder.createDirectory(); ASSERT_EQ (symlink ("/dev/zero", f.getFullPathName().toRawUTF8()), 0); }, defaults });
    // A link that leads to no settings file is removed and becomes one at the next save; what
    // it points to is never opened.
    const juce::String linkRemoved = ", not to a settings file; the link is removed and the settings start from their defaults";
    cases[cases.size() - 2].message = "is a link to a device" + linkRemoved;
    cases.back().message = "is a link to a device" + linkRemoved;
    cases.push_back ({ "a symbolic link to a named pipe", [] (const juce::File& folder, const juce::File& f) {
                          folder.createDirectory();
                          const auto pipe = folder.getSiblingFile ("pipe").getFullPathName();
                          ASSERT_EQ (mkfifo (pipe.toRawUTF8(), 0600), 0);
                          ASSERT_EQ (symlink (pipe.toRawUTF8(), f.getFullPathName().toRawUTF8()), 0); },
                       defaults, AfterSave::holdsScreenValues, false, "is a link to a named pipe" + linkRemoved });
    cases.push_back ({ "a symbolic link to a folder", [] (const juce::File& folder, const juce::File& f) {
                          folder.createDirectory();
                          const auto elsewhere = folder.getSiblingFile ("elsewhere");
                          ASSERT_TRUE (elsewhere.createDirectory());
                          ASSERT_EQ (symlink (elsewhere.getFullPathName().toRawUTF8(), f.getFullPathName().toRawUTF8()), 0); },
                       defaults, AfterSave::holdsScreenValues, false, "is a link to a folder" + linkRemoved });
    cases.push_back ({ "a dangling symbolic link", [] (const juce::File& folder, const juce::File& f) {
                          folder.createDirectory(); ASSERT_EQ (symlink ("missing.settings", f.getFullPathName().toRawUTF8()), 0); }, defaults });
    cases.push_back ({ "a symbolic link to itself", [] (const juce::File& folder, const juce::File& f) {
                          folder.createDirectory(); ASSERT_EQ (symlink (f.getFileName().toRawUTF8(), f.getFullPathName().toRawUTF8()), 0); }, defaults });

    // ---- permissions (run without root's privileges) ----
    // A file out of reach still holds the user's settings: it is never saved over.
    cases.push_back ({ "an unreadable file (mode 000)", [valid] (const juce::File&, const juce::File& f) {
                          writeText (f, valid); chmod (f.getFullPathName().toRawUTF8(), 0); }, defaults, AfterSave::unchanged, true,
                       "cannot be read (Permission denied)" + unreadable });
    cases.push_back ({ "a read-only file in a writable folder", [valid] (const juce::File&, const juce::File& f) {
                          writeText (f, valid); chmod (f.getFullPathName().toRawUTF8(), 0444); }, base, AfterSave::holdsScreenValues, true });
    cases.push_back ({ "a folder that cannot be written, valid file", [valid] (const juce::File& folder, const juce::File& f) {
                          writeText (f, valid); chmod (folder.getFullPathName().toRawUTF8(), 0555); }, base, AfterSave::unchanged, true,
                       "could not be saved (Permission denied)" + notSavedNow });
    cases.push_back ({ "a folder that cannot be written, bad values", [] (const juce::File& folder, const juce::File& f) {
                          Entries e = baseEntries(); e[2].second = "nan"; e[0].second = "9";
                          writeText (f, propertiesXml (e)); chmod (folder.getFullPathName().toRawUTF8(), 0555); },
                       withKey (withKey (base, 2, 0.5), 0, 2), AfterSave::unchanged, true, "could not be saved (Permission denied)" + notSavedNow });
    cases.push_back ({ "a folder that cannot be read or entered", [valid] (const juce::File& folder, const juce::File& f) {
                          writeText (f, valid); chmod (folder.getFullPathName().toRawUTF8(), 0); }, defaults, AfterSave::unchanged, true,
                       "cannot be read (Permission denied)" + unreadable });
    cases.push_back ({ "a home that cannot be written, no folder", [] (const juce::File& folder, const juce::File&) {
                          chmod (folder.getParentDirectory().getFullPathName().toRawUTF8(), 0555); }, defaults, AfterSave::cannotExist, true,
                       "could not be saved (Permission denied)" + notSavedNow });
    return cases;
}

// The number of the length entry as the screen holds it; 10 minutes, and whatever is not listed,
// gives 1.
int lengthIdFor (int minutes) { return minutes == 20 ? 2 : minutes == 30 ? 3 : minutes == 0 ? 4 : 1; }
double sliderFor (float amount) { return juce::jlimit (0.0, 100.0, std::floor ((double) (amount * 100.0f) + 0.5)); }

// The two lines the probe prints for these values: the controls, and the control block.
juce::String screenText (const Values& v)
{
    // Nine significant digits tell any two floats apart, so comparing the text compares the
    // engine's amounts exactly. The sliders hold whole numbers and need no such precision.
    char line[256];
    std::snprintf (line, sizeof (line), "screen sound=%d length=%d volume=%g reverb=%g delay=%g\nengine sound=%d minutes=%d volume=%.9g reverb=%.9g delay=%.9g",
                   v.sound, lengthIdFor (v.minutes), sliderFor (v.volume), sliderFor (v.reverb), sliderFor (v.delay), v.sound,
                   v.minutes, (double) v.volume, (double) v.reverb, (double) v.delay);
    return line;
}

// Keeps the two lines of values in their order and drops the rest of the output, such as messages,
// which the tests judge separately.
juce::String shownBy (const juce::String& output)
{
    juce::StringArray lines, shown;
    lines.addLines (output);
    for (const auto& line : lines)
        if (line.startsWith ("screen ") || line.startsWith ("engine "))
            shown.add (line);
    return shown.joinIntoString ("\n");
}

// Reads a saved file as the framework does (the last entry of a key wins), or explains why not.
juce::String checkSaved (const juce::File& file, const Values& v)
{
    // The result is empty when all is well and otherwise a sentence for the failure report. The
    // checks go from the path to the content, so each one can rely on those before it.
    if (! file.exists())
        return "no file after the save";
    // Never opened unless it is a file of its own: a pipe would hold the test up.
    if (! S_ISREG (entryAt (file).mode))
        return "what is at the settings path after the save is not a regular file";
    auto xml = juce::XmlDocument::parse (file);
    if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
        return "the saved file is not a properties file: " + file.loadFileAsString().substring (0, 200);
    juce::StringPairArray found;
    // A later set replaces an earlier one under the same name, which gives the rule that the last
    // entry wins.
    for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
        found.set (e->getStringAttribute ("name"), e->getStringAttribute ("val"));
    // The framework writes 16 significant digits, which bring back the same float, not the
    // same double: the amounts are compared as the control block will hold them.
    const double want[] = { (double) v.sound, (double) v.minutes, (double) v.volume, (double) v.reverb, (double) v.delay };
    for (int k = 0; k < 5; ++k)
    {
        if (! found.containsKey (keys[k]))
            return juce::String ("the saved file lacks \"") + keys[k] + "\"";
        // Amounts go through float and back to double, like the wanted values, so exact comparison
        // is right: a saved 0.3 and the screen's 0.3f both become the same float.
        const double got = k < 2 ? (double) found[keys[k]].getIntValue() : (double) (float) found[keys[k]].getDoubleValue();
        if (got != want[k])
            return juce::String ("the saved file has \"") + keys[k] + "\" = " + found[keys[k]] + ", the screen " + juce::String (want[k], 17);
    }
    return {};
}

// A temporary home for one case or one lane of a test, removed with all it holds when the object
// goes. Since each has a directory of its own, workers can run side by side.
class CaseHome
{
public:
    CaseHome()
    {
        char pattern[] = "/tmp/serovin-settings-XXXXXX";
        root = juce::File (juce::String (mkdtemp (pattern)));
        // mkdtemp makes a directory that just its owner may enter; this lets a probe running under
        // another user walk through to the home.
        chmod (root.getFullPathName().toRawUTF8(), 0755);
        // The home is a level below the root, so a case can take away its write permission and the
        // destructor can still get at it from above.
        home = root.getChildFile ("home");
        home.createDirectory();
    }

    ~CaseHome()
    {
        // Give back every permission the case took away before deleting.
        chmodTree (root);
        root.deleteRecursively();
    }

    juce::File folder() const { return home.getChildFile (".Tessel Serovin iOS"); }
    juce::File file() const { return folder().getChildFile ("Tessel Serovin iOS.settings"); }
    juce::String path() const { return home.getFullPathName(); }

    void giveTo (uid_t uid) const
    {
        // The tree belongs to the unprivileged child, so the modes bind it.
        juce::Array<juce::File> all;
        // Call this after the case has been built, because it hands over what exists at that
        // moment. The home itself is added by hand, as the iterator yields what is inside it.
        all.add (home);
        for (const auto& entry : juce::RangedDirectoryIterator (home, true, "*", juce::File::findFilesAndDirectories))
            all.add (entry.getFile());
        for (const auto& f : all)
            if (lchown (f.getFullPathName().toRawUTF8(), uid, uid) != 0)
                ADD_FAILURE() << "cannot hand " << f.getFullPathName() << " over";
    }

private:
    static void chmodTree (const juce::File& dir)
    {
        // The mode comes back before the folder is listed, since a folder with mode 0 cannot be
        // read by an ordinary user.
        chmod (dir.getFullPathName().toRawUTF8(), 0755);
        // Goes down one level at a time, because each folder has to be opened up before its
        // children can be seen. Links are passed over, so no mode is changed outside the tree and
        // a link to itself causes no endless descent.
        for (const auto& entry : juce::RangedDirectoryIterator (dir, false, "*", juce::File::findDirectories))
            if (! entry.getFile().isSymbolicLink())
                chmodTree (entry.getFile());
    }

    juce::File root, home;
};

// The path of the probe program, given by the build as a macro.
const std::string probePath = SEROVIN_SETTINGS_PROBE;

bool runningAsRoot() { return geteuid() == 0; }

// Whether a child can give up root here (a container may forbid it).
bool canDropRoot()
{
    // Tried in a child process, because giving up root cannot be undone and the tests still need
    // it.
    const pid_t pid = fork();
    // The user must change last: without root's rights the process could no longer change its
    // groups. _exit leaves without running the exit handlers and flushing the buffers copied from
    // the parent.
    if (pid == 0)
        _exit (setgroups (0, nullptr) == 0 && setgid (ProbeProcess::nobody) == 0 && setuid (ProbeProcess::nobody) == 0 ? 0 : 1);
    int status = 0;
    // A failed fork returns -1 and ends the chain before waitpid, so it counts as unable to drop
    // root.
    return pid > 0 && waitpid (pid, &status, 0) == pid && WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

TEST (BadSettingsFiles, EveryCaseShowsDefaultsOrClampedValuesAndSavesAValidFile)
{
    auto cases = badFiles();
    const auto permissionCases = std::count_if (cases.begin(), cases.end(), [] (const Case& c) { return c.needsPermissions; });
    if (runningAsRoot() && canDropRoot())
        std::printf ("running as root: the %d permission cases run the screen as uid %d (nobody)\n", (int) permissionCases,
                     (int) ProbeProcess::nobody);
    else if (runningAsRoot())
    {
        std::printf ("running as root and unable to drop privileges: the %d permission cases are skipped\n", (int) permissionCases);
        cases.erase (std::remove_if (cases.begin(), cases.end(), [] (const Case& c) { return c.needsPermissions; }), cases.end());
    }
    ASSERT_GE (cases.size(), 40u);

    struct Result
    {
        ProbeProcess::Outcome outcome;
        juce::String shown, saveProblem, messages, path, aside;
    };
    std::vector<Result> results (cases.size());
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back ([&] {
            for (size_t i; (i = next.fetch_add (1)) < cases.size();)
            {
                const auto& c = cases[i];
                auto& r = results[i];
                CaseHome home;
                c.make (home.folder(), home.file());
                const bool dropRoot = c.needsPermissions && runningAsRoot();
                if (dropRoot)
                    home.giveTo (ProbeProcess::nobody);
                // Only read back where the file is known to be a plain file (one case is /dev/zero).
                auto contents = [&home] { return home.file().existsAsFile() ? home.file().loadFileAsString() : juce::String(); };
                const auto before = c.after == AfterSave::unchanged ? contents() : juce::String();
                const auto entryBefore = entryAt (home.file());
                r.path = home.file().getFullPathName();
                juce::MemoryBlock original;
                if (c.message.contains ("ASIDE"))
                    home.file().loadFileAsData (original);

                ProbeProcess probe (probePath, "show", home.path().toStdString(), dropRoot);
                r.outcome = probe.finish (60.0);
                // A garbled file lies beside the new one, byte for byte.
                if (c.message.contains ("ASIDE"))
                {
                    const auto asides = home.folder().findChildFiles (juce::File::findFiles, false, home.file().getFileName() + ".garbled-*");
                    juce::MemoryBlock kept;
                    if (asides.size() != 1)
                        r.saveProblem = juce::String (asides.size()) + " garbled files kept aside";
                    else if (! asides[0].loadFileAsData (kept) || kept != original)
                        r.saveProblem = "the file kept aside is not the garbled file";
                    else
                        r.aside = asides[0].getFullPathName();
                }
                r.shown = shownBy (r.outcome.output);
                juce::StringArray lines;
                lines.addLines (r.outcome.output);
                for (const auto& line : lines)
                    if (line.startsWith ("Tessel Serovin: "))
                        r.messages << line << "\n";

                switch (c.after)
                {
                    case AfterSave::holdsScreenValues: r.saveProblem = checkSaved (home.file(), c.expected); break;
                    case AfterSave::unchanged:
                        if (! home.folder().isDirectory() || contents() != before)
                            r.saveProblem = "the file changed although its folder cannot be written";
                        break;
                    case AfterSave::cannotExist:
                        if (home.file().existsAsFile())
                            r.saveProblem = "a file appeared where none can be";
                        break;
                    case AfterSave::leftAsItWas:
                        if (! (entryAt (home.file()) == entryBefore))
                            r.saveProblem = "what was at the settings path has been replaced";
                        break;
                }
            }
        });
    for (auto& w : workers)
        w.join();

    int survived = 0;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        const auto& r = results[i];
        const auto message = c.message.isEmpty() ? juce::String()
                                                 : "Tessel Serovin: \"" + r.path + "\" "
                                                       + c.message.replace ("FOLDER", juce::File (r.path).getParentDirectory().getFullPathName())
                                                                      .replace ("ASIDE", r.aside)
                                                       + "\n";
        const bool ok = r.outcome.exited && r.outcome.exitCode == 0 && r.shown == screenText (c.expected) && r.saveProblem.isEmpty()
                        && r.messages == message;
        EXPECT_TRUE (r.outcome.exited && r.outcome.exitCode == 0) << c.name << ": " << r.outcome.describe();
        EXPECT_EQ (r.shown, screenText (c.expected)) << c.name;
        EXPECT_TRUE (r.saveProblem.isEmpty()) << c.name << ": " << r.saveProblem;
        EXPECT_EQ (r.messages, message) << c.name;
        survived += ok ? 1 : 0;
    }
    std::printf ("bad settings files: %d tried, %d survived\n", (int) cases.size(), survived);
}

// A save killed at any moment leaves the old file or the new one, never a broken one.
TEST (BadSettingsFiles, SavesKilledAtRandomMomentsNeverLeaveAnUnreadableFile)
{
    constexpr int lanes = 4, killsPerLane = 50;
    std::atomic<int> kills { 0 }, duringSaves { 0 };
    std::vector<juce::String> problems (lanes);
    std::vector<int> leftovers (lanes, 0);
    std::vector<std::thread> workers;
    for (int lane = 0; lane < lanes; ++lane)
        workers.emplace_back ([&, lane] {
            CaseHome home;
            uint32_t dice = 0x9e3779b9u * (uint32_t) (lane + 1);
            for (int k = 0; k < killsPerLane && problems[(size_t) lane].isEmpty(); ++k)
            {
                ProbeProcess probe (probePath, "save-loop", home.path().toStdString(), false);
                dice = tessel::xorshift32 (dice);
                // Mostly while saving; now and then while the screen is still loading.
                if (dice % 8 != 0)
                {
                    std::string line;
                    if (! probe.readLine (line, 30.0) || line != "ready")
                    {
                        problems[(size_t) lane] = "the probe did not start: " + probe.finish (5.0).describe();
                        break;
                    }
                    ++duringSaves;
                }
                usleep ((dice >> 8) % 40000);
                probe.kill();
                const auto o = probe.finish (10.0);
                ++kills;
                if (o.signal != SIGKILL && ! (o.exited && o.exitCode == 0))
                    problems[(size_t) lane] = "the probe failed before it was killed: " + o.describe();

                const auto file = home.file();
                if (file.exists())
                {
                    auto xml = juce::XmlDocument::parse (file);
                    juce::StringPairArray found;
                    if (xml != nullptr)
                        for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
                            found.set (e->getStringAttribute ("name"), e->getStringAttribute ("val"));
                    if (xml == nullptr || ! xml->hasTagName ("PROPERTIES") || found.size() != 5)
                        problems[(size_t) lane] = "kill " + juce::String (k) + " left an unreadable file: " + file.loadFileAsString().substring (0, 300);
                }
            }
            // The lock beside the file stays; it is no temporary file.
            auto temporaries = [&home] {
                return home.folder().getNumberOfChildFiles (juce::File::findFiles) - (home.file().existsAsFile() ? 1 : 0)
                       - (home.folder().getChildFile (home.file().getFileName() + ".lock").existsAsFile() ? 1 : 0);
            };
            leftovers[(size_t) lane] = temporaries();
            // The next run's save clears what the killed ones left.
            ProbeProcess next (probePath, "show", home.path().toStdString(), false);
            const auto o = next.finish (30.0);
            if (! (o.exited && o.exitCode == 0))
                problems[(size_t) lane] = "the run after the kills failed: " + o.describe();
            else if (temporaries() != 0)
                problems[(size_t) lane] = juce::String (temporaries()) + " temporary files are still there after the next save";
        });
    for (auto& w : workers)
        w.join();

    for (const auto& p : problems)
        EXPECT_TRUE (p.isEmpty()) << p;
    EXPECT_EQ (kills.load(), lanes * killsPerLane);
    std::printf ("killed saves: %d kills (%d while saving), every file readable; %d temporary files left behind, "
                 "none after the next save\n",
                 kills.load(), duringSaves.load(), leftovers[0] + leftovers[1] + leftovers[2] + leftovers[3]);
}

// Only the temporary files of saves that were cut short are cleared, and only files: the
// framework's names, and the program's own whose process is gone.
TEST (BadSettingsFiles, TheNextSaveRemovesTheTemporaryFilesOfInterruptedSavesAndNothingElse)
{
    CaseHome home;
    writeText (home.file(), propertiesXml (baseEntries()));
    const auto folder = home.folder();
    const char* const leftovers[] = { "Tessel Serovin iOS_temp1f.settings", "Tessel Serovin iOS_tempa3c9e07b.settings",
                                      "Tessel Serovin iOS_tempffffffff_2.settings", "Tessel Serovin iOS_temp12ab3.settings" };
    const char* const kept[] = { "Tessel Serovin iOS_temp.settings", "Tessel Serovin iOS_tempnotes.settings",
                                 "Tessel Serovin iOS_temp1f.txt", "Other_temp1f.settings", "notes.settings" };
    for (const auto* name : leftovers)
        writeText (folder.getChildFile (name), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n");
    for (const auto* name : kept)
        writeText (folder.getChildFile (name), "mine");
    // The program's own: a save whose process has gone, and one of a window that still runs
    // (its file being written) with names of the same pattern.
    const pid_t gone = fork();
    if (gone == 0)
        _exit (0);
    ASSERT_EQ (waitpid (gone, nullptr, 0), gone);
    const pid_t running = fork();
    if (running == 0)
    {
        pause();
        _exit (0);
    }
    struct Reap
    {
        pid_t pid;
        ~Reap()
        {
            ::kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    } reap { running };
    const auto ownName = [] (pid_t pid, const char* digits) {
        return "Tessel Serovin iOS.settings." + juce::String ((int) pid) + "." + digits + ".tmp";
    };
    const auto abandoned = ownName (gone, "0123456789abcdef");
    const auto beingWritten = ownName (running, "fedcba9876543210");
    const auto notOurs = ownName (gone, "0123");
    for (const auto& name : { abandoned, beingWritten, notOurs })
        writeText (folder.getChildFile (name), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n");
    const auto linkName = "Tessel Serovin iOS_temp2b.settings";
    ASSERT_EQ (symlink ("notes.settings", folder.getChildFile (linkName).getFullPathName().toRawUTF8()), 0);
    const auto dirName = "Tessel Serovin iOS_temp3c.settings";
    ASSERT_TRUE (folder.getChildFile (dirName).createDirectory());

    ProbeProcess probe (probePath, "show", home.path().toStdString(), false);
    const auto o = probe.finish (60.0);
    ASSERT_TRUE (o.exited && o.exitCode == 0) << o.describe();
    EXPECT_EQ (shownBy (o.output), screenText (base));

    for (const auto* name : leftovers)
        EXPECT_FALSE (folder.getChildFile (name).exists()) << name << " was left";
    EXPECT_FALSE (folder.getChildFile (abandoned).exists()) << "the file of a save whose process is gone was left";
    EXPECT_TRUE (folder.getChildFile (beingWritten).existsAsFile()) << "the file another window is writing was removed";
    EXPECT_TRUE (folder.getChildFile (notOurs).existsAsFile()) << "a name of another pattern was taken for a leftover";
    for (const auto* name : kept)
        EXPECT_EQ (folder.getChildFile (name).loadFileAsString(), "mine") << name;
    EXPECT_TRUE (folder.getChildFile (linkName).isSymbolicLink()) << "a link is not a temporary file";
    EXPECT_TRUE (folder.getChildFile (dirName).isDirectory()) << "a folder is not a temporary file";
    EXPECT_EQ (checkSaved (home.file(), base), "");
}
} // namespace

namespace
{
// A disk that cannot flush: the save is not put in place, the old file stays byte for byte,
// nothing is left beside it, the user is told, and the next save, on a good disk, writes it.
TEST (BadSettingsFiles, AFlushThatFailsLeavesTheOldFileAndSaysSo)
{
    CaseHome home;
    const auto oldText = propertiesXml (baseEntries());
    writeText (home.file(), oldText);
    ProbeProcess failing (probePath, "show", home.path().toStdString(), false,
                          { "LD_PRELOAD=" SEROVIN_FAULTS_PATH, "TESSEL_FAIL_FSYNC=1" });
    const auto o = failing.finish (60.0);
    ASSERT_TRUE (o.exited && o.exitCode == 0) << o.describe();
    ASSERT_NE (juce::String (o.output).indexOf ("tessel-faults: fsync #1 failed"), -1) << "no flush was made to fail: " << o.output;
    EXPECT_EQ (home.file().loadFileAsString(), oldText);
    const auto message = "Tessel Serovin: \"" + home.file().getFullPathName()
                         + "\" could not be saved (Input/output error); the file keeps what it held, and the next change tries again\n";
    EXPECT_NE (juce::String (o.output).indexOf (message), -1) << o.output;
    for (const auto& entry : juce::RangedDirectoryIterator (home.folder(), false, "*", juce::File::findFilesAndDirectories))
        EXPECT_TRUE (entry.getFile() == home.file() || entry.getFile().getFileName().endsWith (".lock"))
            << entry.getFile().getFileName() << " was left";

    ProbeProcess next (probePath, "show", home.path().toStdString(), false);
    const auto again = next.finish (60.0);
    ASSERT_TRUE (again.exited && again.exitCode == 0) << again.describe();
    EXPECT_EQ (checkSaved (home.file(), base), "");
    EXPECT_NE (home.file().loadFileAsString(), oldText) << "the save on a good disk wrote nothing";
}

// A disk that fills while the settings are saved: the old file stays whole, the user is told,
// and the next save, with room again, writes the file. The disk holds the old file and room
// for part of the new one: none at all, half, or all but its last page, where the last write
// of the file comes up short instead of failing.
TEST (BadSettingsFiles, ASaveOntoAFullDiskLeavesTheOldFileWholeAndTheNextSaveTriesAgain)
{
    if (! runningAsRoot())
        GTEST_SKIP() << "needs root to mount a small disk";

    // A valid file that the save rewrites, with a long value that makes its last write large.
    Entries entries = baseEntries();
    entries.emplace_back ("notes", juce::String::repeatedString ("n", 300 * 1024 + 9000));
    const auto oldText = propertiesXml (entries);

    // What the save writes, measured where there is room.
    juce::int64 newSize = 0;
    {
        CaseHome roomy;
        writeText (roomy.file(), oldText);
        ProbeProcess probe (probePath, "show", roomy.path().toStdString(), false);
        const auto o = probe.finish (60.0);
        ASSERT_TRUE (o.exited && o.exitCode == 0) << o.describe();
        newSize = roomy.file().getSize();
    }
    constexpr juce::int64 page = 4096;
    const auto pagesNeeded = (newSize + page - 1) / page;

    const std::pair<const char*, juce::int64> rooms[] = {
        { "no room", 0 }, { "room for half the file", pagesNeeded / 2 * page }, { "room for all but the last page", (pagesNeeded - 1) * page } };
    for (const auto& [what, room] : rooms)
    {
        SCOPED_TRACE (what);
        CaseHome home;
        const auto folder = home.folder();
        ASSERT_TRUE (folder.createDirectory());
        if (mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=1m") != 0)
            GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror (errno);
        struct Unmount
        {
            juce::File at;
            ~Unmount() { umount2 (at.getFullPathName().toRawUTF8(), MNT_DETACH); }
        } unmount { folder };

        writeText (home.file(), oldText);
        const auto filler = folder.getChildFile ("filler");
        {
            juce::FileOutputStream fill (filler);
            const juce::MemoryBlock block (page, true);
            while (fill.write (block.getData(), block.getSize()) && fill.getStatus().wasOk()) {}
        }
        ASSERT_EQ (truncate (filler.getFullPathName().toRawUTF8(), std::max<juce::int64> (0, filler.getSize() / page * page - room)), 0);

        auto strays = [&] {
            juce::StringArray names;
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
                if (entry.getFile() != home.file() && entry.getFile() != filler
                    && entry.getFile().getFileName() != home.file().getFileName() + ".lock")
                    names.add (entry.getFile().getFileName());
            return names.joinIntoString (", ");
        };

        ProbeProcess full (probePath, "show", home.path().toStdString(), false);
        const auto o = full.finish (60.0);
        ASSERT_TRUE (o.exited && o.exitCode == 0) << o.describe();
        EXPECT_EQ (shownBy (o.output), screenText (base));
        EXPECT_EQ (home.file().loadFileAsString(), oldText) << "the old file was cut or replaced: " << home.file().getSize() << " bytes";
        EXPECT_EQ (strays(), "") << "the failed save left files behind";
        const auto message = "Tessel Serovin: \"" + home.file().getFullPathName()
                             + "\" could not be saved (No space left on device); the file keeps what it held, and the next change tries again\n";
        EXPECT_NE (juce::String (o.output).indexOf (message), -1) << "no message on a full disk: " << o.output;

        ASSERT_TRUE (filler.deleteFile());
        ProbeProcess next (probePath, "show", home.path().toStdString(), false);
        const auto again = next.finish (60.0);
        ASSERT_TRUE (again.exited && again.exitCode == 0) << again.describe();
        EXPECT_EQ (checkSaved (home.file(), base), "");
        EXPECT_EQ (home.file().getSize(), newSize) << "the save with room again did not write the file";
        EXPECT_EQ (juce::String (again.output).indexOf ("could not be saved"), -1) << again.output;
    }
}
} // namespace
