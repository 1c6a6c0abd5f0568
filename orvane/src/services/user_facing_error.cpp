/*
 * Turns any error into one short Simplified Chinese text for the user. userFacingErrorMessage
 * picks a path by the exception's dynamic type. Backend HTTP failures go through
 * messageForFailure, which checks the status, then the failure kind, then the server's message in
 * the answer body, and only then falls back to messageForText. Process-start failures and
 * full-disk file errors get fixed texts, while any other exception, and any plain text, goes
 * straight to messageForText. codeMap and jargonMarkers are function-local statics built on first
 * use, and hasDevJargon is shared by the body and text paths.
 */
#include "services/user_facing_error.h"

#include "common/file_error.h"
#include "l10n/app_localizations.h"
#include "services/bff_errors.h"
#include "services/bff_status.h"

#include <QHash>
#include <QStringList>

namespace {

// The backend's error codes and English messages that have a user text of their own (exact, case-sensitive).
const QHash<QString, QString> &codeMap()
{
    // Both codes and English messages are keys because tryGetServerMessage looks up the code first
    // and then the trimmed message.
    static const QHash<QString, QString> map{
        {QStringLiteral("LOGIN_FAIL"), QStringLiteral("邮箱或密码错误")},
        {QStringLiteral("Invalid email or password"), QStringLiteral("邮箱或密码错误")},
        {QStringLiteral("BAD_REQUEST"), QStringLiteral("请求参数有误")},
        {QStringLiteral("email and password required"), QStringLiteral("请填写邮箱和密码")},
        {QStringLiteral("AUTH_NOT_WORK"), QStringLiteral("获取用户信息失败，请稍后重试")},
        {QStringLiteral("Failed to fetch user info"), QStringLiteral("获取用户信息失败，请稍后重试")},
    };
    return map;
}

// hasDevJargon lowercases both sides, so the case written here does not affect matching.
const QStringList &jargonMarkers()
{
    static const QStringList markers{
        QStringLiteral("BffHttpFailure"),     QStringLiteral("Exception:"),       QStringLiteral("null"),
        QStringLiteral("subtype of"),         QStringLiteral("is not a subtype"), QStringLiteral("type '"),
        QStringLiteral("' is not a subtype"), QStringLiteral("bad response"),     QStringLiteral("acceptStatus"),
        QStringLiteral("status code of 5"),   QStringLiteral("status code of 4"), QStringLiteral("Connection refused"),
        QStringLiteral("Connection reset"),   QStringLiteral("SocketException"),  QStringLiteral("Failed host lookup"),
        QStringLiteral("OS Error:"),
    };
    return markers;
}

// Only the block U+4E00 to U+9FFF counts, and toUcs4 keeps characters beyond the 16-bit range
// whole. A text of only Latin letters gives false and so ends as the generic text.
bool containsChinese(const QString &text)
{
    for (const char32_t codePoint : text.toUcs4()) {
        if (codePoint >= 0x4E00 && codePoint <= 0x9FFF) {
            return true;
        }
    }
    return false;
}

// The server's own message in a failed answer's body, when it is fit to show.
std::optional<QString> tryGetServerMessage(const BffHttpFailure &failure)
{
    // With no answer, or a body that is not a JSON object, there is nothing to show and the caller
    // falls back.
    if (!failure.answer() || !failure.answer()->data.is_object()) {
        return std::nullopt;
    }
    const auto error = failure.answer()->data.find("error");
    if (error == failure.answer()->data.end() || !error->is_object()) {
        return std::nullopt;
    }
    // A known code wins over the message: {"error":{"code":"LOGIN_FAIL","message":"x"}} gives the
    // mapped text without reading "x". An unknown or non-string code falls through to the message.
    const auto code = error->find("code");
    if (code != error->end() && code->is_string()) {
        const auto mapped = codeMap().constFind(QString::fromStdString(code->get<std::string>()));
        if (mapped != codeMap().constEnd()) {
            return *mapped;
        }
    }
    const auto message = error->find("message");
    if (message == error->end() || !message->is_string()) {
        return std::nullopt;
    }
    const QString text = QString::fromStdString(message->get<std::string>()).trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // The map lookup comes before the jargon test, so a known English message still gets its text.
    if (const auto mapped = codeMap().constFind(text); mapped != codeMap().constEnd()) {
        return *mapped;
    }
    if (hasDevJargon(text)) {
        return std::nullopt;
    }
    // A clean message that is not Chinese still returns a value, the generic text, so
    // messageForFailure stops here and never reaches its 4xx or text rules.
    return containsChinese(text) ? text : UserFacingTexts::generic;
}

// The rules for an error's text form.
QString messageForText(const QString &textForm)
{
    QString t = textForm;
    // The 11-character prefix is dropped before trimming, so an error type's usual prefix does not
    // by itself hit the jargon marker "Exception:".
    if (t.startsWith(QStringLiteral("Exception: "))) {
        t = t.mid(11);
    }
    t = t.trimmed();
    // The lower-case copy feeds the substring checks, while t keeps its case for the final map
    // lookup, which is case-sensitive.
    const QString low = t.toLower();

    if (t.isEmpty()) {
        return UserFacingTexts::generic;
    }
    // A status found in the text other than 401, 403 or 500 and above (404, say) falls through to
    // the text rules.
    if (const std::optional<int> status = bffMarkerStatus(t)) {
        if (*status == 401 || *status == 403) {
            return UserFacingTexts::sessionExpired;
        }
        if (*status >= 500) {
            return UserFacingTexts::serverBusy;
        }
    }
    // The type name is lowercased because it is compared with the lowercased text.
    if (low.contains(QString::fromLatin1(kProcessStartFailureTypeName).toLower()) ||
        low.contains(QStringLiteral("系统找不到指定的文件")) || low.contains(QStringLiteral("找不到指定的文件"))) {
        return UserFacingTexts::coreCannotStart;
    }
    // Matches either the exact phrase or "abi" and "libkelvo.so" anywhere in the text.
    if (low.contains(QStringLiteral("libkelvo.so not available for this abi")) ||
        (low.contains(QStringLiteral("abi")) && low.contains(QStringLiteral("libkelvo.so")))) {
        return UserFacingTexts::coreLibraryMissing;
    }
    if (low.contains(QStringLiteral("core getconfig failed: no response from native core")) ||
        low.contains(QStringLiteral("core exited before socket attach")) ||
        low.contains(QStringLiteral("core startup timeout"))) {
        return UserFacingTexts::coreNotResponding;
    }
    // This comes after the more specific core phrases, so "core error: core startup timeout" gets
    // the not-responding text.
    if (low.contains(QStringLiteral("core error:"))) {
        return low.contains(QStringLiteral("libkelvo.so")) || low.contains(QStringLiteral("abi"))
                   ? UserFacingTexts::coreLibraryMissing
                   : UserFacingTexts::coreConfigNotLoaded;
    }
    // This ends before the map lookup, so a 121-character Chinese text becomes the generic text.
    if (hasDevJargon(t) || t.size() > 120) {
        return UserFacingTexts::generic;
    }
    if (const auto mapped = codeMap().constFind(t); mapped != codeMap().constEnd()) {
        return *mapped;
    }
    // Only a short Chinese text without jargon is shown as it is.
    return containsChinese(t) ? t : UserFacingTexts::generic;
}

QString messageForFailure(const BffHttpFailure &failure)
{
    // The status wins over the kind and the body: 401 or 403 means the session, and any 5xx means
    // the server.
    const int status = failure.status();
    if (status == 401 || status == 403) {
        return UserFacingTexts::sessionExpired;
    }
    if (status >= 500) {
        return UserFacingTexts::serverBusy;
    }
    // Timeouts and connection errors give the network text whatever the body holds.
    switch (failure.kind()) {
    case BffFailureKind::connectionTimeout:
    case BffFailureKind::sendTimeout:
    case BffFailureKind::receiveTimeout:
    case BffFailureKind::connectionError:
        return UserFacingTexts::network;
    default:
        break;
    }
    if (const std::optional<QString> serverMessage = tryGetServerMessage(failure)) {
        return *serverMessage;
    }
    // A 4xx whose body gave nothing usable gets the generic text. Other statuses, such as 0 or
    // 3xx, go on to the text rules.
    if (status >= 400 && status <= 499) {
        return UserFacingTexts::generic;
    }
    return messageForText(failure.textForm());
}

} // namespace

