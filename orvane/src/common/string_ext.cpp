/*
 * Computes MD5 hex digests, checks for a URL scheme prefix and picks the first non-blank optional
 * text.
 */
#include "common/string_ext.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace StringExtension {

QString toMd5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

bool isUrl(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^(http|https|ftp)://"));
    return pattern.match(text).hasMatch();
}

} // namespace StringExtension

namespace StringNullExt {

// For example, text "  " with others {none, " a "} yields "a", and all none or blank yields the
// empty text.
QString takeFirstValid(const std::optional<QString> &text, const std::vector<std::optional<QString>> &others)
{
    if (text) {
        const QString trimmed = text->trimmed();
        if (!trimmed.isEmpty()) {
            return trimmed;
        }
    }
    for (const auto &candidate : others) {
        if (!candidate) {
            continue;
        }
        const QString trimmed = candidate->trimmed();
        if (!trimmed.isEmpty()) {
            return trimmed;
        }
    }
    return {};
}

} // namespace StringNullExt
