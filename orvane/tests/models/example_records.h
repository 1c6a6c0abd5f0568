/*
 * Declares small example records of the kinds the record macros serialise, for use by model tests.
 * Each struct lists its fields in an ORVANE_RECORD call, where the optional string gives the key
 * name and option objects change how the field is handled. Default member values give the state a
 * freshly built record has. Some records nest others: CorePatch holds a TunSection, and Settings
 * holds a list of Binding. Pair is the generic form of the same pattern.
 */
#pragma once

// Small records in the shapes the application's records take: kebab-case, camelCase and capitalised keys,
// nested and lenient sections, collections, nullable fields, 64-bit ids, enumerations with and without fallback.

#include "enum/enum.h"
#include "models/record.h"

struct TunSection
{
    bool enable = false;
    QString device = QStringLiteral("Orvane");
    TunStack stack = TunStack::mixed;
    // Default holds one entry, so a record whose source omits the key must still carry it.
    QList<QString> dnsHijack{QStringLiteral("any:53")};

    ORVANE_RECORD(TunSection, ORVANE_FIELD(enable), ORVANE_FIELD(device), ORVANE_FIELD(stack),
                  ORVANE_FIELD(dnsHijack, "dns-hijack"))
};

struct CorePatch
{
    qint64 mixedPort = 7890;
    Mode mode = Mode::rule;
    // EnumOr names the value the field takes when the source holds an unknown enumeration name.
    FindProcessMode findProcessMode = FindProcessMode::always;
    ExternalControllerStatus externalController = ExternalControllerStatus::close;
    std::optional<QString> globalUa;
    TunSection tun;
    QMap<QString, QString> hosts;

    ORVANE_RECORD(CorePatch, ORVANE_FIELD(mixedPort, "mixed-port"), ORVANE_FIELD(mode),
                  ORVANE_FIELD(findProcessMode, "find-process-mode", rec::EnumOr{FindProcessMode::always}),
                  ORVANE_FIELD(externalController, "external-controller"), ORVANE_FIELD(globalUa, "global-ua"),
                  ORVANE_FIELD(tun, rec::Lenient{}), ORVANE_FIELD(hosts))
};

struct Binding
{
    HotAction action = HotAction::start;
    std::optional<qint64> key;
    QSet<KeyboardModifier> modifiers;

    // Only action is marked required. key may stay empty, and modifiers is a set, so repeated
    // modifiers collapse.
    ORVANE_RECORD(Binding, ORVANE_REQUIRED(action), ORVANE_FIELD(key), ORVANE_FIELD(modifiers))
};

struct Settings
{
    std::optional<qint64> currentProfileId;
    QList<Binding> bindings;
    QList<DashboardWidget> widgets{DashboardWidget::accelerationMode, DashboardWidget::trafficUsage};
    double scale = 1.0;
    QDateTime lastUpdate;
    // rec::Duration is used with an initial count of zero.
    rec::Duration interval{0};
    QString password;

    ORVANE_RECORD(Settings, ORVANE_FIELD(currentProfileId), ORVANE_FIELD(bindings),
                  ORVANE_FIELD(widgets, rec::Lenient{}), ORVANE_FIELD(scale), ORVANE_FIELD(lastUpdate),
                  ORVANE_FIELD(interval), ORVANE_FIELD(password, rec::MaskedText{}))
};

struct Reply
{
    QString method;
    Json data;
    std::optional<QString> id;
    ResultType code = ResultType::success;
    LogLevel logLevel = LogLevel::info;

    // logLevel is read under the capitalised key "LogLevel", unlike the camelCase keys used
    // elsewhere in this record.
    ORVANE_RECORD(Reply, ORVANE_REQUIRED(method), ORVANE_FIELD(data), ORVANE_FIELD(id), ORVANE_FIELD(code),
                  ORVANE_FIELD(logLevel, "LogLevel"))
};

// A generic record, as the pair values of derived state take.
template <typename A, typename B>
struct Pair
{
    A a{};
    B b{};

    // ORVANE_RECORD_TEMPLATE is the record declaration used for class templates.
    ORVANE_RECORD_TEMPLATE(Pair, ORVANE_FIELD(a), ORVANE_FIELD(b))
};
