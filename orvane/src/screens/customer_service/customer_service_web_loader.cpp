#include "screens/customer_service/customer_service_web_loader.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QPluginLoader>

// Qt's own, exported but not in its public headers: the context every OpenGL context of the application shares.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

namespace {

// The web engine composes its pages with OpenGL contexts shared with the application's, which an application that
// links it makes at its construction (Qt::AA_ShareOpenGLContexts). Made here, before the plugin loads, it costs only
// the chat's first showing: loading the OpenGL driver took tens of milliseconds of every start.
void shareOpenGLContexts()
{
    if (QOpenGLContext::globalShareContext())
        return;
    static QOpenGLContext *context = nullptr;
    context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    qt_gl_set_global_share_context(context);
    qAddPostRoutine([] {
        qt_gl_set_global_share_context(nullptr);
        delete context;
    });
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

} // namespace

std::variant<CustomerServiceWebViewFactory *, QString> loadCustomerServiceWebViewFactory()
{
    static CustomerServiceWebViewFactory *loaded = nullptr;
    if (loaded)
        return loaded;
    shareOpenGLContexts();
    // Looked for again after a failure (the retry of an installation that lacked it); a loaded plugin stays loaded.
    QPluginLoader loader(QStringLiteral("orvane_customer_service_web"));
    loaded = qobject_cast<CustomerServiceWebViewFactory *>(loader.instance());
    if (!loaded)
        return loader.errorString();
    return loaded;
}
