#pragma once

// The application as a user starts it, for one test program: the root (not shown yet) with its cells, saver and
// database, whose controller starts the real TamskCore built beside the tests once the root shows. Its end shuts the
// core down, detaches the controller and closes the database.

#include "app/app_controller.h"
#include "common/app_path.h"
#include "common/secret_store_memory.h"
#include "core/core_controller.h"
#include "database/database.h"
#include "manager/application.h"
#include "manager/start_up.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "support/desktop_environment.h"
#include "test_ports/free_loopback_port.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <utility>
#include <vector>

class RealRootFixture
{
public:
    // The home and the desktop's folders (see isolateDesktopEnvironment) lie in a temporary folder of the fixture's;
    // a `home` given instead is taken as it is, the test keeping the desktop away itself.
    explicit RealRootFixture(const QString &home = {})
        : m_home(home.isEmpty() ? m_folder.filePath(QStringLiteral("home")) : home)
    {
        if (home.isEmpty())
            isolateDesktopEnvironment(m_folder.path());
        QDir().mkpath(m_home);
        appPath().setHomeDirOverride(m_home);
        appPath().setExecutableDirOverride(qEnvironmentVariable("BUILD_BIN_DIR"));
    }

    ~RealRootFixture()
    {
        QCoro::waitFor(coreController().shutdown(true));
        appController().detach();
        m_watching.clear();
        m_started = StartedApplication();
        database().close();
    }

    RealRootFixture(const RealRootFixture &) = delete;
    RealRootFixture &operator=(const RealRootFixture &) = delete;

    // The application starts `program` as its core (a fake core) in place of the built TamskCore.
    bool useCore(const QString &program)
    {
        const QString folder = m_folder.filePath(QStringLiteral("core"));
        appPath().setExecutableDirOverride(folder);
        return QDir().mkpath(folder) && QFile::link(program, folder + QStringLiteral("/TamskCore"));
    }

    // Starts the application with a secret store in memory; false when the start-up failed.
    bool start()
    {
        m_started = QCoro::waitFor(bootstrapApplication({.secretStore = std::make_shared<MemorySecretStore>()}));
        return !m_started.failed;
    }

    // Moves the core's mixed port to a free loopback port, returned.
    quint16 useFreeMixedPort()
    {
        const quint16 port = test_ports::freeLoopbackPort();
        container().notifier(patchKelvoConfigProvider).update([port](const KelvoConfig &patch) {
            return patch.copyWith([port](KelvoConfig &p) { p.mixedPort = port; });
        });
        return port;
    }

    // Keeps an auto-disposed cell alive while the application runs, as a page watching it would; `callback` as
    // ProviderContainer::listen takes it.
    template <class P, class F>
    void watch(const P &provider, F &&callback, FireImmediately fire = FireImmediately::no)
    {
        m_watching.push_back(container().listen(provider, std::forward<F>(callback), fire));
    }

    template <class P>
    void watch(const P &provider)
    {
        watch(provider, [](const typename P::Value &) {});
    }

    QString homeFile(const QString &name) const
    {
        return QDir(m_home).filePath(name);
    }

    StartedApplication &started()
    {
        return m_started;
    }

    ProviderContainer &container()
    {
        return *m_started.container;
    }

    Application &root()
    {
        return *static_cast<Application *>(m_started.window.get());
    }

private:
    QTemporaryDir m_folder;
    QString m_home;
    StartedApplication m_started;
    std::vector<Subscription> m_watching;
};
