#pragma once

#include "providers/cell_id.h"

#include <QString>

#include <any>
#include <functional>

namespace provider_detail {
class Graph;
struct OverrideAccess;
} // namespace provider_detail

// Replaces the start step of one cell, or of every member of a keyed family, in the container it is given
// to. The cell keeps its notifier and its operations; only the value it starts with comes from here, and an
// auto-disposed cell that is dropped and used again starts from it again. Made by the providers'
// `overrideWithValue` and the families' `overrideWith`.
class Override
{
public:
    // The overridden provider's text form.
    const QString &text() const
    {
        return m_text;
    }

private:
    friend class provider_detail::Graph;
    friend struct provider_detail::OverrideAccess;

    // The key is the family member's key; for a whole family it is nullptr.
    using Start = std::function<std::any(const provider_detail::FamilyKey *key)>;

    Override(provider_detail::CellId target, bool wholeFamily, QString text, Start start)
        : m_target(std::move(target)), m_wholeFamily(wholeFamily), m_text(std::move(text)), m_start(std::move(start))
    {
    }

    provider_detail::CellId m_target;
    bool m_wholeFamily;
    QString m_text;
    Start m_start;
};

namespace provider_detail {

struct OverrideAccess
{
    static Override make(CellId target, bool wholeFamily, QString text, Override::Start start)
    {
        return Override(std::move(target), wholeFamily, std::move(text), std::move(start));
    }
};

} // namespace provider_detail
