// Builds every element of the kit in the light and the dark theme at a mobile and a desktop width, and saves
// the grabs under build/tests/widget_gallery/ to look at (they are not compared with anything).

#include "support/posted_events_run.h"
#include "support/test_registry.h"
#include "widgets/animated_boxes.h"
#include "widgets/card_grid.h"
#include "widgets/center_error_overlay.h"
#include "widgets/common_button.h"
#include "widgets/common_card.h"
#include "widgets/common_tab_bar.h"
#include "widgets/country_emoji.h"
#include "widgets/donut_chart.h"
#include "widgets/emoji_text.h"
#include "widgets/empty_states.h"
#include "widgets/line_chart.h"
#include "widgets/small_elements.h"
#include "widgets/status_manager.h"
#include "widgets/theme.h"
#include "widgets/tooltip_text.h"

#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "screens/common/list_input_page.h"
#include "widgets/add_dialog.h"
#include "widgets/common_dialog.h"
#include "widgets/list_controls.h"
#include "widgets/list_item.h"
#include "widgets/modal_overlay.h"
#include "widgets/navigator.h"
#include "widgets/options_dialog.h"
#include "widgets/reorderable_column.h"
#include "widgets/scaffold.h"
#include "widgets/sheets.h"
#include "widgets/super_grid.h"

#include <QCoroTask>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

// gallery and pages each run over the same four light/dark, mobile/desktop rows. Both save grabs
// into one widget_gallery folder, named by data tag.
class WidgetGalleryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void gallery_data();
    void gallery();
    // Reusing gallery_data gives pages the same rows, so every page grab has a gallery grab with
    // the same tag.
    void pages_data()
    {
        gallery_data();
    }
    // Scaffold, list items, dialogs, sheets, the list input page, the editable grid and a route transition.
    void pages();
};

namespace {

// Children are centred vertically and packed to the left by the trailing stretch. The margins
// match column, so rows and columns inside a card line up.
QWidget *row(std::initializer_list<QWidget *> children)
{
    auto *box = new QWidget;
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(16, 8, 16, 16);
    layout->setSpacing(8);
    for (QWidget *child : children)
        layout->addWidget(child, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return box;
}

// Unlike row, no stretch is added, so the children share the height that the layout gives.
QWidget *column(std::initializer_list<QWidget *> children)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 8, 16, 16);
    layout->setSpacing(8);
    for (QWidget *child : children)
        layout->addWidget(child);
    return box;
}

// Returns the widget it was given, so that a fixed-size widget can be written inline in an
// initializer list.
QWidget *sized(QWidget *widget, int width, int height)
{
    widget->setFixedSize(width, height);
    return widget;
}

// The font is read from the current theme at creation time. The label therefore follows whichever
// theme setTheme applied before the page was built.
QLabel *body(const QString &text)
{
    auto *label = new QLabel(text);
    label->setFont(Theme::current().text(TypeRole::bodyMedium).font);
    label->setWordWrap(true);
    return label;
}

// One card of the gallery: a titled CommonCard around the element.
CommonCard *entry(const QString &title, char16_t icon, QWidget *content, CommonCardType type = CommonCardType::plain)
{
    return new CommonCard(content, {.type = type, .info = Info{title, icon}});
}

