// A start of the application as far as the single instance goes: the first start prints "ready" and then one
// "link: <link>" line per later start; a later start hands its link over and prints "handed-over" (or
// "no-answer") before it ends with code 0.
//
//     single_instance_probe <lock file> <channel> [--as-user <uid>] [arguments...]
#include "desktop/single_instance.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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
        std::printf("%s\n", handed ? "handed-over" : "no-answer");
        return 0;
    }
    QObject::connect(&instance, &SingleInstance::requested, [](const QString &link) {
        std::printf("link: %s\n", link.toUtf8().constData());
        std::fflush(stdout);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
