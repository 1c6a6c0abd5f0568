// List items: every delegate turns a tap into its change of the host's value, which the host gives back to the
// tile; assistive technology reads a tile by its title with its delegate's role and state; the section helpers
// place dividers and headers.

#include "enum/enum_table.h"
#include "models/theme_props.h"
#include "support/contrast.h"
#include "support/test_registry.h"
#include "widgets/color_scheme.h"
#include "widgets/list_controls.h"
#include "widgets/list_item.h"
#include "widgets/modal_overlay.h"
#include "widgets/navigator.h"
#include "widgets/route_transition.h"
#include "widgets/theme.h"

#include <QAccessible>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

// Each slot builds its tiles in a Host window; the host owns the value each delegate shows and
// rebuilds the delegate whenever that value changes.
class ListItemTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plainTap();
    void switchDelegate();
    void switchCheckMarkStandsOut_data();
    void switchCheckMarkStandsOut();
    void radioDelegate();
    void optionsDelegate();
    void openDelegate_data();
    void openDelegate();
    void keyboardTap();
    void assistiveTechnologyReadsTheTile_data();
    void assistiveTechnologyReadsTheTile();
    void sections();
};

void ListItemTest::switchCheckMarkStandsOut_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("variant");
    // One row for each brightness and each scheme variant, with the variant passed as an int so it
    // can be a test column.
    for (const bool dark : {false, true}) {
        for (const SchemeVariant variant : enumValues<SchemeVariant>())
            QTest::addRow("%s_%s", dark ? "dark" : "light", qPrintable(enumName(variant))) << dark << int(variant);
    }
}

void ListItemTest::switchCheckMarkStandsOut()
{
    QFETCH(bool, dark);
    QFETCH(int, variant);
    const ColorScheme scheme = generateColorScheme(QColor::fromRgba(0xFF5B41E1),
                                                   dark ? Brightness::dark : Brightness::light, SchemeVariant(variant));
    // Applies the generated scheme to the global theme before the switch is created and painted.
    Theme::current().apply(scheme, 1.0);
    CommonSwitch on(true);
    on.resize(on.sizeHint());
    const QImage grab = on.grab().toImage();
    // The thumb sits at the right end of the track; its mark is the pixel that differs most from it.
    const QPoint centre(grab.width() - 16 * grab.devicePixelRatio(), grab.height() / 2);
    // Within 6 pixels of that centre on each side, the highest contrast any pixel has with
    // onPrimary must reach 3.
    double best = 1;
    for (int dy = -6; dy <= 6; ++dy) {
        for (int dx = -6; dx <= 6; ++dx)
            best = std::max(best, contrastRatio(grab.pixelColor(centre + QPoint(dx, dy)), scheme.onPrimary));
    }
    QVERIFY2(best >= 3.0, qPrintable(QStringLiteral("contrast %1").arg(best)));
}

