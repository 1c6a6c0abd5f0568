#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

// What a deep link's "install-config" asks for: importing a profile from a URL, after the user agreed. Only
// valid http and https URLs with a host are offered; anything else is refused with one notice that names the
// reason (another scheme such as file:, data: or a script; characters no web address holds, such as quotes; an
// address that is not valid, such as one without host; a link too long to hand over) and never reaches the import.
class LinkImport
{
    Q_GADGET

public:
    struct Confirmation
    {
        QString title;
        // Rich text: the URL, escaped, underlined in the theme's primary colour.
        QString message;
    };

    // Shows the confirmation and yields the user's answer (GlobalState.showMessage).
    using Confirm = std::function<QCoro::Task<bool>(const Confirmation &confirmation)>;
    // Adds the profile from the URL (addProfileFormURL).
    using Import = std::function<void(const QString &url)>;
    // Tells the user why nothing happens.
    using Notify = std::function<void(const QString &message)>;
    // The theme's primary colour by name, read for each confirmation: the theme may have changed since the start.
    using PrimaryColorName = std::function<QString()>;

    LinkImport(Confirm confirm, Import import, Notify notify, PrimaryColorName primaryColorName);

    enum class Refusal
    {
        none,
        scheme,
        characters,
        invalid,
    };
    Q_ENUM(Refusal)

    // The handler of LinkManager's "install-config" links.
    QCoro::Task<void> handle(QString url);
    // The handler of LinkManager's links too long to hand over.
    void refuseTooLong(qsizetype length);

    static Refusal refusalOf(const QString &url);
    static bool isImportableUrl(const QString &url)
    {
        return refusalOf(url) == Refusal::none;
    }
    Confirmation confirmation(const QString &url) const;

private:
    Confirm m_confirm;
    Import m_import;
    Notify m_notify;
    PrimaryColorName m_primaryColorName;
};
