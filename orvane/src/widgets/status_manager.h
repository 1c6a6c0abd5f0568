#pragma once

// The in-app notices over the main window: the card of the notice on screen in the top-right corner (12 from
// the right, at the overlay offset plus 8 from the top), at most 500 wide, switched with a fade-through; a
// horizontal swipe dismisses it, its button runs its action. Posting goes through showNotifier from any widget
// of the window.

#include "widgets/message_queue.h"

#include <QWidget>

class FadeThroughBox;

class StatusManager : public QWidget
{
    Q_OBJECT
public:
    // A child of `window`, kept over its other children and following its size.
    explicit StatusManager(QWidget *window,
                           std::unique_ptr<NoticeTimers> timers = std::make_unique<EventLoopNoticeTimers>());

    // The status manager of `context`'s window (a direct child of `context` or of one of its ancestors), or none.
    static StatusManager *of(const QWidget *context);

    MessageQueue &queue()
    {
        return m_queue;
    }
    // The top offset of overlays (overlayTopOffsetProvider: 96 on this platform).
    void setOverlayTopOffset(double offset);
    // The notice card on screen, or none; and the card as painted, in the window's coordinates.
    QWidget *card() const;
    QRect cardRect() const;
    // The notice's text as the card shows it, its lines joined by line breaks.
    QString cardText() const;

    static constexpr int kMaxWidth = 500;
    static constexpr int kMargin = 12;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showNotice(const std::optional<CommonMessage> &message);
    void place();

    MessageQueue m_queue;
    FadeThroughBox *m_box;
    double m_topOffset = 96;
};

// Posts a notice through the StatusManager of `context`'s window; nothing when there is none.
void showNotifier(QWidget *context, const QString &text, std::optional<MessageAction> action = std::nullopt,
                  std::chrono::milliseconds duration = std::chrono::seconds(3));