namespace {

// A window whose layout holds only a Navigator, with root as its first page; tiles are stacked in
// root's vertical column.
struct Host
{
    // A width of 1000 is the desktop default; openDelegate also uses 400.
    explicit Host(int width = 1000)
    {
        window.resize(width, 600);
        root = new QWidget;
        column = new QVBoxLayout(root);
        navigator = new Navigator(root, &window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(navigator);
    }
    ListItem *add(ListItem *item)
    {
        column->addWidget(item);
        return item;
    }
    // The stretch is appended after the tiles so they keep their natural heights at the top, so
    // show must follow the last add.
    void show()
    {
        column->addStretch(1);
        window.show();
        // QVERIFY here returns only from show: a failure is recorded, but the calling test goes
        // on.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    QWidget window;
    QWidget *root;
    QVBoxLayout *column;
    Navigator *navigator;
};

} // namespace

void ListItemTest::plainTap()
{
    Host host;
    int taps = 0;
    // A plain tile with only onTap and a subtitle; one click gives exactly one tap.
    auto *item = host.add(new ListItem("About", {.subtitle = "Version", .onTap = [&] { ++taps; }}));
    host.show();
    QTest::mouseClick(item, Qt::LeftButton);
    QCOMPARE(taps, 1);
    QCOMPARE(item->findChild<QLabel *>("itemSubtitle")->text(), "Version");
    // Neither leading nor trailing widget exists without a delegate.
    QVERIFY(!item->leading() && !item->trailing());
}

void ListItemTest::switchDelegate()
{
    Host host;
    bool cell = false;
    QList<bool> changes;
    ListItem *item = nullptr;
    // Held in a std::function so the change handler can call it again and hand the tile a fresh
    // delegate built from cell.
    std::function<SwitchDelegate()> delegate = [&] {
        return SwitchDelegate{cell, [&](bool value) {
                                  changes << value;
                                  cell = value;
                                  item->setDelegate(delegate()); // the host rebuilds the tile
                              }};
    };
    item = host.add(new ListItem("System proxy", {.delegate = delegate()}));
    host.show();
    // The switch is looked up again after each rebuild, rather than held.
    auto switchOf = [&] { return item->findChild<CommonSwitch *>("itemSwitch"); };
    QVERIFY(!switchOf()->isChecked());
    // A tap beside the switch: the negated value, once.
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(20, item->height() / 2));
    QCOMPARE(changes, QList<bool>({true}));
    QVERIFY(switchOf()->isChecked());
    // The switch itself: its new value.
    QTest::mouseClick(switchOf(), Qt::LeftButton);
    QCOMPARE(changes, QList<bool>({true, false}));
    QVERIFY(!switchOf()->isChecked());
}

void ListItemTest::radioDelegate()
{
    Host host;
    QString group = "rule";
    QList<ListItem *> items;
    for (const char *mode : {"rule", "global"}) {
        auto *item = host.add(new ListItem(mode, {}));
        items << item;
    }
    // Rebuilds every tile's radio delegate from the shared group value; each tile's mode is read
    // back from its title label.
    std::function<void()> rebuild = [&] {
        for (auto *item : items) {
            const QString mode = item->findChild<QLabel *>("itemTitle")->text();
            // The tile's mode is captured by value and the group by reference, so each handler
            // sets the group to its own tile's mode.
            item->setDelegate(RadioDelegate{mode, group, [&, mode] {
                                                group = mode;
                                                rebuild();
                                            }});
        }
    };
    rebuild();
    host.show();
    QVERIFY(items[0]->findChild<RadioMark *>()->isChecked());
    QVERIFY(!items[1]->findChild<RadioMark *>()->isChecked());
    // One click updates the group and rebuilds both tiles, so the check moves from the first tile
    // to the second.
    QTest::mouseClick(items[1], Qt::LeftButton);
    QCOMPARE(group, "global");
    QVERIFY(!items[0]->findChild<RadioMark *>()->isChecked());
    QVERIFY(items[1]->findChild<RadioMark *>()->isChecked());
}

void ListItemTest::optionsDelegate()
{
    Host host;
    QString cell = "gvisor";
    QList<QVariant> heard;
    ListItem *item = nullptr;
    std::function<OptionsDelegate()> delegate = [&] {
        return OptionsDelegate{.options = {"system", "gvisor", "mixed"},
                               .title = "Stack",
                               .value = cell,
                               .textBuilder = [](const QVariant &v) { return v.toString().toUpper(); },
                               .onChanged =
                                   [&](const QVariant &v) {
                                       heard << v;
                                       // The guard keeps cell and the delegate unchanged when the
                                       // dialog is dismissed without a value.
                                       if (v.isValid()) {
                                           cell = v.toString();
                                           item->setDelegate(delegate());
                                       }
                                   }};
    };
    item = host.add(new ListItem("Stack", {.subtitle = cell, .delegate = delegate()}));
    host.show();
    // A tap on the tile opens the options dialog, with option labels from the uppercasing
    // textBuilder.
    QTest::mouseClick(item, Qt::LeftButton);
    auto options = host.window.findChildren<ListItem *>("option");
    QCOMPARE(options.size(), 3);
    QCOMPARE(options[2]->findChild<QLabel *>("itemTitle")->text(), "MIXED");
    // The marked option is the host's current value, "gvisor", the second of the three.
    QVERIFY(options[1]->findChild<RadioMark *>()->isChecked());
    QTest::mouseClick(options[2], Qt::LeftButton);
    QTRY_COMPARE(heard.size(), 1);
    QCOMPARE(cell, "mixed");
    // Dismissed by a tap beside the dialog: onChanged hears nothing (an invalid value) and the cell stays.
    QTRY_VERIFY(!host.window.findChild<ModalOverlay *>());
    QTest::mouseClick(item, Qt::LeftButton);
    auto *overlay = host.window.findChild<ModalOverlay *>();
    // The reopened dialog marks "mixed", because the rebuilt delegate carries the host's new
    // value.
    QVERIFY(host.window.findChildren<ListItem *>("option")[2]->findChild<RadioMark *>()->isChecked());
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(2, 2));
    QTRY_COMPARE(heard.size(), 2);
    QVERIFY(!heard[1].isValid());
    QCOMPARE(cell, "mixed");
}

void ListItemTest::openDelegate_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("desktop") << 1000;
    QTest::newRow("mobile") << 400;
}

void ListItemTest::openDelegate()
{
    QFETCH(int, width);
    Host host(width);
    QStringList cell{"localhost"};
    QList<QVariant> heard;
    auto *item =
        host.add(new ListItem("Bypass domain", {.delegate = OpenDelegate{[] { return new QLabel("detail page"); },
                                                                         [&](const QVariant &v) {
                                                                             heard << v;
                                                                             cell = v.toStringList();
                                                                         }}}));
    host.show();
    QTest::mouseClick(item, Qt::LeftButton);
    // A tap pushes the page built by the factory, taking the navigator from depth 1 to depth 2.
    QCOMPARE(host.navigator->depth(), 2);
    QCOMPARE(qobject_cast<QLabel *>(host.navigator->currentPage())->text(), "detail page");
    QVERIFY(host.navigator->isAnimating());
    QTRY_VERIFY(!host.navigator->isAnimating());
    // The value given to pop reaches onChanged once, and the host stores it as a string list.
    host.navigator->pop(QStringList{"localhost", "*.lan"});
    QCOMPARE(heard.size(), 1);
    QCOMPARE(cell, QStringList({"localhost", "*.lan"}));
}

