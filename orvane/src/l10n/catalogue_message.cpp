/*
 * Parses catalogue entries from JSON and fills in their arguments. A string entry becomes a single
 * text; an object entry collects one optional text per plural category and also keeps its other
 * form as the plain text. withLabel and withCount both end in substitute, which replaces only the
 * first placeholder.
 */
#include "l10n/catalogue_message.h"

#include <QJsonObject>

#include <algorithm>

namespace {

const QString labelPlaceholder = QStringLiteral("{label}");
const QString countPlaceholder = QStringLiteral("{count}");

// Walked in this order by fromJson; its six members match the six slots of m_forms, which are
// indexed by the enum's value.
constexpr PluralCategory allCategories[] = {
    PluralCategory::Zero, PluralCategory::One,  PluralCategory::Two,
    PluralCategory::Few,  PluralCategory::Many, PluralCategory::Other,
};

// The argument goes in once, where the placeholder stands; its own text is not searched again.
QString substitute(const QString &text, const QString &placeholder, const QString &argument)
{
    const qsizetype at = text.indexOf(placeholder);
    if (at < 0)
        return text;
    // A second placeholder stays literal: "{count} of {count}" with 3 gives "3 of {count}".
    return text.left(at) + argument + text.mid(at + placeholder.size());
}

} // namespace

std::optional<CatalogueMessage> CatalogueMessage::fromJson(const QJsonValue &value)
{
    if (value.isString())
        return CatalogueMessage(value.toString());
    if (!value.isObject())
        return std::nullopt;
    CatalogueMessage message;
    const QJsonObject forms = value.toObject();
    for (PluralCategory category : allCategories) {
        const QJsonValue text = forms.value(pluralCategoryName(category));
        if (text.isString())
            message.m_forms[size_t(category)] = text.toString();
    }
    // An object without a string other form, such as one holding only one and few, is refused, so
    // fromJson returns none for it.
    if (!message.form(PluralCategory::Other))
        return std::nullopt;
    message.m_text = *message.form(PluralCategory::Other);
    return message;
}

bool CatalogueMessage::takesArgument() const
{
    return hasForms() || m_text.contains(labelPlaceholder) || m_text.contains(countPlaceholder);
}

QString CatalogueMessage::withLabel(const QString &label) const
{
    return substitute(m_text, labelPlaceholder, label);
}

QString CatalogueMessage::withCount(qint64 count, PluralCategory category) const
{
    QString chosen = m_text;
    if (hasForms()) {
        const PluralCategory exact = count == 0   ? PluralCategory::Zero
                                     : count == 1 ? PluralCategory::One
                                     : count == 2 ? PluralCategory::Two
                                                  : category;
        // Count 2 with category Few and forms one, few and other: there is no two form, so the few
        // form is taken; a category without a form falls back to the other text.
        chosen = form(exact).value_or(form(category).value_or(m_text));
    }
    return substitute(chosen, countPlaceholder, QString::number(count));
}

bool CatalogueMessage::hasForms() const
{
    return std::any_of(m_forms.begin(), m_forms.end(), [](const auto &form) { return form.has_value(); });
}

std::optional<QString> CatalogueMessage::form(PluralCategory category) const
{
    return m_forms[size_t(category)];
}
