#pragma once

// The whole interface when start-up fails: the error and its stack trace, and a button that copies both. Fixed
// English texts, the toolkit's default look.

#include <QMainWindow>
#include <QString>

class QLabel;
class QTimer;

class InitErrorScreen : public QMainWindow
{
public:
    InitErrorScreen(QString error, QString stackTrace, QWidget *parent = nullptr);

    // "=== ERROR ===\n<error>\n\n=== STACK TRACE ===\n<stack trace>".
    static QString clipboardText(const QString &error, const QString &stackTrace);
    // Puts the clipboard text on the clipboard and shows the snack bar for 2 s.
    void copyDetails();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeFloating();

    QString m_error;
    QString m_stackTrace;
    class QPushButton *m_copy;
    QLabel *m_snackBar;
    QTimer *m_snackTimer;
};
