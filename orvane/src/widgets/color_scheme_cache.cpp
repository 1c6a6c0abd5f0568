/*
 * Keeps generated schemes in a process-wide cache backed by a JSON file. The first scheme() call
 * loads the file; after that, a miss generates the scheme, appends it, evicts entries beyond eight
 * and rewrites the whole file. Hits return without touching the order, so eviction goes by
 * insertion, not by use. useFile replaces all state, so the next call reads the new file and
 * anything cached before is dropped.
 */
#include "widgets/color_scheme_cache.h"

#include "common/file_error.h"
#include "common/file_ext.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

// Raised with every change to how a scheme is made or stored: entries of another generation are not used.
constexpr int kGeneration = 2;
// Enough for both brightnesses of a few seeds; the oldest go first.
constexpr qsizetype kMaxEntries = 8;

struct Cache
{
    QString path;
    bool loaded = false;
    // Oldest first.
    QStringList order;
    // Holds the same keys as order.
    QHash<QString, ColorScheme> schemes;
};

Cache &cache()
{
    static Cache instance;
    return instance;
}

QString keyOf(QColor seed, Brightness brightness, SchemeVariant variant)
{
    // The generation prefix lets load skip stale entries. The seed's alpha is masked off, so e.g.
    // RGB 0x1A2B3C gives 2/1a2b3c/ followed by the brightness and the variant as integers.
    return QStringLiteral("%1/%2/%3/%4")
        .arg(kGeneration)
        .arg(seed.rgb() & 0xFFFFFF, 6, 16, QLatin1Char('0'))
        .arg(int(brightness))
        .arg(int(variant));
}

// The scheme of one entry: the brightness, then every role as ARGB in ColorScheme::roleMembers' order.
QJsonArray toJson(const ColorScheme &scheme)
{
    QJsonArray values{int(scheme.brightness)};
    // Stored as qint64, since an ARGB whose alpha is above 127 does not fit a signed int.
    for (const auto &[name, member] : ColorScheme::roleMembers())
        values.append(qint64((scheme.*member).rgba()));
    return values;
}

std::optional<ColorScheme> fromJson(const QJsonValue &value)
{
    const QJsonArray values = value.toArray();
    const auto &members = ColorScheme::roleMembers();
    // An entry with another role count is rejected.
    if (values.size() != qsizetype(members.size()) + 1)
        return std::nullopt;
    const int brightness = values.at(0).toInt(-1);
    if (brightness != int(Brightness::light) && brightness != int(Brightness::dark))
        return std::nullopt;
    ColorScheme scheme;
    scheme.brightness = Brightness(brightness);
    for (std::size_t i = 0; i < members.size(); ++i) {
        const QJsonValue argb = values.at(qsizetype(i) + 1);
        if (!argb.isDouble() || argb.toDouble() < 0 || argb.toDouble() > 0xFFFFFFFFu)
            return std::nullopt;
        scheme.*members[i].second = QColor::fromRgba(QRgb(argb.toInteger()));
    }
    return scheme;
}

void load(Cache &state)
{
    // Set first, so a missing or unreadable file is not tried again.
    state.loaded = true;
    QFile file(state.path);
    if (state.path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    // Unparseable content gives an empty object and so an empty cache.
    const QJsonObject entries = QJsonDocument::fromJson(file.readAll()).object();
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        if (!entry.key().startsWith(QString::number(kGeneration) + QLatin1Char('/')))
            continue;
        if (const std::optional<ColorScheme> scheme = fromJson(entry.value())) {
            // QJsonObject iterates in key order, so after a reload the smallest key counts as the
            // oldest entry; more than eight loaded entries are trimmed only at the next miss.
            state.order.append(entry.key());
            state.schemes.insert(entry.key(), *scheme);
        }
    }
}

void save(const Cache &state)
{
    if (state.path.isEmpty())
        return;
    QJsonObject entries;
    for (const QString &key : state.order)
        entries.insert(key, toJson(state.schemes.value(key)));
    try {
        FileExt::safeWriteAsBytes(state.path, QJsonDocument(entries).toJson(QJsonDocument::Compact));
    } catch (const FileError &) {
        // A scheme not written is made again at the next start: no reason to stop this one.
    }
}

} // namespace

ColorScheme ColorSchemeCache::scheme(QColor seed, Brightness brightness, SchemeVariant variant)
{
    Cache &state = cache();
    if (!state.loaded)
        load(state);
    const QString key = keyOf(seed, brightness, variant);
    if (const auto found = state.schemes.constFind(key); found != state.schemes.constEnd())
        return *found;
    const ColorScheme made = generateColorScheme(seed, brightness, variant);
    state.order.append(key);
    state.schemes.insert(key, made);
    while (state.order.size() > kMaxEntries)
        state.schemes.remove(state.order.takeFirst());
    save(state);
    return made;
}

void ColorSchemeCache::useFile(const QString &path)
{
    // Designated initialisation leaves loaded false, so the next scheme() reads the file at path.
    cache() = Cache{.path = path};
}
