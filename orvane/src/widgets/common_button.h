#pragma once

// Painted Material buttons: filled, tonal (secondary container) and text, with the state layer of hover and
// press, optionally with an icon before the label; and an icon button drawing a Material icon glyph. `compact` is the
// kit's small form (the compact filled-button and icon-button themes): 8 (icon: 4) pixels of side padding, a tight
// height. Hover repaints come from Qt::WA_Hover; painting asks underMouse(). An icon button has no text: assistive
// technology knows it by its tool tip, which names it.

#include "widgets/press_button.h"
#include <QVariantAnimation>

#include <optional>

class QPainter;

class CommonButton : public PressButton
{
    Q_OBJECT
public:
    enum class Kind
    {
        filled,
        tonal,
        text
    };

    CommonButton(const QString &text, Kind kind, QWidget *parent = nullptr);
    void setCompact(bool compact);
    // A glyph of the Material icon font before the label.
    void setLeadingIcon(char16_t glyph);
    std::optional<char16_t> leadingIcon() const
    {
        return m_leadingIcon;
    }
    Kind kind() const
    {
        return m_kind;
    }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // What sits on the button's surface, in its content colour: the label.
    virtual void paintContent(QPainter &painter, const QColor &content);

private:
    static constexpr int kIconSize = 18;
    static constexpr int kIconGap = 8;

    Kind m_kind;
    bool m_compact = false;
    std::optional<char16_t> m_leadingIcon;
};

// Material icon glyphs by code point.
namespace Icons {
inline constexpr char16_t check = 0xE5CA;
inline constexpr char16_t close = 0xE5CD;
inline constexpr char16_t error = 0xE000;
inline constexpr char16_t info = 0xE88E;
inline constexpr char16_t speed = 0xE9E4;
inline constexpr char16_t dataUsage = 0xE1AF;
inline constexpr char16_t dns = 0xE875;
inline constexpr char16_t cancel = 0xE5C9;
inline constexpr char16_t bolt = 0xEA0B;
inline constexpr char16_t lan = 0xEB2F;
inline constexpr char16_t memory = 0xE322;
inline constexpr char16_t language = 0xE894;
inline constexpr char16_t arrowBack = 0xE5C4;
inline constexpr char16_t search = 0xE8B6;
inline constexpr char16_t deleteIcon = 0xE872;
inline constexpr char16_t replay = 0xE042;
inline constexpr char16_t add = 0xE145;
inline constexpr char16_t edit = 0xE3C9;
inline constexpr char16_t chevronRight = 0xE5CC;
inline constexpr char16_t visibility = 0xE8F4;
inline constexpr char16_t visibilityOff = 0xE8F5;
inline constexpr char16_t warning = 0xE002;
inline constexpr char16_t cloud = 0xE2BD;
inline constexpr char16_t reportProblem = 0xE8B2;
inline constexpr char16_t contentCopy = 0xE14D;
inline constexpr char16_t login = 0xEA77;
} // namespace Icons

class IconButton : public PressButton
{
    Q_OBJECT
public:
    // standard: the glyph alone; filled: on the primary colour; tonal: on the secondary container.
    enum class Style
    {
        standard,
        filled,
        tonal
    };

    IconButton(char16_t icon, QWidget *parent = nullptr);
    void setGlyph(char16_t icon);
    // The same, the old glyph leaving and the new one entering with the kit's fade, rotation and scale (300 ms).
    void switchGlyph(char16_t icon);
    char16_t glyph() const
    {
        return m_icon;
    }
    bool isSwitching() const
    {
        return m_switch.state() == QAbstractAnimation::Running;
    }
    void setStyle(Style style);
    void setCompact(bool compact);
    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void paintGlyph(QPainter &painter, char16_t glyph, double opacity, double scale, double turns) const;

    char16_t m_icon;
    char16_t m_leaving = 0;
    QVariantAnimation m_switch;
    Style m_style = Style::standard;
    bool m_compact = false;
};
