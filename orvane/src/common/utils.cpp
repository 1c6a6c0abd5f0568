/*
 * Implements the Utils helpers on top of two private helpers: percentDecodeUtf8 serves the
 * content-disposition parsing and incrementDecimal the overwrite labels. Random ids, UUIDs and
 * test texts all draw from randomEngine, the calling thread's own engine, so threads never share
 * engine state. utils returns one heap instance that is never destroyed.
 */
#include "common/utils.h"

#include "common/datetime_ext.h"
#include "common/header_value.h"
#include "common/network_interface_ext.h"
#include "common/random_source.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <chrono>

namespace {

// Gives the value 0 to 15 of one hexadecimal digit in either case. A non-digit gives -1, so the
// caller can reject the escape.
int hexValue(char digit)
{
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    return -1;
}

// Percent-decodes `text` and reads the bytes as UTF-8; none for a broken escape or invalid UTF-8.
std::optional<QString> percentDecodeUtf8(const QString &text)
{
    const QByteArray raw = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            bytes.append(raw[i]);
            continue;
        }
        // An escape needs two characters after the '%', so a trailing "%4" or "%" yields none
        // rather than reading past the end.
        const int high = i + 2 < raw.size() ? hexValue(raw[i + 1]) : -1;
        const int low = i + 2 < raw.size() ? hexValue(raw[i + 2]) : -1;
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // For example, "%C3%A9" gives bytes 0xC3 0xA9, which decode below as "é".
        bytes.append(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // The decoder is stateless, so a sequence left incomplete at the end shows up in hasError
    // instead of being kept for later input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return decoded;
}

// Adds one to a decimal number of any length (leading zeros dropped, as a number would have them).
QString incrementDecimal(QString digits)
{
    // At least one digit is kept, so "000" becomes "0" and then "1".
    while (digits.size() > 1 && digits.front() == u'0') {
        digits.remove(0, 1);
    }
    // Carries from the right: for "99" both digits turn to '0', the loop ends, and a '1' goes in
    // front, giving "100".
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != u'9') {
            digits[i] = QChar(digits[i].unicode() + 1);
            return digits;
        }
        digits[i] = u'0';
    }
    return u'1' + digits;
}

} // namespace

QString Utils::id() const
{
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    std::uniform_int_distribution<int> letter(0, 25);
    QString result = QString::number(micros);
    for (int i = 0; i < 8; ++i) {
        result.append(QChar(char16_t(u'a' + letter(randomEngine()))));
    }
    return result;
}

QString Utils::uuidV4() const
{
    std::uniform_int_distribution<int> byteValue(0, 255);
    unsigned char bytes[16];
    for (unsigned char &byte : bytes) {
        byte = static_cast<unsigned char>(byteValue(randomEngine()));
    }
    // Forces the version nibble to 4; the next line forces the top two bits of byte 8 to binary
    // 10, the UUID variant marker.
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    const QString hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), 16).toHex());
    return hex.mid(0, 8) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4) + u'-' + hex.mid(16, 4) + u'-' +
           hex.mid(20, 12);
}

QString Utils::generateRandomString() const
{
    static const QString alphanumerics =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    auto &engine = randomEngine();
    std::uniform_int_distribution<int> extraLength(0, 180);
    std::bernoulli_distribution pickIdeograph(0.5);
    std::uniform_int_distribution<qsizetype> alphanumeric(0, alphanumerics.size() - 1);
    std::uniform_int_distribution<int> ideograph(0x4E00, 0x9FA5);
    // The length is 20 plus 0 to 180, and each character is a fair coin toss between ideograph and
    // alphanumeric.
    const int length = 20 + extraLength(engine);
    QString result;
    result.reserve(length);
    for (int i = 0; i < length; ++i) {
        result.append(pickIdeograph(engine) ? QChar(char16_t(ideograph(engine))) : alphanumerics[alphanumeric(engine)]);
    }
    return result;
}

QString Utils::getOverwriteLabel(const QString &label) const
{
    // Only a number in parentheses at the very end counts, so "a(3)x" becomes "a(3)x(1)".
    static const QRegularExpression trailingNumber(QStringLiteral("\\((\\d+)\\)$"));
    const QRegularExpressionMatch match = trailingNumber.match(label);
    if (!match.hasMatch()) {
        return label + QStringLiteral("(1)");
    }
    // Cutting at the digits keeps "name(", so "name(09)" becomes "name(" + "10" + ")".
    return label.left(match.capturedStart(1)) + incrementDecimal(match.captured(1)) + u')';
}

std::optional<QString> Utils::getFileNameForDisposition(const std::optional<QString> &header) const
{
    if (!header) {
        return std::nullopt;
    }
    const HeaderValue value = HeaderValue::parse(*header);
    const auto extended = value.parameters.value(QStringLiteral("filename*"));
    if (extended) {
        // For "UTF-8''a%20b.txt", parts[1] is "a%20b.txt", which decodes to "a b.txt". The charset
        // part is never checked, and the bytes are always read as UTF-8.
        const QStringList parts = extended->split(QStringLiteral("''"));
        if (parts.size() >= 2) {
            // A broken encoding falls back to the plain name rather than failing the download.
            if (auto decoded = percentDecodeUtf8(parts[1])) {
                return decoded;
            }
        }
    }
    const auto plain = value.parameters.value(QStringLiteral("filename"));
    if (plain) {
        return plain;
    }
    return std::nullopt;
}

std::optional<LocaleParts> Utils::getLocaleForString(const std::optional<QString> &text) const
{
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    // A trailing separator keeps an empty part, so "en_" gives language "en" with an empty
    // country, and four or more parts give none.
    const QStringList parts = text->split(u'_');
    switch (parts.size()) {
    case 1:
        return LocaleParts{parts[0], {}, {}};
    case 2:
        return LocaleParts{parts[0], {}, parts[1]};
    case 3:
        return LocaleParts{parts[0], parts[1], parts[2]};
    default:
        return std::nullopt;
    }
}

QString Utils::getLocalIpAddress() const
{
    return NetworkInterfaceExt::pickLocalIpAddress(NetworkInterfaceExt::listNetworkInterfaces());
}

QString Utils::logFile() const
{
    // Takes the current local time, so the name follows the machine's time zone.
    return QStringLiteral("Orvane_") + DateTimeExtension::show(QDateTime::currentDateTime()) + QStringLiteral(".log");
}

Utils &utils()
{
    static Utils *instance = new Utils;
    return *instance;
}
