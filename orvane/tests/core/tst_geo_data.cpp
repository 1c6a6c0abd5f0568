// The four geo-data assets (real MaxMind DB and protocol-buffers files, exactly what tools/make_geodata writes)
// and their installation into the core's home directory.

#include "common/app_path.h"
#include "core/core_controller.h"
#include "core/core_service.h"
#include "core/geo_data_install.h"
#include "core_test_support.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <maxminddb.h>

namespace {

// The tests compare the compiled-in assets and the tool's output with these files in the source
// tree, found through SOURCE_DIR.
QString sourceAssetsDir()
{
    return qEnvironmentVariable("SOURCE_DIR") + QStringLiteral("/orvane/assets/data");
}

// One field of a protocol-buffers message: a varint or a length-delimited value.
struct ProtoField
{
    // The field number, taken as tag >> 3.
    int number = 0;
    // Set only for wire type 0.
    quint64 varint = 0;
    // Set only for wire type 2; a nested message is decoded again from these bytes.
    QByteArray bytes;
};

// Reads a base-128 varint, low group first: each byte adds its low 7 bits at shift 0, 7, 14 and so
// on until a byte lacks the high bit; 0x96 0x01 gives 0x16 + (1 << 7) = 150 and advances at by 2.
// at moves past each byte read.
quint64 readVarint(const QByteArray &data, qsizetype &at)
{
    quint64 value = 0;
    for (int shift = 0; at < data.size() && shift < 64; shift += 7) {
        const auto byte = static_cast<unsigned char>(data[at++]);
        value |= quint64(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return value;
    }
    // Reached when the data ends first or ten bytes all carry the continuation bit.
    throw std::runtime_error("truncated varint");
}

// Decodes one level of a message into its fields in order; 0x0A as a tag gives field 10 >> 3 = 1
// with wire type 10 & 7 = 2, a length-delimited value. Empty data gives an empty list.
QList<ProtoField> decodeMessage(const QByteArray &data)
{
    QList<ProtoField> fields;
    qsizetype at = 0;
    while (at < data.size()) {
        const quint64 tag = readVarint(data, at);
        ProtoField field{.number = int(tag >> 3)};
        if ((tag & 7) == 0) {
            field.varint = readVarint(data, at);
        } else if ((tag & 7) == 2) {
            const auto length = qsizetype(readVarint(data, at));
            // A length running past the end of the data is rejected instead of being cut short.
            if (at + length > data.size())
                throw std::runtime_error("truncated field");
            field.bytes = data.mid(at, length);
            at += length;
        } else {
            // Only wire types 0 and 2 are handled; any other throws.
            throw std::runtime_error("unexpected wire type");
        }
        fields.append(field);
    }
    return fields;
}

// Keeps every field with that number in its original order, so repeated fields all come back; none
// gives an empty list.
QList<ProtoField> fieldsNumbered(const QList<ProtoField> &fields, int number)
{
    QList<ProtoField> matching;
    for (const ProtoField &field : fields) {
        if (field.number == number)
            matching.append(field);
    }
    return matching;
}

} // namespace

class GeoDataTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each compiled-in asset must be non-empty and equal, byte for byte, to its file in the source
    // tree.
    void theCompiledInAssetsAreTheSourceFiles()
    {
        for (const QString &name : geoDataFileNames()) {
            const QByteArray asset = readFile(QDir(geoDataAssetsDir()).filePath(name));
            QVERIFY2(!asset.isEmpty(), qPrintable(name));
            QCOMPARE(asset, readFile(QDir(sourceAssetsDir()).filePath(name)));
        }
    }

    // Running the tool into an empty directory must exit with 0 and produce exactly the files in
    // the source tree.
    void theToolWritesExactlyTheAssets()
    {
        QTemporaryDir out;
        QCOMPARE(QProcess::execute(QStringLiteral(MAKE_GEODATA_PATH), {out.path()}), 0);
        for (const QString &name : geoDataFileNames())
            QCOMPARE(readFile(QDir(out.path()).filePath(name)), readFile(QDir(sourceAssetsDir()).filePath(name)));
    }

