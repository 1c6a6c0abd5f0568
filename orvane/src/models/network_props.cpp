/*
 * Supplies the bypass patterns a fresh settings document starts with, and emits the network
 * settings' record definitions.
 */
#include "models/network_props.h"

QList<QString> defaultBypassDomain()
{
    // Each call builds a new list: private-network address prefixes written as wildcards, plus
    // local names.
    return {
        QStringLiteral("*.baidu.com"),  QStringLiteral("*.bdstatic.com"), QStringLiteral("*.taobao.com"),
        QStringLiteral("*.alicdn.com"), QStringLiteral("*.myqcloud.com"), QStringLiteral("localhost"),
        QStringLiteral("*.local"),      QStringLiteral("127.*"),          QStringLiteral("10.*"),
        QStringLiteral("172.16.*"),     QStringLiteral("172.17.*"),       QStringLiteral("172.18.*"),
        QStringLiteral("172.19.*"),     QStringLiteral("172.2*"),         QStringLiteral("172.30.*"),
        QStringLiteral("172.31.*"),     QStringLiteral("192.168.*"),
    };
}

ORVANE_RECORD_DEFINE(NetworkProps)