// A width of 600 or less counts as mobile, with a 4-column grid instead of 8. half always spans 4
// columns: a full row on mobile and half a row on desktop. full spans every column. The caller
// owns the returned page, and every element belongs to it.
QWidget *buildGallery(int width)
{
    auto *page = new QWidget;
    page->setObjectName("gallery");
    page->setAutoFillBackground(true);
    const bool mobile = width <= 600;
    const int columns = mobile ? 4 : 8;
    const int half = 4;
    const int full = mobile ? 4 : 8;
    auto *grid = new GridLayout(columns, 16, 16);
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->addLayout(grid);
    outer->addStretch(1);

    auto *compact = new CommonButton("紧凑", CommonButton::Kind::tonal);
    compact->setCompact(true);
    auto *disabled = new CommonButton("Disabled", CommonButton::Kind::filled);
    disabled->setEnabled(false);
    grid->addCard(entry("Buttons", Icons::bolt,
                        column({row({new CommonButton("确定", CommonButton::Kind::filled),
                                     new CommonButton("Tonal", CommonButton::Kind::tonal),
                                     new CommonButton("重试", CommonButton::Kind::text)}),
                                row({compact, disabled, new IconButton(Icons::close)})})),
                  half);

    // Only the two plain cards get a press handler, which is empty here. The filled pair have
    // none.
    auto *selectedPlain = new CommonCard(body("plain, selected"), {.type = CommonCardType::plain, .selected = true});
    selectedPlain->setOnPressed([] {});
    auto *plain = new CommonCard(body("plain"), {.type = CommonCardType::plain});
    plain->setOnPressed([] {});
    auto *filledSelected = new CommonCard(body("filled, selected"), {.type = CommonCardType::filled, .selected = true});
    auto *filled = new CommonCard(body("filled"), {.type = CommonCardType::filled});
    // Each card's content is item 0 of its layout. The inner margins are set on that content
    // widget rather than on the card.
    for (QWidget *card : {selectedPlain->layout()->itemAt(0)->widget(), plain->layout()->itemAt(0)->widget(),
                          filledSelected->layout()->itemAt(0)->widget(), filled->layout()->itemAt(0)->widget()})
        card->setContentsMargins(12, 12, 12, 12);
    auto *cards = new QWidget;
    // The four cards go into a nested 2-column grid that is parented to cards.
    auto *cardGrid = new GridLayout(2, 8, 8, cards);
    cardGrid->setContentsMargins(16, 8, 16, 16);
    for (QWidget *card : {static_cast<QWidget *>(selectedPlain), static_cast<QWidget *>(plain),
                          static_cast<QWidget *>(filledSelected), static_cast<QWidget *>(filled)})
        cardGrid->addCard(card);
    grid->addCard(entry("Cards", Icons::dns, cards, CommonCardType::filled), half);

    auto *chips = new QWidget;
    auto *chipsLayout = new QHBoxLayout(chips);
    chipsLayout->setContentsMargins(16, 8, 16, 16);
    chipsLayout->addWidget(new CommonChip(
        "Rule", ChipType::action, [] {}, Icons::language));
    chipsLayout->addWidget(new CommonChip("Logs", ChipType::deletable, [] {}));
    chipsLayout->addWidget(new SelectIcon);
    chipsLayout->addWidget(new CommonCheckBox(true));
    chipsLayout->addWidget(new CommonCheckBox(false));
    chipsLayout->addStretch(1);
    grid->addCard(entry("Chips, select icon, check boxes", Icons::check, chips), half);

    QStringList lines;
    // Each name goes through proxyNameToCountryCode. When a code comes back, its emoji and a space
    // are prefixed; otherwise the name is used as it is.
    for (const char *name : {"香港 01", "Tokyo (JP)", "美国 洛杉矶", "sg-iplc 02", "Unknown line"}) {
        const auto code = proxyNameToCountryCode(name);
        lines << (code ? countryCodeToEmoji(*code) + " " : QString()) + name;
    }
    auto *flags =
        column({new EmojiText(lines.mid(0, 3).join("   ") + QString::fromUtf8("  ✈️ 👍🏽"), std::nullopt, 2),
                new EmojiText(lines.mid(3).join("   "), std::nullopt, 1)});
    grid->addCard(entry("Flags and emoji text", Icons::language, flags), half);

    // The 160-pixel cap is narrower than the text, so the label has to cut it.
    auto *tooltip = new TooltipText("A line name far too long for the space it was given, cut with an ellipsis");
    tooltip->setMaximumWidth(160);
    grid->addCard(
        entry("Tool-tip text", Icons::info, column({tooltip, body("Hover or long-press shows the whole name.")})),
        half);

    // The items are key/label pairs, and "global" is selected at the start. The object name lets
    // gallery() find the bar again.
    auto *tabs = new CommonTabBar({{"rule", "规则"}, {"global", "全局"}, {"direct", "直连"}}, QVariant("global"));
    tabs->setObjectName("tabBar");
    tabs->setThumbColor(Theme::current().scheme().surfaceContainerLowest);
    auto *tabsHolder = column({tabs});
    tabsHolder->setAutoFillBackground(false);
    grid->addCard(entry("Segmented switch", Icons::speed, tabsHolder), half);

    auto *line = new LineChart;
    QList<QPointF> samples;
    for (int i = 0; i < 30; ++i)
        samples.append({double(i), 40 + 30 * std::sin(i / 3.0) + (i % 7) * 4});
    line->setPoints(samples);
    line->setMinimumHeight(90);
    auto *donut = new DonutChart;
    // A zero duration means the donut is already in its final state when the page is grabbed.
    donut->setDuration(std::chrono::milliseconds(0));
    donut->setData({{1 + 3.0e9, Theme::current().scheme().primary}, {1 + 9.0e8, Theme::current().scheme().tertiary}});
    donut->setFixedSize(90, 90);
    auto *charts = new QWidget;
    auto *chartsLayout = new QHBoxLayout(charts);
    chartsLayout->setContentsMargins(16, 8, 16, 16);
    chartsLayout->addWidget(line, 1);
    chartsLayout->addWidget(donut);
    grid->addCard(entry("Line and donut charts", Icons::dataUsage, charts), full);

    grid->addCard(entry("Loading", Icons::memory,
                        row({sized(new CommonCircleLoading, 40, 40), sized(new CommonCircleLoading, 20, 20)})),
                  half);
    auto *empty = new QWidget;
    // Mobile stacks the two empty states vertically, and desktop puts them side by side. Either
    // way the card spans the whole row.
    QBoxLayout *emptyLayout = mobile ? static_cast<QBoxLayout *>(new QVBoxLayout(empty)) : new QHBoxLayout(empty);
    emptyLayout->setContentsMargins(8, 0, 8, 8);
    emptyLayout->addWidget(
        sized(new NullStatus("暂无日志", new StarIllustration(StarIllustration::Kind::log)), 220, 300));
    emptyLayout->addWidget(
        sized(new NullStatus("No data", new StarIllustration(StarIllustration::Kind::data)), 220, 300));
    emptyLayout->addStretch(1);
    grid->addCard(entry("Empty states", Icons::info, empty), mobile ? 4 : 8);
    return page;
}

