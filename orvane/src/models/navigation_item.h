#pragma once

// One entry of the home shell's navigation.

#include "enum/enum.h"
#include "models/callback.h"
#include "models/record.h"

#include <QList>
#include <QString>

#include <optional>

class QWidget;

struct NavigationItem
{
    // The entry's glyph in the application's icon font.
    QString icon;
    PageLabel label = PageLabel::dashboard;
    // Message key of a description.
    std::optional<QString> description;
    // Builds the page; compared as the same function.
    Callback<QWidget *(QWidget *parent)> builder;
    // The page is kept while another page is shown.
    bool keep = true;
    std::optional<QString> path;
    // Placements where the entry is shown.
    QList<NavigationItemMode> modes;

    ORVANE_STATE_RECORD(NavigationItem, ORVANE_FIELD(icon), ORVANE_FIELD(label), ORVANE_FIELD(description),
                        ORVANE_FIELD(builder, rec::CallbackText{}), ORVANE_FIELD(keep), ORVANE_FIELD(path),
                        ORVANE_FIELD(modes))
};