bool hasDevJargon(const QString &text)
{
    // An empty text counts as jargon, so a caller that tests only for jargon rejects it too.
    if (text.isEmpty()) {
        return true;
    }
    const QString low = text.toLower();
    for (const QString &marker : jargonMarkers()) {
        if (low.contains(marker.toLower())) {
            return true;
        }
    }
    return false;
}

QString userFacingErrorMessage(const std::exception &error)
{
    // The first type that matches decides the text.
    if (const auto *failure = dynamic_cast<const BffHttpFailure *>(&error)) {
        return messageForFailure(*failure);
    }
    if (dynamic_cast<const ProcessStartFailure *>(&error)) {
        return UserFacingTexts::coreCannotStart;
    }
    // The user can act on a full disk; the platform's own text says so only in English.
    if (const auto *fileError = dynamic_cast<const FileError *>(&error); fileError && fileError->diskFull()) {
        return appLocalizations().diskFullTip();
    }
    // what() is read as UTF-8.
    return messageForText(QString::fromUtf8(error.what()));
}

QString userFacingErrorMessage(const std::exception_ptr &error)
{
    // A null pointer has nothing to rethrow.
    if (!error) {
        return UserFacingTexts::generic;
    }
    // Rethrowing is how the stored exception's type is recovered; anything not derived from
    // std::exception gets the generic text.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        return userFacingErrorMessage(exception);
    } catch (...) {
        return UserFacingTexts::generic;
    }
}

QString userFacingErrorMessage(const QString &errorText)
{
    // A plain text skips every type-based rule.
    return messageForText(errorText);
}
