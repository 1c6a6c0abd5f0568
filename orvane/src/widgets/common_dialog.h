#pragma once

// The frame of every modal dialog: the title, the content in a vertical scroll area whose size follows the
// window (as wide as the window less 40, at most 300; at most as high as the window less 40, and 500), and an
// optional row of actions. Dialogs are shown over the window with showCommonDialog, which completes with the
// value the dialog closes with (ModalOverlay::closeFrom), or no value when it is dismissed (a tap beside it,
// Escape). Enter presses the focused action, else the default one: the last, the confirming action.

#include <QCoroTask>
#include <QMargins>
#include <QVariant>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QHBoxLayout;

class CommonDialog : public QWidget
{
    Q_OBJECT
public:
    // `contentPadding`: around the content; the alert dialog's own (24 at the sides, 16 below) when none.
    CommonDialog(const QString &title, QWidget *child, QList<QWidget *> actions = {},
                 std::optional<QMargins> contentPadding = std::nullopt, QWidget *parent = nullptr);

    // The content box for a view (window) size: its width and its maximum height.
    static QSize contentBox(QSize view);
    QScrollArea *scrollArea() const
    {
        return m_scroll;
    }
    // A lower cap on the content's height than the window's (the message dialog: 200).
    void setMaxContentHeight(int height);
    QWidget *child() const
    {
        return m_child;
    }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followView();

    QLabel *m_title;
    QScrollArea *m_scroll;
    QWidget *m_child;
    QWidget *m_actions = nullptr;
    int m_maxContentHeight = 500;
};

// Shows `dialog` (a CommonDialog or any other widget) over the window of `context` (scrim of 38 %, the window
// blurred behind it).
QCoro::Task<QVariant> showCommonDialog(QWidget *context, QWidget *dialog);

// The message dialog: the text (selectable, 300 wide, at most 200 high), "取消" (when cancelable: closes with
// false) and "确定" (closes with true); the title is the "tip" text when none is given. The text is plain unless the
// caller built rich text itself, every piece from outside escaped.
QCoro::Task<QVariant> showMessageDialog(QWidget *context, const QString &text, const QString &title = {},
                                        bool cancelable = true, Qt::TextFormat format = Qt::PlainText);
