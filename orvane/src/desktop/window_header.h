#pragma once

#include <QWidget>

class MainWindow;

// The application's own title bar over the borderless main window: dragging it moves the window, a double click
// toggles maximisation, and at its right end a minimise and a close button (the close button asks the
// application, like the system's close request).
class WindowHeader : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeaderHeight = 40;

    explicit WindowHeader(MainWindow &window, QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    MainWindow &m_window;
};

// Wraps the application's page: a 40-pixel space above the page, with the title bar stacked over it, so that
// the page always begins below the title bar.
class WindowHeaderContainer : public QWidget
{
    Q_OBJECT

public:
    WindowHeaderContainer(MainWindow &window, QWidget *page, QWidget *parent = nullptr);

    WindowHeader *header() const
    {
        return m_header;
    }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    WindowHeader *m_header;
};
