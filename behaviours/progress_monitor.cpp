/*
 * Mirrors the transfer manager's reports in the download list. on_update runs on the manager's
 * thread, appends to pending_ under mutex_ and keeps at most one queued on_tick outstanding.
 * on_tick takes the whole backlog, and apply handles each update in order: added files are counted
 * per batch, changed rows are rewritten and removed rows deleted, then endings, finished batches
 * and notices are announced. Each row's item keeps its transfer id and last state as item data,
 * which transfer_at and transfer_state_at read back by row.
 */
#include "behaviours/progress_monitor.h"

#include "behaviours/transfer_texts.h"
#include "engine_binding/progress_format.h"
#include "ground/text.h"
#include "platform/qt/background_worker.h"
#include "platform/qt/notify.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/ui.h"
#include "windows/app_state.h"
#include "windows/drive_window.h"

#include <string>

namespace {

// Column indexes of the download list; task_control.cpp and transfer_queue.cpp also write status
// text into column 5.
constexpr int kFile = 0, kTotal = 1, kDone = 2, kSpeed = 3, kProgress = 4, kStatus = 5;
constexpr int kIdRole = Qt::UserRole;
constexpr int kStateRole = Qt::UserRole + 1;

Text title() { return utf8_to_ansi("下载器提示"); }

// The box, and the same words as a desktop notification while the user looks elsewhere.
void announce(const QWidget& window, const Text& text) {
    platform::notify_unless_active(window, title(), text);
    platform::show_message_later(text, title(), {});
}

}  // namespace

TransferId transfer_at(const DriveWindow& window, int row) {
    const QTreeWidgetItem* item = row >= 0 ? window.download_list()->topLevelItem(row) : nullptr;
    // A negative row or one without an item gives 0, which the task handlers treat as no download.
    return item != nullptr ? item->data(kFile, kIdRole).toULongLong() : 0;
}

TransferState transfer_state_at(const DriveWindow& window, int row) {
    const QTreeWidgetItem* item = row >= 0 ? window.download_list()->topLevelItem(row) : nullptr;
    // Without an item the answer is deleted, which none of the pause or resume checks accept.
    return item != nullptr ? static_cast<TransferState>(item->data(kFile, kStateRole).toInt()) : TransferState::deleted;
}

ProgressMonitor::ProgressMonitor(AppState& state, DriveWindow& window) : state_(state), window_(window) {
    state_.transfers->set_listener(this);
}

ProgressMonitor::~ProgressMonitor() { state_.transfers->set_listener(nullptr); }

void ProgressMonitor::on_update(const TransferUpdate& update) {
    {
        const std::lock_guard lock(mutex_);
        pending_.push_back(update);
        // While a call is pending, further updates only queue up. For example, five updates before
        // the tick give one call that applies all five in order.
        if (posted_) return;  // one call shows them all
        posted_ = true;
    }
    calls_.post([this] { on_tick(); });
}

void ProgressMonitor::on_tick() {
    std::vector<TransferUpdate> updates;
    {
        const std::lock_guard lock(mutex_);
        updates.swap(pending_);
        // The flag is cleared under the same lock as the swap, so an update arriving afterwards
        // posts a new call instead of waiting unseen.
        posted_ = false;
    }
    for (const TransferUpdate& update : updates) apply(update);
}

