#pragma once

// Material 3's outlined text field for a short text that may wrap: one to three lines high (a longer text scrolls
// inside), the label inside the outline while the field is empty and unfocused and floating on the outline's top
// edge otherwise, the outline and label in the primary colour while focused and in the error colour while the
// field shows an error. Enter submits instead of breaking the line; Tab leaves the field.
//
//     auto *field = new OutlinedTextField(QStringLiteral("Value"), initialText);
//     connect(field, &OutlinedTextField::submitted, this, &Dialog::submit);
//     field->setError(!valid);

#include <QPlainTextEdit>
#include <QWidget>

class OutlinedTextField : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxVisibleLines = 3;

    OutlinedTextField(const QString &label, const QString &text, QWidget *parent = nullptr);

    QPlainTextEdit *editor() const
    {
        return m_editor;
    }
    QString text() const;
    int visibleLines() const;
    bool isLabelFloating() const;
    void setError(bool error);
    bool hasError() const
    {
        return m_error;
    }

Q_SIGNALS:
    void submitted();
    // The user changed the text.
    void edited();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitHeight();
    QColor accent() const;

    QString m_label;
    QPlainTextEdit *m_editor;
    bool m_error = false;
};
