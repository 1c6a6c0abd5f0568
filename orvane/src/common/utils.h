#pragma once

#include "common/locale_parts.h"

#include <QString>

#include <optional>

// Small shared operations: ids, labels, header and locale parsing, the local address, file names.
// The random texts come from a per-thread pseudo-random engine; none of them serves security.
class Utils
{
public:
    // Microseconds since the Unix epoch in decimal, then 8 random letters a to z.
    QString id() const;
    // A random version-4 UUID, lowercase, grouped 8-4-4-4-12.
    QString uuidV4() const;
    // 20 to 200 characters, each either one of [a-zA-Z0-9] or a CJK ideograph U+4E00..U+9FA5.
    QString generateRandomString() const;

    // "name" -> "name(1)", "name(1)" -> "name(2)", "name(99)" -> "name(100)".
    QString getOverwriteLabel(const QString &label) const;

    // The file name of a "content-disposition" header value: the percent-decoded name of "filename*"
    // (charset''name), else "filename", else none.
    std::optional<QString> getFileNameForDisposition(const std::optional<QString> &header) const;

    // "en" -> language; "en_US" -> language and country; "zh_Hans_CN" -> language, script and country;
    // none for anything else.
    std::optional<LocaleParts> getLocaleForString(const std::optional<QString> &text) const;

    // The address this machine is most likely reached at on the local network; the empty text when none.
    QString getLocalIpAddress() const;

    // "Orvane_2024-05-01.log" for today's local date: the suggested name of a log export.
    QString logFile() const;
};

Utils &utils();
