#pragma once

// The mobile view's page change: the leaving page slides out to one side while the entering one slides in from the
// other (300 ms, ease-out), painted from snapshots over the page area; the pages themselves stay still. It removes
// itself when done.

#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>

class PageSlide : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDurationMs = 300;

    // Over `area`, from the snapshot `leaving` to `entering`; `forward`: the entering page comes from the right.
    PageSlide(QWidget *area, QPixmap leaving, QPixmap entering, bool forward);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_leaving;
    QPixmap m_entering;
    bool m_forward;
    QVariantAnimation m_progress;
};
