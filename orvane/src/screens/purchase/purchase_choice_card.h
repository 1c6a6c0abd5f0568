#pragma once

// A selectable card of the purchase page (plan, period, payment method): a rounded painted surface around a
// column of lines, filled when selected, raised by a soft shadow when given an elevation. Its first line may end in
// a check-circle shown while selected and a badge shown while not. Its colours follow the theme: selected, the
// primary colour with its on-colour in both themes, or the inverse surface in the dark theme where asked (the
// periods); not selected, surface container low. A card with an `accent` (the payment methods' own colours) is a
// chip: selected, filled with the accent, its lines white and bold; not selected, surface container with
// on-surface-variant lines of their role's weight; and the ink of hover and press over either.
//
// From the keyboard the cards of one parent are a group of choices: Tab reaches the group at its selected card
// (the others take the focus only from a click or the arrows), the arrows move the focus within the group, and Space
// or Enter chooses the focused card. An action card (the periods' fold) is a Tab stop of its own, outside the group.
// Assistive technology reads a choice as a radio button (purchase_choice_card_accessible.h).

#include "widgets/theme.h"

#include <QColor>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class ThemedLabel;

class PurchaseChoiceCard : public QWidget
{
    Q_OBJECT
public:
    explicit PurchaseChoiceCard(std::optional<QColor> accent = std::nullopt, QWidget *parent = nullptr);

    // A line of text; its colour follows the selection. The first line is a row that also holds the marks below.
    ThemedLabel *addLine(const QString &text, TypeRole role, bool bold = false);
    // A check-circle of `size` after the first line's text, shown while selected.
    void addSelectedMark(double size);
    // An icon of `size` after the first line's text, always shown, in the lines' colour.
    void addTrailingIcon(char16_t glyph, double size);
    // A badge at the end of the first line, shown while not selected.
    void addBadge(const QString &text);
    // Centres the first line's text and its mark in the card.
    void centreFirstLine();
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
    bool isReacting() const
    {
        return m_reacting;
    }
    // A card that does something when pressed rather than being chosen.
    void setAction(bool action);
    bool isAction() const
    {
        return m_action;
    }
    // What a click does: `clicked`, unless the card does not react.
    void press();
    // The texts of its shown lines and badge, in order.
    QStringList shownTexts() const;
    // A border of the accent colour when not selected (the period most people choose).
    void setHighlighted(bool highlighted);
    // Selected in the dark theme: the inverse surface and its on-colour in place of the primary colours.
    void setInverseWhenDark(bool inverse);
    void setRadius(double radius)
    {
        m_radius = radius;
    }
    // The border's width while selected (2 unless set).
    void setSelectedBorderWidth(double width)
    {
        m_selectedBorderWidth = width;
    }
    // A shadow as of a Material elevation; a card with one keeps room around its surface for it.
    void setElevation(double elevation);
    double elevation() const
    {
        return m_elevation;
    }
    // Where the surface is drawn inside the widget.
    QRectF surfaceRect() const;

    QColor fillColor() const;
    QColor textColor() const;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void restyle();
    // The choices of this card's group, in the order they were made.
    QList<PurchaseChoiceCard *> group() const;
    // Tab reaches a group at its selected card, or at its first when none is.
    void updateTabStops();
    void moveFocusInGroup(int step);
    QLabel *addIcon(char16_t glyph, double size);

    std::optional<QColor> m_accent;
    QVBoxLayout *m_column;
    QHBoxLayout *m_firstRow = nullptr;
    QLabel *m_selectedMark = nullptr;
    // Every icon of the first row, the selected mark among them: drawn in the lines' colour.
    QList<QLabel *> m_icons;
    QList<ThemedLabel *> m_lines;
    QLabel *m_badge = nullptr;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_inverseWhenDark = false;
    bool m_pressed = false;
    bool m_reacting = true;
    bool m_action = false;
    double m_radius = 12;
    double m_selectedBorderWidth = 2;
    double m_elevation = 0;
};
