#pragma once
// The sign-in window: the service's own pages in a browser larger than the window, placed
// so that only the sign-in region shows, and a wait overlay for the moment after sign-in.

#include <QDialog>

class QFrame;
class QLabel;
class QMovie;
class QPushButton;

namespace platform {
class BrowserView;
}

class LoginWindow : public QDialog {
    Q_OBJECT
public:
    explicit LoginWindow(QWidget* parent = nullptr);

    platform::BrowserView* browser() const { return browser_; }
    QFrame* wait_overlay() const { return wait_overlay_; }
    void show_wait_overlay();
    // Shown in place of the browser's own error page when the service cannot be reached.
    QFrame* error_panel() const { return error_panel_; }
    QPushButton* retry_button() const { return retry_; }

private:
    platform::BrowserView* browser_;
    QFrame* wait_overlay_;
    QFrame* error_panel_;
    QPushButton* retry_;
    QLabel* animation_;
    QMovie* movie_;
};
