#pragma once

// Grabs of screens to be looked at are not tests: `make grabs` takes them, with ORVANE_GRABS_DIR naming the folder
// they land in. Under the test suite (the variable unset) a grabs case is skipped.
//
//     ORVANE_GRABS_FOLDER(folder, "purchase");   // first line of the case: the case's folder, or a skip

#include <QDir>
#include <QString>
#include <QTest>

inline QString grabsFolder(const QString &name)
{
    const QString root = qEnvironmentVariable("ORVANE_GRABS_DIR");
    if (root.isEmpty())
        return QString();
    const QString folder = QDir(root).filePath(name);
    QDir().mkpath(folder);
    return folder;
}

#define ORVANE_GRABS_FOLDER(variable, name)                                                                        \
    [[maybe_unused]] const QString variable = grabsFolder(QStringLiteral(name));                                                    \
    if (variable.isEmpty())                                                                                        \
        QSKIP("grabs are taken by make grabs");
