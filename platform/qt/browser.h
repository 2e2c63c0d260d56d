#pragma once
// The embedded browser of the sign-in window, over Qt WebEngine. Every browser shares one
// profile whose cookie store mirrors the per-user cookie store of the request layer both
// ways, so a sign-in in the browser authorises the requests and survives a restart.

#include "ground/gbk_text.h"

#include <QWebEngineView>

#include <functional>

namespace platform {

class BrowserView : public QWebEngineView {
    Q_OBJECT
public:
    explicit BrowserView(QWidget* parent = nullptr);

    void navigate(const Text& url);
    // Loads the address of the last navigate() again.
    void navigate_again();

    // Runs as soon as a navigation ends, with whether its page could be loaded at all.
    std::function<void(bool loaded)> on_load_finished;

    // Runs after each completed navigation with the page source (the root element's outer
    // HTML, as GBK; empty without a document) and whether the document is complete; both
    // are read together in one step before it runs.
    std::function<void(const Text& source, bool ready)> on_navigation_complete;

private:
    Text last_url_;
};

// Runs `script` in the page of `view` and hands its result, as text, to `done`.
void run_page_script(QWebEngineView* view, const QString& script, std::function<void(const QString&)> done);

}  // namespace platform
