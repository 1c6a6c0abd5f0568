#include "widgets/cs_close_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtDebug>

QString closeLogLine(const QDateTime &time, const QString &text)
{
    // Qt keeps time to the millisecond, so the microsecond digits (written only when not zero) never appear.
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral(" [CSClose] ") + text +
           QLatin1Char('\n');
}

QString closeLogPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("cs_close_log.txt"));
}

void csCloseLog(const QString &text)
{
    qDebug().noquote() << "[CSClose]" << text;
    QFile file(closeLogPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(closeLogLine(QDateTime::currentDateTime(), text).toUtf8());
    file.flush();
}
