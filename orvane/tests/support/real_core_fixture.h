#pragma once

// The real TamskCore built beside the tests, driven over its link from a home folder of its own for one test.

#include "common/app_path.h"
#include "core/core_controller.h"
#include "core/core_service.h"
#include "core/core_test_support.h"
#include "support/task_outcome.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <memory>

// A profile with one socks5 line in one group, for tests that need a profile and no traffic.
inline const QByteArray smallProfile = "proxies:\n  - {name: only, type: socks5, server: 127.0.0.1, port: 1080}\n"
                                       "proxy-groups:\n  - {name: Main, type: select, proxies: [only, DIRECT]}\n"
                                       "rules:\n  - MATCH,Main\n";

class RealCoreFixture
{
public:
    explicit RealCoreFixture(FatalExit onGeoInstallFailure = [](int) {}, CoreServiceOptions options = {})
    {
        appPath().setExecutableDirOverride(qEnvironmentVariable("BUILD_BIN_DIR"));
        appPath().setHomeDirOverride(m_home.path());
        options.helper = std::make_shared<AbsentHelper>();
        m_service = std::make_unique<CoreService>(std::move(options));
        m_controller = std::make_unique<CoreController>(*m_service, std::move(onGeoInstallFailure));
    }

    ~RealCoreFixture()
    {
        outcomeOf(m_controller->shutdown(true));
        m_controller.reset();
        m_service.reset();
        // Events still queued for the hub go out before the next test's listener exists.
        QCoreApplication::processEvents();
        appPath().setHomeDirOverride(QString());
    }

    RealCoreFixture(const RealCoreFixture &) = delete;
    RealCoreFixture &operator=(const RealCoreFixture &) = delete;

    // Starts the core and connects to it; the error text, empty when it worked.
    QString preload()
    {
        const auto started = outcomeOf(m_controller->preload());
        return started.value ? *started.value : started.errorText();
    }

    // Starts the core and initialises it; the error text, empty when both worked.
    QString start()
    {
        if (const QString failure = preload(); !failure.isEmpty())
            return failure;
        const auto initialised = outcomeOf(m_controller->init(1));
        if (!initialised.value)
            return initialised.errorText();
        return *initialised.value ? QString() : QStringLiteral("init refused");
    }

    QString homeFile(const QString &name) const
    {
        return QDir(m_home.path()).filePath(name);
    }

    CoreController &core()
    {
        return *m_controller;
    }

    // The link itself, for requests that no typed operation makes.
    CoreService &service()
    {
        return *m_service;
    }

private:
    QTemporaryDir m_home;
    std::unique_ptr<CoreService> m_service;
    std::unique_ptr<CoreController> m_controller;
};
