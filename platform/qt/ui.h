#pragma once
// What the program uses of the windowing platform: message boxes, the poll timer,
// report-style lists, control texts, and letting pending window events run.

#include "ground/gbk_text.h"

#include <QObject>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <vector>

class QWidget;

namespace platform {

// A message box with an information icon and an OK button, no owner, that blocks nothing:
// it shows and returns at once, and `closed` runs once the user has closed it. For use
// from the interface thread.
void show_message_later(const Text& text, const Text& title, std::function<void()> closed);

// A message box with an information icon and an OK button, no owner, modal for the whole
// application, but shown without waiting: it returns at once and the interface goes on
// (timers, queued results) while the box is open. The title is "信息：" unless given. For
// use from the interface thread.
void open_message(const Text& text, const Text& title = {});

// Waits `milliseconds` while window events go on running.
void wait_processing_events(int milliseconds);

// Lets the window events that are waiting run ("process pending window messages").
void process_window_events();

// Makes Qt's own dialogs and buttons (the folder chooser, a message box's OK) speak
// Chinese, as the program's own texts do, whatever the user's locale. False when Qt's
// Chinese translations are not installed.
bool install_chinese_translations();

// Installs process_window_events as the pump that the code below the interface calls; on
// any other thread than the interface's the pump does nothing.
void install_event_pump();

// Text of a label, button, edit box or window title, as GBK.
Text control_text(const QWidget* control);
void set_control_text(QWidget* control, const Text& text);

// A timer whose period 0 means stopped.
class PollTimer : public QObject {
    Q_OBJECT
public:
    explicit PollTimer(QObject* parent = nullptr);
    int period() const { return period_; }
    void set_period(int milliseconds);

signals:
    void tick();

private:
    QTimer timer_;
    int period_ = 0;
};

// A report-style list: rows of cells under column headers; rows and columns count from 0.
class ReportList : public QTreeWidget {
    Q_OBJECT
public:
    explicit ReportList(QWidget* parent = nullptr);

    void delete_all();
    void insert_item(int position, const Text& caption);
    // Appends one row per caption in one go: thousands of rows without a redraw each.
    // `folders`, when given, has one flag per caption and puts a folder's or a file's icon
    // (the desktop theme's, by the file name's type) before it.
    void append_items(const std::vector<Text>& captions, const std::vector<bool>& folders = {});
    int item_count() const;
    int first_selected_row() const;  // -1 when none
    std::vector<int> selected_rows() const;  // in row order
    // Lets the user select several rows (Ctrl and Shift clicks); one at a time otherwise.
    void set_multi_selection(bool on);
    Text cell_text(int row, int column) const;
    void set_cell_text(int row, int column, const Text& text);
    Text header_text(int column) const;
    void set_header_text(int column, const Text& text);
    void delete_row(int row);
    // The cell's text is wider than its column shows; hovering such a cell shows it whole.
    bool cell_text_cut(int row, int column) const;

signals:
    void item_activated_at(int row);
    void right_clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
};

}  // namespace platform
