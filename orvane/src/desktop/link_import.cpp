#include "desktop/link_import.h"

#include "common/common_print.h"
#include "l10n/app_localizations.h"

#include <QUrl>

LinkImport::LinkImport(Confirm confirm, Import import, Notify notify, PrimaryColorName primaryColorName)
    : m_confirm(std::move(confirm)), m_import(std::move(import)), m_notify(std::move(notify)),
      m_primaryColorName(std::move(primaryColorName))
{
}

QCoro::Task<void> LinkImport::handle(QString url)
{
    if (!isImportableUrl(url)) {
        commonPrint().log(QStringLiteral("install-config refused: not an http or https URL"), LogLevel::warning);
        // Percent-encoded, so that markup in the link can never turn the notice into rich text.
        m_notify(appLocalizations().linkRefusedTip(
            QString::fromLatin1(QUrl::toPercentEncoding(url, QByteArrayLiteral("!#$&'()*+,/:;=?@[]~%")))));
        co_return;
    }
    // A named result, not an awaited condition: GCC 12 never frees the frame of a coroutine that declares no
    // variable and awaits inside a condition.
    const bool confirmed = co_await m_confirm(confirmation(url));
    if (confirmed)
        m_import(url);
}

bool LinkImport::isImportableUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) &&
           !parsed.host().isEmpty();
}

LinkImport::Confirmation LinkImport::confirmation(const QString &url) const
{
    const AppLocalizations &texts = appLocalizations();
    const QString link = QStringLiteral("<span style=\"text-decoration: underline; color: %1\">%2</span>")
                             .arg(m_primaryColorName(), url.toHtmlEscaped());
    return {texts.add() + texts.profile(), texts.doYouWantToPass().toHtmlEscaped() + QLatin1Char(' ') + link +
                                               QLatin1Char(' ') + (texts.create() + texts.profile()).toHtmlEscaped()};
}
