#pragma once

// The real TamskCore built beside the tests, started and initialised in a home folder of its own for one test.

#include "common/app_path.h"
#include "core/core_controller.h"
#include "core/core_service.h"
#include "core/core_test_support.h"
#include "support/task_outcome.h"

#include <QTemporaryDir>

#include <memory>

// A profile with one socks5 line in one group, for tests that need a profile and no traffic.
inline const QByteArray smallProfile = "proxies:\n  - {name: only, type: socks5, server: 127.0.0.1, port: 1080}\n"
                                       "proxy-groups:\n  - {name: Main, type: select, proxies: [only, DIRECT]}\n"
                                       "rules:\n  - MATCH,Main\n";

class RealCoreFixture
{
public:
    RealCoreFixture()
    {
        appPath().setExecutableDirOverride(qEnvironmentVariable("BUILD_BIN_DIR"));
        appPath().setHomeDirOverride(m_home.path());
        CoreServiceOptions options;
        options.helper = std::make_shared<AbsentHelper>();
        m_service = std::make_unique<CoreService>(std::move(options));
        m_controller = std::make_unique<CoreController>(*m_service, [](int) {});
    }

    ~RealCoreFixture()
    {
        outcomeOf(m_controller->shutdown(true));
        m_controller.reset();
        m_service.reset();
        appPath().setHomeDirOverride(QString());
    }

    // Starts the core and initialises it; the error text, empty when both worked.
    QString start()
    {
        const auto started = outcomeOf(m_controller->preload());
        if (!started.value)
            return started.errorText();
        return outcomeOf(m_controller->init(1)).value == std::optional<bool>(true) ? QString()
                                                                                   : QStringLiteral("init refused");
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
