#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The per-start secret of the core link: the core receives it in its environment (or through the helper
// service) and must send it in its first line, so that no other local program can pose as the core.

// The environment variable through which a directly started core receives the secret.
inline constexpr char linkSecretVariable[] = "TAMSK_LINK_SECRET";

// 32 bytes from the system's cryptographically secure generator, as 64 lowercase hexadecimal digits.
QString createLinkSecret();

// Compares in time that depends only on the lengths, never on where the texts differ.
bool linkSecretMatches(QByteArrayView offered, QByteArrayView expected);

// Whether `line` is the core's authentication line {"method":"auth","id":"auth","data":"<secret>"} for `secret`.
// An empty secret matches nothing.
bool isAuthLine(const QByteArray &line, const QString &secret);
