#pragma once

// A chip of the dashboard's header: an icon of 22 and, when labels are shown, a gap of 6 and the label in
// label-medium, on a rounded surface. Active and highlighted, it takes the primary colour (its content
// on-primary); otherwise the surface and on-surface colours. Without a tap action it is disabled: drawn at half
// opacity and deaf to the pointer. Assistive technology reads a highlight chip as a toggle
// (dashboard_header_chip_accessible.h).

#include "widgets/press_button.h"

#include <functional>

class DashboardHeaderChip : public PressButton
{
    Q_OBJECT
public:
    DashboardHeaderChip(char16_t icon, const QString &label, bool highlight, QWidget *parent = nullptr);

    void setIcon(char16_t icon);
    void setActive(bool active);
    bool isActive() const
    {
        return m_active;
    }
    bool isHighlight() const
    {
        return m_highlight;
    }
    void setShowLabel(bool showLabel);
    bool showsLabel() const
    {
        return m_showLabel;
    }
    // None disables the chip.
    void setOnTap(std::function<void()> onTap);
    bool isTappable() const
    {
        return bool(m_onTap);
    }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    char16_t m_icon;
    bool m_highlight;
    bool m_active = false;
    bool m_showLabel = true;
    bool m_keyboardFocus = false;
    std::function<void()> m_onTap;
};
