#pragma once

// The customer-service chat's address and the rules its web view follows: which navigations stay in the view, and
// which load failures are not the chat's own (a cancelled load, a sub-resource, another host or scheme).

#include "services/bff_chatwoot_config.h"

#include <QString>
#include <QUrl>

#include <optional>

// The chat server's "/widget" page: the base address's scheme, host and port, the path "/widget", and the query
// website_token=<token>, then locale=<locale> when the locale is not empty (values encoded). None when the base
// address is not an http or https address with a host: the chat loads nothing else.
std::optional<QUrl> customerServiceChatUrl(const BffChatwootConfig &config);

enum class ChatNavigation
{
    stay,          // the chat's own host and scheme (port and path are not compared), or no usable address
    openInBrowser, // another host or scheme, http or https
    drop,          // another host or scheme that is not http or https
};

ChatNavigation chatNavigation(const std::optional<QUrl> &chatUrl, const QUrl &target);

struct WebViewFailure
{
    QString description;
    std::optional<QUrl> url;
    std::optional<int> code;
    std::optional<bool> isForMainFrame;
};

bool isBenignWebViewFailure(const WebViewFailure &failure, const std::optional<QUrl> &chatUrl);
