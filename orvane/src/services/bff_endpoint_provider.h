#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QStringList>

#include <memory>
#include <optional>

// Yields the candidate base addresses of the backend, never an empty list.
class BffEndpointProvider
{
public:
    virtual ~BffEndpointProvider() = default;
    virtual QCoro::Task<QStringList> getCandidates() = 0;
};

// The built-in base addresses followed by those of the first endpoint-seed file (in seed order) that yields any;
// each address once.
class DefaultBffEndpointProvider : public BffEndpointProvider
{
public:
    QCoro::Task<QStringList> getCandidates() override;
};

BffEndpointProvider &bffEndpointProvider();

// Fetches one endpoint-seed file; std::nullopt for any failure, any status but 200, or a file that yields nothing.
QCoro::Task<std::optional<QStringList>> fetchActiveEndpointsFromSeed(QString url);

// Reads an endpoint-seed document: UTF-8 JSON whose top-level object holds "active_endpoints", an array whose
// text elements that are not blank are taken trimmed, with one trailing "/" removed.
std::optional<QStringList> parseEndpointSeed(const QByteArray &body);
