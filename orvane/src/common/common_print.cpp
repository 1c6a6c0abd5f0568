#include "common/common_print.h"

#include "common/datetime_ext.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>

void CommonPrint::log(const QString &text, LogLevel level)
{
    if (!isAttached()) {
        return;
    }
    const QString payload = QStringLiteral("[APP] ") + text;
    const QString time = DateTimeExtension::showFull(QDateTime::currentDateTime());
    QCoreApplication *application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread()) {
        // The sink touches state that lives on the event-loop thread; a worker's line is posted there.
        QMetaObject::invokeMethod(
            application, [this, level, payload, time] { deliver(level, payload, time); }, Qt::QueuedConnection);
        return;
    }
    deliver(level, payload, time);
}

void CommonPrint::deliver(LogLevel level, const QString &payload, const QString &time)
{
    if (m_sink) {
        m_sink(level, payload, time);
    }
}

void CommonPrint::setSink(Sink sink)
{
    m_sink = std::move(sink);
}

void CommonPrint::setAttached(bool attached)
{
    m_attached.store(attached);
}

bool CommonPrint::isAttached() const
{
    return m_attached.load();
}

CommonPrint &commonPrint()
{
    // Never destroyed: lines may still arrive while static objects are torn down at exit.
    static CommonPrint *instance = new CommonPrint;
    return *instance;
}
