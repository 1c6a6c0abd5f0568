#pragma once

// A selectable card of the purchase page (plan, period, payment method): a rounded painted surface around a
// column of lines, filled when selected. Its colours follow the theme; `accent`, when given, replaces the primary
// colour (the payment methods' own colours).

#include "widgets/theme.h"

#include <QColor>
#include <QWidget>

#include <optional>

class QVBoxLayout;
class ThemedLabel;

class PurchaseChoiceCard : public QWidget
{
    Q_OBJECT
public:
    explicit PurchaseChoiceCard(std::optional<QColor> accent = std::nullopt, QWidget *parent = nullptr);

    // A line of text; its colour follows the selection.
    ThemedLabel *addLine(const QString &text, TypeRole role, bool bold = false);
    QVBoxLayout *column() const
    {
        return m_column;
    }
    void setSelected(bool selected);
    bool isSelected() const
    {
        return m_selected;
    }
    // Taps are ignored while not reacting (a payment is being prepared).
    void setReacting(bool reacting)
    {
        m_reacting = reacting;
    }
    // A border of the accent colour when not selected (the period most people choose).
    void setHighlighted(bool highlighted);
    void setRadius(double radius)
    {
        m_radius = radius;
    }

    QColor fillColor() const;
    QColor textColor() const;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void restyle();

    std::optional<QColor> m_accent;
    QVBoxLayout *m_column;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_reacting = true;
    double m_radius = 12;
};
