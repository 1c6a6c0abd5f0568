/*
 * Carries out start and stop requests against the system's proxy stores and records each store's
 * former setting in a journal file. startProxy and stopProxy wrap point and restore in inTurn,
 * which chains calls through m_lastCall so that each call begins only after the one before it has
 * finished. point records the previous settings and saves the journal before it writes any store.
 * restore writes a setting back only where the store still points at the recorded port, and keeps
 * in the journal just the entries it could not settle.
 */
#include "platform/system_proxy_channel.h"

#include "common/app_path.h"
#include "common/common_print.h"
#include "common/file_error.h"
#include "platform/system_proxy_bypass.h"

#include <utility>

namespace platform {

namespace {

void warn(const QString &text)
{
    commonPrint().log(QStringLiteral("system proxy: ") + text, LogLevel::warning);
}

} // namespace

SystemProxyChannel::SystemProxyChannel(SystemProxyStores stores, QString journalPath)
    : m_stores(std::move(stores)), m_journal(std::move(journalPath))
{
    // Completed at once so that the first call does not wait.
    m_lastCall.complete(true);
}

QCoro::Task<bool> SystemProxyChannel::startProxy(int port, QStringList bypassDomain)
{
    // Named: GCC 12 destroys a temporary argument of a coroutine call inside co_await twice.
    std::function<QCoro::Task<bool>()> operation = [this, port, bypassDomain = std::move(bypassDomain)] {
        return point(port, bypassDomain);
    };
    co_return co_await inTurn(std::move(operation));
}

QCoro::Task<bool> SystemProxyChannel::stopProxy()
{
    std::function<QCoro::Task<bool>()> operation = [this] { return restore(); };
    co_return co_await inTurn(std::move(operation));
}

QCoro::Task<bool> SystemProxyChannel::inTurn(std::function<QCoro::Task<bool>()> operation)
{
    // The fresh completer goes into m_lastCall before any suspension, so a call made while this
    // one waits queues behind it; thisCall holds on to it because a later call replaces
    // m_lastCall.
    const Completer<bool> previousCall = std::exchange(m_lastCall, Completer<bool>());
    Completer<bool> thisCall = m_lastCall;
    co_await previousCall.future();
    bool ok = false;
    try {
        // A thrown std::exception counts as failure; either way thisCall completes below, so the
        // queue never stalls.
        ok = co_await operation();
    } catch (const std::exception &error) {
        warn(QString::fromUtf8(error.what()));
    }
    thisCall.complete(ok);
    co_return ok;
}

QCoro::Task<bool> SystemProxyChannel::point(int port, QStringList bypassDomain)
{
    // Outside the TCP port range the call fails before any store is read or written.
    if (port < 1 || port > 65535) {
        warn(QStringLiteral("refused to point at port %1").arg(port));
        co_return false;
    }
    // Computed once and given to every store.
    const QStringList bypass = bypassWithLocalNetworks(bypassDomain);
    SystemProxyJournalEntries entries = m_journal.load();
    std::vector<SystemProxyStore *> readable;
    bool ok = true;
    for (const std::unique_ptr<SystemProxyStore> &store : m_stores) {
        const std::optional<Json> current = co_await store->read();
        // An unreadable store is neither recorded nor pointed, and the overall result becomes
        // false.
        if (!current) {
            ok = false;
            warn(store->name() + QStringLiteral(": cannot read the setting, left alone"));
            continue;
        }
        readable.push_back(store.get());
        const auto known = entries.find(store->name());
        // A setting that no longer points at our port is the user's newest: it is the one to give back.
        if (known == entries.end() || !store->pointsAt(*current, known->second.port))
            entries[store->name()].previous = *current;
        // Example: the journal holds port 7890 and the store still points at 7890 after a crash,
        // so previous stays the user's old setting and only the port changes to the new one.
        entries[store->name()].port = port;
    }
    // Nothing changes before the journal holds what was there.
    if (!save(entries))
        co_return false;
    // Only the stores that were read successfully above get pointed.
    for (SystemProxyStore *store : readable) {
        if (co_await store->pointAt(port, bypass))
            continue;
        ok = false;
        warn(store->name() + QStringLiteral(": pointing at port %1 failed, giving the setting back").arg(port));
        Json previous = entries[store->name()].previous;
        // The entry is dropped only once the old setting is back; if that write fails the entry
        // stays for a later stop to deal with.
        if (co_await store->write(std::move(previous))) {
            entries.erase(store->name());
            // A failure to save here is logged by save but does not change the result.
            save(entries);
        }
    }
    co_return ok;
}

QCoro::Task<bool> SystemProxyChannel::restore()
{
    SystemProxyJournalEntries entries = m_journal.load();
    // No journal means nothing was pointed, so no store is touched.
    if (entries.empty())
        co_return true;
    bool ok = true;
    for (const std::unique_ptr<SystemProxyStore> &store : m_stores) {
        const auto known = entries.find(store->name());
        if (known == entries.end())
            continue;
        const std::optional<Json> current = co_await store->read();
        if (!current) {
            ok = false;
            warn(store->name() + QStringLiteral(": cannot read the setting, kept in the journal"));
            continue;
        }
        // A store that no longer points at the recorded port was changed by someone else since
        // then, so its current setting is kept and the entry is dropped.
        if (store->pointsAt(*current, known->second.port)) {
            Json previous = known->second.previous;
            if (!co_await store->write(std::move(previous))) {
                ok = false;
                warn(store->name() + QStringLiteral(": giving the setting back failed, kept in the journal"));
                continue;
            }
        } else {
            commonPrint().log(QStringLiteral("system proxy: ") + store->name() +
                              QStringLiteral(": no longer points at port %1, left as it is").arg(known->second.port));
        }
        entries.erase(known);
    }
    // Entries of stores this system does not have now (another desktop this time) wait for a later start.
    co_return save(entries) && ok;
}

bool SystemProxyChannel::save(const SystemProxyJournalEntries &entries) const
{
    try {
        m_journal.save(entries);
        return true;
    } catch (const FileError &error) {
        // Only FileError is caught here.
        warn(QStringLiteral("cannot write the journal %1: %2").arg(error.path(), error.reason()));
        return false;
    }
}

QString systemProxyJournalPath()
{
    return appPath().homeDirPath() + QStringLiteral("/system_proxy_journal.json");
}

std::unique_ptr<ProxyChannel> makeSystemProxyChannel()
{
    return std::make_unique<SystemProxyChannel>(makeSystemProxyStores(), systemProxyJournalPath());
}

} // namespace platform
