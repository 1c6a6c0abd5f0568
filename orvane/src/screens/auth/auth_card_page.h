#pragma once

// The frame of the sign-in and registration screens: the form in one card, at most 420 wide, centred in a page
// that scrolls when the window is lower than the card.

#include <QScrollArea>

class AuthCardPage : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int kMaxCardWidth = 420;

    // The page takes `content`, the card's column.
    explicit AuthCardPage(QWidget *content, QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_card;
};
