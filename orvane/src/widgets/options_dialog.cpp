/*
 * Builds an options dialog: a column of ListItem rows with radio delegates, one per option, given
 * to CommonDialog as its content. Choosing a row closes the enclosing ModalOverlay with that row's
 * option through closeFrom. optionList writes the row that matches the current value through the
 * pointer it is given; showEvent scrolls to m_current and focuses it on the next event-loop turn
 * when it is set.
 */
#include "widgets/options_dialog.h"

#include "widgets/list_item.h"
#include "widgets/modal_overlay.h"

#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QWidget *optionList(const QVariantList &options, const QVariant &value,
                    const std::function<QString(const QVariant &)> &textBuilder, QWidget **current)
{
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const QVariant &option : options) {
        auto *item =
            new ListItem(textBuilder(option),
                         {.contentPadding = QMargins(12, 0, 16, 0), .horizontalTitleGap = 8, .minVerticalPadding = 12});
        // closeFrom walks up from the row to the nearest ModalOverlay; outside one it returns
        // false and nothing closes.
        item->setDelegate(RadioDelegate{option, value, [item, option] { ModalOverlay::closeFrom(item, option); }});
        item->setObjectName(QStringLiteral("option"));
        column->addWidget(item);
        // An invalid value marks no row; when several options equal the value, the last of them is
        // recorded.
        if (value.isValid() && option == value)
            *current = item;
    }
    return list;
}

} // namespace

OptionsDialog::OptionsDialog(const QString &title, const QVariantList &options, const QVariant &value,
                             std::function<QString(const QVariant &)> textBuilder, QWidget *parent)
    : CommonDialog(title, optionList(options, value, textBuilder, &m_current), {}, QMargins(8, 16, 8, 16), parent)
{
}

void OptionsDialog::showEvent(QShowEvent *event)
{
    CommonDialog::showEvent(event);
    if (m_current) {
        // The current choice in view and in focus when a long list opens.
        QTimer::singleShot(0, this, [this] {
            scrollArea()->ensureWidgetVisible(m_current, 0, 0);
            m_current->setFocus(Qt::OtherFocusReason);
        });
    }
}

QCoro::Task<QVariant> showOptionsDialog(QWidget *context, const QString &title, const QVariantList &options,
                                        const QVariant &value, std::function<QString(const QVariant &)> textBuilder)
{
    return showCommonDialog(context, new OptionsDialog(title, options, value, std::move(textBuilder)));
}
