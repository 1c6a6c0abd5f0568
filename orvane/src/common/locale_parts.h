#pragma once

#include <QLocale>
#include <QString>

// A locale as written in the settings: "zh", "zh_CN" or "zh_Hans_CN".
struct LocaleParts
{
    QString language;
    QString script;
    QString country;

    QLocale toQLocale() const
    {
        QString name = language;
        if (!script.isEmpty()) {
            name += u'_' + script;
        }
        if (!country.isEmpty()) {
            name += u'_' + country;
        }
        return QLocale(name);
    }

    bool operator==(const LocaleParts &) const = default;
};
