/*
 * Wraps the page content with a fixed-width navigation sidebar holding a brand tile, a list of
 * navigation entries and a version box. The sidebar is driven by the NavigationState given to
 * setNavigationState. That call hides the sidebar in mobile view mode and rebuilds the list only
 * when the items or the locale change; otherwise it just moves the selection. Clicks and keyboard
 * activation map the row back to the entry's label and hand it to selectNavigationItem. A theme
 * change rebuilds the palette, the style sheet and the list, so the icons take the new colours.
 * Each resize of the content stores the view width left beside it in the side-width provider.
 */
#include "screens/shell/app_sidebar_container.h"

#include "enum/enum_table.h"
#include "l10n/app_localizations.h"
#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "screens/common/themed_label.h"
#include "screens/shell/navigation_selection.h"
#include "widgets/color_ext.h"
#include "widgets/focus_ring.h"
#include "widgets/focus_ring_delegate.h"
#include "widgets/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The application's mark: a rounded tile in the strongest container colour with the initial in primary, which the
// scheme keeps apart from that container in both themes.
class AppIcon : public QWidget
{
public:
    // Colours are read at paint time, so a repaint on each theme change is enough to follow the
    // theme.
    explicit AppIcon(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("appIcon"));
        setFixedSize(50, 50);
        connect(&Theme::current(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 14, 14);
        painter.fillPath(tile, Theme::current().scheme().surfaceContainerHighest);
        QFont font = painter.font();
        font.setPixelSize(26);
        font.setWeight(QFont::Black);
        painter.setFont(font);
        painter.setPen(Theme::current().scheme().primary);
        // Moved up by one pixel, like the image it stands for.
        painter.drawText(QRectF(rect()).translated(0, -1), Qt::AlignCenter, QStringLiteral("V"));
    }
};

// The rounded box of the version, in the surface colour.
class VersionBox : public QWidget
{
public:
    explicit VersionBox(QWidget *parent) : QWidget(parent)
    {
        connect(&Theme::current(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    // Only the rounded background is painted here; the labels laid out inside draw themselves.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::current().scheme().surface);
        painter.drawRoundedRect(QRectF(rect()), 14, 14);
    }
};

// Shorthand for a ThemedLabel with a set weight. The colour is picked by a function of the scheme,
// such as sidebarText or mutedOnSurface.
ThemedLabel *text(const QString &value, TypeRole role, QFont::Weight weight, ThemedLabel::ColorRole color,
                  QWidget *parent)
{
    auto *label = new ThemedLabel(value, role, std::move(color), parent);
    label->setWeight(weight);
    return label;
}

QColor sidebarText(const ColorScheme &s)
{
    return s.onSurface;
}

QColor mutedOnSurface(const ColorScheme &s)
{
    return ColorExtension::opacity60(s.onSurface);
}

// The entry's glyph of the Material icon font as an icon.
QIcon glyphIcon(const QString &glyph, const QColor &color)
{
    // The glyph is drawn at 40 pixels on a 48-pixel pixmap, and the list shows it at its 22-pixel
    // icon size. The colour is baked into the pixmap, so a theme change needs new icons.
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font(QStringLiteral("Material Icons"));
    font.setPixelSize(40);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, glyph);
    return QIcon(pixmap);
}

QString rgba(const QColor &color)
{
    // Formats a colour for the style sheet, with alpha as QColor's 0–255 integer.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

} // namespace

AppSidebarContainer::AppSidebarContainer(QWidget *child, ProviderContainer &container, const QString &version,
                                         QWidget *parent)
    : QWidget(parent), m_container(container), m_child(child)
{
    setObjectName(QStringLiteral("appSidebarContainer"));
    m_sidebar = new QWidget(this);
    m_sidebar->setObjectName(QStringLiteral("sidebar"));
    m_sidebar->setFixedWidth(sidebarWidth);
    m_sidebar->setAutoFillBackground(true);

    auto *column = new QVBoxLayout(m_sidebar);
    column->setContentsMargins(0, 10, 0, 0);
    column->setSpacing(0);
    auto *brand = new QHBoxLayout;
    brand->setContentsMargins(16, 4, 16, 12);
    brand->setSpacing(12);
    brand->addWidget(new AppIcon(m_sidebar));
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    names->addStretch();
    names->addWidget(text(QStringLiteral("Velmora"), TypeRole::titleMedium, QFont::ExtraBold, sidebarText, m_sidebar));
    names->addWidget(text(QStringLiteral("Orvane"), TypeRole::bodySmall, QFont::Normal, mutedOnSurface, m_sidebar));
    names->addStretch();
    brand->addLayout(names, 1);
    column->addLayout(brand);

    // The list is the only focusable part of the sidebar; the brand and version widgets are
    // painted only.
    m_rail = new QListWidget(m_sidebar);
    m_rail->setObjectName(QStringLiteral("navigationRail"));
    m_rail->setFrameShape(QFrame::NoFrame);
    m_rail->setIconSize(QSize(22, 22));
    m_rail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Clicks pass through select, which checks the row against the current state before
    // navigating.
    connect(m_rail, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { select(m_rail->row(item)); });
    // From the keyboard: Tab reaches the entries, the arrows walk them, Enter opens the focused one.
    m_rail->setItemDelegate(new FocusRingDelegate(24, m_rail));
    FocusRing::track(m_rail);
    // Enter on the focused entry arrives as itemActivated. If a click also activates under the
    // style, select simply picks the same entry again.
    connect(m_rail, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { select(m_rail->row(item)); });
    auto *rail = new QVBoxLayout;
    rail->setContentsMargins(10, 0, 10, 0);
    rail->addWidget(m_rail, 1);

    auto *versionBox = new VersionBox(m_sidebar);
    versionBox->setObjectName(QStringLiteral("versionBox"));
    auto *versionColumn = new QVBoxLayout(versionBox);
    versionColumn->setContentsMargins(12, 10, 12, 10);
    versionColumn->setSpacing(4);
    versionColumn->addWidget(
        text(QStringLiteral("当前版本"), TypeRole::labelSmall, QFont::DemiBold, mutedOnSurface, versionBox));
    QLabel *versionText =
        text(QStringLiteral("v") + version, TypeRole::bodyMedium, QFont::Bold, sidebarText, versionBox);
    versionText->setObjectName(QStringLiteral("versionText"));
    versionColumn->addWidget(versionText);
    auto *versionInset = new QVBoxLayout;
    versionInset->setContentsMargins(10, 8, 10, 14);
    versionInset->addWidget(versionBox);
    rail->addLayout(versionInset);
    column->addLayout(rail, 1);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_sidebar);
    row->addWidget(child, 1);
    // The sidebar stays hidden until a navigation state says the view is not mobile.
    m_sidebar->hide();
    // The filter watches the content's resizes so that the side width can be stored again.
    child->installEventFilter(this);
    connect(&Theme::current(), &Theme::changed, this, &AppSidebarContainer::restyle);
    // Called once at construction to set the palette and style. m_state is still empty at that
    // point, so the list stays empty.
    restyle();
}

