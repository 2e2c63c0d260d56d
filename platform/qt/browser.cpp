#include "platform/qt/browser.h"

#include "platform/qt/cookie_mirror.h"
#include "platform/qt/qt_text.h"
#include "platform/system/cookie_store.h"

#include <QCoreApplication>
#include <QVariant>
#include <QWebEngineProfile>

namespace platform {
namespace {

// One profile for every browser of the run, kept in memory only: the request layer's
// cookie store is where sign-ins are kept across runs.
QWebEngineProfile* shared_profile() {
    static QWebEngineProfile* profile = [] {
        auto* p = new QWebEngineProfile(QCoreApplication::instance());  // owned by the application
        p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        new CookieMirror(CookieStore::shared(), p->cookieStore(), p);  // owned by the profile
        return p;
    }();
    return profile;
}

}  // namespace

BrowserView::BrowserView(QWidget* parent) : QWebEngineView(shared_profile(), parent) {
    connect(this, &QWebEngineView::loadFinished, this, [this](bool loaded) {
        if (on_load_finished) on_load_finished(loaded);
    });
    connect(this, &QWebEngineView::loadFinished, this, [this](bool) {
        // Source and ready state come from one script run, so they describe the same moment.
        run_script("[document.readyState, document.documentElement ? document.documentElement.outerHTML : '']",
                   [this](const QVariant& result) {
                       if (!on_navigation_complete) return;
                       const QVariantList parts = result.toList();
                       const bool ready = parts.size() == 2 && parts[0].toString() == "complete";
                       const Text source = parts.size() == 2 ? from_qstring(parts[1].toString()) : Text();
                       on_navigation_complete(source, ready);
                   });
    });
}

BrowserView::~BrowserView() {
    // A QPointer is cleared only in ~QObject, after this view's members are gone, while the
    // page still answers pending scripts from ~QWebEngineView: expire every callback now.
    alive_.reset();
    disconnect(this, &QWebEngineView::loadFinished, this, nullptr);
}

void BrowserView::navigate(const Text& url) {
    last_url_ = url;
    load(QUrl(to_qstring(url)));
}

void BrowserView::navigate_again() { load(QUrl(to_qstring(last_url_))); }

void BrowserView::run_script(const QString& script, std::function<void(const QVariant&)> done) {
    page()->runJavaScript(script, [alive = std::weak_ptr<char>(alive_), done = std::move(done)](const QVariant& v) {
        if (alive.expired() || !done) return;
        done(v);
    });
}

void run_page_script(QWebEngineView* view, const QString& script, std::function<void(const QString&)> done) {
    auto deliver = [done = std::move(done)](const QVariant& v) {
        if (done) done(v.toString());
    };
    if (auto* browser = qobject_cast<BrowserView*>(view)) {
        browser->run_script(script, std::move(deliver));
        return;
    }
    view->page()->runJavaScript(script, std::move(deliver));
}

}  // namespace platform
