#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Stops painting the main window while nobody can see it: a pause takes effect 5 seconds after it was asked for
// (a show, focus, restore or pointer movement within that time cancels it) and lasts until the next resume, which
// paints at once. Logs "pause" and "resume".
class Render : public QObject
{
    Q_OBJECT

public:
    static constexpr int pauseDelayMs = 5'000;

    explicit Render(QWidget *window, QObject *parent = nullptr);

    void pause();
    void resume();
    // Frames now, and a pause again 5 seconds later.
    void active();
    bool isPaused() const
    {
        return m_paused;
    }

private:
    void pauseNow();

    QPointer<QWidget> m_window;
    bool m_paused = false;
};
