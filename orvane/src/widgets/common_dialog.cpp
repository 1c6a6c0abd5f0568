/*
 * Builds the dialog frame: a wrapped title, the child in a vertical-only scroll area, and an
 * optional right-aligned row of actions, on a painted rounded surface. followView fixes the scroll
 * area's size from the child's wanted height, the window's content box and m_maxContentHeight; it
 * reruns on window resize, on the child's layout requests, on show and on a new cap.
 * showCommonDialog hands a dialog to a ModalOverlay and returns its result; showMessageDialog
 * builds a text dialog whose buttons close it with true or false.
 */
#include "widgets/common_dialog.h"

#include "l10n/app_localizations.h"
#include "widgets/common_button.h"
#include "widgets/modal_overlay.h"
#include "widgets/scroll_helpers.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Outer padding: top and bottom of the frame, and the sides of title and actions.
constexpr int kPadding = 24;
}

CommonDialog::CommonDialog(const QString &title, QWidget *child, QList<QWidget *> actions,
                           std::optional<QMargins> contentPadding, QWidget *parent)
    : QWidget(parent), m_title(new QLabel(title)), m_scroll(new QScrollArea), m_child(child)
{
    setObjectName(QStringLiteral("commonDialog"));
    const TextStyle titleStyle = Theme::current().text(TypeRole::headlineSmall);
    m_title->setFont(titleStyle.font);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setObjectName(QStringLiteral("dialogTitle"));

    m_scroll->setWidget(child);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus); // Tab goes to the controls; the area follows the focus
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No background is auto-filled, so the rounded surface from paintEvent shows through the
    // scroll area and child.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    child->setAutoFillBackground(false);
    BaseScrollBehavior::install(m_scroll);

    auto *layout = new QVBoxLayout(this);
    // Sides are 0 here so each row sets its own, letting the content padding differ per dialog.
    layout->setContentsMargins(0, kPadding, 0, kPadding);
    layout->setSpacing(0);
    auto *titleBox = new QHBoxLayout;
    titleBox->setContentsMargins(kPadding, 0, kPadding, 16);
    titleBox->addWidget(m_title);
    layout->addLayout(titleBox);
    auto *contentBox = new QHBoxLayout;
    contentBox->setContentsMargins(contentPadding.value_or(QMargins(kPadding, 0, kPadding, 0)));
    contentBox->addWidget(m_scroll);
    layout->addLayout(contentBox);
    if (!actions.isEmpty()) {
        m_actions = new QWidget;
        auto *row = new QHBoxLayout(m_actions);
        row->setContentsMargins(kPadding, 24, kPadding, 0);
        row->setSpacing(8);
        // The stretch pushes the actions to the right edge.
        row->addStretch(1);
        for (QWidget *action : actions)
            row->addWidget(action);
        layout->addWidget(m_actions);
    }
    connect(&Theme::current(), &Theme::changed, this, qOverload<>(&QWidget::update));
    // The child's layout requests refit the scroll area through eventFilter.
    child->installEventFilter(this);
    followView();
}

QSize CommonDialog::contentBox(QSize view)
{
    // A 1000 × 800 window gives 300 × 500; a 320 × 400 one gives 280 × 360. Tiny windows can give
    // negative sizes, clamped in followView.
    return {std::min(300, view.width() - 40), std::min(view.height() - 40, 500)};
}

void CommonDialog::followView()
{
    // While the dialog is its own window (not yet placed), a 1000 × 800 view is assumed.
    const QSize box = contentBox(window() == this ? QSize(1000, 800) : window()->size());
    const int width = std::max(0, box.width());
    // Height-for-width is asked at the final width, so wrapped text is measured as it will lay
    // out.
    const int wanted = m_child->hasHeightForWidth() ? m_child->heightForWidth(width) : m_child->sizeHint().height();
    // The height is the child's wanted height clamped to 0 and the smaller of box height and cap.
    // Message dialog: wanted 350, box 500, cap 200 gives 200, and the rest scrolls.
    m_scroll->setFixedSize(width, std::clamp(wanted, 0, std::max(0, std::min(box.height(), m_maxContentHeight))));
    updateGeometry();
}

void CommonDialog::setMaxContentHeight(int height)
{
    m_maxContentHeight = height;
    followView();
}

void CommonDialog::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The top-level window is known only once shown, so the filter is attached here, any earlier
    // one removed first.
    window()->removeEventFilter(this);
    window()->installEventFilter(this);
    followView();
}

bool CommonDialog::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == window() && event->type() == QEvent::Resize) ||
        (watched == m_child && event->type() == QEvent::LayoutRequest))
        followView();
    return QWidget::eventFilter(watched, event);
}

void CommonDialog::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Only Enter with no modifier other than the keypad one is handled, and only when there is an
    // action row.
    if (!enter || !m_actions || (event->modifiers() & ~Qt::KeypadModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The focused action, else the default one: the last, where the confirming action sits.
    QList<QAbstractButton *> buttons = m_actions->findChildren<QAbstractButton *>();
    // Hidden or disabled buttons cannot be the target; with none left, Enter gets the default
    // handling.
    buttons.removeIf([](const QAbstractButton *button) { return !button->isVisible() || !button->isEnabled(); });
    if (buttons.isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    auto focused = std::find_if(buttons.begin(), buttons.end(),
                                [](const QAbstractButton *button) { return button->hasFocus(); });
    (focused != buttons.end() ? *focused : buttons.last())->click();
}

QSize CommonDialog::sizeHint() const
{
    // The layout's hint includes the scroll area's fixed size set by followView.
    return layout()->sizeHint();
}

void CommonDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::current().scheme().surfaceContainerHigh);
    painter.drawRoundedRect(QRectF(rect()), Theme::kDialogRadius, Theme::kDialogRadius);
}

QCoro::Task<QVariant> showCommonDialog(QWidget *context, QWidget *dialog)
{
    auto *overlay = new ModalOverlay(context, dialog, ModalOverlay::dialogOptions());
    return overlay->exec();
}

QCoro::Task<QVariant> showMessageDialog(QWidget *context, const QString &text, const QString &title, bool cancelable,
                                        Qt::TextFormat format)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("messageText"));
    label->setTextFormat(format);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setFont(Theme::current().text(TypeRole::labelLarge).font);
    // Cancel is added first so confirm is last, the default that Enter presses.
    QList<QWidget *> actions;
    if (cancelable) {
        auto *cancel = new CommonButton(appLocalizations().cancel(), CommonButton::Kind::text);
        cancel->setObjectName(QStringLiteral("cancelButton"));
        actions.append(cancel);
        // The button is the connection's context, so the connection ends with it.
        QObject::connect(cancel, &QAbstractButton::clicked, cancel,
                         [cancel] { ModalOverlay::closeFrom(cancel, false); });
    }
    auto *confirm = new CommonButton(appLocalizations().confirm(), CommonButton::Kind::text);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    actions.append(confirm);
    QObject::connect(confirm, &QAbstractButton::clicked, confirm,
                     [confirm] { ModalOverlay::closeFrom(confirm, true); });
    // An empty title shows the localized "tip" text.
    const QString shownTitle = title.isEmpty() ? appLocalizations().tip() : title;
    auto *dialog = new CommonDialog(shownTitle, label, actions);
    dialog->setMaxContentHeight(200);
    return showCommonDialog(context, dialog);
}
