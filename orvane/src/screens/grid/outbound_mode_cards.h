#pragma once

// The grid's two forms of the outbound-mode choice (rule, global, direct), both writing through the controller's
// changeMode: the radio form ("出站模式", two rows) and the segmented form (one row, no header) with a strip in
// the mode's colour under the control.

#include "enum/enum.h"
#include "screens/grid/live_card.h"

#include <QList>

class CommonTabBar;
class ListItem;

// The localized name of an outbound mode.
QString outboundModeName(Mode mode);

class OutboundModeCard : public LiveCard
{
    Q_OBJECT
public:
    explicit OutboundModeCard(ProviderContainer &container, QWidget *parent = nullptr);

    // The row of `mode`, in the order rule, global, direct.
    ListItem *row(Mode mode) const;

protected:
    std::vector<Subscription> watch() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showMode(Mode mode);

    QList<ListItem *> m_rows;
};

class OutboundModeV2Card : public LiveCard
{
    Q_OBJECT
public:
    explicit OutboundModeV2Card(ProviderContainer &container, QWidget *parent = nullptr);

    // The colour of a mode: the thumb and, at half opacity, the strip.
    static QColor modeColor(Mode mode);
    // The selected segment's label on that colour.
    static QColor modeLabelColor(Mode mode);
    CommonTabBar *tabBar() const
    {
        return m_tabs;
    }

protected:
    std::vector<Subscription> watch() override;

private:
    void showMode(Mode mode);

    CommonTabBar *m_tabs;
    QWidget *m_strip;
    Mode m_mode = Mode::rule;
};
