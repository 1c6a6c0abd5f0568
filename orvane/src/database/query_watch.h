#pragma once

#include <QPointer>

#include <memory>

class Database;

// A watched query's hold: while it is open, the query's results reach its callbacks; closing it (or destroying
// it) stops them at once and drops the query on the database thread. Move-only; user-interface thread only.
class QueryWatch
{
public:
    QueryWatch() = default;
    QueryWatch(Database *database, quint64 id, std::shared_ptr<void> callbacks);
    ~QueryWatch();
    QueryWatch(QueryWatch &&other) noexcept;
    QueryWatch &operator=(QueryWatch &&other) noexcept;
    QueryWatch(const QueryWatch &) = delete;
    QueryWatch &operator=(const QueryWatch &) = delete;

    void close();
    bool isActive() const
    {
        return m_callbacks != nullptr;
    }

private:
    QPointer<Database> m_database;
    quint64 m_id = 0;
    // The only strong reference to the callbacks: the database thread holds them weakly.
    std::shared_ptr<void> m_callbacks;
};
