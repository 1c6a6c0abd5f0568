#pragma once

// A modal layer over the whole window: a scrim (optionally over a blurred picture of the window) and one
// content widget, presented as a centred dialog, a side sheet from the right edge or a bottom sheet. It is a
// child of the window, not a window of its own. While shown, Tab and Backtab cycle inside the content only, focus
// given to a widget of the window beneath the topmost layer comes back to that layer,
// Escape closes it (without a result) and a tap on the scrim does the same when the layer is dismissible;
// when it closes, focus returns to the widget that had it before. `exec` completes with the value the layer is
// closed with, an invalid QVariant when it was dismissed.

#include "common/completer.h"

#include <QCoroTask>
#include <QEasingCurve>
#include <QPointer>
#include <QVariant>
#include <QVariantAnimation>
#include <QWidget>

#include <chrono>

class TransformEffect;

class ModalOverlay : public QWidget
{
    Q_OBJECT
public:
    enum class Presentation
    {
        dialog,
        sideSheet,
        bottomSheet
    };

    struct Options
    {
        Presentation presentation = Presentation::dialog;
        double scrimOpacity = 0.38;
        QEasingCurve scrimCurve = QEasingCurve::Linear;
        bool dismissible = true;
        bool blur = false;
        std::chrono::milliseconds enter{150};
        std::chrono::milliseconds exit{75};
        // Side sheets: the widest the sheet may be (narrower content keeps its own width).
        int maxSheetWidth = 360;
    };

    // The layer for a dialog (fade and scale, 150 ms in and 75 ms out, 38 % scrim, blurred backdrop), a side
    // sheet (300 ms in, 200 ms out, 54 % scrim) and a bottom sheet (250 ms in, 200 ms out, 54 % scrim).
    static Options dialogOptions();
    static Options sideSheetOptions(bool blur);
    static Options bottomSheetOptions();

    // Covers `context`'s window; takes `content`.
    ModalOverlay(QWidget *context, QWidget *content, Options options);
    // A layer that goes before it has finished closing (its window goes) completes `exec` at once: with the value
    // it was being closed with, else without one, as when dismissed.
    ~ModalOverlay() override;

    // Shows the layer and completes with its result once it closes. Call once.
    QCoro::Task<QVariant> exec();
    // Closes with a result (an invalid QVariant: no result). Later calls do nothing.
    void close(const QVariant &result = {});
    // Closes the nearest layer around `widget`; false when there is none.
    static bool closeFrom(const QWidget *widget, const QVariant &result = {});
    static ModalOverlay *of(const QWidget *widget);

    QWidget *content() const
    {
        return m_content;
    }
    bool isClosing() const
    {
        return m_closing;
    }
    bool isAnimating() const
    {
        return m_animation.state() == QAbstractAnimation::Running;
    }
    // Where the content sits when fully shown.
    QRect contentRect() const;

Q_SIGNALS:
    void closed(const QVariant &result);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void step(double progress);
    void finishClose();
    void keepFocusInside(QWidget *focused);
    bool covers(const QWidget *focused) const;

    Options m_options;
    QWidget *m_content;
    TransformEffect *m_effect = nullptr;
    QPointer<QWidget> m_previousFocus;
    QImage m_backdrop;
    QVariantAnimation m_animation;
    double m_progress = 0;
    bool m_closing = false;
    QVariant m_result;
    Completer<QVariant> m_done;
};
