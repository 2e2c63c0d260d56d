#pragma once
// The main window: the file list, the download list, the feedback and About pages, the
// poll timer and the task menu. It holds no logic of its own: the wiring connects its
// events to the operations.

#include <QWidget>

#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QTabWidget;

namespace platform {
class PollTimer;
class ReportList;
}

class DriveWindow : public QWidget {
    Q_OBJECT
public:
    DriveWindow(const QString& group_number, const QString& group_join_url, const QString& forum_url,
                const QString& author_site_url);
    ~DriveWindow() override;

    QTabWidget* tabs() const { return tabs_; }
    QPushButton* refresh_button() const { return refresh_; }
    QPushButton* up_button() const { return up_; }
    // "登录", shown only while not signed in.
    QPushButton* sign_in_button() const { return sign_in_; }
    void offer_sign_in(bool offered);
    platform::ReportList* file_list() const { return file_list_; }
    platform::ReportList* download_list() const { return download_list_; }
    QPushButton* settings_button() const { return settings_; }
    QLineEdit* group_number_box() const { return group_number_; }
    QPushButton* copy_button() const { return copy_; }
    QLabel* copied_label() const { return copied_; }
    QPushButton* thanks_button() const { return thanks_; }
    platform::PollTimer* poll_timer() const { return poll_timer_; }
    QMenu* task_menu() const { return task_menu_; }
    QAction* pause_action() const { return pause_; }
    QAction* resume_action() const { return resume_; }
    QAction* delete_action() const { return delete_; }
    QMenu* file_menu() const { return file_menu_; }
    QAction* download_action() const { return download_; }

    // Runs when the window is destroyed by any route other than its close button.
    std::function<void()> on_destroyed;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* add_page(const QString& caption);
    QPoint on_page(int x, int y) const;  // tab-control coordinates to page coordinates
    static QRect below(const QWidget* above, QRect list);  // `list`, moved down clear of `above`

    QTabWidget* tabs_;
    QPushButton* refresh_;
    QPushButton* up_;
    QPushButton* sign_in_;
    platform::ReportList* file_list_;
    platform::ReportList* download_list_;
    QPushButton* settings_;
    QLineEdit* group_number_;
    QPushButton* copy_;
    QLabel* copied_;
    QPushButton* thanks_;
    platform::PollTimer* poll_timer_;
    QMenu* task_menu_;
    QAction* pause_;
    QAction* resume_;
    QAction* delete_;
    QMenu* file_menu_;
    QAction* download_;
};
