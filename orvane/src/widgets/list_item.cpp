/*
 * Builds the list tile as one horizontal row of an optional leading part, a column with the title
 * and optional subtitle, and an optional trailing part; the parts follow the delegate and are
 * rebuilt whenever it is replaced. A mouse release inside the tile, Enter, Return or Space, and
 * the radio mark's click all end in tap(), which dispatches on the delegate's type. The options
 * dialog and page opening run as coroutines that pass their result to the delegate's onChanged.
 * Below the tile come the containers that stack tiles: with dividers, on rounded filled cards, or
 * in a scroll area.
 */
#include "widgets/list_item.h"

#include "common/num_ext.h"
#include "widgets/accessible_decoration.h"
#include "widgets/accessible_factory.h"
#include "widgets/color_ext.h"
#include "widgets/common_button.h"
#include "widgets/common_card.h"
#include "widgets/focus_ring.h"
#include "widgets/list_controls.h"
#include "widgets/list_item_accessible.h"
#include "widgets/navigator.h"
#include "widgets/options_dialog.h"
#include "widgets/scaffold.h"
#include "widgets/scroll_helpers.h"
#include "widgets/sheets.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QLabel *titleLabel(const QString &title)
{
    auto *label = new QLabel(title);
    // Plain text so a title is never read as rich text; wrapping lets a long title make the tile
    // taller. The font is read once here, with no theme-change hook as the subtitle has.
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::current().text(TypeRole::bodyLarge).font);
    label->setWordWrap(true);
    return label;
}

} // namespace

ListItem::ListItem(const QString &title, Options options, QWidget *parent)
    : ListItem(titleLabel(title), std::move(options), parent)
{
}

ListItem::ListItem(QWidget *title, Options options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_row(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("listItem"));
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    FocusRing::track(this);
    registerAccessibleInterface<ListItem, ListItemAccessible>();
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The defaults give margins 16, 8, 24, 8: minVerticalPadding is added to whatever top and
    // bottom padding is given.
    const QMargins padding = m_options.contentPadding.value_or(QMargins(16, 0, 24, 0));
    m_row->setContentsMargins(padding.left(), padding.top() + m_options.minVerticalPadding, padding.right(),
                              padding.bottom() + m_options.minVerticalPadding);
    m_row->setSpacing(m_options.horizontalTitleGap.value_or(16));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(title);
    // Named even when the caller supplies the title widget: the switch's accessible name and the
    // accessible interface look the title up by this name as a QLabel, so a title that is not a
    // QLabel is not found.
    title->setObjectName(QStringLiteral("itemTitle"));
    if (!m_options.subtitle.isEmpty()) {
        auto *subtitle = new QLabel(m_options.subtitle);
        subtitle->setObjectName(QStringLiteral("itemSubtitle"));
        subtitle->setTextFormat(Qt::PlainText);
        subtitle->setWordWrap(true);
        // Run once now and again on each theme change; the subtitle is the connection's context,
        // so the connection ends with the label.
        const auto restyle = [subtitle] {
            subtitle->setFont(Theme::current().text(TypeRole::bodyMedium).font);
            QPalette palette = subtitle->palette();
            palette.setColor(QPalette::WindowText, Theme::current().scheme().onSurfaceVariant);
            subtitle->setPalette(palette);
        };
        connect(&Theme::current(), &Theme::changed, subtitle, restyle);
        restyle();
        texts->addWidget(subtitle);
    }
    // Stretch 1 gives the texts all spare width, keeping leading and trailing parts at their own
    // size.
    m_row->addLayout(texts, 1);
    connect(&Theme::current(), &Theme::changed, this, qOverload<>(&QWidget::update));
    // Called last, once the text column is in the row, so a leading part is inserted before it and
    // the title already exists to name the switch.
    rebuildParts();
}

QSize ListItem::minimumSizeHint() const
{
    // Never below the tile's minimum height: 56 for one line, 72 with a subtitle, unless given.
    const int least = m_options.minTileHeight.value_or(m_options.subtitle.isEmpty() ? 56 : 72);
    const QSize laid = layout()->minimumSize();
    return {laid.width(), std::max(laid.height(), least)};
}

QSize ListItem::sizeHint() const
{
    const QSize laid = layout()->sizeHint();
    // The width comes from the layout; the height never drops below the minimum hint's.
    return {laid.width(), std::max(laid.height(), minimumSizeHint().height())};
}

void ListItem::setDelegate(ListItemDelegate delegate)
{
    // Only the delegate changes; subtitle, padding and onTap stay as built.
    m_options.delegate = std::move(delegate);
    rebuildParts();
}

