#pragma once

// The first page of the navigator until the sign-in gate takes its place: the brand, the version, and whether the
// core runs and where its mixed port listens.

#include "providers/subscription.h"

#include <QWidget>

#include <vector>

class ProviderContainer;
class QLabel;

class StartPage : public QWidget
{
public:
    StartPage(ProviderContainer &container, const QString &version);

private:
    void showCoreState();

    ProviderContainer &m_container;
    QLabel *m_coreState;
    std::vector<Subscription> m_subscriptions;
};
