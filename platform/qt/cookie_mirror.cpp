/*
 * Mirrors cookies between the request layer's CookieStore and a browser cookie store. known_
 * records, per domain, path and name, the value and expiry both sides hold. sync_to_browser pushes
 * store additions and deletions into the browser, while browser_added and browser_removed carry
 * browser changes back into the store. echoes_ remembers pushed values so that the browser's later
 * report of them is not written back as a new change. Store changes may arrive on any thread and
 * are queued to the mirror's own thread before syncing.
 */
#include "platform/qt/cookie_mirror.h"

#include <QDateTime>
#include <QMetaObject>
#include <QNetworkCookie>
#include <QPointer>
#include <QUrl>
#include <QWebEngineCookieStore>

#include <set>

namespace platform {
namespace {

Cookie from_browser(const QNetworkCookie& c) {
    Cookie cookie;
    std::string domain = c.domain().toStdString();
    // A leading dot marks a domain cookie: ".example.org" becomes domain "example.org" with
    // include_subdomains set, and to_browser puts the dot back.
    cookie.include_subdomains = !domain.empty() && domain[0] == '.';
    if (cookie.include_subdomains) domain.erase(0, 1);
    cookie.domain = domain;
    cookie.path = c.path().isEmpty() ? "/" : c.path().toStdString();
    cookie.secure = c.isSecure();
    cookie.http_only = c.isHttpOnly();
    // Expiry 0 stands for a session cookie in both directions.
    cookie.expires = c.isSessionCookie() ? 0 : c.expirationDate().toSecsSinceEpoch();
    cookie.name = c.name().toStdString();
    cookie.value = c.value().toStdString();
    return cookie;
}

QNetworkCookie to_browser(const Cookie& c) {
    QNetworkCookie cookie(QByteArray::fromStdString(c.name), QByteArray::fromStdString(c.value));
    cookie.setDomain(QString::fromStdString(c.include_subdomains ? "." + c.domain : c.domain));
    cookie.setPath(QString::fromStdString(c.path));
    cookie.setSecure(c.secure);
    cookie.setHttpOnly(c.http_only);
    if (c.expires != 0) cookie.setExpirationDate(QDateTime::fromSecsSinceEpoch(c.expires));
    return cookie;
}

QUrl origin_of(const Cookie& c) {
    return QUrl(QString::fromStdString((c.secure ? "https://" : "http://") + c.domain + "/"));
}

// Value and expiry together: a cookie whose expiry changes while its value stays the same still
// counts as changed.
std::string fingerprint(const Cookie& c) { return c.value + "\t" + std::to_string(c.expires); }

}  // namespace

CookieMirror::CookieMirror(CookieStore& store, QWebEngineCookieStore* browser, QObject* parent)
    : QObject(parent), store_(store), browser_(browser) {
    connect(browser_, &QWebEngineCookieStore::cookieAdded, this, &CookieMirror::browser_added);
    connect(browser_, &QWebEngineCookieStore::cookieRemoved, this, &CookieMirror::browser_removed);
    // The store may change on any thread; the browser is only touched from the interface thread.
    QPointer<CookieMirror> self(this);
    store_.set_change_listener([self] {
        QMetaObject::invokeMethod(
            self, [self] { if (self) self->sync_to_browser(); }, Qt::QueuedConnection);
    });
    // The first sync pushes every cookie the store already holds, since known_ starts empty.
    sync_to_browser();
}

CookieMirror::~CookieMirror() { store_.set_change_listener(nullptr); }

void CookieMirror::sync_to_browser() {
    std::set<Key> present;
    for (const Cookie& c : store_.list()) {
        const Key key{c.domain, c.path, c.name};
        present.insert(key);
        auto it = known_.find(key);
        if (it != known_.end() && it->second == fingerprint(c)) continue;
        known_[key] = fingerprint(c);
        echoes_.emplace(key, fingerprint(c));
        browser_->setCookie(to_browser(c), origin_of(c));
    }
    // Keys known from an earlier sync but absent from the store now are deleted in the browser;
    // only domain, path and name are filled in for that.
    for (auto it = known_.begin(); it != known_.end();) {
        if (present.count(it->first) != 0) {
            ++it;
            continue;
        }
        Cookie gone;
        std::tie(gone.domain, gone.path, gone.name) = it->first;
        browser_->deleteCookie(to_browser(gone), origin_of(gone));
        it = known_.erase(it);
    }
}

void CookieMirror::browser_added(const QNetworkCookie& added) {
    const Cookie c = from_browser(added);
    const Key key{c.domain, c.path, c.name};
    const std::string value = fingerprint(c);
    const auto [first, last] = echoes_.equal_range(key);
    for (auto echo = first; echo != last; ++echo) {
        if (echo->second != value) continue;
        echoes_.erase(echo);  // our own copy coming back, perhaps after a newer one was pushed
        return;
    }
    auto it = known_.find(key);
    // A value already known on both sides is not written to the store again.
    if (it != known_.end() && it->second == value) return;
    known_[key] = value;
    store_.set(c);
}

void CookieMirror::browser_removed(const QNetworkCookie& removed) {
    const Cookie c = from_browser(removed);
    const Key key{c.domain, c.path, c.name};
    // The browser also reports an old value making way for a newer one: only the removal of
    // the value both sides hold now removes the cookie.
    const auto it = known_.find(key);
    if (it == known_.end() || it->second != fingerprint(c)) return;
    known_.erase(it);
    store_.remove(c.domain, c.path, c.name);
}

}  // namespace platform
