/*
 * Tests the YAML encoder returned by yaml(). Small documents are checked against exact expected
 * text, and malformed UTF-8 must be replaced. Round-trip tests parse the encoded output back with
 * yaml-cpp, convert it to Json through toJson, and compare it with the input. These round trips
 * place texts full of YAML syntax, control characters and special Unicode characters as keys,
 * values and list items at several depths. Any quoting or escaping slip therefore changes the
 * document that is read back.
 */
#include "support/test_registry.h"
#include "yaml/yaml_writer.h"

#include <QTest>

#include <yaml-cpp/yaml.h>

namespace {
// A YAML node as JSON: quoted and block scalars are texts, plain ones are read as null, booleans and numbers.
Json toJson(const YAML::Node &node)
{
    // Maps and sequences recurse and null nodes become JSON null. Scalars fall through to the
    // typing rules below. An undefined node throws, and the caller reports the throw as a failed
    // row.
    switch (node.Type()) {
    case YAML::NodeType::Map: {
        Json object = Json::object();
        for (const auto &entry : node)
            object[entry.first.as<std::string>()] = toJson(entry.second);
        return object;
    }
    case YAML::NodeType::Sequence: {
        Json array = Json::array();
        for (const auto &element : node)
            array.push_back(toJson(element));
        return array;
    }
    case YAML::NodeType::Null:
        return nullptr;
    case YAML::NodeType::Scalar:
        break;
    case YAML::NodeType::Undefined:
        throw std::runtime_error("undefined node");
    }
    const std::string text = node.Scalar();
    // yaml-cpp tags quoted and block scalars with the non-specific tag "!", so a quoted "true"
    // stays text instead of becoming a boolean.
    if (node.Tag() == "!")
        return text;
    if (text == "true" || text == "false")
        return text == "true";
    // A plain scalar with no '.', 'e' or 'E' is read as int64, so 7890 stays an integer while 1.5
    // and 1e-300 become doubles. This keeps the comparison with the input strict about the number
    // type.
    if (text.find_first_of(".eE") == std::string::npos)
        return node.as<std::int64_t>();
    return node.as<double>();
}

Json readBack(const QString &yaml)
{
    return toJson(YAML::Load(yaml.toStdString()));
}

// Holds every byte from 1 to 0x1f, then DEL, then an embedded NUL followed by "end". The four-byte
// std::string constructor keeps the NUL, where a plain literal would end at it.
const std::string allControls = [] {
    std::string text;
    for (char c = 1; c < 0x20; ++c)
        text += c;
    return text + "\x7f" + std::string("\0end", 4);
}();
} // namespace

class StorageYamlWriterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layout_data();
    void layout();
    void malformedUtf8IsReplaced();
    void hostileKeysAndTextsReadBackUnchanged_data();
    void hostileKeysAndTextsReadBackUnchanged();
    void aRealConfigurationReadsBack();
};

