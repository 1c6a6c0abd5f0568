#pragma once

#include "common/log.h"
#include "net/relay/connection_tracker.h"

#include <functional>
#include <memory>

namespace tamsk::net {

// Watches a fresh connection for its remote's first reply: once the client's first bytes have gone out and
// nothing has come back for `timeout` (or up to a quarter more), `onSilence` runs once. Ends by itself when the
// first reply arrives or the connection's record is gone.
void watchFirstReply(asio::any_io_executor executor, std::weak_ptr<ConnectionTracker::Registration> connection,
                     Clock::duration timeout, std::function<void()> onSilence);

// Says that a remote has been silent for `limit` since the request. Through a proxy this is what a wrong
// password or a dead server looks like: a warning naming the line. A DIRECT origin may just take its time (a
// long poll, a slow report): information only. Silence alone never closes a connection.
void reportSilence(const LogSink &log, const std::string &subject, const std::string &line, bool direct,
                   Clock::duration limit);

} // namespace tamsk::net
