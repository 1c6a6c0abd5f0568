#pragma once

// The plain widgets of the feedback funnel, children of the root window over its content: the centred error
// overlay, the queue of short notices, and the modal route (a scrim with a dialog that closes with a value).

#include "common/completer.h"

#include <QFrame>
#include <QPointer>
#include <QQueue>
#include <QVariant>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;
class QTimer;
class QVariantAnimation;

// Covers its parent and follows its size.
class ParentCover : public QWidget
{
public:
    explicit ParentCover(QWidget *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// The funnel's single error overlay in plain widgets (the widget kit's themed one is CenterErrorOverlay): a centred
// card with the message, a close button and, when given, a retry button. It does not block the page behind it.
class PlainErrorOverlay : public QFrame
{
    Q_OBJECT

public:
    PlainErrorOverlay(QWidget *parent, const QString &message, std::function<void()> onRetry);

    QString message() const;
    // What the close button (and the retry button, before retrying) does.
    void setDismiss(std::function<void()> onDismiss);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QLabel *m_message;
    std::function<void()> m_onDismiss;
};

// Short notices, one after the other near the bottom of the window, each for its duration.
class NoticeQueue : public QFrame
{
    Q_OBJECT

public:
    struct Action
    {
        QString label;
        std::function<void()> run;
    };

    explicit NoticeQueue(QWidget *parent);

    void enqueue(const QString &text, std::optional<Action> action, std::chrono::milliseconds duration);
    QString currentText() const;

private:
    struct Notice
    {
        QString text;
        std::optional<Action> action;
        std::chrono::milliseconds duration;
    };

    void showNext();
    void place();
    bool eventFilter(QObject *watched, QEvent *event) override;

    QQueue<Notice> m_pending;
    QLabel *m_text;
    class QPushButton *m_action;
    QTimer *m_timer;
    std::optional<Action> m_currentAction;
};

// A modal route: a black scrim at 38 % over the window with the dialog in its centre. Focus stays inside while it
// is shown. A click on the scrim dismisses it (no value); the dialog closes it with a value through close().
class ModalRoute : public ParentCover
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds openDuration{150};
    static constexpr std::chrono::milliseconds closeDuration{75};

    ModalRoute(QWidget *parent, QWidget *dialog);

    // Yields the value it was closed with, none when dismissed.
    QCoro::Task<std::optional<QVariant>> result() const;
    void close(std::optional<QVariant> value);
    // The route a widget of a dialog is shown in.
    static ModalRoute *of(QWidget *widget);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void animateTo(double opacity, std::chrono::milliseconds duration, std::function<void()> finished);

    QWidget *m_dialog;
    QVariantAnimation *m_fade;
    double m_opacity = 0;
    bool m_closing = false;
    Completer<std::optional<QVariant>> m_result;
};

// The common dialog: a title, the content, and text buttons along the bottom, each closing its route with its value.
class CommonDialog : public QFrame
{
    Q_OBJECT

public:
    struct DialogAction
    {
        QString label;
        QVariant value;
    };

    CommonDialog(const QString &title, QWidget *content, const QList<DialogAction> &actions);
};
