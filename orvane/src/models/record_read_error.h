#pragma once

#include <QString>

#include <stdexcept>

// The failure of a JSON reader: a required key absent, a value of the wrong JSON type, an unknown enumeration
// value. An ordinary error that the caller catches or lets pass; what() is the UTF-8 message.
class RecordReadError : public std::runtime_error
{
public:
    explicit RecordReadError(const QString &message);

    QString message() const;
};
