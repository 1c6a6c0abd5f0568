/*
 * Checks which text a user is shown for each kind of error, and which texts count as developer
 * jargon. rules_data() stores one error-making function per row in a static table and passes only
 * the row's index to rules(). rules() builds the error from that index and compares
 * userFacingErrorMessage against the expected text. When the error rethrows as a std::exception,
 * rules() also checks that the overload taking the exception gives the same text. jargon() checks
 * hasDevJargon on plain strings, empty ones included.
 */
#include "common/file_error.h"
#include "l10n/app_localizations.h"
#include "services/bff_errors.h"
#include "services/user_facing_error.h"
#include "support/test_registry.h"

#include <QTest>

#include <functional>
#include <stdexcept>

namespace {

using ErrorFactory = std::function<std::exception_ptr()>;

template <typename E>
ErrorFactory raise(E error)
{
    // The lambda holds its own copy of the error and makes a fresh exception_ptr on every call, so
    // rules() can build the same row's error as often as it needs.
    return [error] { return std::make_exception_ptr(error); };
}

// An answer exists only when a status is given; with std::nullopt the failure has no response at
// all, as a timeout or a refused connection would.
BffHttpFailure httpFailure(BffFailureKind kind, std::optional<int> status, Json body = nullptr)
{
    std::optional<BffAnswer> answer;
    if (status) {
        answer = BffAnswer{*status, {}, std::move(body)};
    }
    return BffHttpFailure(kind, "GET", QUrl(QStringLiteral("http://127.0.0.1:3001/v3/client/me?x=1")),
                          std::move(answer), QStringLiteral("failure"));
}

// The errors of the rule table, by row index (the table holds only their index).
std::vector<ErrorFactory> &factories()
{
    // Filled by rules_data() and read by rules(); the data column carries only the index into it,
    // so rules_data() must have run before any row of rules().
    static std::vector<ErrorFactory> table;
    return table;
}

// The platform's failure to start an executable, in whatever wording the platform gives it.
class StartFailure : public std::runtime_error, public ProcessStartFailure
{
public:
    using std::runtime_error::runtime_error;
};

QString chinese(int length)
{
    return QString(length, QChar(0x4E2D));
}

} // namespace

class TestUserFacingError : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rules_data();
    void rules();
    void jargon_data();
    void jargon();
};

