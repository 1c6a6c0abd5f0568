#pragma once

// What the dashboard's centre section shows, derived from the state cells: the power button's status and whether it
// may be pressed, and the one-line status text with its icon and colour.

#include <QString>

#include <optional>

enum class GlowPowerButtonStatus
{
    off,
    connecting,
    on
};

// The colour role of the status line.
enum class CenterTone
{
    muted,
    primary,
    error
};

struct CenterInputs
{
    bool systemProxy = false;
    // The proxy counts as running.
    bool running = false;
    // The start-up chain has finished.
    bool initialized = false;
    bool proxiesLoading = false;
    bool configFetching = false;
    bool coreUnavailable = false;
    bool planCurrent = false;
    // The account snapshot has arrived; until then whether the plan is current is not known.
    bool accountKnown = false;
    // The first account load failed: why, as the account card says it. The centre stops loading and says so too.
    std::optional<QString> accountFailure;
    // Rule mode (direct counts as rule).
    bool ruleView = true;
    bool tunOn = false;
    // The line the user chose in the service's group, if any.
    std::optional<QString> chosenLine;
    // The line in use, resolved through nested groups.
    QString lineInUse;
    bool isCheckingLine = false;
    bool isReachable = false;
};

struct CenterView
{
    GlowPowerButtonStatus status = GlowPowerButtonStatus::off;
    bool syncing = false;
    bool enabled = false;
    bool enhanced = false;
    QString text;
    // A Material icon glyph; 0 while syncing, when a small progress circle stands in its place.
    char16_t icon = 0;
    CenterTone tone = CenterTone::muted;
};

// The name of the service's automatic line.
inline const QString autoLineName = QStringLiteral("自动选择");

CenterView centerView(const CenterInputs &inputs);

// Why the section is syncing: the first of the four that holds, else the account still loading.
QString syncStatusMessage(bool initialized, bool proxiesLoading, bool configFetching, bool coreUnavailable);