// Both tests call this before building anything, so the fonts and colours read at build time match
// the row. Only the brightness changes between rows, and the scale is fixed at 1.0.
void setTheme(bool dark)
{
    Theme::current().apply(generateColorScheme(QColor::fromRgba(0xFF5B41E1),
                                               dark ? Brightness::dark : Brightness::light, SchemeVariant::content),
                           1.0);
}

} // namespace

void WidgetGalleryTest::gallery_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("width");
    QTest::newRow("light_mobile") << false << 400;
    QTest::newRow("light_desktop") << false << 1200;
    QTest::newRow("dark_mobile") << true << 400;
    QTest::newRow("dark_desktop") << true << 1200;
}

void WidgetGalleryTest::gallery()
{
    QFETCH(bool, dark);
    QFETCH(int, width);
    setTheme(dark);
    // The data tag names each file, so that, for example, the light mobile row writes
    // gallery_light_mobile.png.
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    // Grabs go under the test binary's directory. mkpath creates widget_gallery if needed, and cd
    // enters it.
    QDir out(QCoreApplication::applicationDirPath());
    QVERIFY(out.mkpath("widget_gallery"));
    out.cd("widget_gallery");

    std::unique_ptr<QWidget> page(buildGallery(width));
    page->resize(width, 400);
    // The height comes from the layout's heightForWidth at the row's width, plus 32. The whole
    // grid then fits in a single grab.
    page->resize(width, page->layout()->heightForWidth(width) + 32);
    // The status manager is a child of the page, so it is deleted along with the unique_ptr.
    auto *status = new StatusManager(page.get());
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    // A long message with an action and a 30-second lifetime is still on screen when the page is
    // grabbed.
    status->queue().message("线路已更新：一条够长的通知，看它如何换行，并在卡片里留出按钮的位置。",
                            MessageAction{"撤销", [] {}}, std::chrono::seconds(30));
    QTest::qWait(500); // entrances, the notice's fade and the loading star's first turn
    QVERIFY(status->card());
    // These checks make sure the grab shows laid-out widgets: the tab bar and every card must have
    // a non-zero size.
    QVERIFY(page->findChild<CommonTabBar *>("tabBar")->width() > 0);
    for (const auto *card : page->findChildren<CommonCard *>())
        QVERIFY(card->width() > 0 && card->height() > 0);
    QVERIFY(page->grab().save(out.filePath("gallery_" + name + ".png")));
    // GALLERY_HOLD_MS keeps the page on screen, to look at it under a real X server (xvfb-run, import).
    QTest::qWait(qEnvironmentVariableIntValue("GALLERY_HOLD_MS"));

    // A second, stack-owned window shows the error overlay over some plain content. The overlay is
    // its child and goes away with it at the end of the test.
    QWidget window;
    window.resize(width, 500);
    auto *text = new QLabel("page behind the overlay", &window);
    text->move(20, 20);
    window.show();
    bool dismissed = false;
    new CenterErrorOverlay(
        &window, "网络连接失败，请检查网络设置后重试。", [&] { dismissed = true; }, [] {});
    QVERIFY(waitUntilPostedEventsRun()); // laid out
    QVERIFY(window.grab().save(out.filePath("error_overlay_" + name + ".png")));
    // Showing and laying out the overlay must not call its first callback on its own.
    QVERIFY(!dismissed);
}

