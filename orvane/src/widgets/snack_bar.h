#pragma once

// The one form of a page's short notices: a message at the bottom of the page, over its content, for a few
// seconds; a newer message replaces the one on screen. It keeps clear of what the user just acted on: given that
// place, it stands above it rather than over it (where the page has the room).

#include <QLabel>
#include <QRect>
#include <QTimer>

#include <chrono>

class SnackBar : public QLabel
{
    Q_OBJECT
public:
    // A child of `page`, following its size.
    explicit SnackBar(QWidget *page);

    // `keepClear`: the place in the page's coordinates the message must not cover (none when empty).
    void showMessage(const QString &text, std::chrono::milliseconds duration = std::chrono::seconds(4),
                     QRect keepClear = {});

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void restyle();
    void place();

    QTimer m_timer;
    QRect m_keepClear;
};
