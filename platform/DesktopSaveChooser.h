#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The desktop's own "save as" chooser, the one its other programs show, asked for a file name.
// Where the desktop offers none (no service answers), the caller shows a chooser of its own.
class DesktopSaveChooser
{
public:
    struct Filter
    {
        std::string name;                  // "FLAC"
        std::vector<std::string> patterns; // "*.flac"
    };

    struct Question
    {
        unsigned long parentWindow = 0;    // the X window it belongs to (0: none)
        std::string title;
        std::string suggestedName;
        std::string folder;
        std::vector<Filter> filters;
    };

    enum class Outcome { chosen, cancelled, unavailable };
    // Called once, on the message thread; `path` is the chosen file's, or empty.
    using Answer = std::function<void (Outcome, const std::string& path)>;

    // Asks and returns at once. Destroying the chooser before it has answered drops the
    // answer (the desktop's dialog may stay open until its user closes it).
    static std::unique_ptr<DesktopSaveChooser> ask (const Question& question, Answer answer);

    virtual ~DesktopSaveChooser() = default;
};