void AppSidebarContainer::restyle()
{
    const ColorScheme &s = Theme::current().scheme();
    QPalette surface = m_sidebar->palette();
    // The sidebar background comes from autofill with the palette's window colour.
    surface.setColor(QPalette::Window, s.surfaceContainer);
    m_sidebar->setPalette(surface);
    QFont label = Theme::current().text(TypeRole::labelLarge).font;
    // Scheme colours are written into the style sheet as rgba text. For example, the selected
    // entry's background is primary at 15% opacity.
    m_rail->setStyleSheet(QStringLiteral("QListWidget { background: transparent; outline: none; }"
                                         " QListWidget::item { padding: 10px 8px; border-radius: 24px;"
                                         " font-size: %1px; font-weight: 500; color: %2; }"
                                         " QListWidget::item:selected { background: %3; color: %4; font-weight: 700; }")
                              .arg(label.pixelSize())
                              .arg(rgba(ColorExtension::opacity80(s.onSurface)),
                                   rgba(ColorExtension::opacity15(s.primary)), rgba(s.onSurface)));
    // The list is refilled so the icon pixmaps are redrawn in the new onSurface colour.
    refillRail();
}

void AppSidebarContainer::refillRail()
{
    // Signals are blocked so that clearing and refilling do not emit selection changes.
    const QSignalBlocker blocker(m_rail);
    m_rail->clear();
    if (!m_state)
        return;
    for (const NavigationItem &item : m_state->navigationItems) {
        auto *entry = new QListWidgetItem(glyphIcon(item.icon, Theme::current().scheme().onSurface),
                                          appLocalizations().lookupByName(enumName(item.label)), m_rail);
        // The label's enum value is kept on each item as an int.
        entry->setData(Qt::UserRole, int(item.label));
    }
    m_rail->setCurrentRow(m_state->currentIndex());
}

void AppSidebarContainer::setNavigationState(const NavigationState &state)
{
    // A state that differs only in currentIndex keeps the items and just moves the selection. A
    // new locale forces a refill so the labels are looked up again.
    const bool itemsChanged =
        !m_state || m_state->navigationItems != state.navigationItems || m_state->locale != state.locale;
    m_state = state;
    // Visibility is set on every call, since the view mode can change without the items changing.
    m_sidebar->setVisible(state.viewMode != ViewMode::mobile);
    if (itemsChanged) {
        refillRail();
        return;
    }
    // Signals are blocked so that moving the highlight does not emit selection changes.
    const QSignalBlocker blocker(m_rail);
    m_rail->setCurrentRow(state.currentIndex());
}

void AppSidebarContainer::select(int row)
{
    // Rows outside the current items, for example -1, are ignored.
    if (!m_state || row < 0 || row >= m_state->navigationItems.size())
        return;
    selectNavigationItem(m_container, m_state->navigationItems[row].label);
}

bool AppSidebarContainer::eventFilter(QObject *watched, QEvent *event)
{
    // The store is queued on the event loop instead of running inside the resize event.
    if (watched == m_child && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, &AppSidebarContainer::storeSideWidth);
    return QWidget::eventFilter(watched, event);
}

void AppSidebarContainer::storeSideWidth()
{
    // The side width is the stored view width minus the content width. For example, a view of 1200
    // with content 960 stores 240.
    const double viewWidth = m_container.read(viewSizeProvider).width;
    m_container.notifier(sideWidthProvider).setState(viewWidth - m_child->width());
}
