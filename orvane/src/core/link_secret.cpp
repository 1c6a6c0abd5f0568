/*
 * Creates the per-start secret from system randomness and checks the core's first line against it.
 * The line must parse as a JSON object whose method, id and data are all strings, and data is
 * compared with the secret's UTF-8 bytes without stopping at the first difference.
 */
#include "core/link_secret.h"

#include <QRandomGenerator>

#include <nlohmann/json.hpp>

#include <array>

QString createLinkSecret()
{
    std::array<quint32, 8> words{};
    // Eight 4-byte words give the 32 random bytes.
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), qsizetype(sizeof(words)));
    return QString::fromLatin1(bytes.toHex());
}

bool linkSecretMatches(QByteArrayView offered, QByteArrayView expected)
{
    // Unequal lengths return at once, so only comparisons of equal length run without an early
    // exit.
    if (offered.size() != expected.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < offered.size(); ++i)
        difference |= static_cast<unsigned char>(offered[i] ^ expected[i]);
    return difference == 0;
}

bool isAuthLine(const QByteArray &line, const QString &secret)
{
    if (secret.isEmpty())
        return false;
    // With exceptions off, bad JSON gives a discarded value, which the is_object check rejects.
    const auto json = nlohmann::json::parse(line.trimmed().toStdString(), nullptr, false);
    if (!json.is_object())
        return false;
    // Gives null for a missing or non-string key, so for example a numeric id fails.
    const auto text = [&json](const char *key) -> const std::string * {
        const auto found = json.find(key);
        return found != json.end() && found->is_string() ? found->get_ptr<const std::string *>() : nullptr;
    };
    const std::string *method = text("method");
    const std::string *id = text("id");
    const std::string *offered = text("data");
    if (!method || !id || !offered || *method != "auth" || *id != "auth")
        return false;
    const QByteArray expected = secret.toUtf8();
    return linkSecretMatches(QByteArrayView(offered->data(), qsizetype(offered->size())), expected);
}
