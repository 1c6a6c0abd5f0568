#pragma once

// What the dashboard grid's cards share: the plain card around their content, a whole number of grid rows high,
// and the style of their figures.

#include "widgets/common_card.h"
#include "widgets/text_style.h"

#include <optional>

// Puts `content` on a plain card (with `info` as its header) filling `owner`; `rows` grid rows high when given.
CommonCard *frameGridCard(QWidget *owner, QWidget *content, std::optional<Info> info, std::optional<int> rows);

// Around the content under a card's header: 16 at the sides, little above, so that one row's figure fits.
QMargins gridCardContentMargins();

// The figures of the cards: body-medium, lighter, one size larger, on-surface.
TextStyle gridValueStyle();
