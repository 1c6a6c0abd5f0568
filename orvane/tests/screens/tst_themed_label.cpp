// A themed label follows every change of the theme: a text in its role's type at the new text scale, an icon glyph
// still in the icon font, never in the text's type where its glyph does not exist. An elided label keeps to the
// width its row gives it and tells its whole text as a tool tip while it is cut.

#include "screens/common/themed_label.h"
#include "support/shown_tool_tip.h"
#include "support/test_registry.h"
#include "widgets/common_button.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

class ThemedLabelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aLiveThemeChangeKeepsEachLabelsFont()
    {
        Theme &theme = Theme::current();
        theme.apply(theme.scheme(), 1.0);
        const auto onSurface = [](const ColorScheme &scheme) { return scheme.onSurface; };
        ThemedLabel text(QStringLiteral("我的"), TypeRole::bodyLarge, onSurface);
        ThemedLabel icon(QString(QChar(Icons::chevronRight)), TypeRole::bodyMedium, onSurface);
        icon.setIconFont(24);
        const QFont iconFont = Theme::iconFont(24);
        QCOMPARE(icon.font().family(), iconFont.family());

        theme.apply(theme.scheme(), 1.4);
        QCOMPARE(text.font().pixelSize(), theme.text(TypeRole::bodyLarge).font.pixelSize());
        QCOMPARE(icon.font().family(), iconFont.family());
        QCOMPARE(icon.font().pixelSize(), iconFont.pixelSize());
        theme.apply(theme.scheme(), 1.0);
    }

    void anElidedLabelKeepsToItsRow()
    {
        const QString name = QStringLiteral("<b>超长套餐名称</b>UltraPremiumGlobal").repeated(8);
        QWidget row;
        auto *layout = new QHBoxLayout(&row);
        auto *label = new ThemedLabel(name, TypeRole::titleMedium, [](const ColorScheme &s) { return s.primary; });
        label->setElided(true);
        auto *button = new CommonButton(QStringLiteral("续费"), CommonButton::Kind::tonal);
        layout->addWidget(label);
        layout->addWidget(button);
        row.resize(320, 60);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QVERIFY(label->isCut());
        QVERIFY(button->geometry().right() < row.width());
        QCOMPARE(label->text(), name);
        // Hovered, it shows its whole text, as typed.
        const QPoint inside = label->rect().center();
        QHelpEvent hover(QEvent::ToolTip, inside, label->mapToGlobal(inside));
        QApplication::sendEvent(label, &hover);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(shownToolTip(QToolTip::text()), name);
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());

        // Where it fits, it is a plain label without a tip.
        label->setText(QStringLiteral("标准版"));
        QApplication::sendPostedEvents();
        QVERIFY(!label->isCut());
        QApplication::sendEvent(label, &hover);
        QTest::qWait(50);
        QVERIFY(!QToolTip::isVisible());
    }
};

ORVANE_QTEST_MAIN(tst_views_themed_label, ThemedLabelTest)
#include "tst_themed_label.moc"
