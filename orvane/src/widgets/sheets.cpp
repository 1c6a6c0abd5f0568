/*
 * Picks how a sheet or extended view appears from the width of the context's window, and builds
 * the matching frame. Windows no wider than Navigator::kMobileMaxWidth get a bottom sheet or a
 * pushed page; wider ones get a modal side sheet. The builder is called once with the chosen
 * SheetType so its content can match. AdaptiveSheetScaffold turns that type into a frame: a bottom
 * sheet with a handle and centred title, a side sheet with its own close button, or a full page
 * scaffold. Each call returns the overlay's or the navigator's result task.
 */
#include "widgets/sheets.h"

#include "widgets/common_button.h"
#include "widgets/modal_overlay.h"
#include "widgets/navigator.h"
#include "widgets/scaffold.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

bool isMobileWindow(const QWidget *context)
{
    // The width is taken from the top-level window, not the context, and a width equal to the
    // limit counts as mobile.
    return context->window()->width() <= Navigator::kMobileMaxWidth;
}

QCoro::Task<QVariant> showModalSideSheet(QWidget *context, QWidget *content, bool blur, int maxWidth)
{
    ModalOverlay::Options options = ModalOverlay::sideSheetOptions(blur);
    options.maxSheetWidth = maxWidth;
    auto *overlay = new ModalOverlay(context, content, options);
    return overlay->exec();
}

QCoro::Task<QVariant> showSheet(QWidget *context, SheetBuilder builder)
{
    if (isMobileWindow(context)) {
        // The builder runs before the overlay exists, and only one SheetType is built per call.
        auto *overlay = new ModalOverlay(context, builder(SheetType::bottomSheet), ModalOverlay::bottomSheetOptions());
        return overlay->exec();
    }
    return showModalSideSheet(context, builder(SheetType::sideSheet), true);
}

QCoro::Task<QVariant> showExtend(QWidget *context, SheetBuilder builder, ExtendProps props)
{
    // A page is pushed only when a navigator is found; otherwise even a mobile window falls back
    // to a side sheet.
    if (isMobileWindow(context) || props.page) {
        if (Navigator *navigator = Navigator::of(context))
            return navigator->push(builder(SheetType::page));
    }
    return showModalSideSheet(context, builder(SheetType::sideSheet), props.blur);
}

QCoro::Task<QVariant> showExtend(QWidget *context, std::function<QWidget *()> page, ExtendProps props)
{
    // The type is ignored, so the same widget serves as page and as side sheet.
    return showExtend(
        context, [page = std::move(page)](SheetType) { return page(); }, props);
}

namespace {

QLabel *sheetTitle(const QString &title)
{
    auto *label = new QLabel(title);
    label->setObjectName(QStringLiteral("sheetTitle"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::current().text(TypeRole::titleLarge).font);
    return label;
}

// The 32 x 4 pill at the top of a bottom sheet.
class DragHandle : public QWidget
{
public:
    DragHandle()
    {
        setFixedSize(32, 4);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::current().scheme().onSurfaceVariant);
        painter.drawRoundedRect(QRectF(rect()), 2, 2);
    }
};

} // namespace

AdaptiveSheetScaffold::AdaptiveSheetScaffold(SheetType type, QWidget *body, const QString &title,
                                             QList<QWidget *> actions, QWidget *parent)
    : QWidget(parent), m_type(type)
{
    setObjectName(QStringLiteral("adaptiveSheetScaffold"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The column holds 16 of space, the 4-high handle, then a 56-high bar. Its stretches centre
    // the title with the actions on the right, and unlike the side sheet it has no close button.
    if (type == SheetType::bottomSheet) {
        column->addSpacing(16);
        column->addWidget(new DragHandle, 0, Qt::AlignHCenter);
        auto *bar = new QWidget;
        bar->setFixedHeight(CommonScaffold::kAppBarHeight);
        auto *row = new QHBoxLayout(bar);
        row->setContentsMargins(8, 0, 8, 0);
        row->addStretch(1);
        row->addWidget(sheetTitle(title));
        row->addStretch(1);
        row->addWidget(genActions(actions));
        column->addWidget(bar);
        column->addWidget(body, 1);
        return;
    }
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("sheetAppBar"));
    bar->setFixedHeight(CommonScaffold::kAppBarHeight);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 0, 0);
    row->addWidget(sheetTitle(title), 1);
    if (type == SheetType::sideSheet) {
        auto *close = new IconButton(Icons::close);
        close->setObjectName(QStringLiteral("sheetCloseButton"));
        close->setToolTip(QStringLiteral("关闭"));
        connect(close, &QAbstractButton::clicked, this, [this] { ModalOverlay::closeFrom(this); });
        // The close button is prepended, so it comes first in the actions row, before the caller's
        // actions.
        actions.prepend(close);
        row->addWidget(genActions(actions));
        column->addWidget(bar);
        column->addWidget(body, 1);
        return;
    }
    // A page: the page scaffold with its automatic back button.
    delete bar;
    column->addWidget(new CommonScaffold(body, {.title = title, .actions = actions}), 1);
}

QSize AdaptiveSheetScaffold::sizeHint() const
{
    // The sheet's preferred size is that of its content column.
    return layout()->sizeHint();
}

void AdaptiveSheetScaffold::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::current().scheme().surface);
    if (m_type == SheetType::bottomSheet) {
        // Rounded top corners of 28, square below.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 28), 28, 28);
    } else {
        // Side sheets and pages get a square fill.
        painter.fillRect(rect(), Theme::current().scheme().surface);
    }
}
