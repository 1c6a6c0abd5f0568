// The colour schemes kept across runs: read back as made, served only for their own inputs, and a damaged file
// ignored and replaced.

#include "support/full_folder.h"
#include "support/test_registry.h"
#include "widgets/color_scheme_cache.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Two seeds, so that a change of seed alone can be told apart.
const QColor kSeed = QColor::fromRgba(0xFF5B41E1);
const QColor kOtherSeed = QColor::fromRgba(0xFF03A9F4);
// Written over the stored roles so that a scheme served from the file can be recognised.
constexpr QRgb kMarker = 0xFF123456;

// Gives an empty object when the file cannot be opened, and also when the JSON is not an object,
// because QJsonDocument::object() returns an empty object for an array or a parse failure.
QJsonObject readCacheFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A failing QVERIFY returns only from this helper; the calling test carries on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class ColorSchemeCacheTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and each data row. The cache file is deleted and the cache
    // pointed at the path again, so every case starts without a file.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("color_scheme_cache.json"));
        QFile::remove(m_path);
        ColorSchemeCache::useFile(m_path);
    }

    void aSchemeReadBackIsTheSchemeMade_data()
    {
        QTest::addColumn<QColor>("seed");
        QTest::addColumn<Brightness>("brightness");
        QTest::addColumn<SchemeVariant>("variant");
        QTest::newRow("light content") << kSeed << Brightness::light << SchemeVariant::content;
        QTest::newRow("dark content") << kSeed << Brightness::dark << SchemeVariant::content;
        QTest::newRow("dark vibrant") << kOtherSeed << Brightness::dark << SchemeVariant::vibrant;
        QTest::newRow("light monochrome") << kOtherSeed << Brightness::light << SchemeVariant::monochrome;
    }

    // The first call generates and stores the scheme. After useFile, the test relies on the same
    // call being answered from the file alone, which must hold exactly one entry.
    void aSchemeReadBackIsTheSchemeMade()
    {
        QFETCH(QColor, seed);
        QFETCH(Brightness, brightness);
        QFETCH(SchemeVariant, variant);
        const ColorScheme made = generateColorScheme(seed, brightness, variant);
        QCOMPARE(ColorSchemeCache::scheme(seed, brightness, variant), made);
        // A new run: only the file is left.
        ColorSchemeCache::useFile(m_path);
        QCOMPARE(ColorSchemeCache::scheme(seed, brightness, variant), made);
        QCOMPARE(readCacheFile(m_path).size(), 1);
    }

    void theFileServesOnlyTheInputsItWasMadeFor()
    {
        ColorSchemeCache::scheme(kSeed, Brightness::light, SchemeVariant::content);
        // Every role of the stored scheme becomes the marker, so that a look-up served from the file shows.
        QJsonObject entries = readCacheFile(m_path);
        QCOMPARE(entries.size(), 1);
        QJsonArray values = entries.begin().value().toArray();
        // Every element after the first is overwritten. The first is left as it was, and the
        // primary role then reads as the marker.
        for (qsizetype i = 1; i < values.size(); ++i)
            values[i] = qint64(kMarker);
        entries[entries.begin().key()] = values;
        writeFile(m_path, QJsonDocument(entries).toJson());
        ColorSchemeCache::useFile(m_path);

        // Getting the marker back proves the look-up used the file rather than generating anew.
        QCOMPARE(ColorSchemeCache::scheme(kSeed, Brightness::light, SchemeVariant::content).primary.rgba(), kMarker);
        // A change of any input makes the scheme anew.
        QCOMPARE(ColorSchemeCache::scheme(kOtherSeed, Brightness::light, SchemeVariant::content),
                 generateColorScheme(kOtherSeed, Brightness::light, SchemeVariant::content));
        QCOMPARE(ColorSchemeCache::scheme(kSeed, Brightness::dark, SchemeVariant::content),
                 generateColorScheme(kSeed, Brightness::dark, SchemeVariant::content));
        QCOMPARE(ColorSchemeCache::scheme(kSeed, Brightness::light, SchemeVariant::vibrant),
                 generateColorScheme(kSeed, Brightness::light, SchemeVariant::vibrant));
        // Made ones join the file beside the one that was there.
        QCOMPARE(readCacheFile(m_path).size(), 4);
    }

    // Each row is a file content the cache must ignore, in which case it generates the scheme and
    // writes a fresh file.
    void aDamagedFileIsIgnoredAndReplaced_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        // The explicit length of 10 is needed because the bytes start with a NUL, which would
        // otherwise end the QByteArray at zero bytes.
        QTest::newRow("not json") << QByteArray("\x00\xff garbage", 10);
        QTest::newRow("cut short") << QByteArray("{\"1/5b41e1/0/");
        QTest::newRow("an array") << QByteArray("[1, 2, 3]");
        QTest::newRow("too few roles") << QByteArray("{\"1/5b41e1/0/4\": [0, 4278190080]}");
    }

    void aDamagedFileIsIgnoredAndReplaced()
    {
        QFETCH(QByteArray, content);
        writeFile(m_path, content);
        ColorSchemeCache::useFile(m_path);
        const ColorScheme made = generateColorScheme(kSeed, Brightness::light, SchemeVariant::content);
        QCOMPARE(ColorSchemeCache::scheme(kSeed, Brightness::light, SchemeVariant::content), made);
        ColorSchemeCache::useFile(m_path);
        QCOMPARE(ColorSchemeCache::scheme(kSeed, Brightness::light, SchemeVariant::content), made);
        // Exactly one entry after the reread shows that the damaged content was replaced rather
        // than added to.
        QCOMPARE(readCacheFile(m_path).size(), 1);
    }

    // With the filesystem full, a new scheme must still be returned as generated, and the file
    // must stay byte-for-byte the earlier JSON, not truncated by the failed write.
    void aFullDiskKeepsTheSchemesStored()
    {
        FullFolder full;
        if (!full.isMounted())
            QSKIP(qPrintable(QStringLiteral("no small filesystem: ") + full.whyNotMounted()));
        const QString path = full.filePath(QStringLiteral("color_scheme_cache.json"));
        ColorSchemeCache::useFile(path);
        ColorSchemeCache::scheme(kSeed, Brightness::light, SchemeVariant::content);
        const QJsonObject stored = readCacheFile(path);
        QCOMPARE(stored.size(), 1);

        full.fill();
        const ColorScheme made = generateColorScheme(kOtherSeed, Brightness::dark, SchemeVariant::vibrant);
        QCOMPARE(ColorSchemeCache::scheme(kOtherSeed, Brightness::dark, SchemeVariant::vibrant), made);
        QCOMPARE(readCacheFile(path), stored);
    }

    // Clears the file path after all tests, before the temporary directory is removed.
    void cleanupTestCase()
    {
        ColorSchemeCache::useFile(QString());
    }

private:
    // The directory and the cache file inside it are deleted when the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_path;
};

ORVANE_QTEST_GUILESS_MAIN(tst_widgets_color_scheme_cache, ColorSchemeCacheTest)
#include "tst_color_scheme_cache.moc"
