/*
 * Handle for a watched query: it holds the watch's callbacks strongly while the database thread
 * holds them only weakly, so dropping the handle stops delivery. Closing or destroying it also
 * asks the database to remove the watch. Moving transfers the id, and the source ends up without a
 * database so that it sends nothing.
 */
#include "database/query_watch.h"

#include "database/database.h"

QueryWatch::QueryWatch(Database *database, quint64 id, std::shared_ptr<void> callbacks)
    : m_database(database), m_id(id), m_callbacks(std::move(callbacks))
{
}

QueryWatch::~QueryWatch()
{
    close();
}

QueryWatch::QueryWatch(QueryWatch &&other) noexcept
    : m_database(std::move(other.m_database)), m_id(other.m_id), m_callbacks(std::move(other.m_callbacks))
{
    // Cleared so the moved-from handle's destructor does not remove the watch it gave away.
    other.m_database.clear();
}

QueryWatch &QueryWatch::operator=(QueryWatch &&other) noexcept
{
    if (this != &other) {
        // The watch held so far is removed before this handle takes the other one.
        close();
        m_database = std::move(other.m_database);
        m_id = other.m_id;
        m_callbacks = std::move(other.m_callbacks);
        other.m_database.clear();
    }
    return *this;
}

void QueryWatch::close()
{
    // A handle that is closed or moved from has no callbacks or no database and sends nothing.
    if (m_callbacks && m_database)
        m_database->unwatch(m_id);
    // With the last strong reference gone, results still queued for this watch find nothing to
    // call.
    m_callbacks.reset();
    m_database.clear();
}
