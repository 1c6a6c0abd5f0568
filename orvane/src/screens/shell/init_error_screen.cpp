/*
 * Builds the window shown when start-up fails: a coloured app bar, then a scrollable column with a
 * warning headline and the error text and stack trace in selectable boxes. Over the bottom of the
 * window float a copy button and a snack bar, which sit outside any layout. The constructor keeps
 * both texts for the copy. copyDetails puts them on the clipboard through clipboardText, shows the
 * snack bar and starts its timer. placeFloating runs after each resize and each copy and places
 * the floating widgets from the window's size.
 */
#include "screens/shell/init_error_screen.h"

#include "widgets/common_button.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Fixed colours for the app bar, the icon, the button and the error box; they do not follow the
// palette or the theme.
const QColor errorColor(0xB3, 0x26, 0x1E);
const QColor errorContainer(0xF9, 0xDE, 0xDC);
const QColor onErrorContainer(0x41, 0x0E, 0x0B);

// A style-sheet colour with the alpha written exactly as given; every caller here passes 128.
QString rgba(QColor color, int alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

// A Material icon glyph drawn in one colour, for a button.
QIcon glyphIcon(char16_t glyph, QColor colour, int size)
{
    // The pixmap holds device pixels for the screen's ratio while painting uses logical units, so
    // the glyph stays sharp: size 20 at ratio 2 gives a 40×40 pixmap drawn into a 20×20 rectangle.
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // The transparent fill leaves only the glyph, so the button's background shows around it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(colour);
    painter.setFont(Theme::iconFont(size));
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString(QChar(glyph)));
    return QIcon(pixmap);
}

QLabel *sectionLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(15);
    font.setWeight(QFont::Bold);
    label->setFont(font);
    return label;
}

// A wrapping box for long text that can be selected with the mouse. Plain text shows any markup in
// an error message literally. The object name scopes `style` to this one label, so its border and
// background reach no other label.
QLabel *detailsBox(const QString &text, const QString &objectName, const QString &style)
{
    auto *box = new QLabel(text);
    box->setObjectName(objectName);
    box->setTextFormat(Qt::PlainText);
    box->setWordWrap(true);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setStyleSheet(QStringLiteral("QLabel#%1 { padding: 12px; border-radius: 8px; %2 }").arg(objectName, style));
    return box;
}

} // namespace

