#pragma once

// The WebDAV backup target of the settings document.

#include "models/record.h"

#include <QString>

// The password is a secret: the text form masks it. The JSON form is the document handed to the preferences store,
// which moves the password into the operating system's protected store and never writes it into its file
// (common/preferences.h); reading the stored document puts it back. "password" absent or null reads as the empty
// text, so a document stored without one still reads.
struct DAVProps
{
    QString uri;
    QString user;
    QString password;
    QString fileName = QStringLiteral("backup.zip");

    ORVANE_RECORD(DAVProps, ORVANE_REQUIRED(uri), ORVANE_REQUIRED(user), ORVANE_FIELD(password, rec::MaskedText{}),
                  ORVANE_FIELD(fileName))
};
