/*
 * Keeps the message as UTF-8 in runtime_error; message() converts it back.
 */
#include "database/database_error.h"

DatabaseError::DatabaseError(const QString &message) : std::runtime_error(message.toStdString()) {}

QString DatabaseError::message() const
{
    return QString::fromStdString(what());
}
