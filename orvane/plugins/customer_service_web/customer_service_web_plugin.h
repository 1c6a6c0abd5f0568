#pragma once

// The plugin's entry: makes the chat's web view, a QWebEngineView with its page and, given a data folder, a profile
// of its own.

#include "screens/customer_service/customer_service_web_view.h"

#include <QObject>

class CustomerServiceWebPlugin : public QObject, public CustomerServiceWebViewFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID CustomerServiceWebViewFactory_iid)
    Q_INTERFACES(CustomerServiceWebViewFactory)
public:
    std::unique_ptr<CustomerServiceWebView> create(const QString &dataFolder,
                                                   CustomerServiceWebViewHooks hooks) override;
};
