#pragma once

#include "common/completer.h"
#include "common/secret_store_memory.h"

// A protected store whose every operation waits until the test answers for it, as a keyring does while the user
// is still in its prompt; answered with a refusal, it fails them as a dismissed prompt does, with a time-out as
// the store's own bound does while the prompt stays open.
class HeldSecretStore : public MemorySecretStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        co_await held();
        co_return co_await MemorySecretStore::read(key);
    }

    QCoro::Task<> write(QString key, QString value) override
    {
        ++m_writesAsked;
        co_await held();
        co_await MemorySecretStore::write(key, value);
    }

    QCoro::Task<> remove(QString key) override
    {
        co_await held();
        co_await MemorySecretStore::remove(key);
    }

    enum class Answer
    {
        accept,
        refuse,
        // The store's own time-out ends the wait while the prompt stays open.
        timeOut,
    };

    // Ends the wait of every operation, waiting or still to come.
    void answer(Answer answer)
    {
        m_answerGiven = answer;
        m_answer.complete(true);
    }

    int waiting() const
    {
        return m_waiting;
    }

    int writesAsked() const
    {
        return m_writesAsked;
    }

private:
    QCoro::Task<> held()
    {
        ++m_waiting;
        co_await m_answer.future();
        --m_waiting;
        if (m_answerGiven == Answer::refuse)
            throw SecretStoreUnavailable("the prompt was dismissed");
        if (m_answerGiven == Answer::timeOut)
            throw SecretStoreTimedOut("the secret store did not answer in time");
    }

    Completer<bool> m_answer;
    Answer m_answerGiven = Answer::accept;
    int m_waiting = 0;
    int m_writesAsked = 0;
};