void ListItem::rebuildParts()
{
    // Later: the old switch may be the sender of the change that brought the new delegate.
    for (QWidget *part : {m_leading, m_trailing}) {
        if (!part)
            continue;
        m_row->removeWidget(part);
        // Hidden and unparented at once, so the old part leaves the tile before its deferred
        // deletion.
        part->hide();
        part->setParent(nullptr);
        part->deleteLater();
    }
    m_leading = m_trailing = nullptr;
    if (const auto *d = std::get_if<SwitchDelegate>(&m_options.delegate)) {
        // The switch starts at the delegate's value; toggling it flips only the switch until the
        // host hands over a new delegate.
        auto *toggle = new CommonSwitch(d->value);
        toggle->setObjectName(QStringLiteral("itemSwitch"));
        // The switch is the tile's input: named by the tile's title.
        if (const auto *title = findChild<QLabel *>(QStringLiteral("itemTitle")))
            toggle->setAccessibleName(title->text());
        // The callback is copied because d points into the variant, which the next setDelegate
        // replaces.
        const auto onChanged = d->onChanged;
        connect(toggle, &QAbstractButton::toggled, this, [onChanged](bool value) {
            if (onChanged)
                onChanged(value);
        });
        m_trailing = toggle;
    } else if (const auto *d = std::get_if<RadioDelegate>(&m_options.delegate)) {
        // An unset value is never selected, even against an unset group value, although two
        // invalid QVariants compare equal.
        auto *mark = new RadioMark(d->value.isValid() && d->value == d->groupValue);
        mark->setObjectName(QStringLiteral("itemRadio"));
        // The tile, not the mark, takes focus; clicks on the mark go through tap() like clicks on
        // the tile.
        mark->setFocusPolicy(Qt::NoFocus);
        connect(mark, &QAbstractButton::clicked, this, &ListItem::tap);
        m_leading = mark;
    } else if (std::holds_alternative<OpenDelegate>(m_options.delegate)) {
        auto *chevron = new QLabel(QString(QChar(Icons::chevronRight)));
        chevron->setTextFormat(Qt::PlainText);
        chevron->setFont(Theme::iconFont(20));
        markAsDecoration(chevron);
        m_trailing = chevron;
    }
    // The leading part goes before the text column, the trailing part after it.
    if (m_leading)
        m_row->insertWidget(0, m_leading, 0, Qt::AlignVCenter);
    if (m_trailing)
        m_row->addWidget(m_trailing, 0, Qt::AlignVCenter);
}

bool ListItem::isTappable() const
{
    const auto *plain = std::get_if<Delegate>(&m_options.delegate);
    // A plain delegate with no onTap is not tappable; every other delegate is, even without its
    // own callback.
    return !plain || bool(m_options.onTap);
}

// The switch case reports the negation of the delegate's value, not of the switch, so repeated
// taps with no new delegate report the same value.
void ListItem::tap()
{
    std::visit(
        [this](const auto &d) {
            using D = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<D, Delegate>) {
                if (m_options.onTap)
                    m_options.onTap();
            } else if constexpr (std::is_same_v<D, SwitchDelegate>) {
                if (d.onChanged)
                    d.onChanged(!d.value);
            } else if constexpr (std::is_same_v<D, RadioDelegate>) {
                if (d.onTap)
                    d.onTap();
            } else if constexpr (std::is_same_v<D, OptionsDelegate>) {
                openOptions(d);
            } else if constexpr (std::is_same_v<D, OpenDelegate>) {
                openPage(d);
            }
        },
        m_options.delegate);
}

void ListItem::openOptions(OptionsDelegate delegate)
{
    // The delegate is held by the coroutine: the result goes to the tile that opened the dialog.
    [](QWidget *context, OptionsDelegate d) -> QCoro::Task<> {
        // Suspends until the dialog closes. The lambda takes its arguments by value, so the
        // delegate lives in the coroutine frame after openOptions has returned.
        const QVariant result = co_await showOptionsDialog(context, d.title, d.options, d.value, d.textBuilder);
        if (d.onChanged)
            d.onChanged(result);
    }(this, std::move(delegate));
}

void ListItem::openPage(OpenDelegate delegate)
{
    Navigator *navigator = Navigator::of(this);
    // No navigator above the tile or no page factory: the tap does nothing. The tile passes to the
    // coroutine as a QPointer, which turns null if the tile is destroyed while the page is open.
    if (!navigator || !delegate.page)
        return;
    // Mobile-wide: the tile grows into the page; wider: the page is pushed as a full page.
    [](Navigator *navigator, QPointer<QWidget> tile, OpenDelegate d) -> QCoro::Task<> {
        // Separate statements: GCC 12 miscompiles co_await inside a conditional expression.
        QVariant result;
        // On a mobile view the page is built from the factory right away; otherwise showExtend
        // gets the factory itself.
        if (navigator->isMobile())
            result = co_await navigator->pushFromTile(d.page(), tile);
        else
            result = co_await showExtend(tile, d.page, ExtendProps{.page = true});
        // Runs once the page is popped, with its result.
        if (d.onChanged)
            d.onChanged(result);
    }(navigator, this, std::move(delegate));
}

void ListItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor layer =
        ColorExtension::stateLayer(Theme::current().scheme().onSurface, underMouse() || hasFocus(), m_pressed);
    painter.fillRect(rect(), layer);
    if (FocusRing::shown(this))
        FocusRing::paint(painter, QRectF(rect()), 0);
}

void ListItem::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    update();
}

void ListItem::mouseReleaseEvent(QMouseEvent *event)
{
    // A release with no press recorded here goes to QWidget untouched.
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    update();
    // Releasing outside the tile clears the press without tapping, so dragging off cancels.
    if (rect().contains(event->position().toPoint()))
        tap();
}

void ListItem::keyPressEvent(QKeyEvent *event)
{
    // Each of these keys taps at once on key press; every other key goes to QWidget.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

ListHeader::ListHeader(const QString &title, QList<QWidget *> actions, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("listHeader"));
    // The scale is read once: the label restyles on theme changes, the margins do not.
    const double scale = Theme::current().textScale();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(int(NumExt::mAp(16, scale)), int(NumExt::mAp(24, scale)), int(NumExt::mAp(8, scale)),
                            int(NumExt::mAp(8, scale)));
    auto *label = new QLabel(title);
    label->setObjectName(QStringLiteral("headerTitle"));
    label->setTextFormat(Qt::PlainText);
    const auto restyle = [label] {
        TextStyle style = Theme::current().text(TypeRole::labelLarge);
        style.font.setWeight(QFont::DemiBold);
        label->setFont(style.font);
        QPalette palette = label->palette();
        // The colour is opacity80 of on-surface-variant, and the weight DemiBold, set after the
        // role's font is copied.
        palette.setColor(QPalette::WindowText, ColorExtension::opacity80(Theme::current().scheme().onSurfaceVariant));
        label->setPalette(palette);
    };
    connect(&Theme::current(), &Theme::changed, label, restyle);
    restyle();
    row->addWidget(label, 1);
    row->addWidget(genActions(actions), 0, Qt::AlignRight | Qt::AlignVCenter);
}

QWidget *generateSection(const QList<QWidget *> &items)
{
    auto *section = new QWidget;
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Three items give item, divider, item, divider, item; no items give an empty widget.
    for (int i = 0; i < items.size(); ++i) {
        if (i > 0)
            column->addWidget(new Divider);
        column->addWidget(items[i]);
    }
    return section;
}

namespace {

// A column whose corners are cut round (the section block of generateSectionV2).
class RoundedBlock : public QWidget
{
public:
    explicit RoundedBlock(double radius) : m_radius(radius) {}

protected:
    // The mask depends on the size, so it is rebuilt on every resize; it clips the children too,
    // which cuts the corner cards round along the polygon's steps.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

private:
    double m_radius;
};

} // namespace

QWidget *generateSectionV2(const QList<QWidget *> &items, const QString &title)
{
    auto *section = new QWidget;
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The header needs items, but the block is added even when empty.
    if (!items.isEmpty())
        column->addWidget(new ListHeader(title));
    auto *block = new RoundedBlock(18);
    block->setObjectName(QStringLiteral("sectionBlock"));
    auto *blockColumn = new QVBoxLayout(block);
    blockColumn->setContentsMargins(0, 0, 0, 0);
    blockColumn->setSpacing(0);
    for (int i = 0; i < items.size(); ++i) {
        if (i > 0) {
            auto *gap = new Divider;
            gap->setTransparent(true);
            // A transparent divider two high, the gap between cards.
            gap->setFixedHeight(2);
            blockColumn->addWidget(gap);
        }
        // Each item sits on a filled card of radius 4 inside the block of radius 18.
        blockColumn->addWidget(new CommonCard(items[i], {.type = CommonCardType::filled, .radius = 4.0}));
    }
    column->addWidget(block);
    return section;
}

QWidget *generateListView(const QList<QWidget *> &items)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("listView"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width; the final stretch keeps items packed at the top.
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    for (QWidget *item : items)
        column->addWidget(item);
    column->addStretch(1);
    scroll->setWidget(content);
    BaseScrollBehavior::install(scroll);
    return scroll;
}
