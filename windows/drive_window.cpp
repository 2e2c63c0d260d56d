/*
 * Builds the main window's four tab pages (file list, download list, feedback group, About) and
 * its two context menus, and hands each control out through accessors so other code can connect
 * the events. Positions are written in tab-control coordinates: on_page converts them by
 * subtracting the tab bar's height, and below then pushes each list under its row of buttons so a
 * taller bar cannot make them overlap. Closing the window ends the whole process outright.
 * Destruction by any other route runs on_destroyed.
 */
#include "windows/drive_window.h"

#include "platform/qt/progress_bar_delegate.h"
#include "platform/qt/shell.h"
#include "platform/qt/ui.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace {

// Both the caption and the target are HTML-escaped before they go into the anchor, so quotes or
// angle brackets in either cannot break the label's rich text.
QLabel* hyperlink(QWidget* parent, const QString& caption, const QString& target) {
    auto* label = new QLabel(QString("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), caption.toHtmlEscaped()), parent);
    label->setOpenExternalLinks(true);  // the system's browser opens it; no handler of ours
    return label;
}

}  // namespace

DriveWindow::DriveWindow(const QString& group_number, const QString& group_join_url, const QString& forum_url,
                         const QString& author_site_url) {
    setObjectName("DriveWindow");
    setWindowTitle("Tarrow 1.0");
    // Every child below is placed at absolute pixel positions rather than in a layout, so the
    // window keeps this one size.
    setFixedSize(487, 512);

    tabs_ = new QTabWidget(this);
    tabs_->setGeometry(1, 0, 480, 488);

    // 文件列表
    QWidget* files = add_page(QStringLiteral("文件列表"));
    refresh_ = new QPushButton(QStringLiteral("刷新"), files);
    refresh_->setGeometry(QRect(on_page(7, 24), QSize(56, 16)));
    up_ = new QPushButton(QStringLiteral("返回上一页"), files);
    up_->setGeometry(QRect(on_page(72, 24), QSize(70, 16)));
    sign_in_ = new QPushButton(QStringLiteral("登录"), files);
    sign_in_->setObjectName("sign_in_button");
    sign_in_->setGeometry(QRect(on_page(151, 24), QSize(56, 16)));
    sign_in_->hide();
    file_list_ = new platform::ReportList(files);
    file_list_->setObjectName("file_list");
    // up_'s geometry must already be set here. Example with a 20-pixel bar: up_ sits at page y 4
    // with height 16, so its bottom() is 19 and the limit is 22. The list asked for y 20 then
    // starts at 22, and since setTop keeps the bottom edge, it loses 2 pixels of height.
    file_list_->setGeometry(below(up_, QRect(on_page(4, 40), QSize(471, 439))));
    file_list_->setColumnCount(1);
    file_list_->setHeaderLabels({QStringLiteral("文件")});
    file_list_->setColumnWidth(0, 450);
    file_list_->set_multi_selection(true);  // several files and folders for one "下载"

    // 下载管理
    QWidget* downloads = add_page(QStringLiteral("下载管理"));
    auto* hint = new QLabel(QStringLiteral("右键下载的文件可以进行暂停等操作 如果下载慢请尝试更换线路"), downloads);
    // The width comes from the size hint, so the whole sentence fits on one line in the current
    // font.
    hint->setGeometry(QRect(on_page(15, 24), QSize(hint->sizeHint().width(), 16)));
    // At the row's right end, after the hint: the daemon's address and secret.
    settings_ = new QPushButton(QStringLiteral("下载设置"), downloads);
    settings_->setObjectName("settings_button");
    const int settings_width = settings_->sizeHint().width();
    // The button is right-aligned: its right edge stays at x 471 whatever width the caption needs,
    // so an 80-pixel caption starts it at x 391.
    settings_->setGeometry(QRect(on_page(471 - settings_width, 21), QSize(settings_width, 20)));
    download_list_ = new platform::ReportList(downloads);
    download_list_->setObjectName("download_list");
    download_list_->setGeometry(below(settings_, QRect(on_page(4, 40), QSize(467, 438))));
    download_list_->setColumnCount(6);
    download_list_->setHeaderLabels({QStringLiteral("文件"), QStringLiteral("总大小"), QStringLiteral("已下载"),
                                     QStringLiteral("速度"), QStringLiteral("进度"), QStringLiteral("状态")});
    // "进度" draws a bar wide enough for "100.00%"; the state column gives up the room.
    const int progress = std::max(50, platform::ProgressBarDelegate::column_width(download_list_->fontMetrics()));
    // The six widths always sum to 460. If the bar column needs 62, the state column gets 100 - 12
    // = 88. The max with 50 means the state column never grows past 100.
    const int widths[] = {110, 70, 70, 60, progress, 100 - (progress - 50)};
    for (int c = 0; c < 6; ++c) download_list_->setColumnWidth(c, widths[c]);
    // The delegate is parented to the list, so the list deletes it.
    download_list_->setItemDelegateForColumn(4, new platform::ProgressBarDelegate(download_list_));

    // 问题反馈
    QWidget* feedback = add_page(QStringLiteral("问题反馈"));
    auto* group = new QGroupBox(QStringLiteral("加入QQ群反馈问题"), feedback);
    group->setGeometry(QRect(on_page(39, 96), QSize(384, 280)));
    auto* picture = new QLabel(group);
    picture->setObjectName("feedback_picture");
    picture->setGeometry(16, 56, 184, 184);
    picture->setPixmap(QPixmap(":/assets/feedback.png"));
    group_number_ = new QLineEdit(group_number, group);
    group_number_->setGeometry(211, 88, 96, 32);
    copy_ = new QPushButton(QStringLiteral("复制"), group);
    copy_->setGeometry(307, 88, 64, 32);
    QLabel* join = hyperlink(group, QStringLiteral("点击一键加群"), group_join_url);
    join->setGeometry(204, 171, 136, 24);
    copied_ = new QLabel(QStringLiteral("已成功复制！"), group);
    copied_->setObjectName("copied_label");
    copied_->setGeometry(232, 128, 96, 24);
    copied_->hide();

    // 关于
    QWidget* about = add_page(QStringLiteral("关于"));
    auto* logo = new QLabel(about);
    logo->setObjectName("about_logo");
    logo->setGeometry(QRect(on_page(191, 96), QSize(80, 80)));
    logo->setPixmap(QPixmap(":/assets/logo.png"));
    auto* credit = new QLabel(QStringLiteral("Tarrow By the Tarrow developers"), about);
    credit->setGeometry(QRect(on_page(138, 176), QSize(192, 56)));
    credit->setWordWrap(true);
    auto* version = new QLabel(QStringLiteral("版本：1.0"), about);
    version->setGeometry(QRect(on_page(138, 232), QSize(192, 24)));
    // The link label is parented to the page, which owns it, so the returned pointer need not be
    // kept.
    hyperlink(about, QStringLiteral("用户论坛"), forum_url)->setGeometry(QRect(on_page(138, 256), QSize(192, 24)));
    hyperlink(about, QStringLiteral("作者的下载站"), author_site_url)->setGeometry(QRect(on_page(138, 280), QSize(192, 24)));
    thanks_ = new QPushButton(QStringLiteral("特别鸣谢"), about);
    thanks_->setGeometry(QRect(on_page(173, 333), QSize(112, 32)));

    // The window opens on the file list, the first page added.
    tabs_->setCurrentIndex(0);

    // The timer and both menus are parented to the window and are deleted with it. The menus are
    // attached to no control here; only the accessors reach them.
    poll_timer_ = new platform::PollTimer(this);
    task_menu_ = new QMenu(QStringLiteral("菜单"), this);
    task_menu_->setObjectName("task_menu");
    pause_ = task_menu_->addAction(QStringLiteral("暂停"));
    resume_ = task_menu_->addAction(QStringLiteral("继续"));
    delete_ = task_menu_->addAction(QStringLiteral("删除"));
    file_menu_ = new QMenu(QStringLiteral("文件"), this);
    file_menu_->setObjectName("file_menu");
    download_ = file_menu_->addAction(QStringLiteral("下载"));
}

DriveWindow::~DriveWindow() {
    // The check is needed because calling an empty std::function throws std::bad_function_call.
    if (on_destroyed) on_destroyed();
}

void DriveWindow::offer_sign_in(bool offered) { sign_in_->setVisible(offered); }

// The page is created without a parent; addTab reparents it to the tab control.
QWidget* DriveWindow::add_page(const QString& caption) {
    auto* page = new QWidget();
    tabs_->addTab(page, caption);  // the tab control owns its pages
    return page;
}

QRect DriveWindow::below(const QWidget* above, QRect list) {
    // This platform's tab bar is taller than the one the positions were measured with, so
    // the row of buttons would reach into the list: the list starts under it instead.
    const int top = above->geometry().bottom() + 3;
    // The list's top only ever moves down, never up, and its bottom stays where it was, so the
    // list gets shorter instead of reaching past the page.
    if (list.top() < top) list.setTop(top);
    return list;
}

// The result is clamped at 0: with a 22-pixel bar, y 24 becomes 2, and y 10 becomes 0 rather than
// landing above the page.
QPoint DriveWindow::on_page(int x, int y) const {
    // Positions are measured from the tab control's corner, tab bar included; a page
    // starts below the bar.
    return QPoint(x, std::max(0, y - tabs_->tabBar()->sizeHint().height()));
}

void DriveWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    platform::end_process(0);  // at once: no engine shutdown, no confirmation
}
