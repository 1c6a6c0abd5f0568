#pragma once

// The grid's acceleration-mode card ("加速模式", as high as its content): smart routing (rule, recommended) or
// global acceleration, and the game mode switch (the TUN section's `enable` of the core-configuration patch).
// The direct mode shows as rule. While the plan is expired the card is dimmed and takes no input.

#include "enum/enum.h"
#include "screens/grid/live_card.h"

class ListItem;
class QGraphicsOpacityEffect;

class AccelerationModeCard : public LiveCard
{
    Q_OBJECT
public:
    explicit AccelerationModeCard(ProviderContainer &container, QWidget *parent = nullptr);

    ListItem *smartRow() const
    {
        return m_smart;
    }
    ListItem *globalRow() const
    {
        return m_global;
    }
    ListItem *gameModeRow() const
    {
        return m_gameMode;
    }
    bool isBlocked() const
    {
        return m_blocked;
    }

protected:
    std::vector<Subscription> watch() override;

private:
    void refresh();
    void choose(Mode mode);
    void setGameMode(bool enable);

    ListItem *m_smart;
    ListItem *m_global;
    ListItem *m_gameMode;
    QWidget *m_body;
    QGraphicsOpacityEffect *m_dim;
    bool m_blocked = false;
};
