#pragma once

// What a page shows when it has nothing, is waiting, or failed:
// - NullStatus: an illustration above a bold, light title-medium label, a quarter of the way up from the centre;
// - LogEmptyIllustration / DataEmptyIllustration: a theme-coloured drawing on a star;
// - ThemeAwareSvg: an SVG whose four placeholder colours are replaced by scheme colours on every theme;
// - CommonCircleLoading: a star turning once every 3 s while its points swell from 3 to 9 and back each second.

#include "widgets/color_scheme.h"
#include "widgets/star_shape.h"

#include <QVariantAnimation>
#include <QWidget>

// "#rrggbb" without the hash, lower case, alpha dropped: (10, 11, 12) -> "0a0b0c".
QString colorToHex(const QColor &color);
// The SVG text with "#E8DEF8", "#6750A4", "#FDF7FF", "#C4C7C5" (exactly so written) replaced by the secondary
// container, primary, surface and outline variant of the scheme.
QByteArray recolorSvg(QByteArray svg, const ColorScheme &scheme);

class ThemeAwareSvg : public QWidget
{
    Q_OBJECT
public:
    explicit ThemeAwareSvg(const QString &assetPath, QWidget *parent = nullptr);
    // Whether the asset could be read (else an error icon stands in its place).
    bool isLoaded() const
    {
        return !m_source.isEmpty();
    }
    QSize sizeHint() const override
    {
        return {200, 200};
    }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QByteArray m_source;
};

// A box filled with a star of a scheme colour, holding a ThemeAwareSvg.
class StarIllustration : public QWidget
{
    Q_OBJECT
public:
    enum class Kind
    {
        log,
        data
    };
    explicit StarIllustration(Kind kind, QWidget *parent = nullptr);
    QSize sizeHint() const override
    {
        return {200, 200};
    }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    Kind m_kind;
    StarShape m_star;
    ThemeAwareSvg *m_svg;
};

class NullStatus : public QWidget
{
    Q_OBJECT
public:
    NullStatus(const QString &label, QWidget *illustration, QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    QWidget *m_illustration;
};

class CommonCircleLoading : public QWidget
{
    Q_OBJECT
public:
    explicit CommonCircleLoading(QWidget *parent = nullptr);
    double points() const
    {
        return m_points;
    }
    QSize sizeHint() const override
    {
        return {40, 40};
    }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QVariantAnimation m_rotate;
    QVariantAnimation m_points_;
    double m_points = 3.0;
    double m_turns = 0.0;
};
