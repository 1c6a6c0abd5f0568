/*
 * Shared helpers for grid cards. frameGridCard() places content on a CommonCard that fills its
 * owner and, when given a row count, fixes the owner's height from getWidgetHeight(). The other
 * two functions supply the content margins and the style of the figures.
 */
#include "screens/grid/grid_card_frame.h"

#include "common/layout_constants.h"
#include "widgets/theme.h"

#include <QVBoxLayout>

#include <cmath>

CommonCard *frameGridCard(QWidget *owner, QWidget *content, std::optional<Info> info, std::optional<int> rows)
{
    auto *card = new CommonCard(content, {.info = std::move(info)});
    auto *column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(card);
    // Without `rows` the height follows the content. With it, the fractional height is rounded to
    // the nearest pixel.
    if (rows)
        owner->setFixedHeight(int(std::lround(getWidgetHeight(*rows))));
    return card;
}

QMargins gridCardContentMargins()
{
    return {16, 4, 16, 12};
}

TextStyle gridValueStyle()
{
    const Theme &theme = Theme::current();
    // adjustSize(..., 1) makes the font one step larger than body-medium after lightening and
    // recolouring.
    return TextStyleExtension::adjustSize(TextStyleExtension::toLight(TextStyleExtension::withColor(
                                              theme.text(TypeRole::bodyMedium), theme.scheme().onSurface)),
                                          1);
}