void StorageYamlWriterTest::layout_data()
{
    // Each row's document is stored as its dump() text and parsed again in layout.
    QTest::addColumn<QByteArray>("value"); // JSON text
    QTest::addColumn<QString>("expected");
    const auto row = [](const char *name, const Json &value, const QString &expected) {
        QTest::newRow(name) << QByteArray::fromStdString(value.dump()) << expected;
    };

    row("empty list value", Json{{"rules", Json::array()}}, QStringLiteral("rules: []\n"));
    row("empty map value", Json{{"hosts", Json::object()}}, QStringLiteral("hosts: {}\n"));
    // Text ending in one line break becomes a literal block "|". Text without a final break
    // becomes "|-", which strips the last break when read.
    row("text ending with a line break", Json{{"script", "a\nb\n"}}, QStringLiteral("script: |\n  a\n  b\n"));
    row("text without final line break", Json{{"script", "a\n\nb"}}, QStringLiteral("script: |-\n  a\n\n  b\n"));
    row("inner double quote", Json{{"name", "say \"hi\" \\ now"}},
        QStringLiteral("name: \"say \\\"hi\\\" \\\\ now\"\n"));
    row("empty text", Json{{"name", ""}}, QStringLiteral("name: \"\"\n"));
    // The expected output quotes the keys on and off but not port or none, because YAML 1.1
    // readers take on and off as booleans.
    row("scalars", Json{{"port", 7890}, {"ratio", 1.5}, {"on", true}, {"off", false}, {"none", nullptr}},
        QStringLiteral("port: 7890\nratio: 1.5\n\"on\": true\n\"off\": false\nnone: null\n"));
    row("nested map and list",
        Json{{"dns", {{"enable", true}, {"nameserver", {"1.1.1.1", "8.8.8.8"}}}}, {"mixed-port", 7890}},
        QStringLiteral(
            "dns:\n  enable: true\n  nameserver:\n    - \"1.1.1.1\"\n    - \"8.8.8.8\"\nmixed-port: 7890\n"));
    row("list of maps", Json{{"proxies", {{{"name", "a"}, {"port", 1}}, {{"name", "b"}}}}},
        QStringLiteral("proxies:\n  - name: \"a\"\n    port: 1\n  - name: \"b\"\n"));
    // A nested list starts on its parent's dash line, as in "- - 1". Empty containers use the flow
    // forms [] and {}.
    row("list of lists", Json::array({Json::array({1, 2}), Json::array(), Json::object()}),
        QStringLiteral("- - 1\n  - 2\n- []\n- {}\n"));
    row("block text in a list", Json::array({"x\ny"}), QStringLiteral("- |-\n  x\n  y\n"));
    row("top-level empty map", Json::object(), QStringLiteral("{}\n"));
    row("top-level text", Json("plain"), QStringLiteral("\"plain\"\n"));
    row("key order kept", Json{{"z", 1}, {"a", 2}, {"m", 3}}, QStringLiteral("z: 1\na: 2\nm: 3\n"));
    row("keys needing quotes", Json{{"*.example.com", "1.2.3.4"}, {"geosite:cn", "dns"}},
        QStringLiteral("\"*.example.com\": \"1.2.3.4\"\n\"geosite:cn\": \"dns\"\n"));
    // Tab and carriage return use the short escapes, and byte 0x1b is written as YAML's \e escape.
    row("control characters escaped", Json{{"name", "a\tb\rc\x1b"}}, QStringLiteral("name: \"a\\tb\\rc\\e\"\n"));
}

void StorageYamlWriterTest::layout()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);
    QCOMPARE(yaml().encode(Json::parse(value.toStdString())), expected);
}

void StorageYamlWriterTest::malformedUtf8IsReplaced()
{
    QCOMPARE(yaml().encode(Json{{"a\xff", "b\xc3"}}), QStringLiteral("\"a\\uFFFD\": \"b\\uFFFD\"\n"));
    // The truncated sequence e2 82 yields two U+FFFD here. The text is then written double-quoted
    // with an escaped \n instead of as a block.
    QCOMPARE(yaml().encode(Json{{"k", "x\ny\xe2\x82"}}), QStringLiteral("k: \"x\\ny\\uFFFD\\uFFFD\"\n"));
}

void StorageYamlWriterTest::hostileKeysAndTextsReadBackUnchanged_data()
{
    QTest::addColumn<QString>("text");

    const QStringList texts{
        QStringLiteral("name: injected"),
        QStringLiteral("x\nmixed-port: 1"),
        QStringLiteral("x\n\"allow-lan\": true\n"),
        QStringLiteral("# comment"),
        QStringLiteral("a #b"),
        QStringLiteral(" leading space"),
        QStringLiteral("  indented\nsecond line"),
        QStringLiteral("\nstarts with a line break"),
        QStringLiteral("ends with two breaks\n\n"),
        QStringLiteral("\n"),
        QStringLiteral("trailing spaces on a line   \nnext"),
        QStringLiteral("only\n   \nblank spaces line"),
        QStringLiteral("windows\r\nline ends"),
        QStringLiteral("tab\tinside\nblock"),
        QStringLiteral("---\n..."),
        QStringLiteral("'single' \"double\" `back`"),
        QStringLiteral("\\ backslash \\n not a break"),
        QStringLiteral("- dash"),
        QStringLiteral("? question"),
        QStringLiteral("[flow, list]"),
        QStringLiteral("{flow: map}"),
        QStringLiteral("&anchor *alias !tag |pipe >fold %directive @at"),
        QStringLiteral("true"),
        QStringLiteral("null"),
        QStringLiteral("~"),
        QStringLiteral("0x1F"),
        QStringLiteral("1e3"),
        QStringLiteral("中文 名字 🚀"),
        QString(QChar(0x2028)) + QStringLiteral("line separator") + QChar(0x2029),
        QString(QChar(0x85)) + QStringLiteral("next line") + QChar(0xFEFF),
        QString::fromStdString(allControls),
        QString(1500, QLatin1Char('k')),
        QStringLiteral(""),
        QStringLiteral(" "),
        QStringLiteral(":"),
        QStringLiteral("key: value\n  nested: deeper\n"),
    };
    // Rows are named by index because many of the texts hold line breaks or are empty.
    for (qsizetype i = 0; i < texts.size(); ++i)
        QTest::addRow("text %d", int(i)) << texts.at(i);
}

