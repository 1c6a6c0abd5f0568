/*
 * Turns a colour scheme into a QPalette and a theme into one application style sheet string. Each
 * rule block fills its placeholders in order from scheme colours and the type roles' pixel sizes.
 */
#include "widgets/style_sheet.h"

#include "widgets/color_ext.h"
#include "widgets/theme.h"

namespace {

QString css(const QColor &color)
{
    // Integer channels, with alpha on the same 0–255 scale.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

} // namespace

QPalette StyleSheet::palette(const ColorScheme &s)
{
    QPalette p;
    // These calls set the colour for every colour group, so only the three text roles below differ
    // when disabled.
    p.setColor(QPalette::Window, s.surface);
    p.setColor(QPalette::WindowText, s.onSurface);
    p.setColor(QPalette::Base, s.surfaceContainerLow);
    p.setColor(QPalette::AlternateBase, s.surfaceContainer);
    p.setColor(QPalette::Text, s.onSurface);
    p.setColor(QPalette::PlaceholderText, s.onSurfaceVariant);
    p.setColor(QPalette::Button, s.surfaceContainerHigh);
    p.setColor(QPalette::ButtonText, s.primary);
    p.setColor(QPalette::Highlight, s.primary);
    p.setColor(QPalette::HighlightedText, s.onPrimary);
    p.setColor(QPalette::ToolTipBase, s.inverseSurface);
    p.setColor(QPalette::ToolTipText, s.onInverseSurface);
    p.setColor(QPalette::Link, s.primary);
    p.setColor(QPalette::BrightText, s.error);
    p.setColor(QPalette::Light, s.surfaceContainerHighest);
    p.setColor(QPalette::Mid, s.outlineVariant);
    p.setColor(QPalette::Dark, s.outline);
    p.setColor(QPalette::Shadow, s.shadow);
    // Disabled text, in window, field and button roles, is onSurface at 38 % opacity.
    const QColor disabledText = ColorExtension::opacity38(s.onSurface);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

QString StyleSheet::generate(const Theme &theme)
{
    const ColorScheme &s = theme.scheme();
    // Font sizes go into the sheet in pixels, taken from the type roles.
    const int body = theme.text(TypeRole::bodyMedium).font.pixelSize();
    const int label = theme.text(TypeRole::labelLarge).font.pixelSize();
    QString sheet;
    // The first arg pair fills %1 and %2, the label size %3, the hover and pressed shades %4 and
    // %5, and the disabled colours %6 and %7. Hover and pressed blend the primary by 8 % and 12 %,
    // the direction set by whether the scheme is dark; a disabled background alpha of 31 is about
    // 12 %.
    sheet +=
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 20px; padding: 8px 24px;"
                       " font-size: %3px; font-weight: 500; min-height: 24px; }"
                       "QPushButton:hover { background: %4; }"
                       "QPushButton:pressed { background: %5; }"
                       "QPushButton:disabled { background: %6; color: %7; }")
            .arg(css(s.primary), css(s.onPrimary))
            .arg(label)
            .arg(css(ColorExtension::blendDarken(s.primary, !s.isDark(), 0.08)),
                 css(ColorExtension::blendDarken(s.primary, !s.isDark(), 0.12)),
                 css(ColorExtension::withAlpha(s.onSurface, 31)), css(ColorExtension::opacity38(s.onSurface)));
    // %5, the primary, fills both the selection background and the 2-pixel focus border, since a
    // multi-argument arg replaces every occurrence.
    sheet += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QComboBox { background: %1; color: %2;"
                            " border: 1px solid %3; border-radius: 8px; padding: 6px 10px; font-size: %4px;"
                            " selection-background-color: %5; selection-color: %6; }"
                            "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QComboBox:focus"
                            " { border: 2px solid %5; }")
                 .arg(css(s.surfaceContainerHighest), css(s.onSurface), css(s.outline))
                 .arg(body)
                 .arg(css(s.primary), css(s.onPrimary));
    // Thin rounded scroll bars that show their track only on hover.
    sheet +=
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
                       "QScrollBar:horizontal { background: transparent; height: 6px; margin: 0; }"
                       "QScrollBar::handle { background: %1; border-radius: 3px; min-height: 24px; min-width: 24px; }"
                       "QScrollBar::handle:hover { background: %2; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
            .arg(css(ColorExtension::opacity38(s.onSurfaceVariant)),
                 css(ColorExtension::opacity60(s.onSurfaceVariant)));
    // Tooltips take the small body size, unlike the medium body size of text fields.
    sheet += QStringLiteral("QToolTip { background: %1; color: %2; border: none; border-radius: 4px; padding: 4px 8px;"
                            " font-size: %3px; }")
                 .arg(css(s.inverseSurface), css(s.onInverseSurface))
                 .arg(theme.text(TypeRole::bodySmall).font.pixelSize());
    // The list view shares the menu's text colour through the repeated %2, with no background,
    // border or focus outline.
    sheet += QStringLiteral("QMenu { background: %1; color: %2; border: none; border-radius: 4px; padding: 8px 0; }"
                            "QMenu::item { padding: 8px 16px; }"
                            "QMenu::item:selected { background: %3; }"
                            "QListView { background: transparent; color: %2; border: none; outline: none; }")
                 .arg(css(s.surfaceContainer), css(s.onSurface), css(ColorExtension::withAlpha(s.onSurface, 20)));
    return sheet;
}
