// The small parts of the core link: line splitting, strict UTF-8 and the link secret.

#include "core/link_line_splitter.h"
#include "core/link_secret.h"
#include "support/test_registry.h"

#include <QSet>
#include <QTest>

// The splitter rows use a limit of 8 bytes, so a line of 8 bytes is kept and one of 9 is dropped
// and counted.
class CoreLinkPartsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row feeds its chunks in order and lists the complete lines expected, along with how
    // many overlong lines are dropped in all.
    void splitsLinesAtEveryLineEnd_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<int>("dropped");
        const QList<QByteArray> ab{"a", "b"};
        QTest::newRow("lf") << QList<QByteArray>{"a\nb\n"} << ab << 0;
        QTest::newRow("crlf") << QList<QByteArray>{"a\r\nb\r\n"} << ab << 0;
        // A lone carriage return ends a line just as a line feed does.
        QTest::newRow("lone cr") << QList<QByteArray>{"a\rb\r"} << ab << 0;
        // A carriage return at the end of one chunk and the line feed at the start of the next
        // make one line end, so only a and b come out.
        QTest::newRow("crlf split across chunks") << QList<QByteArray>{"a\r", "\nb\r", "\n"} << ab << 0;
        // An empty chunk adds nothing, and the pieces join into one line.
        QTest::newRow("line split across chunks")
            << QList<QByteArray>{"a", "", "b", "c\n"} << QList<QByteArray>{"abc"} << 0;
        // The b has no line end yet, so it stays buffered and is not emitted.
        QTest::newRow("unfinished line waits") << QList<QByteArray>{"a\nb"} << QList<QByteArray>{"a"} << 0;
        QTest::newRow("empty lines skipped") << QList<QByteArray>{"\n\n\r\na\n\n"} << QList<QByteArray>{"a"} << 0;
        QTest::newRow("line of the limit kept")
            << QList<QByteArray>{"12345678\n"} << QList<QByteArray>{"12345678"} << 0;
        QTest::newRow("overlong line dropped") << QList<QByteArray>{"123456789\nb\n"} << QList<QByteArray>{"b"} << 1;
        // After the first two chunks the line is already 9 bytes, over the limit; everything up to
        // its line feed is dropped, it counts once, and b still follows.
        QTest::newRow("overlong line over chunks dropped")
            << QList<QByteArray>{"12345", "6789", "0123", "456\nb", "\n"} << QList<QByteArray>{"b"} << 1;
        // The unfinished tail of 9 bytes counts as dropped in this very feed, before any line end
        // arrives for it.
        QTest::newRow("overlong unfinished line dropped at once")
            << QList<QByteArray>{"a\n123456789"} << QList<QByteArray>{"a"} << 1;
    }

    void splitsLinesAtEveryLineEnd()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<QByteArray>, lines);
        QFETCH(int, dropped);
        LinkLineSplitter splitter(8);
        QList<QByteArray> got;
        int droppedLines = 0;
        for (const QByteArray &chunk : chunks) {
            const auto split = splitter.feed(chunk);
            got += split.lines;
            // Drops are summed over every feed, so a line spread across chunks must count only
            // once.
            droppedLines += split.droppedOverlong;
        }
        QCOMPARE(got, lines);
        QCOMPARE(droppedLines, dropped);
    }

    // Fifty secrets of 64 hex characters each, that is 32 bytes; the set's size of 50 shows that
    // no two are equal.
    void secretsAreFreshHexOf32Bytes()
    {
        QSet<QString> seen;
        for (int i = 0; i < 50; ++i) {
            const QString secret = createLinkSecret();
            QCOMPARE(secret.size(), 64);
            // fromHex skips characters that are not hex, and toHex writes lowercase, so the round
            // trip matches only for text made purely of lowercase hex digits.
            QVERIFY(QByteArray::fromHex(secret.toLatin1()).toHex() == secret.toLatin1());
            seen.insert(secret);
        }
        QCOMPARE(seen.size(), 50);
    }

    void acceptsOnlyTheAuthLineWithTheSecret_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<bool>("accepted");
        const QString secret = QStringLiteral("0123abcd");
        QTest::newRow("the line") << QByteArray(R"({"method":"auth","id":"auth","data":"0123abcd"})") << secret << true;
        // The line is parsed as JSON, not compared as text, so the order of its keys does not
        // matter.
        QTest::newRow("keys in another order")
            << QByteArray(R"({"data":"0123abcd","id":"auth","method":"auth"})") << secret << true;
        QTest::newRow("wrong secret") << QByteArray(R"({"method":"auth","id":"auth","data":"0123abce"})") << secret
                                      << false;
        // The secret is compared whole; a matching prefix is not enough.
        QTest::newRow("secret prefix") << QByteArray(R"({"method":"auth","id":"auth","data":"0123"})") << secret
                                       << false;
        // With no secret expected, even an empty secret in the line is refused.
        QTest::newRow("no secret expected")
            << QByteArray(R"({"method":"auth","id":"auth","data":""})") << QString() << false;
        QTest::newRow("other method") << QByteArray(R"({"method":"message","id":"auth","data":"0123abcd"})") << secret
                                      << false;
        QTest::newRow("other id") << QByteArray(R"({"method":"auth","id":"","data":"0123abcd"})") << secret << false;
        // The number 123 is refused even though it matches the expected text: the data must be a
        // JSON string.
        QTest::newRow("secret not a text")
            << QByteArray(R"({"method":"auth","id":"auth","data":123})") << QStringLiteral("123") << false;
        QTest::newRow("not json") << QByteArray("auth 0123abcd") << secret << false;
    }

    void acceptsOnlyTheAuthLineWithTheSecret()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, secret);
        QFETCH(bool, accepted);
        QCOMPARE(isAuthLine(line, secret), accepted);
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_core_link_parts, CoreLinkPartsTest)
#include "tst_core_link_parts.moc"
