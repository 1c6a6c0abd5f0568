#pragma once

// The developer options ("开发者模式"): the developer-mode switch over the stored setting, and the test and
// maintenance actions: a test notice, 1000 test log lines, the core's crash (only before the global state's init),
// clearing all data (then the exit), pruning the files of no profile or script, and the developer sign-in page.

#include "providers/provider_container.h"

#include <QCoroTask>
#include <QWidget>

class ListItem;

class DeveloperView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int testLogLines = 1000;

    explicit DeveloperView(ProviderContainer &container, QWidget *parent = nullptr);

    // Appends the test lines to the held log list in place; its watchers see them with the cell's next change.
    static void addTestLogs(ProviderContainer &container);

private:
    QWidget *buildOptions();
    // The page may be gone once confirmed: neither touches it.
    static QCoro::Task<> confirmAndCrash();
    static QCoro::Task<> confirmAndClear();

    ProviderContainer &m_container;
    ListItem *m_switch;
    Subscription m_developerMode;
};
