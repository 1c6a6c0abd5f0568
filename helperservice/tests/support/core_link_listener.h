#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace helper::test {

// The test's stand-in for the application's core-link listener: the stand-in core connects here, sends
// its link secret and waits for the name of the script to play.
class CoreLinkListener
{
public:
    class Connection
    {
    public:
        virtual ~Connection() = default;
        virtual const std::string &secretLine() const = 0;
        virtual void sendScript(const std::string &script) = 0;
        // True once the core's end has closed, that is when the core process has ended (under wine, whose
        // server may keep a killed process's socket open, once the process has ended).
        virtual bool waitClosed(std::chrono::milliseconds timeout) = 0;
    };

    CoreLinkListener();
    ~CoreLinkListener();

    std::uint16_t port() const;
    std::string portText() const
    {
        return std::to_string(port());
    }
    // The next core that connects, once it has sent its first line; null when none came in time.
    std::unique_ptr<Connection> accept(std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace helper::test