InitErrorScreen::InitErrorScreen(QString error, QString stackTrace, QWidget *parent)
    : QMainWindow(parent), m_error(std::move(error)), m_stackTrace(std::move(stackTrace))
{
    setObjectName(QStringLiteral("initErrorScreen"));
    setWindowTitle(QStringLiteral("Init Failed"));
    // An English locale to match the fixed English texts, whatever the system's locale is.
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));

    auto *central = new QWidget(this);
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *appBar = new QLabel(QStringLiteral("Init Failed"), central);
    appBar->setObjectName(QStringLiteral("appBar"));
    appBar->setTextFormat(Qt::PlainText);
    appBar->setStyleSheet(
        QStringLiteral("QLabel#appBar { background: %1; color: white; padding: 16px; font-size: 20px; }")
            .arg(errorColor.name()));
    outer->addWidget(appBar);

    auto *scroll = new QScrollArea(central);
    // The content takes the scroll area's width, so long lines in the boxes wrap instead of
    // scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);

    auto *headline = new QHBoxLayout;
    auto *icon = new QLabel(QString(QChar(Icons::reportProblem)), content);
    icon->setObjectName(QStringLiteral("warningIcon"));
    icon->setTextFormat(Qt::PlainText);
    icon->setFont(Theme::iconFont(32));
    icon->setFixedSize(32, 32);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("QLabel#warningIcon { color: %1; }").arg(errorColor.name()));
    // Aligned to the top, so the icon stays beside the first line when the statement wraps onto
    // several.
    headline->addWidget(icon, 0, Qt::AlignTop);
    headline->addSpacing(12);
    auto *statement = new QLabel(
        QStringLiteral("The application encountered a critical error during startup and cannot continue."), content);
    statement->setObjectName(QStringLiteral("statement"));
    statement->setTextFormat(Qt::PlainText);
    statement->setWordWrap(true);
    QFont bold = statement->font();
    bold.setPixelSize(16);
    bold.setWeight(QFont::Bold);
    statement->setFont(bold);
    headline->addWidget(statement, 1);
    column->addLayout(headline);

    column->addSpacing(24);
    column->addWidget(sectionLabel(QStringLiteral("Error Details:")));
    column->addSpacing(8);
    QLabel *errorBox = detailsBox(m_error, QStringLiteral("errorText"),
                                  QStringLiteral("color: %1; font-weight: 600; border: 1px solid %2; background: %3;")
                                      .arg(onErrorContainer.name(), rgba(errorColor, 128), rgba(errorContainer, 128)));
    column->addWidget(errorBox);

    column->addSpacing(24);
    column->addWidget(sectionLabel(QStringLiteral("Stack Trace:")));
    column->addSpacing(8);
    // Only the stack box's background follows the palette: a window lightness under 128 counts as
    // dark.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    QLabel *stackBox =
        detailsBox(m_stackTrace, QStringLiteral("stackText"),
                   QStringLiteral("border: 1px solid %1; background: %2;")
                       .arg(rgba(Qt::gray, 128), dark ? QStringLiteral("#212121") : QStringLiteral("#EEEEEE")));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    stackBox->setFont(mono);
    column->addWidget(stackBox);
    // Room so that the last lines are not hidden behind the button.
    column->addSpacing(80);
    // The stretch keeps the column at the top when the window is taller than its content.
    column->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    setCentralWidget(central);

    // The button and the snack bar are children of the window, not of a layout, so they float over
    // the scroll area. placeFloating gives them their positions.
    m_copy = new QPushButton(QStringLiteral("Copy Details"), this);
    m_copy->setObjectName(QStringLiteral("copyDetails"));
    m_copy->setIcon(glyphIcon(Icons::contentCopy, Qt::white, 20));
    m_copy->setIconSize(QSize(20, 20));
    m_copy->setCursor(Qt::PointingHandCursor);
    m_copy->setStyleSheet(QStringLiteral("QPushButton#copyDetails { background: %1; color: white; border-radius: 16px;"
                                         " padding: 14px 20px; font-weight: 600; }")
                              .arg(errorColor.name()));
    connect(m_copy, &QPushButton::clicked, this, &InitErrorScreen::copyDetails);

    m_snackBar = new QLabel(QStringLiteral("Error details copied to clipboard"), this);
    m_snackBar->setObjectName(QStringLiteral("snackBar"));
    m_snackBar->setTextFormat(Qt::PlainText);
    m_snackBar->setStyleSheet(QStringLiteral("QLabel#snackBar { background: #323232; color: white; padding: 14px 16px;"
                                             " border-radius: 4px; }"));
    m_snackBar->hide();
    // The timer is single-shot, so the snack bar hides once. A second copy within the 2 s restarts
    // the timer and keeps the bar shown.
    m_snackTimer = new QTimer(this);
    m_snackTimer->setSingleShot(true);
    connect(m_snackTimer, &QTimer::timeout, m_snackBar, &QWidget::hide);
    resize(800, 600);
}

QString InitErrorScreen::clipboardText(const QString &error, const QString &stackTrace)
{
    return QStringLiteral("=== ERROR ===\n") + error + QStringLiteral("\n\n=== STACK TRACE ===\n") + stackTrace;
}

void InitErrorScreen::copyDetails()
{
    QApplication::clipboard()->setText(clipboardText(m_error, m_stackTrace));
    m_snackBar->show();
    // Raising keeps the snack bar above the central widget, which was created before it.
    m_snackBar->raise();
    m_snackTimer->start(2000);
    placeFloating();
}

void InitErrorScreen::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    placeFloating();
}

void InitErrorScreen::placeFloating()
{
    // adjustSize takes the button's size from its text and icon. The button then sits 16 px from
    // the right and bottom edges.
    m_copy->adjustSize();
    m_copy->move(width() - m_copy->width() - 16, height() - m_copy->height() - 16);
    m_copy->raise();
    m_snackBar->adjustSize();
    // The snack bar reaches from 16 px on the left to 16 px short of the button. At a width of 800
    // with a 180 px button it is at least 800 − 180 − 48 = 572 px wide, so it ends at 588 while
    // the button starts at 604. A longer text keeps its own, larger width.
    m_snackBar->resize(qMax(m_snackBar->width(), width() - m_copy->width() - 48), m_snackBar->height());
    m_snackBar->move(16, height() - m_snackBar->height() - 16);
}
