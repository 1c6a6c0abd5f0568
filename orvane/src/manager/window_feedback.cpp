/*
 * Implements the window's feedback surface over one navigator widget: dialogs and notices go to
 * helpers bound to it, and the error overlay is held by a guarded pointer, so a new one replaces
 * the old and a dismissed one clears the slot.
 */
#include "manager/window_feedback.h"

#include "app/global_state.h"
#include "widgets/center_error_overlay.h"
#include "widgets/common_dialog.h"
#include "widgets/status_manager.h"

#include <memory>

WindowFeedback::WindowFeedback(QWidget *navigator) : FeedbackSurface(navigator), m_navigator(navigator) {}

WindowFeedback *WindowFeedback::installed()
{
    // The cast gives null when the installed surface is another kind of surface or there is none.
    return qobject_cast<WindowFeedback *>(globalState().feedbackSurface());
}

QCoro::Task<std::optional<bool>> WindowFeedback::showMessage(QString message, QString title, bool cancelable,
                                                             Qt::TextFormat format)
{
    const QVariant result = co_await showMessageDialog(m_navigator, message, title, cancelable, format);
    // An invalid result becomes nullopt, and any other result becomes its boolean value.
    co_return result.isValid() ? std::optional<bool>(result.toBool()) : std::nullopt;
}

void WindowFeedback::showNotice(const QString &text, std::optional<MessageAction> action,
                                std::chrono::milliseconds duration)
{
    showNotifier(m_navigator, text, std::move(action), duration);
}

void WindowFeedback::showErrorOverlay(const QString &message, std::function<void()> onRetry)
{
    // The old overlay goes later, not at once: this may run inside its own retry button's handler.
    if (CenterErrorOverlay *old = m_errorOverlay.data()) {
        old->hide();
        old->deleteLater();
        m_errorOverlay = nullptr;
    }
    // Shared so that the dismiss callback can reach its own overlay, whose pointer is set only
    // after the constructor returns.
    auto entry = std::make_shared<QPointer<CenterErrorOverlay>>();
    const QPointer<WindowFeedback> self(this);
    // Dismissing removes this entry only, never a newer one; the overlay may outlive the navigator in its window.
    *entry = new CenterErrorOverlay(
        m_navigator->window(), message,
        [self, entry] {
            if (*entry)
                (*entry)->deleteLater();
            // Clears the slot only if this surface still exists and the slot still holds this
            // overlay.
            if (self && self->m_errorOverlay == *entry)
                self->m_errorOverlay = nullptr;
        },
        std::move(onRetry));
    m_errorOverlay = *entry;
}

QWidget *WindowFeedback::navigator() const
{
    return m_navigator;
}

CenterErrorOverlay *WindowFeedback::errorOverlay() const
{
    return m_errorOverlay;
}

StatusManager *WindowFeedback::notices() const
{
    return StatusManager::of(m_navigator);
}
