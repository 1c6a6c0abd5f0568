/*
 * Checks a URL from a deep link and, if it passes, asks the user before handing it to the import.
 * refusalOf checks in a fixed order: the scheme, then the raw characters, then a strict parse that
 * must yield a host. handle turns the first failing check into a single notice. Otherwise it
 * awaits the answer to the confirmation that confirmation() builds, and imports only on a yes.
 */
#include "desktop/link_import.h"

#include "common/common_print.h"
#include "l10n/app_localizations.h"

#include <QMetaEnum>
#include <QUrl>

LinkImport::LinkImport(Confirm confirm, Import import, Notify notify, PrimaryColorName primaryColorName)
    : m_confirm(std::move(confirm)), m_import(std::move(import)), m_notify(std::move(notify)),
      m_primaryColorName(std::move(primaryColorName))
{
}

QCoro::Task<void> LinkImport::handle(QString url)
{
    const Refusal refusal = refusalOf(url);
    if (refusal != Refusal::none) {
        commonPrint().log(QStringLiteral("install-config refused: ") +
                              QString::fromLatin1(QMetaEnum::fromType<Refusal>().valueToKey(int(refusal))),
                          LogLevel::warning);
        // Percent-encoded, so that markup in the link can never turn the notice into rich text.
        const QString label =
            QString::fromLatin1(QUrl::toPercentEncoding(url, QByteArrayLiteral("!#$&'()*+,/:;=?@[]~%")));
        const AppLocalizations &texts = appLocalizations();
        // Each refusal reason has its own tip, and "invalid" takes the remaining case.
        m_notify(refusal == Refusal::scheme       ? texts.linkRefusedTip(label)
                 : refusal == Refusal::characters ? texts.linkCharactersRefusedTip(label)
                                                  : texts.linkInvalidTip(label));
        co_return;
    }
    // A named result, not an awaited condition: GCC 12 never frees the frame of a coroutine that declares no
    // variable and awaits inside a condition.
    const bool confirmed = co_await m_confirm(confirmation(url));
    // A refusal by the user ends here, with no notice.
    if (confirmed)
        m_import(url);
}

void LinkImport::refuseTooLong(qsizetype length)
{
    commonPrint().log(QStringLiteral("install-config refused: too long"), LogLevel::warning);
    m_notify(appLocalizations().linkTooLongTip(QString::number(length)));
}

LinkImport::Refusal LinkImport::refusalOf(const QString &url)
{
    const QString scheme = QUrl(url).scheme().toLower();
    if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))
        return Refusal::scheme;
    // Characters a web address never holds as they are (quotes, white space, angle brackets, ...).
    static const QString notInAddresses = QStringLiteral("\"<>\\^`{|}");
    for (const QChar character : url) {
        if (character.unicode() <= 0x20 || character.unicode() == 0x7F || notInAddresses.contains(character))
            return Refusal::characters;
    }
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return Refusal::invalid;
    return Refusal::none;
}

LinkImport::Confirmation LinkImport::confirmation(const QString &url) const
{
    const AppLocalizations &texts = appLocalizations();
    // The URL is HTML-escaped before it goes into the span. The colour is read on each call.
    const QString link = QStringLiteral("<span style=\"text-decoration: underline; color: %1\">%2</span>")
                             .arg(m_primaryColorName(), url.toHtmlEscaped());
    // The localized pieces of the message are escaped one by one around the span, so only the span
    // itself stays markup.
    return {texts.add() + texts.profile(), texts.doYouWantToPass().toHtmlEscaped() + QLatin1Char(' ') + link +
                                               QLatin1Char(' ') + (texts.create() + texts.profile()).toHtmlEscaped()};
}
