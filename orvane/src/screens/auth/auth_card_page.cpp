/*
 * Centres a card holding the given content in a page that scrolls only vertically, and keeps the
 * card's width fitted to the viewport.
 */
#include "screens/auth/auth_card_page.h"

#include "widgets/common_card.h"
#include "widgets/scroll_helpers.h"

#include <QGridLayout>

#include <algorithm>

namespace {
constexpr int kSideMargin = 16;
}

AuthCardPage::AuthCardPage(QWidget *content, QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget;
    inner->setAutoFillBackground(false);
    // Neither the inner page nor the viewport paints a background, so whatever lies behind the
    // scroll area shows around the card.
    viewport()->setAutoFillBackground(false);
    auto *card = new CommonCard(content, {.radius = 20.0}, inner);
    card->setObjectName(QStringLiteral("authCard"));
    m_card = card;
    auto *grid = new QGridLayout(inner);
    grid->setContentsMargins(kSideMargin, 24, kSideMargin, 24);
    // Stretching the outer rows and columns around cell (1,1) centres the card both ways while
    // there is room.
    grid->setRowStretch(0, 1);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);
    grid->addWidget(card, 1, 1);
    setWidget(inner);
    BaseScrollBehavior::install(this);
}

void AuthCardPage::resizeEvent(QResizeEvent *event)
{
    // e.g. a 400-wide viewport gives 400 − 32 = 368; a 600-wide one would give 568 and is capped
    // at 420.
    QScrollArea::resizeEvent(event);
    // As wide as the page allows, up to the card's limit.
    m_card->setFixedWidth(std::min(kMaxCardWidth, viewport()->width() - 2 * kSideMargin));
}