void ProgressMonitor::apply(const TransferUpdate& update) {
    say_added(update.added);
    for (const TransferView& view : update.changed) show_row(view);
    for (const TransferId id : update.removed) {
        const auto it = rows_.find(id);
        if (it == rows_.end()) continue;
        delete it->second;  // leaves the list
        rows_.erase(it);
    }
    for (const TransferView& view : update.ended) say_ended(view);
    for (const BatchEnded& batch : update.batches) {
        const auto it = batch_files_.find(batch.batch);
        if (it == batch_files_.end()) continue;
        // Only a batch that added more than one file gets the summary box; a single file was
        // announced by say_ended.
        const bool selection = it->second > 1;
        batch_files_.erase(it);
        if (selection) {
            announce(window_, selection_report_text(batch.files, batch.finished, batch.failed));
        }
    }
    for (const TransferNotice& notice : update.notices) {
        if (notice.kind == TransferNotice::Kind::lines_kept_aside) {
            platform::open_message(utf8_to_ansi("下载列表中有 ") + std::to_string(notice.count) +
                                   utf8_to_ansi(" 行无法读取，已跳过；原文件保存在 ") + utf8_to_ansi(notice.detail));
        } else if (!said_unwritable_) {
            // Said once per run, not at every change.
            said_unwritable_ = true;
            platform::open_message(utf8_to_ansi("无法保存下载列表：") + utf8_to_ansi(notice.detail) +
                                   utf8_to_ansi("。下载会继续，但程序重新启动后不会恢复。"));
        }
    }
    // Starts the stopped poll timer (period 0) at one second once any row exists.
    if (!rows_.empty() && window_.poll_timer()->period() == 0) window_.poll_timer()->set_period(1000);
}

void ProgressMonitor::show_row(const TransferView& view) {
    // Returns before rows_[view.id], so such a view never adds an entry to rows_.
    if (view.state == TransferState::finished || view.state == TransferState::deleted) return;  // leaving
    QTreeWidgetItem*& item = rows_[view.id];
    if (item == nullptr) {
        item = new QTreeWidgetItem();
        item->setData(kFile, kIdRole, QVariant::fromValue<qulonglong>(view.id));
        window_.download_list()->addTopLevelItem(item);  // the list owns it
    }
    // Sizes and progress stay blank while nothing is known, e.g. a waiting download with total 0;
    // a running one shows them even then.
    const bool known = view.total > 0 || view.state == TransferState::running;
    item->setText(kFile, platform::to_qstring(shown_name(view)));
    item->setText(kTotal, known ? platform::to_qstring(format_size(view.total)) : QString());
    item->setText(kDone, known ? platform::to_qstring(format_size(view.done)) : QString());
    item->setText(kSpeed, view.state == TransferState::running ? platform::to_qstring(format_speed(view.speed)) : QString());
    item->setText(kProgress, known ? platform::to_qstring(format_fixed2(static_cast<double>(view.fraction) * 100) + "%")
                                   : QString());
    item->setText(kStatus, platform::to_qstring(state_text(view)));
    item->setData(kFile, kStateRole, static_cast<int>(view.state));
    // The whole reason, where the column has room only for a few words.
    item->setToolTip(kStatus, platform::to_qstring(view.state == TransferState::elsewhere
                                                       ? utf8_to_ansi("另一个程序正在下载它")
                                                       : problem_reason(view.problem)));
}

void ProgressMonitor::say_added(const std::vector<AddedFile>& added) {
    std::size_t already = 0;
    Text refused;
    for (const AddedFile& file : added) {
        if (file.outcome != AddedFile::Outcome::refused) {
            // Accepted files count toward their batch; a batch of three holds 3 and later ends
            // with one summary box.
            ++batch_files_[file.batch];
        } else if (!file.problem) {
            ++already;
        } else if (refused.empty()) {
            refused = file.problem.detail.empty() ? problem_reason(file.problem) : file.problem.detail;
        }
    }
    if (already > 0) {
        platform::open_message(std::to_string(already) + utf8_to_ansi(" 个文件已在下载列表中，没有重复添加。"));
    }
    if (!refused.empty()) platform::open_message(utf8_to_ansi("无法添加下载：") + refused);
}

void ProgressMonitor::say_ended(const TransferView& view) {
    const auto batch = batch_files_.find(view.batch);
    // Files of a multi-file batch stay silent here.
    if (batch != batch_files_.end() && batch->second > 1) return;  // the selection's box says it
    announce(window_, ended_text(view));
}