void ListItemTest::keyboardTap()
{
    Host host;
    int taps = 0;
    auto *item = host.add(new ListItem("About", {.onTap = [&] { ++taps; }}));
    host.show();
    item->setFocus();
    // Return and Space each tap the focused tile once, for a count of 2.
    QTest::keyClick(item, Qt::Key_Return);
    QTest::keyClick(item, Qt::Key_Space);
    QCOMPARE(taps, 2);
}

void ListItemTest::assistiveTechnologyReadsTheTile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("pressable");
    QTest::newRow("plain with a tap") << "tap" << int(QAccessible::Button) << false << false << true;
    // A plain tile with no tap is a list item with no press action.
    QTest::newRow("plain without") << "none" << int(QAccessible::ListItem) << false << false << false;
    QTest::newRow("switch on") << "switch" << int(QAccessible::CheckBox) << true << true << true;
    QTest::newRow("radio, not chosen") << "radio" << int(QAccessible::RadioButton) << true << false << true;
    // A tile that opens a page is a button, pressable and not checkable.
    QTest::newRow("opens a page") << "open" << int(QAccessible::Button) << false << false << true;
}

void ListItemTest::assistiveTechnologyReadsTheTile()
{
    QFETCH(QString, kind);
    QFETCH(int, role);
    QFETCH(bool, checkable);
    QFETCH(bool, checked);
    QFETCH(bool, pressable);
    Host host;
    int taps = 0;
    ListItem::Options options{.subtitle = "Subtitle"};
    if (kind == u"tap")
        options.onTap = [&taps] { ++taps; };
    else if (kind == u"switch")
        options.delegate = SwitchDelegate{true, [&taps](bool) { ++taps; }};
    else if (kind == u"radio")
        options.delegate = RadioDelegate{QVariant(1), QVariant(2), [&taps] { ++taps; }};
    else if (kind == u"open")
        options.delegate = OpenDelegate{[] { return new QLabel("detail page"); }, [](const QVariant &) {}};
    auto *item = host.add(new ListItem("Title", options));
    host.show();
    QAccessibleInterface *tile = QAccessible::queryAccessibleInterface(item);
    QCOMPARE(int(tile->role()), role);
    QCOMPARE(tile->text(QAccessible::Name), QStringLiteral("Title"));
    QCOMPARE(tile->text(QAccessible::Description), QStringLiteral("Subtitle"));
    QCOMPARE(bool(tile->state().checkable), checkable);
    QCOMPARE(bool(tile->state().checked), checked);
    const bool canPress = tile->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction());
    QCOMPARE(canPress, pressable);
    // The trailing switch carries the tile's title as its accessible name as well.
    if (kind == u"switch")
        QCOMPARE(QAccessible::queryAccessibleInterface(item->trailing())->text(QAccessible::Name), "Title");
    if (kind == u"open")
        return; // pressing opens a page: the open delegate's own test covers it
    // A pressable tile's press runs its handler once; a tile without a press action leaves the
    // count at 0.
    tile->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(taps, pressable ? 1 : 0);
}

void ListItemTest::sections()
{
    // Makes n fresh labels with no parent, which the section helpers receive.
    auto items = [](int n) {
        QList<QWidget *> list;
        for (int i = 0; i < n; ++i)
            list << new QLabel(QString::number(i));
        return list;
    };
    // The unique_ptrs delete each built section and the labels inside it.
    std::unique_ptr<QWidget> one(generateSection(items(1)));
    QCOMPARE(one->findChildren<Divider *>().size(), 0);
    // Dividers go only between tiles: 3 tiles get 2, and 1 tile gets none.
    std::unique_ptr<QWidget> three(generateSection(items(3)));
    QCOMPARE(three->findChildren<Divider *>().size(), 2);
    // A section with no tiles gets no header, even when a title is given.
    std::unique_ptr<QWidget> empty(generateSectionV2({}, "Title"));
    QVERIFY(!empty->findChild<ListHeader *>());
    std::unique_ptr<QWidget> titled(generateSectionV2(items(2), "Title"));
    QCOMPARE(titled->findChild<QLabel *>("headerTitle")->text(), "Title");
    ListHeader header("Header");
    auto *actions = header.findChild<QWidget *>("actions");
    // A header given no actions still has an actions area, 8 wide.
    QCOMPARE(actions->sizeHint().width(), 8);
    std::unique_ptr<QWidget> list(generateListView(items(3)));
    // The list view holds the three labels and no other labels.
    QCOMPARE(list->findChildren<QLabel *>().size(), 3);
}

ORVANE_QTEST_MAIN(tst_widgets_list_item, ListItemTest)
#include "tst_list_item.moc"
