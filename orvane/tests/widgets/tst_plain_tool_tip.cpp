// Tool tips that carry text from outside show it as typed: markup, entities, quotes, spaces and line breaks come out
// as they went in, through the kit's one form of such a tip and in the kit's elements whose tip repeats a cut text.

#include "support/shown_tool_tip.h"
#include "support/test_registry.h"
#include "widgets/common_card.h"
#include "widgets/plain_tool_tip.h"
#include "widgets/tooltip_text.h"

#include <QTest>

namespace {

const QString markedUpName = QStringLiteral("<b>香港</b> 01 <img src=\"/dev/zero\"> a fairly long name");

} // namespace

class PlainToolTipTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theTipShowsTheTextAsTyped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("markup") << QStringLiteral("<b>香港</b> 01");
        QTest::newRow("picture") << QStringLiteral("<img src=\"/dev/zero\">");
        QTest::newRow("entities") << QStringLiteral("a &amp; b &lt;i&gt;");
        QTest::newRow("quotes") << QStringLiteral("say \"hi\" & 'bye'");
        QTest::newRow("line breaks") << QStringLiteral("first line\nsecond line");
        QTest::newRow("spaces") << QStringLiteral("  two  spaces  ");
        QTest::newRow("plain") << QStringLiteral("日本 01");
    }

    void theTipShowsTheTextAsTyped()
    {
        QFETCH(QString, text);
        QCOMPARE(shownToolTip(plainToolTip(text)), text);
    }

    void anEmptyTextHasNoTip()
    {
        QVERIFY(plainToolTip(QString()).isEmpty());
    }

    void aCutTextsTipShowsItAsTyped_data()
    {
        QTest::addColumn<bool>("cardHeader");
        QTest::newRow("tooltip text") << false;
        QTest::newRow("card header") << true;
    }

    void aCutTextsTipShowsItAsTyped()
    {
        QFETCH(bool, cardHeader);
        const std::unique_ptr<QWidget> element(
            cardHeader ? static_cast<QWidget *>(new InfoHeader(Info{markedUpName, 0})) : new TooltipText(markedUpName));
        element->resize(60, element->sizeHint().height());
        element->show();
        QVERIFY(QTest::qWaitForWindowExposed(element.get()));
        QCOMPARE(shownToolTip(element->toolTip()), markedUpName);
    }
};

ORVANE_QTEST_MAIN(tst_widgets_plain_tool_tip, PlainToolTipTest)
#include "tst_plain_tool_tip.moc"
