#pragma once

// A FIFO that notices being read. Opening a FIFO for reading blocks until a writer comes, so a thread keeps trying
// a non-blocking open for writing, which succeeds only while someone waits to read: it closes at once (the reader
// gets the end of the data and goes on) and counts the reader. Code that must never read the FIFO thus neither
// hangs nor goes unnoticed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class WatchedFifo
{
public:
    explicit WatchedFifo(QString path) : m_path(std::move(path))
    {
        m_valid = mkfifo(QFile::encodeName(m_path).constData(), 0600) == 0;
        if (m_valid)
            m_watcher = std::thread([this] { watch(); });
    }
    ~WatchedFifo()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_watcher.joinable())
            m_watcher.join();
    }
    WatchedFifo(const WatchedFifo &) = delete;
    WatchedFifo &operator=(const WatchedFifo &) = delete;

    bool isValid() const
    {
        return m_valid;
    }
    QString path() const
    {
        return m_path;
    }
    // How many times a reader opened the FIFO so far.
    int readers() const
    {
        return m_readers;
    }

private:
    void watch()
    {
        const QByteArray name = QFile::encodeName(m_path);
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            if (const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
                ::close(fd);
                ++m_readers;
            }
            m_wake.wait_for(lock, std::chrono::milliseconds(10), [this] { return m_stop; });
        }
    }

    QString m_path;
    bool m_valid = false;
    std::atomic<int> m_readers{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_watcher;
};
