#include "platform/DesktopSaveChooser.h"

#include "platform/linux/BusThread.h"

#include <juce_events/juce_events.h>
#include <sdbus-c++/sdbus-c++.h>

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

namespace
{
const char* const portalName = "org.freedesktop.portal.Desktop";
const char* const portalPath = "/org/freedesktop/portal/desktop";
// Long enough for a portal started on demand; a desktop without one answers at once.
constexpr std::chrono::seconds callTimeout { 10 };

// The desktop's chooser, asked through the desktop portal (org.freedesktop.portal.FileChooser),
// as GTK and Qt programs ask it. The answer comes as a signal on a request object, which is
// listened to before the question is asked so that no quick answer is missed.
class PortalSaveChooser final : public DesktopSaveChooser
{
public:
    PortalSaveChooser (Question q, Answer a)
        : question (std::move (q)), answer (std::move (a))
    {
        // Without its thread the window's own chooser asks instead.
        if (! busThread.start ([this] { serve(); }, "the desktop's own file chooser is"))
            deliver (Outcome::unavailable, {});
    }

private:
    void serve()
    {
        pthread_setname_np (pthread_self(), "Save chooser");
        try
        {
            auto connection = sdbus::createSessionBusConnection();
            connection->setMethodCallTimeout (callTimeout);

            // The portal names the request object after the caller and a token of its choosing.
            const std::string token = "serovin" + std::to_string (juce::Random::getSystemRandom().nextInt (1 << 30));
            auto sender = connection->getUniqueName().substr (1);
            std::replace (sender.begin(), sender.end(), '.', '_');
            auto request = listenTo (*connection, std::string (portalPath) + "/request/" + sender + "/" + token);

            auto portal = sdbus::createProxy (*connection, portalName, portalPath);
            sdbus::ObjectPath handle;
            portal->callMethod ("SaveFile").onInterface ("org.freedesktop.portal.FileChooser")
                .withArguments (parentOf (question.parentWindow), question.title, options (token))
                .storeResultsTo (handle);
            // Older portals choose the object's name themselves.
            if (handle != request->getObjectPath())
                request = listenTo (*connection, handle);

            while (! busThread.stopping() && ! outcome)
            {
                while (connection->processPendingRequest())
                    if (outcome)
                        break;
                if (outcome)
                    break;
                const auto bus = connection->getEventLoopPollData();
                pollfd waitFor[] = { { bus.fd, bus.events, 0 }, { busThread.wakeFd(), POLLIN, 0 } };
                poll (waitFor, 2, bus.getPollTimeout());
                busThread.drain();
            }
        }
        catch (const sdbus::Error&)
        {
            // No portal on this bus, or no bus: the caller's own chooser then.
            if (! outcome)
                outcome = Outcome::unavailable;
        }
        if (outcome)
            deliver (*outcome, path);
    }

    std::unique_ptr<sdbus::IProxy> listenTo (sdbus::IConnection& connection, const std::string& objectPath)
    {
        auto request = sdbus::createProxy (connection, portalName, objectPath);
        request->uponSignal ("Response").onInterface ("org.freedesktop.portal.Request")
            .call ([this] (uint32_t response, const std::map<std::string, sdbus::Variant>& results)
            {
                // 0: chosen, 1: cancelled, 2: ended some other way, as GTK's chooser answers
                // Escape. Either way the portal's chooser was there for the user, who declined
                // it: the program's own chooser is for a desktop that has none.
                if (response == 0)
                {
                    const auto found = results.find ("uris");
                    if (found != results.end())
                    {
                        const auto uris = found->second.get<std::vector<std::string>>();
                        if (! uris.empty())
                            path = juce::URL (juce::String (uris.front())).getLocalFile().getFullPathName().toStdString();
                    }
                    outcome = path.empty() ? Outcome::cancelled : Outcome::chosen;
                }
                else
                {
                    outcome = Outcome::cancelled;
                }
            });
        request->finishRegistration();
        return request;
    }

    static std::string parentOf (unsigned long window)
    {
        return window != 0 ? "x11:" + juce::String::toHexString ((juce::int64) window).toStdString() : std::string();
    }

    std::map<std::string, sdbus::Variant> options (const std::string& token) const
    {
        using PortalFilter = sdbus::Struct<std::string, std::vector<sdbus::Struct<uint32_t, std::string>>>;
        std::vector<PortalFilter> filters;
        std::optional<PortalFilter> current;
        const juce::String suggested (question.suggestedName);
        for (const auto& filter : question.filters)
        {
            std::vector<sdbus::Struct<uint32_t, std::string>> globs;
            bool matchesSuggestion = false;
            for (const auto& pattern : filter.patterns)
            {
                globs.emplace_back (0u, pattern);
                matchesSuggestion = matchesSuggestion || suggested.matchesWildcard (pattern, true);
            }
            filters.emplace_back (filter.name, globs);
            // The chooser starts on the suggested name's own format.
            if (matchesSuggestion && ! current)
                current = filters.back();
        }
        // The folder goes as bytes, with the NUL that ends it.
        std::vector<uint8_t> folder (question.folder.begin(), question.folder.end());
        folder.push_back (0);

        std::map<std::string, sdbus::Variant> o;
        o["handle_token"] = sdbus::Variant (token);
        o["modal"] = sdbus::Variant (true);
        o["current_name"] = sdbus::Variant (question.suggestedName);
        if (! question.folder.empty())
            o["current_folder"] = sdbus::Variant (folder);
        if (! filters.empty())
            o["filters"] = sdbus::Variant (filters);
        if (current)
            o["current_filter"] = sdbus::Variant (*current);
        return o;
    }

    void deliver (Outcome result, const std::string& chosenPath)
    {
        // Told only while the chooser is still wanted: the message thread destroys it.
        juce::MessageManager::callAsync ([stillAsking = std::weak_ptr<bool> (alive), answerTo = answer, result, chosenPath]
        {
            if (stillAsking.lock() != nullptr)
                answerTo (result, chosenPath);
        });
    }

    const Question question;
    const Answer answer;
    const std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    std::optional<Outcome> outcome;
    std::string path;
    // Last: its thread ends before anything it reaches.
    BusThread busThread;
};
} // namespace

std::unique_ptr<DesktopSaveChooser> DesktopSaveChooser::ask (const Question& question, Answer answer)
{
    return std::make_unique<PortalSaveChooser> (question, std::move (answer));
}
