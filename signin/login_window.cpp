/*
 * Builds the fixed-size sign-in dialog: an oversized browser placed at negative coordinates so
 * only part of its page shows, a hidden wait overlay with an animation, and a hidden error panel
 * that each load result shows or hides. Retry hides the panel and navigates again.
 */
#include "signin/login_window.h"

#include "platform/qt/browser.h"

#include <QFrame>
#include <QLabel>
#include <QMovie>
#include <QPushButton>

LoginWindow::LoginWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("LoginWindow");
    setWindowTitle(QString());
    setFixedSize(464, 440);

    browser_ = new platform::BrowserView(this);
    browser_->setObjectName("browser");
    // The negative origin shifts the 1400 by 900 page left by 840 and up by 64, so the 464 by 440
    // window shows its region from x 840 to 1304.
    browser_->setGeometry(-840, -64, 1400, 900);

    wait_overlay_ = new QFrame(this);
    wait_overlay_->setObjectName("wait_overlay");
    wait_overlay_->setGeometry(-2, -1, 470, 416);
    wait_overlay_->setAutoFillBackground(true);
    wait_overlay_->hide();

    // The browser's own error page would show only a cut-off corner here: say it plainly,
    // with a way to try again.
    error_panel_ = new QFrame(this);
    error_panel_->setObjectName("error_panel");
    error_panel_->setGeometry(0, 0, 464, 440);
    error_panel_->setAutoFillBackground(true);
    error_panel_->hide();
    auto* error_text = new QLabel(QStringLiteral("无法打开百度网盘的登录页面。\n\n请检查网络连接，然后点击“重新加载”。"),
                                  error_panel_);
    error_text->setObjectName("error_text");
    error_text->setGeometry(32, 140, 400, 80);
    error_text->setAlignment(Qt::AlignCenter);
    error_text->setWordWrap(true);
    retry_ = new QPushButton(QStringLiteral("重新加载"), error_panel_);
    retry_->setGeometry(172, 236, 120, 32);
    connect(retry_, &QPushButton::clicked, this, [this] {
        error_panel_->hide();
        browser_->navigate_again();
    });
    browser_->on_load_finished = [this](bool loaded) {
        // Each finished load sets the panel from its own result, so a later successful load hides
        // it again.
        error_panel_->setVisible(!loaded);
        if (!loaded) error_panel_->raise();
    };

    animation_ = new QLabel(wait_overlay_);
    animation_->setGeometry(180, 156, 60, 60);
    movie_ = new QMovie(":/assets/waiting.gif", QByteArray(), this);
    animation_->setMovie(movie_);
}

void LoginWindow::show_wait_overlay() {
    wait_overlay_->show();
    wait_overlay_->raise();
    movie_->start();
}