void TestUserFacingError::rules_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("expected");

    namespace T = UserFacingTexts;
    // Clearing first keeps the indices matching the rows if the data function runs again: after
    // each push_back the new row's index is size() - 1, so the first row gets 0.
    factories().clear();
    auto row = [](const char *name, ErrorFactory factory, const QString &expected) {
        factories().push_back(std::move(factory));
        QTest::newRow(name) << int(factories().size() - 1) << expected;
    };
    const QUrl url(QStringLiteral("http://127.0.0.1:3001/v3/client/me"));

    // Plain errors: "Exception: " prefix dropped, code map, Chinese passes, English does not.
    row("code BAD_REQUEST", raise(BffError(QStringLiteral("BAD_REQUEST"))), QStringLiteral("请求参数有误"));
    // Plain errors whose text is already Chinese are shown unchanged, while English text falls
    // back to the generic message unless it is one of the mapped messages.
    row("Chinese server text", raise(BffError(QStringLiteral("注册失败"))), QStringLiteral("注册失败"));
    row("English text", raise(BffError(QStringLiteral("Empty response"))), T::generic);
    row("English message mapped", raise(BffError(QStringLiteral("Invalid email or password"))),
        QStringLiteral("邮箱或密码错误"));
    row("code map is case-sensitive", raise(BffError(QStringLiteral("login_fail"))), T::generic);
    row("empty message", raise(BffError(QString())), T::generic);
    // A leading "Exception: " is dropped only once; a second one leaves text that counts as
    // jargon.
    row("double prefix is jargon", raise(BffError(QStringLiteral("Exception: 注册失败"))), T::generic);
    row("null is jargon", raise(BffError(QStringLiteral("字段为null"))), T::generic);

    // The status marker.
    row("marker 401", raise(BffError(bffStatusMarker(401, url))), T::sessionExpired);
    row("marker 403", raise(BffError(bffStatusMarker(403, url))), T::sessionExpired);
    row("marker 502", raise(BffError(bffStatusMarker(502, url))), T::serverBusy);
    row("marker 404", raise(BffError(bffStatusMarker(404, url))), T::generic);
    // A four-digit status in the marker is not read as 403, so the error falls back to the generic
    // text.
    row("marker with four digits", raise(BffError(QStringLiteral("BFF_REQUEST_FAIL|4031|x"))), T::generic);

    // HTTP-client failures: status before kind, kind before the server's message.
    row("failure 401", raise(httpFailure(BffFailureKind::badResponse, 401)), T::sessionExpired);
    // The status wins over the kind here: 503 gives the busy text, although a connection timeout
    // alone gives the network text.
    row("failure 503 before kind", raise(httpFailure(BffFailureKind::connectionTimeout, 503)), T::serverBusy);
    row("connection timeout", raise(httpFailure(BffFailureKind::connectionTimeout, std::nullopt)), T::network);
    row("send timeout", raise(httpFailure(BffFailureKind::sendTimeout, std::nullopt)), T::network);
    row("receive timeout", raise(httpFailure(BffFailureKind::receiveTimeout, std::nullopt)), T::network);
    row("connection error", raise(httpFailure(BffFailureKind::connectionError, std::nullopt)), T::network);
    row("server code mapped",
        raise(httpFailure(BffFailureKind::unknown, 400, Json{{"error", Json{{"code", "LOGIN_FAIL"}}}})),
        QStringLiteral("邮箱或密码错误"));
    row("server Chinese message",
        raise(httpFailure(BffFailureKind::unknown, 400, Json{{"error", Json{{"message", "  余额不足 "}}}})),
        QStringLiteral("余额不足"));
    row("server English message",
        raise(httpFailure(BffFailureKind::unknown, 400, Json{{"error", Json{{"message", "Out of stock"}}}})),
        T::generic);
    // A jargon message from the server is not shown; with a 4xx status and no mapping, the generic
    // text remains.
    row("server jargon then 4xx",
        raise(httpFailure(BffFailureKind::unknown, 400, Json{{"error", Json{{"message", "null value"}}}})), T::generic);
    row("cancelled without answer", raise(httpFailure(BffFailureKind::cancelled, std::nullopt)), T::generic);
    row("bad certificate", raise(httpFailure(BffFailureKind::badCertificate, std::nullopt)), T::generic);

    // Length and Chinese.
    row("120 Chinese characters", raise(std::runtime_error(chinese(120).toStdString())), chinese(120));
    row("121 Chinese characters", raise(std::runtime_error(chinese(121).toStdString())), T::generic);
    row("Chinese runtime error", raise(std::runtime_error("网络异常")), QStringLiteral("网络异常"));

    // Core start and core link failures.
    row("process start", raise(std::runtime_error("ProcessStartException: TamskCore.exe could not be started")),
        T::coreCannotStart);
    row("file not found", raise(std::runtime_error("系统找不到指定的文件。")), T::coreCannotStart);
    // Because StartFailure derives from ProcessStartFailure, the type alone picks the
    // start-failure text: any wording, the empty one included, gives the same result.
    row("start failure, Linux wording", raise(StartFailure("execvp: No such file or directory")), T::coreCannotStart);
    row("start failure, not executable", raise(StartFailure("execvp: Permission denied")), T::coreCannotStart);
    row("start failure, no text", raise(StartFailure("")), T::coreCannotStart);
    row("library for abi", raise(std::runtime_error("libkelvo.so not available for this ABI")), T::coreLibraryMissing);
    row("core startup timeout", raise(std::runtime_error("Core startup timeout after 45s")), T::coreNotResponding);
    row("core error abi", raise(std::runtime_error("core error: wrong abi")), T::coreLibraryMissing);
    row("core error config", raise(std::runtime_error("core error: yaml: line 3")), T::coreConfigNotLoaded);

    // File failures: a full disk is said so, in the current language; others only as failed.
    row("disk full",
        raise(FileError(QStringLiteral("/home/u/profiles/1.yaml"), QStringLiteral("No space left on device"), true)),
        appLocalizations().diskFullTip());
    row("file not writable",
        raise(FileError(QStringLiteral("/home/u/profiles/1.yaml"), QStringLiteral("Permission denied"))), T::generic);

    // Errors without a useful text.
    row("order created without url",
        raise(OrderCreatedNoUrlException(QStringLiteral("订单已创建"), QStringLiteral("123"))), T::generic);
    row("timeout", raise(BffTimeoutError(QStringLiteral("resolution"))), T::generic);
    // An error that is not a std::exception, and a null pointer, both give the generic text; in
    // rules() neither reaches the second comparison.
    row(
        "not a std::exception", [] { return std::make_exception_ptr(42); }, T::generic);
    row(
        "no error", [] { return std::exception_ptr(); }, T::generic);
}

void TestUserFacingError::rules()
{
    QFETCH(int, row);
    QFETCH(QString, expected);
    // at() throws when the index is out of range, so a stale table fails the row instead of
    // reading past its end.
    const std::exception_ptr error = factories().at(row)();
    QCOMPARE(userFacingErrorMessage(error), expected);
    // The same error seen as a std::exception gives the same text.
    try {
        // std::rethrow_exception needs a non-null pointer; the "no error" row skips the rethrow
        // and is checked only through the exception_ptr overload.
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const std::exception &exception) {
        // Errors that are not std::exceptions land in the empty catch (...) below, so they are
        // checked only once.
        QCOMPARE(userFacingErrorMessage(exception), expected);
    } catch (...) {
    }
}

void TestUserFacingError::jargon_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    // An empty text counts as jargon, which is why an empty message falls back to the generic
    // text.
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("case-insensitive") << QStringLiteral("connection REFUSED") << true;
    QTest::newRow("type name") << QStringLiteral("bffhttpfailure [x]") << true;
    QTest::newRow("status option") << QStringLiteral("acceptStatus refuses it") << true;
    QTest::newRow("status code of 4") << QStringLiteral("has a status code of 404") << true;
    QTest::newRow("OS error") << QStringLiteral("os error: 10061") << true;
    QTest::newRow("plain Chinese") << QStringLiteral("邮箱或密码错误") << false;
    QTest::newRow("plain English") << QStringLiteral("Out of stock") << false;
}

void TestUserFacingError::jargon()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(hasDevJargon(text), expected);
}

ORVANE_QTEST_GUILESS_MAIN(tst_user_facing_error, TestUserFacingError)
#include "tst_user_facing_error.moc"
