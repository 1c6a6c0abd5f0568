#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for the default browser (QDesktopServices::setUrlHandler(scheme, &recorder, "open")): keeps every URL
// handed to the desktop.
class BrowserRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url)
    {
        opened << url;
    }
};
