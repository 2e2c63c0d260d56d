/*
 * Implements the platform's message boxes, event pumping, Chinese Qt translations, GBK control
 * texts, a poll timer and a report list over QTreeWidget. Each message box is a heap object that
 * deletes itself on close, and neither box function waits for it. ReportList addresses rows by
 * their top-level index and converts every cell and header text through to_qstring and
 * from_qstring. It also shows a cell's full text as a tooltip when its column cuts it off.
 */
#include "platform/qt/ui.h"

#include "ground/text.h"
#include "platform/qt/entry_icon.h"
#include "platform/qt/qt_text.h"
#include "platform/system/event_pump.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QThread>
#include <QToolTip>
#include <QTranslator>

#include <algorithm>
#include <memory>

namespace platform {

void show_message_later(const Text& text, const Text& title, std::function<void()> closed) {
    auto* box = new QMessageBox(QMessageBox::Information, to_qstring(title), to_qstring(text), QMessageBox::Ok);
    box->setObjectName("tarrow_message");
    box->setAttribute(Qt::WA_DeleteOnClose);  // frees itself once closed
    box->setWindowModality(Qt::NonModal);
    // The box is the connection's context, so the connection ends when the box deletes itself; an
    // empty `closed` is allowed and skipped.
    QObject::connect(box, &QMessageBox::finished, box, [closed = std::move(closed)](int) {
        if (closed) closed();
    });
    box->show();
}

void open_message(const Text& text, const Text& title) {
    auto* box = new QMessageBox(QMessageBox::Information,
                                to_qstring(title.empty() ? utf8_to_ansi("信息：") : title), to_qstring(text),
                                QMessageBox::Ok);
    box->setObjectName("tarrow_message");
    box->setAttribute(Qt::WA_DeleteOnClose);  // frees itself once closed
    // show, not exec: the modality blocks input to other windows, but this call returns without
    // running a nested event loop.
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

void wait_processing_events(int milliseconds) {
    // A local loop runs events until the timer, which dies with the loop, quits it; PreciseTimer
    // keeps the wait close to the milliseconds asked for.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void process_window_events() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

bool install_chinese_translations() {
    // Only success is remembered: a failed load leaves the flag false, so a later call tries
    // again, and the unique_ptr frees that translator.
    static bool installed = false;
    if (installed) return true;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), "qt", "_",
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return false;
    }
    QCoreApplication::installTranslator(translator.get());
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));  // dates in the chooser, too
    // Ownership passes only after installing: the application, as parent, deletes the translator
    // with itself, and release keeps the unique_ptr from deleting it first.
    translator.release()->setParent(QCoreApplication::instance());  // the application owns it now
    installed = true;
    return true;
}

void install_event_pump() {
    set_event_pump([] {
        // A worker thread reading a listing has no window events of its own to run.
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) process_window_events();
    });
}

// Each supported kind gives its own text, a combo box its current entry; any other widget gives
// its window title, and a null control gives an empty Text.
Text control_text(const QWidget* control) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(control)) return from_qstring(edit->text());
    if (const auto* label = qobject_cast<const QLabel*>(control)) return from_qstring(label->text());
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) return from_qstring(button->text());
    if (const auto* group = qobject_cast<const QGroupBox*>(control)) return from_qstring(group->title());
    if (const auto* combo = qobject_cast<const QComboBox*>(control)) return from_qstring(combo->currentText());
    return control != nullptr ? from_qstring(control->windowTitle()) : Text();
}

void set_control_text(QWidget* control, const Text& text) {
    const QString q = to_qstring(text);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->setText(q);
    else if (auto* label = qobject_cast<QLabel*>(control)) label->setText(q);
    else if (auto* button = qobject_cast<QAbstractButton*>(control)) button->setText(q);
    else if (auto* group = qobject_cast<QGroupBox*>(control)) group->setTitle(q);
    else if (control != nullptr) control->setWindowTitle(q);
}

PollTimer::PollTimer(QObject* parent) : QObject(parent) {
    connect(&timer_, &QTimer::timeout, this, &PollTimer::tick);
}

// Zero or a negative period stops the timer and is still stored as given; a positive one starts
// it, and restarts the count when it is already running.
void PollTimer::set_period(int milliseconds) {
    period_ = milliseconds;
    if (milliseconds <= 0) {
        timer_.stop();
    } else {
        timer_.start(milliseconds);
    }
}