    // path is the key path into the record; an empty expected value means the lookup finds no
    // record.
    void theDatabasesAnswerLookups_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QString>("expected"); // empty: no record
        const QStringList country{"country", "iso_code"};
        QTest::newRow("private v4") << "GEOIP.metadb"
                                    << "192.168.1.10" << country << "LAN";
        QTest::newRow("loopback") << "GEOIP.metadb"
                                  << "127.0.0.1" << country << "LAN";
        QTest::newRow("mapped v4") << "GEOIP.metadb"
                                   << "::ffff:10.1.2.3" << country << "LAN";
        QTest::newRow("unique local v6") << "GEOIP.metadb"
                                         << "fd12::1" << country << "LAN";
        QTest::newRow("public address") << "GEOIP.metadb"
                                        << "8.8.8.8" << country << "";
        const QStringList number{"autonomous_system_number"};
        QTest::newRow("private asn") << "ASN.mmdb"
                                     << "10.20.30.40" << number << "64512";
        QTest::newRow("documentation asn") << "ASN.mmdb"
                                           << "198.51.100.7" << number << "64497";
        QTest::newRow("asn organization")
            << "ASN.mmdb"
            << "2001:db8::1" << QStringList{"autonomous_system_organization"} << "Documentation IPv6";
        QTest::newRow("no asn") << "ASN.mmdb"
                                << "127.0.0.1" << number << "";
    }

    // Opens the source database memory-mapped, requires an IPv6 tree and format major version 2,
    // then looks up the address and reads the value at the key path.
    void theDatabasesAnswerLookups()
    {
        QFETCH(QString, file);
        QFETCH(QString, address);
        QFETCH(QStringList, path);
        QFETCH(QString, expected);
        const QByteArray filePath = QDir(sourceAssetsDir()).filePath(file).toLocal8Bit();
        MMDB_s database{};
        QCOMPARE(MMDB_open(filePath.constData(), MMDB_MODE_MMAP, &database), MMDB_SUCCESS);
        QCOMPARE(int(database.metadata.ip_version), 6);
        QCOMPARE(int(database.metadata.binary_format_major_version), 2);
        // The keys keep their UTF-8 bytes, and raw lists pointers to them ending in the null
        // pointer that MMDB_aget_value requires.
        std::vector<QByteArray> keys;
        for (const QString &key : path)
            keys.push_back(key.toUtf8());
        std::vector<const char *> raw;
        for (const QByteArray &key : keys)
            raw.push_back(key.constData());
        raw.push_back(nullptr);
        int gaiError = 0;
        int mmdbError = 0;
        const QByteArray addressBytes = address.toLatin1();
        MMDB_lookup_result_s result = MMDB_lookup_string(&database, addressBytes.constData(), &gaiError, &mmdbError);
        QCOMPARE(gaiError, 0);
        QCOMPARE(mmdbError, MMDB_SUCCESS);
        QString found;
        if (result.found_entry) {
            MMDB_entry_data_s data{};
            QCOMPARE(MMDB_aget_value(&result.entry, &data, raw.data()), MMDB_SUCCESS);
            // Strings are read with their byte length, since libmaxminddb's utf8_string is not
            // null-terminated; any other type is read as a 32-bit unsigned number.
            found = data.type == MMDB_DATA_TYPE_UTF8_STRING ? QString::fromUtf8(data.utf8_string, int(data.data_size))
                                                            : QString::number(data.uint32);
        }
        // Closed before the final comparison so the mapping is released whatever the result.
        MMDB_close(&database);
        QCOMPARE(found, expected);
    }

    // Decodes GEOIP.dat by hand: top-level field 1 holds the entries, each with its code text in
    // field 1 and CIDRs in field 2; a CIDR holds the address bytes in field 1 and the prefix in
    // field 2, kept as hex text, '/', prefix.
    void theGeoIpListHoldsItsNetworks()
    {
        const QList<ProtoField> entries = decodeMessage(readFile(QDir(sourceAssetsDir()).filePath("GEOIP.dat")));
        QMap<QString, QStringList> networks;
        for (const ProtoField &entry : fieldsNumbered(entries, 1)) {
            const QList<ProtoField> fields = decodeMessage(entry.bytes);
            const QString code = QString::fromUtf8(fieldsNumbered(fields, 1).first().bytes);
            for (const ProtoField &cidr : fieldsNumbered(fields, 2)) {
                const QList<ProtoField> parts = decodeMessage(cidr.bytes);
                const QByteArray ip = fieldsNumbered(parts, 1).first().bytes;
                const quint64 prefix = fieldsNumbered(parts, 2).first().varint;
                // An address is 4 or 16 bytes and its prefix can be at most that many bits.
                QVERIFY(ip.size() == 4 || ip.size() == 16);
                QVERIFY(prefix <= quint64(ip.size() * 8));
                networks[code].append(QString::fromLatin1(ip.toHex()) + QLatin1Char('/') + QString::number(prefix));
            }
        }
        // QMap keys come sorted, so this requires exactly these two codes.
        QCOMPARE(networks.keys(), (QStringList{"PRIVATE", "TEST"}));
        QVERIFY(networks["PRIVATE"].contains("c0a80000/16"));
        QVERIFY(networks["PRIVATE"].contains("fc000000000000000000000000000000/7"));
        QVERIFY(networks["TEST"].contains("c0000200/24"));
    }

    // Decodes GEOSITE.dat the same way; each domain keeps its type varint from field 1 and its
    // text from field 2, as "type:value".
    void theGeoSiteListHoldsItsDomains()
    {
        const QList<ProtoField> entries = decodeMessage(readFile(QDir(sourceAssetsDir()).filePath("GEOSITE.dat")));
        QMap<QString, QStringList> domains;
        for (const ProtoField &entry : fieldsNumbered(entries, 1)) {
            const QList<ProtoField> fields = decodeMessage(entry.bytes);
            const QString code = QString::fromUtf8(fieldsNumbered(fields, 1).first().bytes);
            for (const ProtoField &domain : fieldsNumbered(fields, 2)) {
                const QList<ProtoField> parts = decodeMessage(domain.bytes);
                const QList<ProtoField> type = fieldsNumbered(parts, 1);
                // A type of 0 can be left out of the encoding, so a missing field counts as 0.
                domains[code].append(QString::number(type.isEmpty() ? 0 : type.first().varint) + QLatin1Char(':') +
                                     QString::fromUtf8(fieldsNumbered(parts, 2).first().bytes));
            }
        }
        QCOMPARE(domains.keys(), (QStringList{"PRIVATE", "TEST"}));
        QVERIFY(domains["PRIVATE"].contains("3:localhost"));
        QVERIFY(domains["TEST"].contains("2:example.com"));
        QVERIFY(domains["TEST"].contains("0:example"));
    }

    // Each row names the files that are already in the home before the installation.
    void installsMissingFilesAndLeavesPresentOnes_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::newRow("none present") << QStringList{};
        QTest::newRow("only ASN.mmdb missing") << QStringList{"GEOIP.metadb", "GEOIP.dat", "GEOSITE.dat"};
        QTest::newRow("all present") << geoDataFileNames();
    }

    // Present files are filled with the user's own bytes; after installGeoData those must be
    // unchanged and every other file a copy of its compiled-in asset.
    void installsMissingFilesAndLeavesPresentOnes()
    {
        QFETCH(QStringList, present);
        QTemporaryDir home;
        const QByteArray own("the user's own file");
        for (const QString &name : present)
            QVERIFY(writeFile(QDir(home.path()).filePath(name), own));
        QVERIFY(installGeoData(home.path()));
        for (const QString &name : geoDataFileNames()) {
            const QByteArray expected =
                present.contains(name) ? own : readFile(QDir(geoDataAssetsDir()).filePath(name));
            QCOMPARE(readFile(QDir(home.path()).filePath(name)), expected);
        }
    }

    // The second argument points the installation at an asset directory holding only GEOIP.metadb,
    // so it must fail.
    void aMissingAssetStopsTheInstallation()
    {
        QTemporaryDir assets;
        QTemporaryDir home;
        QVERIFY(writeFile(QDir(assets.path()).filePath("GEOIP.metadb"), "first"));
        QVERIFY(!installGeoData(home.path(), assets.path()));
        // What was copied before the failure stays.
        QCOMPARE(readFile(QDir(home.path()).filePath("GEOIP.metadb")), QByteArray("first"));
        // GEOIP.dat has no asset to copy from, so it must not appear.
        QVERIFY(!QFileInfo::exists(QDir(home.path()).filePath("GEOIP.dat")));
    }

    // Points the home override below a regular file so the home directory cannot be created;
    // initGeo must fail and pass exit code 0 to the controller's exit callback.
    void aFailedInstallationEndsTheProcessWithCodeZero()
    {
        QTemporaryDir scratch;
        // A home directory below a regular file cannot be created.
        QVERIFY(writeFile(scratch.filePath("file"), "x"));
        appPath().setHomeDirOverride(scratch.filePath("file/home"));
        CoreServiceOptions options;
        options.helper = std::make_shared<AbsentHelper>();
        CoreService service(options);
        std::optional<int> exitCode;
        CoreController controller(service, [&exitCode](int code) { exitCode = code; });
        QVERIFY(!controller.initGeo());
        // Cleared before the last check so the following tests use the normal home.
        appPath().setHomeDirOverride(QString());
        QCOMPARE(exitCode, std::optional<int>(0));
    }
};

ORVANE_QTEST_GUILESS_MAIN(tst_geo_data, GeoDataTest)
#include "tst_geo_data.moc"
