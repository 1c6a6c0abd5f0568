#pragma once

#include "providers/cell_change.h"

#include <QString>

#include <exception>
#include <optional>
#include <utility>

// The text of an error carried by an asynchronous cell.
QString describeCellError(const std::exception_ptr &error);

// The value of an asynchronous cell: loading, data or error. The last data stays readable while the cell
// loads again and after an error, so a screen can keep showing it.
template <class T>
class AsyncValue
{
public:
    static AsyncValue loading()
    {
        return AsyncValue();
    }
    static AsyncValue data(T value)
    {
        AsyncValue result;
        result.m_loading = false;
        result.m_value = std::move(value);
        return result;
    }

    bool isLoading() const
    {
        return m_loading;
    }
    bool hasValue() const
    {
        return m_value.has_value();
    }
    bool hasError() const
    {
        return m_error != nullptr;
    }
    // The last data, none before the first result.
    const std::optional<T> &value() const
    {
        return m_value;
    }
    const std::exception_ptr &error() const
    {
        return m_error;
    }
    QString errorText() const
    {
        return m_error ? describeCellError(m_error) : QString();
    }

    // Loading again, keeping the last data.
    AsyncValue asLoading() const
    {
        AsyncValue result;
        result.m_value = m_value;
        return result;
    }
    // Failed, keeping the last data.
    AsyncValue withError(std::exception_ptr error) const
    {
        AsyncValue result;
        result.m_loading = false;
        result.m_value = m_value;
        result.m_error = std::move(error);
        return result;
    }

private:
    AsyncValue() = default;

    bool m_loading = true;
    std::optional<T> m_value;
    std::exception_ptr m_error;
};

// An asynchronous value changes when its phase, its error or its data changes (the data by the rule of T).
template <class T>
struct CellChange<AsyncValue<T>>
{
    static bool changed(const AsyncValue<T> &previous, const AsyncValue<T> &next)
    {
        if (previous.isLoading() != next.isLoading() || previous.error() != next.error() ||
            previous.hasValue() != next.hasValue()) {
            return true;
        }
        return previous.hasValue() && cellValueChanged(*previous.value(), *next.value());
    }
};
