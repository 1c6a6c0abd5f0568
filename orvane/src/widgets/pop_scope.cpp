#include "widgets/pop_scope.h"

#include "providers/app_state_providers.h"
#include "providers/provider_container.h"

#include <QWidget>

CommonPopScope::CommonPopScope(QWidget *owner, std::function<QCoro::Task<bool>()> onPop)
    : QObject(owner), m_onPop(std::move(onPop))
{
}

SystemBackBlock::SystemBackBlock(ProviderContainer *container, QObject *parent)
    : QObject(parent), m_container(container)
{
    if (m_container)
        m_container->notifier(backBlockProvider).setState(true);
}

SystemBackBlock::~SystemBackBlock()
{
    if (m_container)
        m_container->notifier(backBlockProvider).setState(false);
}
