#pragma once

// The line card's rules, shared by the dashboard's line list and its painted cards: the card height of each card
// type, the columns of the card grid, the card's name and delay texts, what a tap on a card chooses, and the delay
// tests of one line and of a group's lines, carried out by the controller.

#include "enum/enum.h"
#include "models/group.h"

#include <QColor>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace ProxyCard {

inline constexpr double gridSpacing = 8;
inline constexpr int slowDelay = 600;
// The delay text's hues: the card draws each at a tone that reads on its surface.
inline const QColor fastDelayColor = QColor::fromRgba(0xFF4CAF50);
inline const QColor slowDelayColor = QColor::fromRgba(0xFFC57F0A);
inline const QColor failedDelayColor = QColor::fromRgba(0xFFF44336);

// The height of one card: expand 2 bm + 20 + bs + 8 + 4 + ls + 6, shrink 2 bm + 24, min bm + 24 (bm, bs, ls: the
// heights of the medium and small body and the small label text).
double getItemHeight(ProxyCardType cardType);
// Columns of the card grid at `width`: max(ceil(width / 250), 2), one less for loose, one more for tight; a count
// of 2 becomes 1.
int columnCount(double width, ProxiesLayout layout);

// What the delay place of a card shows.
struct DelayLook
{
    enum class Kind
    {
        untested, // the bolt only
        running,  // a small progress circle, then the bolt
        boltOnly, // failed on the automatic card
        timeout,  // "Timeout" in red, then the bolt
        measured  // "<n> ms" in green, or amber from 600 ms
    };
    Kind kind = Kind::untested;
    QString text;
    QColor color;
    // A tap on it starts the card's test.
    bool tappable = true;
};
DelayLook delayLook(std::optional<qint64> delay, const QString &proxyName);

// The card's name: "自动选择 · <line in use>" on the automatic card while the proxy runs, the card is the group's
// selection and its line in use (given only while reachable) is another line; else the proxy's name. The flag of
// the shown line's country and a blank go in front when it has one.
QString nameText(const QString &proxyName, const std::optional<QString> &autoLineInUse);

// What a tap on a card of a group does.
struct TapChoice
{
    enum class Outcome
    {
        notSelectable, // load balance and relay groups: the notice, nothing chosen
        unchanged,     // the card is the selector's choice already
        choose         // `name` becomes the choice (empty: the pin of a computed group is removed)
    };
    Outcome outcome = Outcome::unchanged;
    QString name;
};
TapChoice choiceOnTap(GroupType groupType, const std::optional<QString> &chosen, const QString &proxyName);
// Carries out a tap on the card of `proxyName` in `group`: the choice stored in the current profile and handed to
// the core through the controller's debounce; the notice for groups whose member cannot be chosen.
void changeProxy(const Group &group, const std::optional<QString> &chosen, const QString &proxyName);

// The delay test of every listed line once (the controller's delayTest), then delay-sorted lists sort again.
QCoro::Task<void> delayTest(QList<Proxy> proxies, std::optional<QString> testUrl);
// The delay test of one line.
QCoro::Task<void> proxyDelayTest(Proxy proxy, std::optional<QString> testUrl);

} // namespace ProxyCard
