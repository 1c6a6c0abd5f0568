/*
 * Builds the start page's centred column of brand, product version and a core-state line, and
 * keeps that line current. The constructor listens to the core status and to the patch
 * configuration. On every call, showCoreState reads both values afresh, so any change rewrites the
 * whole text.
 */
#include "pages/start_page.h"

#include "providers/app_state_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"

#include <QLabel>
#include <QVBoxLayout>

StartPage::StartPage(ProviderContainer &container, const QString &version) : m_container(container)
{
    setObjectName(QStringLiteral("startPage"));
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(2);
    auto *brand = new QLabel(QStringLiteral("Velmora"), this);
    QFont brandFont = brand->font();
    brandFont.setPixelSize(40);
    brandFont.setWeight(QFont::ExtraBold);
    brand->setFont(brandFont);
    brand->setAlignment(Qt::AlignCenter);
    layout->addWidget(brand);
    auto *product = new QLabel(QStringLiteral("Orvane  v%1").arg(version), this);
    product->setAlignment(Qt::AlignCenter);
    product->setStyleSheet(QStringLiteral("color: palette(mid); letter-spacing: 1px;"));
    layout->addWidget(product);
    layout->addSpacing(24);
    m_coreState = new QLabel(this);
    m_coreState->setObjectName(QStringLiteral("coreState"));
    m_coreState->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_coreState);
    layout->addStretch(3);
    // Only the patch's mixed port is used, but any change to that configuration triggers a redraw.
    m_subscriptions.push_back(container.listen(coreStatusProvider, [this](CoreStatus) { showCoreState(); }));
    m_subscriptions.push_back(
        container.listen(patchKelvoConfigProvider, [this](const KelvoConfig &) { showCoreState(); }));
    // Gives the label its first text from the current values.
    showCoreState();
}

void StartPage::showCoreState()
{
    const qint64 port = m_container.read(patchKelvoConfigProvider).mixedPort;
    // A status outside the three cases leaves the previous text in place.
    switch (m_container.read(coreStatusProvider)) {
    case CoreStatus::connecting:
        m_coreState->setText(QStringLiteral("正在启动核心…"));
        break;
    case CoreStatus::connected:
        m_coreState->setText(QStringLiteral("核心已连接 · 混合端口 127.0.0.1:%1").arg(port));
        break;
    case CoreStatus::disconnected:
        m_coreState->setText(QStringLiteral("核心未连接"));
        break;
    }
}
