#include "platform/QuitRequests.h"

#include "platform/posix/QuitSignals.h"

namespace
{
class PosixQuitRequests : public QuitRequests
{
public:
    explicit PosixQuitRequests (std::function<void()> onQuit) : signals (std::move (onQuit)) {}

private:
    QuitSignals signals;
};
} // namespace

std::unique_ptr<QuitRequests> QuitRequests::follow (std::function<void()> onQuit)
{
    return std::make_unique<PosixQuitRequests> (std::move (onQuit));
}
