/*
 * Builds the exception from a QString and reads its UTF-8 message back.
 */
#include "models/record_read_error.h"

RecordReadError::RecordReadError(const QString &message) : std::runtime_error(message.toStdString()) {}

QString RecordReadError::message() const
{
    return QString::fromUtf8(what());
}