namespace {

// One settings list that holds each ListItem delegate used here: a plain tappable item, switches
// on and off, two radio items, an options item and an open item. Desktop gets wider side margins,
// 24 rather than 12.
QWidget *settingsBody(bool mobile)
{
    auto *plain = new ListItem("About", {.subtitle = "Version 1.0.0", .onTap = [] {}});
    auto *toggle =
        new ListItem("System proxy", {.subtitle = "设置系统代理", .delegate = SwitchDelegate{true, [](bool) {}}});
    auto *off = new ListItem("TUN", {.delegate = SwitchDelegate{false, [](bool) {}}});
    // The "rule" item passes the same string twice, while "global" passes a different first value
    // against "rule". The two radio items therefore show opposite states.
    auto *rule = new ListItem("规则", {.delegate = RadioDelegate{"rule", "rule", [] {}}});
    auto *global = new ListItem("全局", {.delegate = RadioDelegate{"global", "rule", [] {}}});
    auto *options =
        new ListItem("Stack mode", {.subtitle = "gvisor",
                                    .delegate = OptionsDelegate{{"system", "gvisor", "mixed"},
                                                                "Stack mode",
                                                                "gvisor",
                                                                [](const QVariant &v) { return v.toString(); },
                                                                [](const QVariant &) {}}});
    auto *open = new ListItem("Bypass domain", {.subtitle = "localhost, *.lan",
                                                .delegate = OpenDelegate{[] { return new QLabel("page"); }, {}}});
    auto *add = new IconButton(Icons::add);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(mobile ? 12 : 24, 0, mobile ? 12 : 24, 16);
    column->setSpacing(0);
    column->addWidget(generateSectionV2({plain, toggle, off}, "General"));
    column->addWidget(new ListHeader("Outbound mode", {add}));
    column->addWidget(generateSection({rule, global}));
    column->addWidget(generateSectionV2({options, open}, "Network"));
    column->addStretch(1);
    return generateListView({content});
}

// The container is declared before the window, so it is built first and destroyed last. The
// navigator is a child of the window and uses backBlockWriter(container), so it never outlives the
// container.
struct PageWindow
{
    PageWindow(int width, QWidget *root)
    {
        window.resize(width, 720);
        navigator = new Navigator(root, &window, backBlockWriter(container));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(navigator);
        window.show();
    }
    ProviderContainer container;
    QWidget window;
    Navigator *navigator;
};

} // namespace

