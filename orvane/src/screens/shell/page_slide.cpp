/*
 * Paints the two snapshots shifted by the animation's progress. Each value change repaints, and
 * the widget deletes itself when the animation finishes.
 */
#include "screens/shell/page_slide.h"

#include "widgets/motion.h"

#include <QPainter>

PageSlide::PageSlide(QWidget *area, QPixmap leaving, QPixmap entering, bool forward)
    : QWidget(area), m_leaving(std::move(leaving)), m_entering(std::move(entering)), m_forward(forward)
{
    setObjectName(QStringLiteral("pageSlide"));
    // Clicks pass through to the pages below while the slide runs.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(area->rect());
    m_progress.setStartValue(0.0);
    m_progress.setEndValue(1.0);
    m_progress.setDuration(kDurationMs);
    m_progress.setEasingCurve(Motion::easeOut());
    connect(&m_progress, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&m_progress, &QVariantAnimation::finished, this, &QObject::deleteLater);
    raise();
    show();
    m_progress.start();
}

void PageSlide::paintEvent(QPaintEvent *)
{
    // Going forward, both snapshots move left by progress × width, and the entering one starts one
    // width to the right. At width 400 and progress 0.5, the leaving page is at −200 and the
    // entering one at 200.
    const double shift = m_progress.currentValue().toDouble() * width() * (m_forward ? -1.0 : 1.0);
    const double incoming = m_forward ? width() : -width();
    QPainter painter(this);
    painter.drawPixmap(QPointF(shift, 0), m_leaving);
    painter.drawPixmap(QPointF(incoming + shift, 0), m_entering);
}
