#pragma once

// The app-bar contents of a page scaffold.

#include "models/callback.h"
#include "models/record.h"

#include <QList>
#include <QString>

#include <optional>

class QWidget;

// The search field of a page.
struct AppBarSearchState
{
    // Called with the field's text on every change, and with the empty text when the input is cleared.
    Callback<void(const QString &query)> onSearch;
    bool autoAddSearch = true;
    // None while the field is closed; the empty text once it is opened.
    std::optional<QString> query;

    ORVANE_STATE_RECORD(AppBarSearchState, ORVANE_FIELD(onSearch, rec::CallbackText{}), ORVANE_FIELD(autoAddSearch),
                        ORVANE_FIELD(query))
};

struct AppBarState
{
    // Build the action widgets under their parent.
    QList<Callback<QWidget *(QWidget *parent)>> actions;
    // None for a page without search.
    std::optional<AppBarSearchState> searchState;

    ORVANE_STATE_RECORD(AppBarState, ORVANE_FIELD(actions, rec::CallbackText{}), ORVANE_FIELD(searchState))
};
