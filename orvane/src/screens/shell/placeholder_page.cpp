/*
 * Wraps a centred note in a scaffold that carries the title; the page holds only that scaffold,
 * with no margins.
 */
#include "screens/shell/placeholder_page.h"

#include "screens/common/themed_label.h"
#include "widgets/scaffold.h"

#include <QVBoxLayout>

PlaceholderPage::PlaceholderPage(const QString &title, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("placeholderPage"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    // The note's colour is taken from the scheme's onSurfaceVariant through a function rather than
    // given as a fixed colour.
    auto *note = new ThemedLabel(
        QStringLiteral("敬请期待"), TypeRole::bodyMedium,
        [](const ColorScheme &scheme) { return scheme.onSurfaceVariant; }, body);
    note->setAlignment(Qt::AlignCenter);
    column->addWidget(note);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new BaseScaffold(title, {}, body));
}
