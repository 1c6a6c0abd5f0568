#pragma once

#include <QString>

#include <stdexcept>

// A failure of the database: the file cannot be opened or has an unknown schema version, a statement failed, a
// stored value cannot be decoded, or the database was closed.
class DatabaseError : public std::runtime_error
{
public:
    explicit DatabaseError(const QString &message);

    QString message() const;
};
