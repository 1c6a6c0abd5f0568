#pragma once

#include "l10n/plural_rules.h"

#include <QJsonValue>
#include <QString>

#include <array>
#include <optional>

// One entry of a message catalogue: a fixed text, a text with a "{label}" or a "{count}" placeholder, or a count
// text with one form per plural category. In a catalogue file an entry is a JSON string, or for plural forms an
// object from category name ("one", "few", "many", "other") to text.
class CatalogueMessage
{
public:
    // A text of a single form, with or without a placeholder.
    explicit CatalogueMessage(QString text = {}) : m_text(std::move(text)) {}
    // None for a value that is neither a string nor an object of strings with an "other" form.
    static std::optional<CatalogueMessage> fromJson(const QJsonValue &value);

    // True when the entry needs an argument, so that it cannot be shown as a plain text.
    bool takesArgument() const;

    QString text() const
    {
        return m_text;
    }
    QString withLabel(const QString &label) const;
    // The form for `category`, with the count's decimal digits in place of "{count}". An exact count of 0, 1 or 2
    // takes a zero, one or two form first; a category without a form takes the other form.
    QString withCount(qint64 count, PluralCategory category) const;

private:
    bool hasForms() const;
    std::optional<QString> form(PluralCategory category) const;

    QString m_text;                                // the text, or the other form of a plural entry
    std::array<std::optional<QString>, 6> m_forms; // by PluralCategory; all empty unless the entry has plural forms
};
