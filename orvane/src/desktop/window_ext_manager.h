#pragma once

#include "platform/window_ext_channel.h"

#include <QList>
#include <QObject>

class WindowExtListener
{
public:
    virtual ~WindowExtListener() = default;
    virtual void onShouldTerminate() = 0;
};

// The receiver of the "window_ext" channel: "shouldTerminate" goes to every listener in the order they were added;
// "taskbarCreated" and unknown calls do nothing.
//
//     WindowExtManager windowExt(platform::makeWindowExtChannel());
//     windowExt.addListener(&windowManager); // onShouldTerminate: co_await controller.handleExit()
class WindowExtManager : public QObject
{
    Q_OBJECT

public:
    explicit WindowExtManager(std::unique_ptr<platform::WindowExtChannel> channel, QObject *parent = nullptr);
    ~WindowExtManager() override;

    void addListener(WindowExtListener *listener);
    void removeListener(WindowExtListener *listener);

    // What the channel's native half does: one call by name.
    void handleCall(const QString &method);

private:
    std::unique_ptr<platform::WindowExtChannel> m_channel;
    QList<WindowExtListener *> m_listeners;
};
