#pragma once

// The selectable card: a child (with an optional icon-and-label header above it) on a rounded surface whose
// colours follow its type and selection. With a tap action it takes clicks and shows hover and press; without
// one it does not react, while its child still does. Wrap it in a FadeScaleEnterBox for the entrance.

#include "enum/enum_table.h"
#include "widgets/color_scheme.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

ORVANE_ENUM(CommonCardType, plain, filled)

// A header's icon (a Material icon glyph) and label.
struct Info
{
    QString label;
    char16_t icon = 0;
};

class InfoHeader;
class QPainter;

class CommonCard : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        CommonCardType type = CommonCardType::plain;
        bool selected = false;
        std::optional<double> radius; // 14 when none
        std::optional<Info> info;
    };

    CommonCard(QWidget *child, Options options, QWidget *parent = nullptr);

    void setOnPressed(std::function<void()> onPressed);
    bool isPressable() const
    {
        return bool(m_onPressed);
    }
    // What a click, Space, Enter and assistive technology's press do: the press action, when there is one.
    void press();
    const std::optional<Info> &info() const
    {
        return m_options.info;
    }
    void setSelected(bool selected);
    bool isSelected() const
    {
        return m_options.selected;
    }
    double radius() const
    {
        return m_options.radius.value_or(14.0);
    }
    bool isInteracting() const
    {
        return m_hovered || m_pressed || hasFocus();
    }

    static QColor backgroundColor(const ColorScheme &scheme, CommonCardType type, bool selected);
    static QColor foregroundColor(const ColorScheme &scheme, CommonCardType type, bool selected);
    // None: no outline.
    static std::optional<QColor> borderColor(const ColorScheme &scheme, CommonCardType type, bool selected,
                                             bool interacting);

    struct Interaction
    {
        bool interacting = false;
        bool hovered = false;
        bool pressed = false;
    };
    // The card's surface in `rect`: background, outline and state layer; for painted cards of a list as well.
    static void paintSurface(QPainter &painter, const QRectF &rect, double radius, CommonCardType type, bool selected,
                             Interaction interaction);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void applyForeground();

    Options m_options;
    std::function<void()> m_onPressed;
    bool m_hovered = false;
    bool m_pressed = false;
};

// The card header: the icon, a gap of 8 and the label in title-small, on one line with an ellipsis (the whole
// label as a tool tip when cut).
class InfoHeader : public QWidget
{
    Q_OBJECT
public:
    explicit InfoHeader(Info info, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect labelRect() const;

    Info m_info;
};