// A flat, read-only list with whole-row single selection; uniform row heights let Qt skip
// measuring each row, which matters with thousands of rows. Activation is reported as a row index
// rather than an item.
ReportList::ReportList(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    connect(this, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item, int) { emit item_activated_at(indexOfTopLevelItem(item)); });
}

void ReportList::delete_all() { clear(); }

void ReportList::insert_item(int position, const Text& caption) {
    auto item = std::make_unique<QTreeWidgetItem>();
    item->setText(0, to_qstring(caption));
    // Out-of-range positions are clamped: with 3 rows, position 10 inserts at 3, the end, and -1
    // inserts at 0. The unique_ptr holds the item until the list takes it.
    insertTopLevelItem(std::clamp(position, 0, topLevelItemCount()), item.release());  // the list owns it now
}

void ReportList::append_items(const std::vector<Text>& captions, const std::vector<bool>& folders) {
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(captions.size()));
    for (std::size_t k = 0; k < captions.size(); ++k) {
        auto* item = new QTreeWidgetItem();
        item->setText(0, to_qstring(captions[k]));
        // When `folders` is shorter than `captions`, the later rows get no icon.
        if (k < folders.size()) item->setIcon(0, entry_icon(item->text(0), folders[k], *style()));
        items.push_back(item);
    }
    addTopLevelItems(items);  // the list owns them now
}

std::vector<int> ReportList::selected_rows() const {
    std::vector<int> rows;
    for (QTreeWidgetItem* item : selectedItems()) rows.push_back(indexOfTopLevelItem(item));
    // Sorted so callers get row order whatever order selectedItems gives.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void ReportList::set_multi_selection(bool on) {
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

int ReportList::item_count() const { return topLevelItemCount(); }

int ReportList::first_selected_row() const {
    int first = -1;
    for (QTreeWidgetItem* item : selectedItems()) {
        const int row = indexOfTopLevelItem(item);
        if (first < 0 || row < first) first = row;
    }
    return first;
}

Text ReportList::cell_text(int row, int column) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item != nullptr ? from_qstring(item->text(column)) : Text();
}

void ReportList::set_cell_text(int row, int column, const Text& text) {
    if (QTreeWidgetItem* item = topLevelItem(row)) item->setText(column, to_qstring(text));
}

Text ReportList::header_text(int column) const { return from_qstring(headerItem()->text(column)); }

void ReportList::set_header_text(int column, const Text& text) { headerItem()->setText(column, to_qstring(text)); }

// takeTopLevelItem removes the item without deleting it; the unique_ptr deletes it, and an
// out-of-range row gives a null pointer, which it ignores.
void ReportList::delete_row(int row) { std::unique_ptr<QTreeWidgetItem> gone(takeTopLevelItem(row)); }

bool ReportList::cell_text_cut(int row, int column) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    if (item == nullptr || column < 0 || column >= columnCount()) return false;
    const QString text = item->text(column);
    if (text.isEmpty()) return false;
    // Usable width is the column less the focus margin plus one pixel on each side, and less the
    // icon and 4 pixels when there is one: a 120 px column with margin 2 and a 16 px icon leaves
    // 120 - 6 - 20 = 94.
    int room = columnWidth(column) - 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    if (!item->icon(column).isNull()) room -= iconSize().width() + 4;
    // Measured in the font the text is drawn in: the item's own when it sets one, else the list's.
    const QFont shown = item->data(column, Qt::FontRole).isValid() ? item->font(column) : font();
    return QFontMetrics(shown).horizontalAdvance(text) > room;
}

bool ReportList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        // Only cells without a tooltip of their own are handled here. Returning true keeps the
        // base class from showing anything else, and an uncut cell hides any tooltip still
        // showing.
        if (index.isValid() && index.data(Qt::ToolTipRole).isNull()) {
            if (cell_text_cut(index.row(), index.column())) {
                QToolTip::showText(help->globalPos(), index.data(Qt::DisplayRole).toString(), viewport(), visualRect(index));
            } else {
                QToolTip::hideText();
            }
            return true;
        }
    }
    return QTreeWidget::viewportEvent(event);
}

void ReportList::mousePressEvent(QMouseEvent* event) {
    // Base first, so a right click selects the row under the cursor before right_clicked goes out;
    // a click on empty space emits nothing.
    QTreeWidget::mousePressEvent(event);  // selects the row under the cursor first
    if (event->button() == Qt::RightButton && itemAt(event->position().toPoint()) != nullptr) emit right_clicked();
}

}  // namespace platform