void WidgetGalleryTest::pages()
{
    QFETCH(bool, dark);
    QFETCH(int, width);
    setTheme(dark);
    const bool mobile = width <= 600;
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    QDir out(QCoreApplication::applicationDirPath());
    QVERIFY(out.mkpath("widget_gallery"));
    out.cd("widget_gallery");
    // A failing QVERIFY here returns only from the lambda, so the test goes on to the next step
    // after a failed save.
    auto save = [&](QWidget &window, const QString &what) {
        QVERIFY(window.grab().save(out.filePath(what + "_" + name + ".png")));
        QTest::qWait(qEnvironmentVariableIntValue("GALLERY_HOLD_MS"));
    };

    auto *fab = new CommonButton("Add", CommonButton::Kind::filled);
    auto *scaffold = new CommonScaffold(settingsBody(mobile),
                                        {.title = "Settings",
                                         .actions = {new IconButton(Icons::edit)},
                                         .floatingActionButton = fab,
                                         .searchState = AppBarSearchState{.onSearch = [](const QString &) {}}});
    PageWindow page(width, scaffold);
    QVERIFY(QTest::qWaitForWindowExposed(&page.window));
    save(page.window, "scaffold");

    // The search button is found by its object name. Clicking it opens search, and the field then
    // receives "proxy" as typed keys.
    QTest::mouseClick(scaffold->findChild<QAbstractButton *>("searchButton"), Qt::LeftButton);
    QTest::keyClicks(scaffold->searchField(), "proxy");
    scaffold->addKeyword("error");
    scaffold->addKeyword("core link");
    scaffold->addKeyword("香港 01");
    // The keywords and the loading state are set just for the search grab. Both are undone right
    // after it, before the dialogs open.
    scaffold->setLoading(true);
    QVERIFY(waitUntilPostedEventsRun()); // laid out
    save(page.window, "scaffold_search");
    scaffold->handleExitSearching();
    scaffold->setLoading(false);

    // Each dialog and sheet returns a task. The test waits for the overlay's animation to end,
    // grabs the window, closes the overlay, and then waits for the task, so that no dialog is left
    // open for the next step.
    auto options = showOptionsDialog(scaffold, "Stack mode", {"system", "gvisor", "mixed"}, "gvisor",
                                     [](const QVariant &v) { return v.toString(); });
    QTRY_VERIFY(!ModalOverlay::of(page.window.findChild<OptionsDialog *>())->isAnimating());
    save(page.window, "options_dialog");
    ModalOverlay::closeFrom(page.window.findChild<OptionsDialog *>());
    QCoro::waitFor(std::move(options));

    // The validator always reports an error. Pressing Return therefore shows the error label
    // instead of accepting the value, and that state is what gets grabbed.
    auto add = showAddDialog(
        scaffold, "Add",
        Field{.label = "Value", .value = "localhost", .validator = [](const QString &) -> std::optional<QString> {
                  return QString("Current Value already exists");
              }});
    QTest::keyClick(page.window.findChild<AddDialog *>()->input(), Qt::Key_Return);
    QVERIFY(page.window.findChild<AddDialog *>()->errorLabel()->isVisible());
    QTRY_VERIFY(!ModalOverlay::of(page.window.findChild<AddDialog *>())->isAnimating());
    save(page.window, "add_dialog");
    ModalOverlay::closeFrom(page.window.findChild<AddDialog *>());
    QCoro::waitFor(std::move(add));

    // The builder receives a SheetType and wraps its body in an AdaptiveSheetScaffold. Escape on
    // that scaffold closes the sheet.
    auto sheet = showSheet(scaffold, [](SheetType type) {
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->addWidget(new ListItem("Auto route", {.delegate = SwitchDelegate{true, [](bool) {}}}));
        column->addWidget(new ListItem("Strict route", {.delegate = SwitchDelegate{false, [](bool) {}}}));
        column->addStretch(1);
        body->setMinimumSize(320, 220);
        return new AdaptiveSheetScaffold(type, body, "TUN", {new IconButton(Icons::info)});
    });
    QTRY_VERIFY(!ModalOverlay::of(page.window.findChild<AdaptiveSheetScaffold *>())->isAnimating());
    save(page.window, "sheet");
    QTest::keyClick(page.window.findChild<AdaptiveSheetScaffold *>(), Qt::Key_Escape);
    QCoro::waitFor(std::move(sheet));

    auto *list = new ListInputPage(page.container, "Bypass domain",
                                   {"localhost", "*.lan", "127.*", "10.*", "192.168.*", "*.local"});
    auto result = page.navigator->push(list);
    // The fixed 120 ms wait grabs the push partway through. Only after that does the test wait for
    // the navigator to settle.
    QTest::qWait(120); // the look of the route's transition under way
    save(page.window, "route_transition");
    QTRY_VERIFY(!page.navigator->isAnimating());
    // Selection, select-all twice and a reorder from 0 to 2 are called directly, so the grabs show
    // the page's state without any clicks.
    list->handleSelected("*.lan");
    list->handleSelected("10.*");
    save(page.window, "list_input_selecting");
    list->handleSelectAll();
    list->handleSelectAll();
    list->handleReorder(0, 2);
    save(page.window, "list_input_changed");
    // A row lifted mid-drag.
    auto *column = list->findChild<ReorderableColumn *>();
    // The second row is pressed at (40, 20) and held until the column reports a drag. A move is
    // then sent 40 pixels lower, with the left button still in the buttons mask.
    QWidget *row = column->rows()[1];
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(40, 20));
    QTRY_VERIFY(column->isDragging()); // the long press lifts the row
    const QPoint global = row->mapToGlobal(QPoint(40, 60));
    QMouseEvent move(QEvent::MouseMove, row->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(row, &move);
    save(page.window, "list_input_drag");
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(40, 60));
    // Popping with the page's items completes the push task, which is awaited before the next
    // route.
    page.navigator->pop(list->items());
    QCoro::waitFor(std::move(result));
    QTRY_VERIFY(!page.navigator->isAnimating());

    // Cards with a span of 2 get a taller minimum height (90 against 70). The SuperGrid is given 2
    // columns on mobile and 4 on desktop.
    QList<GridItem> cards;
    const QList<std::pair<QString, int>> cardTitles{{"流量统计", 2}, {"内存信息", 1}, {"内网 IP", 1}, {"出站模式", 2}};
    for (const auto &[title, span] : cardTitles) {
        auto *label = body(title);
        label->setMinimumHeight(span == 2 ? 90 : 70);
        cards.append({entry(title, Icons::dataUsage, label, CommonCardType::filled), span});
    }
    auto *gridPage = new QWidget;
    auto *gridLayout = new QVBoxLayout(gridPage);
    gridLayout->setContentsMargins(24, 24, 24, 24);
    auto *grid = new SuperGrid(cards, 16, 16, mobile ? 2 : 4, [] {});
    gridLayout->addWidget(grid);
    gridLayout->addStretch(1);
    auto gridRoute = page.navigator->push(gridPage);
    QTRY_VERIFY(!page.navigator->isAnimating());
    save(page.window, "super_grid");
    page.navigator->pop();
    QCoro::waitFor(std::move(gridRoute));
}

ORVANE_QTEST_MAIN(tst_widgets_gallery, WidgetGalleryTest)
#include "tst_widget_gallery.moc"
