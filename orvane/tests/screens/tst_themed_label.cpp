// A themed label follows every change of the theme: a text in its role's type at the new text scale, an icon glyph
// still in the icon font, never in the text's type where its glyph does not exist.

#include "screens/common/themed_label.h"
#include "support/test_registry.h"
#include "widgets/common_button.h"

#include <QTest>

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
};

ORVANE_QTEST_MAIN(tst_views_themed_label, ThemedLabelTest)
#include "tst_themed_label.moc"
