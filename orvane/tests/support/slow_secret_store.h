#pragma once

#include "common/secret_store_memory.h"

#include <QCoroTimer>

#include <chrono>

// A protected store whose reads and writes take a while, as the operating system's may.
class SlowSecretStore : public MemorySecretStore
{
public:
    explicit SlowSecretStore(std::chrono::milliseconds delay) : m_delay(delay) {}

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        std::optional<QString> value = co_await MemorySecretStore::read(key);
        co_await QCoro::sleepFor(m_delay);
        co_return value;
    }

    QCoro::Task<> write(QString key, QString value) override
    {
        co_await QCoro::sleepFor(m_delay);
        co_await MemorySecretStore::write(key, value);
    }

private:
    std::chrono::milliseconds m_delay;
};
