#pragma once

#include "common/completer.h"
#include "platform/proxy_channel.h"
#include "platform/system_proxy_journal.h"
#include "platform/system_proxy_store.h"

#include <functional>
#include <memory>

namespace platform {

// The "proxy" channel over the operating system's stores, with a journal of what the user had:
// - before a store is first pointed at the core, its setting goes to the journal (a setting that still
//   points at the port in the journal is ours, from this run or a crashed one, and keeps the journal's);
// - "StopProxy" gives each store its journal setting back, but only where the store still points at our
//   port: a setting the user (or another program) has made since is left as it is; without a journal
//   nothing is touched, so start-up and exit never clear a setting that is not ours;
// - the first "StopProxy" of a start therefore also repairs what a crashed run left behind;
// - a store whose pointing fails gets its setting back at once.
// Calls run one after the other in the order they were made, so the last call decides the end state.
// The environment variables a desktop session exports (http_proxy and its kin) are not touched: they are the
// session's, and programs started later read the stores above. The channel must outlive its calls.
class SystemProxyChannel final : public ProxyChannel
{
public:
    SystemProxyChannel(SystemProxyStores stores, QString journalPath);

    QCoro::Task<bool> startProxy(int port, QStringList bypassDomain) override;
    QCoro::Task<bool> stopProxy() override;

private:
    // Runs the operation once every call made before has finished.
    QCoro::Task<bool> inTurn(std::function<QCoro::Task<bool>()> operation);
    QCoro::Task<bool> point(int port, QStringList bypassDomain);
    QCoro::Task<bool> restore();
    // Saves the journal; false (logged) when it cannot be written.
    bool save(const SystemProxyJournalEntries &entries) const;

    SystemProxyStores m_stores;
    SystemProxyJournal m_journal;
    // Completed when the last call made so far has finished.
    Completer<bool> m_lastCall;
};

// The journal beside the application's other state files.
QString systemProxyJournalPath();

// The channel over the running system's stores.
std::unique_ptr<ProxyChannel> makeSystemProxyChannel();

} // namespace platform
