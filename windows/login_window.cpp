/*
 * Builds the sign-in dialog around a 1400×900 browser view pushed 840 pixels left and 64 up, so
 * only the part of the page from x 840 falls inside the 464-wide dialog. A hidden overlay holding
 * an animated wait image covers it once show_wait_overlay is called.
 */
#include "windows/login_window.h"

#include "platform/qt/browser.h"

#include <QFrame>
#include <QLabel>
#include <QMovie>

LoginWindow::LoginWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("LoginWindow");
    setWindowTitle(QString());
    setFixedSize(464, 440);

    browser_ = new platform::BrowserView(this);
    browser_->setObjectName("browser");
    browser_->setGeometry(-840, -64, 1400, 900);

    wait_overlay_ = new QFrame(this);
    wait_overlay_->setObjectName("wait_overlay");
    wait_overlay_->setGeometry(-2, -1, 470, 416);
    wait_overlay_->setAutoFillBackground(true);
    wait_overlay_->hide();

    animation_ = new QLabel(wait_overlay_);
    animation_->setGeometry(180, 156, 60, 60);
    movie_ = new QMovie(":/assets/waiting.gif", QByteArray(), this);
    animation_->setMovie(movie_);
}

void LoginWindow::show_wait_overlay() {
    wait_overlay_->show();
    // raise keeps the overlay above the browser even if the browser was restacked after creation.
    wait_overlay_->raise();
    movie_->start();
}
