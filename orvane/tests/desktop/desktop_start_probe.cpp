// A start of the application as far as the desktop integration goes, wired as the start-up wires it: the first
// start holds the single instance, registers the URL schemes, keeps its window hidden and prints "ready"; for each
// later start it prints "link: <link>", shows its window ("shown") and passes the link on to the deep-link handling,
// which prints "confirm: <url>" (and declines) or "notice: <message>". A later start hands its link over, prints
// "handed-over" (or "no-answer") and ends with code 0.
//
//     desktop_start_probe <lock file> <channel> [--as-user <uid>] [arguments...]
#include "desktop/link_import.h"
#include "desktop/link_manager.h"
#include "desktop/main_window.h"
#include "desktop/single_instance.h"
#include "desktop/url_schemes.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

void print(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList arguments = app.arguments();
    if (arguments.size() < 3)
        return 2;
    const QString lockFile = arguments.takeAt(1);
    const QString channel = arguments.takeAt(1);
    if (arguments.size() > 2 && arguments.at(1) == QStringLiteral("--as-user")) {
        const uid_t uid = arguments.at(2).toUInt();
        arguments.remove(1, 2);
        if (::setgid(uid) != 0 || ::setuid(uid) != 0)
            return 3;
    }
    SingleInstance instance(lockFile, channel);
    if (!instance.acquire()) {
        const bool handed = SingleInstance::handOver(channel, SingleInstance::linkFromArguments(arguments), 2'000);
        print(handed ? QStringLiteral("handed-over") : QStringLiteral("no-answer"));
        return 0;
    }

    registerApplicationUrlSchemes(QCoreApplication::applicationFilePath());
    QWidget topLevel;
    MainWindow window(&topLevel, {});
    window.init(WindowProps());
    LinkManager links;
    LinkImport import(
        [](const LinkImport::Confirmation &confirmation) -> QCoro::Task<bool> {
            print(QStringLiteral("confirm: ") + confirmation.message);
            co_return false;
        },
        [](const QString &url) { print(QStringLiteral("import: ") + url); },
        [](const QString &message) { print(QStringLiteral("notice: ") + message); },
        [] { return QStringLiteral("#5b41e1"); });
    QObject::connect(&instance, &SingleInstance::requested, [&](const QString &link) {
        print(QStringLiteral("link: ") + link);
        window.show();
        if (topLevel.isVisible())
            print(QStringLiteral("shown"));
        links.deliver(link);
    });
    QObject::connect(&instance, &SingleInstance::linkTooLong, [&](qsizetype length) { links.deliverTooLong(length); });
    links.deliver(SingleInstance::linkFromArguments(arguments));
    links.initAppLinksListen([&import](const QString &url) { import.handle(url); },
                             [&import](qsizetype length) { import.refuseTooLong(length); });
    print(QStringLiteral("ready"));
    return app.exec();
}
