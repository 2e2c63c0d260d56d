#pragma once
// Keeps the browser profile's cookie store and the request layer's cookie store equal.

#include "platform/system/cookie_store.h"

#include <QObject>

#include <map>
#include <string>
#include <tuple>

class QNetworkCookie;
class QWebEngineCookieStore;

namespace platform {

class CookieMirror : public QObject {
    Q_OBJECT
public:
    CookieMirror(CookieStore& store, QWebEngineCookieStore* browser, QObject* parent = nullptr);
    ~CookieMirror() override;

    // Copies the request layer's cookies into the browser; runs on the interface thread.
    void sync_to_browser();

private:
    using Key = std::tuple<std::string, std::string, std::string>;  // domain, path, name
    void browser_added(const QNetworkCookie& cookie);
    void browser_removed(const QNetworkCookie& cookie);

    CookieStore& store_;
    QWebEngineCookieStore* browser_;
    std::map<Key, std::string> known_;  // what both sides hold: key -> value and expiry
    // Values pushed into the browser whose own report has not come back yet: the browser
    // reports them later, maybe after a newer value was pushed, and must not bring them back.
    std::multimap<Key, std::string> echoes_;
};

}  // namespace platform
