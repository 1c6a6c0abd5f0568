#pragma once

// The grid's local address card ("内网 IP", one row): a small loading circle while the address is looked up,
// "无网络" when there is none, otherwise the address on one line (whole in a tool tip when cut). Changes
// cross-fade.

#include "screens/grid/live_card.h"

#include <optional>

class FadeThroughBox;

class IntranetIpCard : public LiveCard
{
    Q_OBJECT
public:
    explicit IntranetIpCard(ProviderContainer &container, QWidget *parent = nullptr);

    // The shown text, or none while the loading circle shows.
    std::optional<QString> shownText() const
    {
        return m_shown;
    }

protected:
    std::vector<Subscription> watch() override;

private:
    void showAddress(const std::optional<QString> &address, bool force = false);

    FadeThroughBox *m_body;
    std::optional<QString> m_shown;
    bool m_everShown = false;
};
