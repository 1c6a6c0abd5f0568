// The yardstick of the start-up benchmark: a bare Qt window of the application's size that reports its first
// frame the way Orvane does.

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>

class BareWindow : public QWidget
{
protected:
    bool event(QEvent *event) override
    {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::Paint && !m_reported) {
            m_reported = true;
            std::fputs("first-frame\n", stderr);
            std::fflush(stderr);
        }
        return handled;
    }

private:
    bool m_reported = false;
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    BareWindow window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(1000, 680);
    window.show();
    return app.exec();
}
