#pragma once

// What covers the purchase page while the payment runs in the browser: a black scrim at 54 % that takes every
// click, and a centred card, 280 to 340 wide, asking the user to return (waiting) or confirming the payment
// (paid). Its one button is the close action in both variants.

#include <QWidget>

class CommonButton;
class QLabel;
class ThemedLabel;

class PaymentReturnOverlay : public QWidget
{
    Q_OBJECT
public:
    explicit PaymentReturnOverlay(QWidget *parent);

    void setPaid(bool paid);
    bool isPaid() const
    {
        return m_paid;
    }

Q_SIGNALS:
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_paid = false;
    QWidget *m_card;
    QLabel *m_icon;
    ThemedLabel *m_title;
    ThemedLabel *m_text;
    ThemedLabel *m_hint;
    CommonButton *m_button;
};
