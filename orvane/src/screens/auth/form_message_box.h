#pragma once

// A message of a sign-in form in a rounded box: an error in the theme's error-container colours, or a notice with
// a warning icon in the tertiary-container colours. The error box hides itself while its text is empty and keeps
// the room of one line meanwhile, so that the form does not move when an error appears.

#include <QWidget>

class QLabel;

class FormMessageBox : public QWidget
{
    Q_OBJECT
public:
    enum class Kind
    {
        error,
        warning,
    };

    FormMessageBox(Kind kind, const QString &name, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void restyle();

    Kind m_kind;
    QLabel *m_icon = nullptr;
    QLabel *m_text;
};
