#pragma once
// Keeps the download list up to date from what the transfer manager reports. The manager
// calls on_update on its own thread; the update reaches the interface thread by a queued
// call and rewrites only the rows it names. Rows are keyed by the download's id, never by
// their place in the list. A download that ends alone gets its box; a selection's files
// get one box when the last of them has ended. No box holds the list or the queue.

#include "platform/qt/background_worker.h"
#include "transfers/transfer_events.h"

#include <QObject>

#include <cstddef>
#include <mutex>
#include <unordered_map>
#include <vector>

struct AppState;
class DriveWindow;
class QTreeWidgetItem;

class ProgressMonitor : public TransferListener {
public:
    // Becomes the manager's listener.
    ProgressMonitor(AppState& state, DriveWindow& window);
    // Stops listening; updates still on their way are dropped.
    ~ProgressMonitor() override;
    ProgressMonitor(const ProgressMonitor&) = delete;
    ProgressMonitor& operator=(const ProgressMonitor&) = delete;

    void on_update(const TransferUpdate& update) override;  // the manager's thread

    // The poll timer's tick: shows what has come in and not been shown yet.
    void on_tick();

private:
    void apply(const TransferUpdate& update);
    void show_row(const TransferView& view);
    void say_added(const std::vector<AddedFile>& added);
    void say_ended(const TransferView& view);

    AppState& state_;
    DriveWindow& window_;
    QObject context_;  // queued calls aim at it: they go with the monitor
    platform::QueuedCalls calls_{&context_};
    std::mutex mutex_;
    std::vector<TransferUpdate> pending_;  // guarded by mutex_
    bool posted_ = false;                  // a call to show them is on its way; guarded by mutex_
    std::unordered_map<TransferId, QTreeWidgetItem*> rows_;
    std::unordered_map<BatchId, std::size_t> batch_files_;  // files each batch added here holds
    bool said_unwritable_ = false;
};

// The download a row of the list shows; 0 when none.
TransferId transfer_at(const DriveWindow& window, int row);
// Its state as last reported.
TransferState transfer_state_at(const DriveWindow& window, int row);
