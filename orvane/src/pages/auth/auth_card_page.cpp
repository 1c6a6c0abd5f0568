/*
 * Shows a page's content inside a rounded card centred in a scroll area that scrolls only
 * vertically. The inner widget and the viewport don't fill their background, so the page behind
 * shows through around the card.
 */
#include "pages/auth/auth_card_page.h"

#include "widgets/common_card.h"
#include "widgets/scroll_helpers.h"

#include <QGridLayout>

AuthCardPage::AuthCardPage(QWidget *content, QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget;
    inner->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    auto *card = new CommonCard(content, {.radius = 20.0}, inner);
    card->setObjectName(QStringLiteral("authCard"));
    card->setMaximumWidth(kMaxCardWidth);
    auto *grid = new QGridLayout(inner);
    grid->setContentsMargins(16, 24, 16, 24);
    // Stretching rows and columns 0 and 2 around cell (1, 1) centres the card, and its maximum
    // width stops it widening with the window.
    grid->setRowStretch(0, 1);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);
    grid->addWidget(card, 1, 1);
    setWidget(inner);
    BaseScrollBehavior::install(this);
}