void StorageYamlWriterTest::hostileKeysAndTextsReadBackUnchanged()
{
    QFETCH(QString, text);
    // The same text appears as a proxy name, a top-level key and value, a nested map key, and a
    // list item. This covers key and value quoting at several indentation depths.
    const Json document{
        {"proxies", {{{"name", text}, {"type", "ss"}, {"port", 8388}}}},
        {text.toStdString(), text},
        {"hosts", {{text.toStdString(), {text, "plain"}}}},
        {"list", {text, {{text.toStdString(), text}}}},
        {"mixed-port", 7890},
    };
    const QString written = yaml().encode(document);
    // The output must end in exactly one line break, even when a value's own trailing breaks come
    // last in a block scalar.
    QVERIFY2(written.endsWith(QLatin1Char('\n')) && !written.endsWith(QStringLiteral("\n\n")), qPrintable(written));
    Json read;
    // A parse error fails the row with the error message and the written YAML, instead of escaping
    // the slot.
    try {
        read = readBack(written);
    } catch (const std::exception &error) {
        QFAIL(qPrintable(QStringLiteral("%1\n%2").arg(error.what(), written)));
    }
    QVERIFY2(read == document, qPrintable(QString::fromStdString(read.dump()) + QLatin1Char('\n') + written));
}

void StorageYamlWriterTest::aRealConfigurationReadsBack()
{
    // The value of big is 2^53 + 1, so it survives only through the int64 branch of toJson. The
    // value of tiny goes through the double branch. The empty external-controller and the null mtu
    // check that empty text and null stay distinct.
    const Json config = Json::parse(R"({
        "mixed-port": 7890, "allow-lan": false, "mode": "rule", "log-level": "info", "ipv6": false,
        "external-controller": "", "global-ua": "Orvane/v1.0 Platform/windows",
        "tun": {"enable": false, "stack": "mixed", "dns-hijack": ["any:53"], "mtu": null},
        "dns": {"enable": true, "enhanced-mode": "fake-ip", "fake-ip-range": "198.18.0.1/16",
                "nameserver": ["https://doh.example/dns-query", "223.5.5.5"],
                "nameserver-policy": {"geosite:cn": ["223.5.5.5"], "+.example.org": "1.1.1.1"}},
        "hosts": {"*.local.test": "127.0.0.1"},
        "proxies": [{"name": "香港 01 | 1x", "type": "ss", "server": "ss.example", "port": 8388,
                      "cipher": "aes-128-gcm", "password": "p@ss:word#1", "udp": true, "ratio": 0.5}],
        "proxy-groups": [{"name": "GLOBAL", "type": "select", "proxies": ["香港 01 | 1x", "DIRECT"]}],
        "rules": ["DOMAIN-SUFFIX,example.com,GLOBAL", "MATCH,DIRECT"],
        "rule-providers": {}, "sniffer": {"sniff": {"HTTP": {"ports": [80, "8080-8880"]}}},
        "big": 9007199254740993, "negative": -42, "tiny": 1e-300
    })");
    const QString written = yaml().encode(config);
    QVERIFY2(readBack(written) == config, qPrintable(written));
}

ORVANE_QTEST_GUILESS_MAIN(tst_storage_yaml_writer, StorageYamlWriterTest)
#include "tst_storage_yaml_writer.moc"
