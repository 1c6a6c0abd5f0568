#pragma once

#include "models/record.h"

#include <QString>

#include <optional>
#include <utility>

// One column of a row update: absent (the column is not written) or present with a value. For a nullable
// column the value is itself optional, so "present with none" writes NULL:
//     Slot<std::optional<QString>> name;              // absent
//     name = Slot<std::optional<QString>>(std::nullopt); // present, NULL
//     name = QStringLiteral("Proxy");                 // present, a value
template <typename T>
class Slot
{
public:
    Slot() = default;
    Slot(T value) : m_value(std::move(value)) {}

    bool isPresent() const
    {
        return m_value.has_value();
    }
    const T &value() const
    {
        return *m_value;
    }

    // "absent", or the value's text form.
    QString text() const
    {
        return m_value ? rec::toText(*m_value) : QStringLiteral("absent");
    }

    bool operator==(const Slot &) const = default;

private:
    std::optional<T> m_value;
};
