#pragma once

// A short message at the bottom of a page, over its content, for a few seconds; a newer message replaces the one
// on screen.

#include <QLabel>
#include <QTimer>

#include <chrono>

class SnackBar : public QLabel
{
    Q_OBJECT
public:
    // A child of `page`, following its size.
    explicit SnackBar(QWidget *page);

    void showMessage(const QString &text, std::chrono::milliseconds duration = std::chrono::seconds(4));

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void restyle();
    void place();

    QTimer m_timer;
};
