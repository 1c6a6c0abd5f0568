#pragma once

// Modal sheets and the extended view:
// - showSheet: a bottom sheet on a mobile-wide window (600 or less), otherwise a side sheet from the right
//   edge (at most 360 wide, the window blurred behind its 54 % scrim); the builder learns which.
// - showExtend: the detail view as a pushed page on a mobile-wide window or when asked for (props.page),
//   otherwise as a side sheet (blurred behind when props.blur).
// - AdaptiveSheetScaffold: the frame of a sheet's content for each presentation: a drag handle and a centred
//   title (bottom sheet), a title with a close button and the actions (side sheet), or a page scaffold.
// All complete with the value the sheet or page is closed with; a tap on the scrim or Escape closes a sheet
// without a value.

#include "enum/enum_table.h"

#include <QCoroTask>
#include <QVariant>
#include <QWidget>

#include <functional>

ORVANE_ENUM(SheetType, page, bottomSheet, sideSheet)

struct ExtendProps
{
    bool blur = true;
    bool page = false;
};

using SheetBuilder = std::function<QWidget *(SheetType type)>;

// Whether the window of `context` is mobile-wide.
bool isMobileWindow(const QWidget *context);

QCoro::Task<QVariant> showSheet(QWidget *context, SheetBuilder builder);
QCoro::Task<QVariant> showExtend(QWidget *context, SheetBuilder builder, ExtendProps props = {});
// Overload for a page that does not care how it is presented.
QCoro::Task<QVariant> showExtend(QWidget *context, std::function<QWidget *()> page, ExtendProps props);
QCoro::Task<QVariant> showModalSideSheet(QWidget *context, QWidget *content, bool blur, int maxWidth = 360);

class AdaptiveSheetScaffold : public QWidget
{
    Q_OBJECT
public:
    AdaptiveSheetScaffold(SheetType type, QWidget *body, const QString &title, QList<QWidget *> actions = {},
                          QWidget *parent = nullptr);
    SheetType type() const
    {
        return m_type;
    }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SheetType m_type;
};
