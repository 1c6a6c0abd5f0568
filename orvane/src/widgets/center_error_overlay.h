#pragma once

// The centred error card over the whole window: a 54 % black scrim (a tap on it dismisses), a card at most
// 400 wide with the message, and "重试" (when a retry is given: retry, then dismiss) and "关闭". It dismisses
// itself after 4 s. Dismissing calls the owner's dismiss action once; the owner removes the overlay.

#include <QTimer>
#include <QWidget>

#include <functional>

class CenterErrorOverlay : public QWidget
{
    Q_OBJECT
public:
    CenterErrorOverlay(QWidget *window, const QString &message, std::function<void()> onDismiss,
                       std::function<void()> onRetry = {});

    static constexpr std::chrono::milliseconds kAutoDismiss{4000};
    QWidget *card() const
    {
        return m_card;
    }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void dismiss();
    void place();

    std::function<void()> m_onDismiss;
    QWidget *m_card;
    QTimer m_timer;
};
