/*
 * Pauses and resumes painting of one widget by switching its updates off and on. A pause is
 * scheduled through the throttler under one tag, and resume cancels that tag, so a resume stops a
 * pending pause.
 */
#include "desktop/render.h"

#include "common/common_print.h"
#include "common/throttler.h"

#include <QWidget>

Render::Render(QWidget *window, QObject *parent) : QObject(parent), m_window(window) {}

void Render::pause()
{
    throttler().call(
        FunctionTag::renderPause,
        [self = QPointer<Render>(this)] {
            if (self)
                self->pauseNow();
        },
        std::chrono::milliseconds(pauseDelayMs));
}

void Render::resume()
{
    throttler().cancel(FunctionTag::renderPause);
    if (!m_paused)
        return;
    m_paused = false;
    if (m_window) {
        m_window->setUpdatesEnabled(true);
        // Repaints at once, because update requests made while updates were off were ignored.
        m_window->update();
    }
    commonPrint().log(QStringLiteral("resume"));
}

void Render::active()
{
    resume();
    pause();
}

void Render::pauseNow()
{
    if (m_paused)
        return;
    m_paused = true;
    if (m_window)
        m_window->setUpdatesEnabled(false);
    commonPrint().log(QStringLiteral("pause"));
}
