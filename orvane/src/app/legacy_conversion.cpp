/*
 * Plans the move from the oldest settings layout. Profiles, rules and scripts are read from the
 * document, given new ids through IdTable, and turned into database records plus a list of file
 * writes and copies. plan first rewrites the access-control and renamed sections in a copy of the
 * document. It then converts scripts, top-level rules, and profiles with their override rules and
 * script, and last the current profile id. An entry of the wrong type throws LegacyDataError
 * before any file is touched. writeFiles carries out the file list afterwards. The two task
 * functions run plan and writeFiles on QtConcurrent workers; each error comes back across the
 * thread as a value and is rethrown on the caller's side.
 */
#include "app/legacy_conversion.h"

#include "common/file_error.h"
#include "common/file_ext.h"
#include "common/snowflake.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QtConcurrent>

namespace {

// The member under `key`, or none when it is absent or null.
const Json *present(const Json &object, const char *key)
{
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// Returns `value` unchanged when `ok`, so a type check can sit inside an expression; otherwise it
// throws, with `what` naming the entry.
const Json &expect(const Json &value, bool ok, const QString &what)
{
    if (!ok)
        throw LegacyDataError(QStringLiteral("%1 has an unexpected type").arg(what).toStdString());
    return value;
}

QString textOf(const Json &value, const QString &what)
{
    return expect(value, value.is_string(), what).get<QString>();
}

Json listAt(const Json &object, const char *key, const QString &what)
{
    // An absent or null list reads as empty; a present value that is not an array throws.
    const Json *value = present(object, key);
    return value ? expect(*value, value->is_array(), what) : Json::array();
}

// Maps old id texts to new ids. Ids already in the table, whether from `knownIds` or drawn earlier
// in this run, are reused; others are drawn from snowflake and remembered. So within a run, and
// across runs handed the table, one old id always gives the same new id. The seen set records
// separately which old ids this conversion met, so references to ids known only from an earlier
// run's table are not resolved.
class IdTable
{
public:
    explicit IdTable(QMap<QString, qint64> ids) : m_ids(std::move(ids)) {}

    qint64 lookUp(const QString &oldId)
    {
        const auto found = m_ids.constFind(oldId);
        if (found != m_ids.constEnd())
            return *found;
        const qint64 id = snowflake().id();
        m_ids.insert(oldId, id);
        return id;
    }

    // Looks up without drawing; it is called only for ids that seen has already confirmed.
    std::optional<qint64> find(const QString &oldId) const
    {
        const auto found = m_ids.constFind(oldId);
        return found == m_ids.constEnd() ? std::nullopt : std::optional<qint64>(*found);
    }

    // Whether the id was met in this conversion (ids of an earlier run only count once met again).
    bool seen(const QString &oldId) const
    {
        return m_seen.contains(oldId);
    }

    // Marks the id as met, then returns its new id, drawing one if it is new.
    qint64 meet(const QString &oldId)
    {
        m_seen.insert(oldId);
        return lookUp(oldId);
    }

    // Holds every entry, including ids of an earlier run that were not met again.
    QMap<QString, qint64> ids() const
    {
        return m_ids;
    }

private:
    QMap<QString, qint64> m_ids;
    QSet<QString> m_seen;
};

// The rule with its new id, ready for the database.
Rule convertRule(Json rule, IdTable &ids, const QString &what)
{
    // A rule must be an object with an id; its old text id is replaced by the new numeric one
    // before Rule::fromJson reads it.
    expect(rule, rule.is_object(), what);
    const Json *oldId = present(rule, "id");
    if (!oldId)
        throw LegacyDataError(QStringLiteral("%1 has no id").arg(what).toStdString());
    rule["id"] = ids.meet(textOf(*oldId, what + QStringLiteral(" id")));
    return Rule::fromJson(rule);
}

// The old isAccessControl flag moves into accessControl.enable, and the merged object is copied
// into vpnProps.accessControl when vpnProps exists. After that, vpnProps.accessControlProps takes
// vpnProps.accessControl, or null.
void convertAccessControl(Json &map)
{
    if (const Json *accessControl = present(map, "accessControl")) {
        Json control = expect(*accessControl, accessControl->is_object(), QStringLiteral("accessControl"));
        // An absent flag becomes null, not false.
        control["enable"] = map.value("isAccessControl", Json(nullptr));
        map["accessControl"] = control;
        if (const Json *vpn = present(map, "vpnProps")) {
            expect(*vpn, vpn->is_object(), QStringLiteral("vpnProps"));
            // This replaces what vpnProps held under accessControl, so the next block copies the
            // merged object.
            map["vpnProps"]["accessControl"] = control;
        }
    }
    if (const Json *vpn = present(map, "vpnProps")) {
        const Json accessControl =
            expect(*vpn, vpn->is_object(), QStringLiteral("vpnProps")).value("accessControl", Json(nullptr));
        map["vpnProps"]["accessControlProps"] = accessControl;
    }
}

// Each old section is copied, not moved, under its new Props key, and an absent one becomes null;
// appSettingProps is always an object. recoveryStrategy is copied to restoreStrategy, as null when
// absent.
void renameSections(Json &map)
{
    const Json dav = map.value("dav", Json(nullptr));
    map["davProps"] = dav;
    Json appSetting = Json::object();
    if (const Json *stored = present(map, "appSetting"))
        appSetting = expect(*stored, stored->is_object(), QStringLiteral("appSetting"));
    appSetting["restoreStrategy"] = appSetting.value("recoveryStrategy", Json(nullptr));
    map["appSettingProps"] = appSetting;
    const Json proxiesStyle = map.value("proxiesStyle", Json(nullptr));
    map["proxiesStyleProps"] = proxiesStyle;
}

// Top-level scripts win when there is at least one; otherwise scriptProps.scripts is read, and
// neither gives an empty list.
Json legacyScripts(const Json &map)
{
    Json scripts = listAt(map, "scripts", QStringLiteral("scripts"));
    if (!scripts.empty())
        return scripts;
    if (const Json *props = present(map, "scriptProps")) {
        expect(*props, props->is_object(), QStringLiteral("scriptProps"));
        return listAt(*props, "scripts", QStringLiteral("scriptProps.scripts"));
    }
    return scripts;
}

} // namespace

namespace LegacyConversionExt {

bool isPlainId(const QString &id)
{
    // Anchored, so the whole id must match, 1 to 128 characters; an empty id or `a/b` fails.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    return plain.match(id).hasMatch();
}

LegacyConversion plan(const Json &configMap, const QMap<QString, qint64> &knownIds, const QString &oldHome,
                      const QString &newHome)
{
    if (!configMap.is_object())
        throw LegacyDataError("the settings document is not an object");
    // Works on a copy; the caller's document is never changed.
    Json map = configMap;
    LegacyConversion result;
    IdTable ids(knownIds);
    // Every converted script gets this same timestamp.
    const QDateTime now = QDateTime::currentDateTime();

    convertAccessControl(map);
    renameSections(map);

    for (const Json &entry : legacyScripts(map)) {
        expect(entry, entry.is_object(), QStringLiteral("script"));
        const Json *oldId = present(entry, "id");
        const Json *content = present(entry, "content");
        const Json *label = present(entry, "label");
        // A script missing its id, content or label is skipped without error; if any of them is
        // present but not a string, it throws.
        if (!oldId || !content || !label)
            continue;
        const QString oldIdText = textOf(*oldId, QStringLiteral("script id"));
        const QString body = textOf(*content, QStringLiteral("script content"));
        const QString name = textOf(*label, QStringLiteral("script label"));
        // Meeting the id here lets a profile that names this script resolve it later.
        const qint64 id = ids.meet(oldIdText);
        // The script body is written under the new id; for new id 42 the path is
        // `<newHome>/scripts/42.js`.
        result.files.append({QDir(newHome).filePath(QStringLiteral("scripts/%1.js").arg(id)), body, {}});
        result.data.scripts.append(Script{.id = id, .label = name, .lastUpdateTime = now});
    }

    for (const Json &entry : listAt(map, "rules", QStringLiteral("rules"))) {
        // A top-level rule's link names only the rule.
        const Rule rule = convertRule(entry, ids, QStringLiteral("rule"));
        result.data.rules.append(rule);
        result.data.links.append(ProfileRuleLink{.ruleId = rule.id});
    }

    for (const Json &stored : listAt(map, "profiles", QStringLiteral("profiles"))) {
        Json entry = expect(stored, stored.is_object(), QStringLiteral("profile"));
        const Json *oldId = present(entry, "id");
        // A profile without an id is dropped, together with any rules it adds.
        if (!oldId)
            continue;
        const QString oldIdText = textOf(*oldId, QStringLiteral("profile id"));
        const qint64 profileId = ids.meet(oldIdText);
        entry["id"] = profileId;
        // Copied: the entry gains members below, which moves its members in memory.
        if (const Json *stored = present(entry, "overwrite")) {
            const Json overwriteCopy = expect(*stored, stored->is_object(), QStringLiteral("profile overwrite"));
            const Json *overwrite = &overwriteCopy;
            if (const Json *standard = present(*overwrite, "standardOverwrite")) {
                expect(*standard, standard->is_object(), QStringLiteral("standardOverwrite"));
                for (const Json &added : listAt(*standard, "addedRules", QStringLiteral("addedRules"))) {
                    const Rule rule = convertRule(added, ids, QStringLiteral("added rule"));
                    result.data.rules.append(rule);
                    result.data.links.append(
                        ProfileRuleLink{.profileId = profileId, .ruleId = rule.id, .scene = RuleScene::added});
                }
                // Disabled ids resolve only to rules met so far. Top-level rules and earlier
                // profiles count, but rules that later profiles add do not yet; an unknown id is
                // dropped.
                for (const Json &disabled : listAt(*standard, "disabledRuleIds", QStringLiteral("disabledRuleIds"))) {
                    const QString ruleId = textOf(disabled, QStringLiteral("disabled rule id"));
                    if (!ids.seen(ruleId))
                        continue;
                    result.data.links.append(ProfileRuleLink{
                        .profileId = profileId, .ruleId = *ids.find(ruleId), .scene = RuleScene::disabled});
                }
            }
            if (const Json *scriptOverwrite = present(*overwrite, "scriptOverwrite")) {
                expect(*scriptOverwrite, scriptOverwrite->is_object(), QStringLiteral("scriptOverwrite"));
                const Json *scriptId = present(*scriptOverwrite, "scriptId");
                const QString oldScriptId = scriptId ? textOf(*scriptId, QStringLiteral("scriptId")) : QString();
                // The script id becomes the new id of a script met above, or null when it is
                // absent or unknown.
                entry["scriptId"] = scriptId && ids.seen(oldScriptId) ? Json(*ids.find(oldScriptId)) : Json(nullptr);
            }
            // overwriteType is null when the override has no type.
            entry["overwriteType"] = overwrite->value("type", Json(nullptr));
        }
        // Older profiles of a local file had no address; the current record keeps the empty text for them.
        if (!present(entry, "url"))
            entry["url"] = "";
        const Profile profile = Profile::fromJson(entry);
        // An old id that is not a plain id would name a file elsewhere: the profile comes over without its file.
        if (isPlainId(oldIdText)) {
            // Copies `<oldHome>/profiles/<old id>.yaml` to `<newHome>/profiles/<new id>.yaml`; a
            // missing content selects the copy.
            result.files.append({QDir(newHome).filePath(QStringLiteral("profiles/%1.yaml").arg(profileId)),
                                 std::nullopt,
                                 QDir(oldHome).filePath(QStringLiteral("profiles/%1.yaml").arg(oldIdText))});
        }
        result.data.profiles.append(profile);
    }

    const Json *current = present(map, "currentProfileId");
    // Resolves only a string that this run met; scripts, rules and profiles share one table.
    // Anything else becomes null.
    const std::optional<qint64> currentId = current && current->is_string() && ids.seen(current->get<QString>())
                                                ? ids.find(current->get<QString>())
                                                : std::nullopt;
    map["currentProfileId"] = currentId ? Json(*currentId) : Json(nullptr);

    result.data.configMap = std::move(map);
    // Returned for storage, so an interrupted run can reuse the same ids.
    result.ids = ids.ids();
    return result;
}

// Steps run in list order. The first failure stops the rest, and files already written stay in
// place.
void writeFiles(const QList<LegacyConversion::FileStep> &files)
{
    for (const LegacyConversion::FileStep &step : files) {
        if (step.content)
            FileExt::safeWriteAsString(step.path, *step.content);
        else
            FileExt::safeCopy(step.source, step.path);
    }
}

QCoro::Task<LegacyConversion> oldToNowTask(Json configMap, QMap<QString, qint64> knownIds, QString home)
{
    // A worker's future carries no error of ours: the worker hands back the error's text instead.
    QFuture<std::pair<LegacyConversion, std::optional<QString>>> planned = QtConcurrent::run(
        [](const Json &map, const QMap<QString, qint64> &ids, const QString &dir) {
            // Catches only std::runtime_error, which LegacyDataError derives from; its text comes
            // back and is rethrown below as LegacyDataError. plan gets the same directory as old
            // and new home.
            try {
                return std::make_pair(plan(map, ids, dir, dir), std::optional<QString>());
            } catch (const std::runtime_error &error) {
                return std::make_pair(LegacyConversion(), std::optional<QString>(QString::fromUtf8(error.what())));
            }
        },
        std::move(configMap), std::move(knownIds), std::move(home));
    auto [conversion, error] = co_await planned;
    if (error)
        throw LegacyDataError(error->toStdString());
    co_return conversion;
}

QCoro::Task<void> writeFilesTask(QList<LegacyConversion::FileStep> files)
{
    // Catches only FileError; it is returned by value and rethrown as a copy in the awaiting
    // coroutine.
    QFuture<std::optional<FileError>> written = QtConcurrent::run(
        [](const QList<LegacyConversion::FileStep> &steps) {
            try {
                writeFiles(steps);
                return std::optional<FileError>();
            } catch (const FileError &error) {
                return std::optional<FileError>(error);
            }
        },
        std::move(files));
    if (const std::optional<FileError> error = co_await written)
        throw *error;
}

// Each number is stored under its old id text as key, the form idsFromJson reads back.
Json idsToJson(const QMap<QString, qint64> &ids)
{
    Json table = Json::object();
    for (auto it = ids.constBegin(); it != ids.constEnd(); ++it)
        table[it.key().toStdString()] = it.value();
    return table;
}

QMap<QString, qint64> idsFromJson(const Json &json)
{
    QMap<QString, qint64> ids;
    // A value that is not an object gives the empty table, and entries whose value is not an
    // integer are skipped.
    if (!json.is_object())
        return ids;
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (it.value().is_number_integer())
            ids.insert(QString::fromStdString(it.key()), it.value().get<qint64>());
    }
    return ids;
}

} // namespace LegacyConversionExt
