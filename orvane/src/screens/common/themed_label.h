#pragma once

// A label in a type role of the theme and a colour of its scheme, restyled whenever the theme changes. Its text is
// plain: plan names, errors and the like come from the backend, and Qt's automatic format would render their markup.
// An elided label keeps to one line and to the width its column gives it, however long the name it shows: the
// text is cut with an ellipsis there, and its whole text is the tool tip while it is cut.

#include "widgets/color_scheme.h"
#include "widgets/theme.h"

#include <QLabel>

#include <functional>
#include <optional>

class ThemedLabel : public QLabel
{
    Q_OBJECT
public:
    using ColorRole = std::function<QColor(const ColorScheme &)>;

    ThemedLabel(const QString &text, TypeRole role, ColorRole color, QWidget *parent = nullptr);

    void setColorRole(ColorRole color);
    // A weight in place of the role's (none: the role's).
    void setWeight(std::optional<QFont::Weight> weight);
    // A type size in place of the role's (none: the role's), scaled by the text scale like the roles' sizes.
    void setSize(std::optional<double> size);
    // Draws its text, an icon glyph, in the icon font of `pixelSize` rather than the role's type; the label is then
    // a decoration to assistive technology.
    void setIconFont(double pixelSize);
    void setElided(bool elided);
    bool isElided() const
    {
        return m_elided;
    }
    // Whether the text is cut at the present width.
    bool isCut() const;

    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void restyle();

    TypeRole m_role;
    ColorRole m_color;
    std::optional<QFont::Weight> m_weight;
    std::optional<double> m_size;
    std::optional<double> m_iconSize;
    bool m_elided = false;
};
