#pragma once

#include "common/completer.h"
#include "common/secret_store_memory.h"

#include <memory>

// The user's protected store as it outlives runs of the application: its entries stay from one run to the next.
// Each run meets it through a front of its own, which passes every operation, refuses them (no secret service, a
// dismissed prompt) or holds them (the store's daemon stopped). Starting the next run ends the previous one: what
// its front still holds is answered only after that run ended; it never reaches the entries, unless the daemon
// takes it once it goes on (`holdsThenTakes`: a write or removal held reaches them as the run ends).
class OutlivingSecretStore
{
public:
    enum class Mood
    {
        answers,
        refuses,
        holds,
        holdsThenTakes,
    };

    class Front : public SecretStore
    {
    public:
        Front(std::shared_ptr<MemorySecretStore> entries, Mood mood) : m_entries(std::move(entries)), m_mood(mood) {}

        QCoro::Task<std::optional<QString>> read(QString key) override
        {
            const bool heard = co_await pass();
            if (!heard)
                throw ended();
            co_return co_await m_entries->read(key);
        }
        QCoro::Task<> write(QString key, QString value) override
        {
            const bool heard = co_await pass();
            if (heard || m_mood == Mood::holdsThenTakes)
                co_await m_entries->write(key, value);
            if (!heard)
                throw ended();
        }
        QCoro::Task<> remove(QString key) override
        {
            const bool heard = co_await pass();
            if (heard || m_mood == Mood::holdsThenTakes)
                co_await m_entries->remove(key);
            if (!heard)
                throw ended();
        }

        void setMood(Mood mood)
        {
            m_mood = mood;
        }
        // Operations waiting for the store.
        int waiting() const
        {
            return m_waiting;
        }
        // The run ended: every held operation ends without reaching the entries.
        void endRun()
        {
            m_runEnded.complete(true);
        }

    private:
        // True when the run hears the store's answer; false when the operation was held until the run ended.
        QCoro::Task<bool> pass()
        {
            if (m_mood == Mood::refuses)
                throw SecretStoreUnavailable("the secret store refused");
            if (m_mood == Mood::answers)
                co_return true;
            ++m_waiting;
            co_await m_runEnded.future();
            --m_waiting;
            co_return false;
        }
        static SecretStoreTimedOut ended()
        {
            return SecretStoreTimedOut("the application ended before the secret store answered");
        }

        std::shared_ptr<MemorySecretStore> m_entries;
        Mood m_mood;
        Completer<bool> m_runEnded;
        int m_waiting = 0;
    };

    ~OutlivingSecretStore()
    {
        if (m_front)
            m_front->endRun();
    }

    // Ends the current run, if any, and gives the next one its front.
    std::shared_ptr<Front> startRun(Mood mood)
    {
        if (m_front)
            m_front->endRun();
        m_front = std::make_shared<Front>(m_entries, mood);
        return m_front;
    }

    bool contains(const QString &key) const
    {
        return m_entries->contains(key);
    }

private:
    std::shared_ptr<MemorySecretStore> m_entries = std::make_shared<MemorySecretStore>();
    std::shared_ptr<Front> m_front;
};
