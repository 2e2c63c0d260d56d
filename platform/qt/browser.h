#pragma once
// The embedded browser of the sign-in window, over Qt WebEngine. Every browser shares one
// profile whose cookie store mirrors the per-user cookie store of the request layer both
// ways, so a sign-in in the browser authorises the requests and survives a restart.

#include "ground/gbk_text.h"

#include <QWebEngineView>

#include <functional>
#include <memory>

namespace platform {

class BrowserView : public QWebEngineView {
    Q_OBJECT
public:
    explicit BrowserView(QWidget* parent = nullptr);
    ~BrowserView() override;

    void navigate(const Text& url);
    // Loads the address of the last navigate() again.
    void navigate_again();

    // Runs as soon as a navigation ends, with whether its page could be loaded at all.
    std::function<void(bool loaded)> on_load_finished;

    // Runs `script` in the page and hands its result to `done`, unless the view is being
    // destroyed by then: the page answers its pending scripts with nothing as it goes,
    // after this view's own members are gone.
    void run_script(const QString& script, std::function<void(const QVariant&)> done);

    // Runs after each completed navigation with the page source (the root element's outer
    // HTML, as GBK; empty without a document) and whether the document is complete; both
    // are read together in one step before it runs.
    std::function<void(const Text& source, bool ready)> on_navigation_complete;

private:
    Text last_url_;
    std::shared_ptr<char> alive_ = std::make_shared<char>();  // expires first in destruction
};

// Runs `script` in the page of `view` and hands its result, as text, to `done`.
void run_page_script(QWebEngineView* view, const QString& script, std::function<void(const QString&)> done);

}  // namespace platform
