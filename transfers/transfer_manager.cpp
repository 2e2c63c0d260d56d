/*
 * Runs one program's downloads against the shared list. A worker thread owns all the state: it
 * executes posted commands, and on each tick it refreshes the list, polls both backends, writes
 * the pending record edits in one change and schedules waiting rows into free places. Each
 * download has a Row found by key and by id, and, while it waits, runs or is run elsewhere, also
 * by state in list order, so a tick costs what is busy rather than the whole list. Record edits
 * are queued by later() and applied by flush_pending to the list as it then is; other programs'
 * changes come back as touched keys, which reconcile() makes rows follow. emit() gathers each
 * iteration's changes into one TransferUpdate for the listener and, with keep_views, into a
 * snapshot that views() copies under its own mutex.
 */
#include "transfers/transfer_manager.h"

#include "ground/text.h"
#include "transfers/daemon_backend.h"
#include "transfers/download_queue.h"
#include "transfers/engine_backend.h"
#include "transfers/local_names.h"
#include "transfers/owner_lock.h"
#include "transfers/transfer_list.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

// The service's code for a path that names no file.
constexpr const char* kNoSuchFile = "31066";
// The stat values poll() acts on; the other values only update progress.
constexpr std::int32_t kStatFailed = 1, kStatPaused = 2, kStatFinished = 4;
// The code that a row removed by do_remove carries in its problem.
constexpr std::int32_t kFailRemoved = 31;
// ask_address starts one thread per request until this many exist; after that the same threads
// serve the shared queue.
constexpr int kAddressThreads = 6;
// A large add is taken in slices, so that its first files start while the rest are listed;
// each slice's copies of its records and their text are held only while it is taken.
constexpr std::size_t kFirstSlice = 200;
// Later slices are larger. Each slice is listed in one change of the list, and the worker is woken
// between slices, so commands and ticks are not held up by one large add.
constexpr std::size_t kSlice = 2000;
// Rows kept waiting ahead of the queue when the caller keeps no views; the rest of a large
// add waits as records only.
constexpr std::size_t kRowsAhead = 256;

bool active(TransferState s) { return s == TransferState::starting || s == TransferState::running; }
// Finished or deleted: the record is out of the list, and the row is about to be dropped.
bool gone(TransferState s) { return s == TransferState::finished || s == TransferState::deleted; }

// An address request runs on a thread of its own, so the worker (and a shutdown) never
// waits on the service: a request still out when the manager ends is left to finish alone.
struct AddressJob {
    std::mutex mutex;
    // Set together with lines under the mutex; collect_addresses reads lines only after it sees
    // done.
    bool done = false;
    DownloadLines lines;
};

// A few threads that ask the service for addresses, so that several files get theirs at
// once and the worker never waits on the service. They may outlive the manager: what they
// use is shared, and a request still out when it ends finishes alone.
struct AddressPool {
    std::mutex mutex;
    std::condition_variable cv;
    // Each request pairs the job to fill with the drive path to ask about. The queue is cleared
    // when the manager ends, so requests not yet taken are never made.
    std::deque<std::pair<std::shared_ptr<AddressJob>, Text>> queue;
    // Copied from the manager on each request, so a thread always asks with the most recent
    // source.
    AddressSource source;
    // Set by ~Impl. A thread checks it only while waiting, so one that is in the middle of a
    // request finishes that request first.
    bool stop = false;
};

// What the worker waits on; shared with address threads, which may outlive the manager.
struct Wakeup {
    std::mutex mutex;
    std::condition_variable cv;
    // poke wakes the worker without a command, for example when an address has arrived or an add
    // has slices left.
    bool poke = false;
    bool stop = false;
    std::deque<std::function<void()>> commands;

    // poke is set under the mutex before the notify, so a worker about to wait cannot miss it.
    void wake() {
        {
            std::lock_guard lock(mutex);
            poke = true;
        }
        cv.notify_one();
    }
};

// Rows are owned through unique_ptr in rows, so the Row pointers held in the maps stay valid until
// emit erases removed rows.
struct Row {
    TransferId id = 0;
    BatchId batch = 0;
    std::uint64_t order = 0;  // list order among this manager's rows
    Text key;
    std::shared_ptr<const TransferTarget> target;
    TransferState state = TransferState::waiting;
    TransferProblem problem;
    int line = 1;
    // The line actually in use: line mapped by line_to_use onto the addresses there were, or
    // kAllLines.
    int line_used = 0;
    std::int64_t total = 0;
    std::int64_t done = 0;
    std::int32_t speed = 0;
    float fraction = 0;
    Text file_name;
    TaskHandle handle;          // the backend's task while one exists here
    Text url;                   // an address given with the add, used once
    std::string gid;            // the daemon's task id as the record keeps it
    bool paused_here = false;   // paused by a command to this manager: its batch waits for it
    bool removed = false;       // left the list; dropped from the rows soon
    bool dirty = false;
    bool settled = false;       // counted as ended in its batch
    // Engine polls in a row that did not know the task; at five the row is held.
    int missed_polls = 0;
    // The address request still out. Resetting it makes its answer ignored, because
    // collect_addresses only takes answers for rows still holding their job.
    std::shared_ptr<AddressJob> address;
};

// Counts for one add() or resume_all(). The batch is reported once, when open and unlisted are
// both zero.
struct Batch {
    std::size_t unlisted = 0;  // files of an add not yet taken into the list
    std::size_t files = 0;
    // Files of the batch not yet settled; set_state, new_row and move_to_batch keep it in step
    // with Row::settled.
    std::size_t open = 0;
    std::size_t finished = 0;
    bool reported = false;
};

// A row has ended for its batch when it is finished, deleted or blocked, or paused for a reason
// other than a pause command here. A row the user paused keeps its batch open until it is resumed
// or ends.
bool is_settled(const Row& row) {
    switch (row.state) {
    case TransferState::finished:
    case TransferState::deleted:
    case TransferState::blocked: return true;
    case TransferState::paused: return !row.paused_here;
    default: return false;
    }
}

}  // namespace

// The destination key, the same key the list keeps records under.
Text TransferTarget::key() const { return local_names::destination_key(folder, name); }

// Targets count as equal when they are the same object, or when they name the same destination and
// the same drive file; their other fields are not compared.
bool TransferView::operator==(const TransferView& o) const {
    const bool same_target = target == o.target || (target && o.target && target->key() == o.target->key() &&
                                                    target->drive_path == o.target->drive_path);
    return id == o.id && batch == o.batch && same_target && state == o.state && problem == o.problem &&
           line == o.line && line_used == o.line_used && total == o.total && done == o.done && speed == o.speed &&
           fraction == o.fraction && file_name == o.file_name;
}

// Joins the name, a fixed text converted from UTF-8 to the local code page, and the code in
// decimal.
Text failure_message(const Text& name, int code) {
    return name + utf8_to_ansi(" 已取消下载或下载失败，如果下载失败，请尝试切换下载线路,代码：") + std::to_string(code);
}

// The fields up to the comment on the list are shared with callers' threads under their own
// mutexes; everything after it is used only on the worker.
struct TransferManager::Impl {
    TransferManagerOptions options;
    std::shared_ptr<Wakeup> wakeup = std::make_shared<Wakeup>();
    std::thread worker;
    // Batch ids are handed out on the caller's thread before the command reaches the worker, so
    // add() and resume_all() can return theirs at once.
    std::atomic<BatchId> next_batch{1};
    std::mutex shutdown_mutex;
    // Set under shutdown_mutex, so a second shut_down, for example from the destructor, does
    // nothing.
    bool ended = false;

    std::mutex listener_mutex;
    TransferListener* listener = nullptr;
    // Notices given while nobody listened (the window attaches after the manager starts
    // ticking): kept for the first listener, so a damaged list is never said to nobody.
    std::vector<TransferNotice> unheard;

    mutable std::mutex snapshot_mutex;
    // snapshot keeps the views in list order for views(); snapshot_at finds a view's place by id
    // when it changes or leaves.
    std::map<std::uint64_t, TransferView> snapshot;          // by list order
    std::unordered_map<TransferId, std::uint64_t> snapshot_at;  // id -> list order

    // Everything below belongs to the worker thread.
    TransferList list;
    OwnerLock owner;
    std::vector<std::unique_ptr<Row>> rows;
    std::unordered_map<std::string_view, Row*> by_key;  // views the rows' own keys
    std::unordered_map<TransferId, Row*> by_id;
    std::map<BatchId, Batch> batches;
    // Rows marked since the last emit; Row::dirty keeps each in here only once.
    std::vector<Row*> dirty;
    // Rows by state, in list order, so that a tick costs what runs and waits, not the list.
    std::map<std::uint64_t, Row*> waiting_small, waiting_large, active_rows, elsewhere_rows;
    // Batches whose counts changed; emit looks only at these to find the batches that have ended.
    std::set<BatchId> batches_to_check;
    // Rows flagged removed but still held in rows; emit erases them once there are many.
    std::size_t removed_rows = 0;
    std::size_t waiting_rows = 0;  // rows waiting, starting or running: what keeps a manager busy
    AddressSource source;
    std::unique_ptr<TransferBackend> engine;
    std::unique_ptr<TransferBackend> daemon;
    // Set by restore(). From then on every record of the list gets a row, not only the records of
    // this program's adds.
    bool show_all = false;
    // Each of these notices is given at most once per manager.
    bool said_unwritable = false;
    bool said_kept_aside = false;
    // The idle flag of the last update sent, so that a change of idle alone still makes an update.
    bool was_idle = true;
    TransferId next_id = 1;
    std::uint64_t next_order = 1;
    // An edit or deletion of one record, decided now and applied at the next flush_pending to the
    // record as the list then holds it.
    struct PendingChange {
        Text key;
        bool erase = false;
        std::function<void(DownloadRecord&)> edit;
    };
    std::vector<PendingChange> pending;
    // The update being gathered; emit hands it over and starts a new one.
    TransferUpdate out;

    std::shared_ptr<AddressPool> pool = std::make_shared<AddressPool>();
    // The number of address threads started. It never goes down, since every thread runs until the
    // pool stops.
    int pool_threads = 0;

    // The list and the owner lock use the list file's folder. The limit is clamped to between 1
    // and kMostMaxDownloads.
    explicit Impl(TransferManagerOptions o)
        : options(std::move(o)), list(options.list_file), owner(owner_folder_of(options.list_file)) {
        options.max_downloads = std::clamp(options.max_downloads, 1, kMostMaxDownloads);
    }

    // Stops the address threads and drops the requests not yet taken. A thread still asking
    // finishes alone, holding its own share of the pool.
    ~Impl() {
        {
            std::lock_guard lock(pool->mutex);
            pool->stop = true;
            pool->queue.clear();
        }
        pool->cv.notify_all();
    }

    // ---- backends ----

    TransferBackend& backend(DownloadBackend kind) {
        // The backend is made on first use: from the options' factory when it gives one, otherwise
        // a daemon backend for the daemon's address and secret, otherwise the engine. set_daemon
        // resets the daemon slot, so the next use makes a new one.
        std::unique_ptr<TransferBackend>& slot = kind == DownloadBackend::daemon ? daemon : engine;
        if (!slot) {
            if (options.backends) slot = options.backends(kind);
            if (!slot && kind == DownloadBackend::daemon) {
                slot = std::make_unique<DaemonBackend>(options.daemon.address, options.daemon.secret);
            }
            if (!slot) slot = std::make_unique<EngineBackend>();
        }
        return *slot;
    }

    // ---- rows and what the caller hears ----

    void mark(Row& row) {
        // Marks a row once for the next update; emit clears the flag.
        if (!row.dirty) {
            row.dirty = true;
            dirty.push_back(&row);
        }
    }

    // The state map that holds a row in that state. A removed row, or one paused, blocked,
    // finished or deleted, is in none of them. Waiting rows are split by size class, which depends
    // only on the target and so never changes for a row.
    std::map<std::uint64_t, Row*>* index_of(const Row& row, TransferState state) {
        if (row.removed) return nullptr;
        if (state == TransferState::waiting) return is_small(row) ? &waiting_small : &waiting_large;
        if (active(state)) return &active_rows;
        if (state == TransferState::elsewhere) return &elsewhere_rows;
        return nullptr;
    }

    // Moves a row between state maps by its order; nothing happens when both states use the same
    // map, for example starting and running.
    void reindex(Row& row, TransferState before, TransferState after) {
        auto* from = index_of(row, before);
        auto* to = index_of(row, after);
        if (from == to) return;
        if (from) from->erase(row.order);
        if (to) to->emplace(row.order, &row);
    }

    // A known size up to small_file_size counts as small; an unknown size of -1 counts as large.
    bool is_small(const Row& row) const {
        return row.target->expected_size >= 0 && row.target->expected_size <= options.small_file_size;
    }

    // Every state change goes through here, so the state maps, the busy count and the batch counts
    // stay in step. Example: a running row of batch 3 that finishes leaves active_rows, lowers
    // waiting_rows, lowers batch 3's open count, raises its finished count, and puts batch 3 up
    // for checking.
    void set_state(Row& row, TransferState state) {
        const bool was_busy = row.state == TransferState::waiting || active(row.state);
        reindex(row, row.state, state);
        row.state = state;
        const bool busy = state == TransferState::waiting || active(state);
        // Adding static_cast<std::size_t>(-1) wraps around, which subtracts one.
        if (was_busy != busy) waiting_rows += busy ? 1 : static_cast<std::size_t>(-1);
        mark(row);
        const bool settled = is_settled(row);
        if (settled != row.settled && row.batch != 0) {
            Batch& batch = batches[row.batch];
            batch.open += settled ? static_cast<std::size_t>(-1) : 1;
            batches_to_check.insert(row.batch);
        }
        row.settled = settled;
        // finished is counted each time a row enters the finished state; finish and record_gone
        // drop the row straight after.
        if (state == TransferState::finished && row.batch != 0) ++batches[row.batch].finished;
    }

    // The id and the list order come from counters. The row joins its batch's counts and its state
    // map, and it is marked, so the next update reports it.
    Row& new_row(const Text& key, std::shared_ptr<const TransferTarget> target, BatchId batch, TransferState state) {
        auto row = std::make_unique<Row>();
        row->id = next_id++;
        row->order = next_order++;
        row->key = key;
        row->target = std::move(target);
        row->state = state;
        row->batch = batch;
        if (state == TransferState::waiting || active(state)) ++waiting_rows;
        row->settled = is_settled(*row);
        if (batch != 0) {
            Batch& b = batches[batch];
            ++b.files;
            if (!row->settled) ++b.open;
            batches_to_check.insert(batch);
        }
        Row& r = *row;
        if (auto* index = index_of(r, state)) index->emplace(r.order, &r);
        // The map's key is a view of row.key, so a row's key must not change while the row is in
        // by_key.
        by_key[std::string_view(r.key)] = &r;
        by_id[r.id] = &r;
        rows.push_back(std::move(row));
        mark(r);
        return r;
    }

    // Moves a row's counts from its old batch to the new one. Both batches are rechecked, since
    // the old one may now have ended.
    void move_to_batch(Row& row, BatchId batch) {
        if (row.batch == batch) return;
        if (row.batch != 0) {
            Batch& old = batches[row.batch];
            --old.files;
            if (!row.settled) --old.open;
            batches_to_check.insert(row.batch);
        }
        row.batch = batch;
        Batch& b = batches[batch];
        ++b.files;
        if (!row.settled) ++b.open;
        batches_to_check.insert(batch);
        mark(row);
    }

    // Takes the row out of by_key and the state maps at once, but leaves it in rows and by_id
    // until emit erases it, so pointers held during this iteration stay valid. Another row for the
    // same key can be made right after.
    void drop_row(Row& row) {
        if (row.removed) return;
        if (auto* index = index_of(row, row.state)) index->erase(row.order);
        if (row.state == TransferState::waiting || active(row.state)) --waiting_rows;
        row.removed = true;
        ++removed_rows;
        by_key.erase(std::string_view(row.key));
        out.removed.push_back(row.id);
    }

    // A copy of the row's caller-visible fields; the target is shared with the row, not copied.
    TransferView view_of(const Row& row) const {
        TransferView v;
        v.id = row.id;
        v.batch = row.batch;
        v.target = row.target;
        v.state = row.state;
        v.problem = row.problem;
        v.line = row.line;
        v.line_used = row.line_used;
        v.total = row.total;
        v.done = row.done;
        v.speed = row.speed;
        v.fraction = row.fraction;
        v.file_name = row.file_name;
        return v;
    }

    void ended_now(Row& row) { out.ended.push_back(view_of(row)); }

    // Said once per manager, with the list file's path as its detail.
    void notice_unwritable() {
        if (said_unwritable) return;
        said_unwritable = true;
        out.notices.push_back({TransferNotice::Kind::list_unwritable, 0, list.file().string()});
    }

    // Writes what this iteration decided, in one append under the lock. Each decision sees
    // the record as the ones before it left it: a deleted record is never written again.
    void flush_pending() {
        // The queue is emptied before the write. Edits that fail to be written are dropped, not
        // retried, and the notice says so.
        if (pending.empty()) return;
        auto decisions = std::move(pending);
        pending.clear();
        const bool written = list.change([&](const TransferList& now) {
            std::unordered_map<Text, std::optional<DownloadRecord>> after;
            std::vector<Text> order;
            // Edits of one key chain: each sees the record as the earlier edits of this flush left
            // it. A deletion ends the chain, because later edits then find nothing and are
            // skipped.
            for (const PendingChange& p : decisions) {
                const auto seen = after.find(p.key);
                std::optional<DownloadRecord> current;
                if (seen != after.end()) current = seen->second;
                else current = now.find(p.key);
                if (!current) continue;  // gone meanwhile: never brought back
                if (seen == after.end()) order.push_back(p.key);
                if (p.erase) {
                    after[p.key] = std::nullopt;
                } else {
                    p.edit(*current);
                    after[p.key] = std::move(current);
                }
            }
            std::vector<ListChange> changes;
            for (const Text& key : order) {
                const std::optional<DownloadRecord>& result = after[key];
                const std::optional<DownloadRecord> before = now.find(key);
                // A result equal to the record as it stands writes nothing, so for example pausing
                // a record that is already paused costs no append.
                if (result && before && *result == *before) continue;
                changes.push_back({key, result});
            }
            return changes;
        });
        if (!written) notice_unwritable();
        reconcile(list.take_touched());  // what others changed meanwhile; our own rows already say theirs
    }

    // A change of a record that is still there, as the list then holds it.
    void later(const Text& key, std::function<void(DownloadRecord&)> edit) {
        pending.push_back({key, false, std::move(edit)});
    }

    // A deletion of the record, applied at the next flush only while the record is still there.
    void later_delete(const Text& key) { pending.push_back({key, true, {}}); }

    // In order: batches that ended, changed rows in list order, the idle flag, the snapshot and
    // the listener call, and finally the erasing of removed rows.
    void emit() {
        for (const BatchId id : batches_to_check) {
            auto at = batches.find(id);
            // A batch is reported once, and only when every file has settled and all of its files
            // have been taken into the list.
            if (at == batches.end() || at->second.reported || at->second.open != 0 || at->second.unlisted != 0) continue;
            at->second.reported = true;
            BatchEnded ended_batch{id, at->second.files, at->second.finished, {}};
            for (const auto& row : rows) {
                // The failed files are those still listed and paused or blocked with a problem.
                // This scans all rows, once for each batch that ends.
                if (row->batch == id && !row->removed && row->problem &&
                    (row->state == TransferState::paused || row->state == TransferState::blocked)) {
                    ended_batch.failed.push_back(view_of(*row));
                }
            }
            out.batches.push_back(std::move(ended_batch));
        }
        batches_to_check.clear();
        // Sorting by order gives the changed rows in list order, as TransferUpdate promises.
        std::sort(dirty.begin(), dirty.end(), [](const Row* a, const Row* b) { return a->order < b->order; });
        std::vector<std::uint64_t> orders;
        for (Row* row : dirty) {
            row->dirty = false;
            if (row->removed) continue;
            out.changed.push_back(view_of(*row));
            orders.push_back(row->order);
        }
        dirty.clear();
        out.idle = waiting_rows == 0;
        const bool idle_changed = out.idle != was_idle;
        was_idle = out.idle;
        bool unheard_waits = false;
        {
            std::lock_guard lock(listener_mutex);
            unheard_waits = listener != nullptr && !unheard.empty();
        }
        // Nothing to say: no update is sent, unless idle changed or notices are waiting for a
        // listener that has since come.
        if (out.empty() && !idle_changed && !unheard_waits) return;
        TransferUpdate update = std::move(out);
        out = TransferUpdate{};
        // The snapshot is updated before the listener hears, so views() called from the listener
        // already shows these rows.
        if (options.keep_views) publish(update, orders);
        {
            std::lock_guard lock(listener_mutex);
            if (listener) {
                // Notices kept while nobody listened come first, ahead of this update's own.
                if (!unheard.empty()) {
                    update.notices.insert(update.notices.begin(), unheard.begin(), unheard.end());
                    unheard.clear();
                }
                listener->on_update(update);
            } else {
                // Without a listener only the notices are kept; the update's rows and batches
                // reach the caller only through the snapshot.
                unheard.insert(unheard.end(), update.notices.begin(), update.notices.end());
            }
        }
        // Rows that left are dropped once they are many.
        if (removed_rows > 256 && removed_rows * 2 > rows.size()) {
            // Example: 600 rows of which 400 are removed gives 400 > 256 and 800 > 600, so they
            // go. Their by_id entries go first, because those point into rows about to be freed.
            for (const auto& row : rows) {
                if (row->removed) by_id.erase(row->id);
            }
            std::erase_if(rows, [](const std::unique_ptr<Row>& row) { return row->removed; });
            removed_rows = 0;
        }
    }

    // orders runs parallel to update.changed, as emit built both together.
    void publish(const TransferUpdate& update, const std::vector<std::uint64_t>& orders) {
        std::lock_guard lock(snapshot_mutex);
        for (std::size_t i = 0; i < update.changed.size(); ++i) {
            snapshot_at[update.changed[i].id] = orders[i];
            snapshot[orders[i]] = update.changed[i];
        }
        for (const TransferId id : update.removed) {
            const auto at = snapshot_at.find(id);
            if (at == snapshot_at.end()) continue;
            snapshot.erase(at->second);
            snapshot_at.erase(at);
        }
    }

    // ---- the list as others change it ----

    bool owned_elsewhere(const DownloadRecord& record) {
        // Another program owns a record only while the record's owner is not empty, is not us, and
        // that owner is still alive; a record whose owner has ended is free to take.
        return !record.owner.empty() && record.owner != owner.id() && owner.alive(record.owner);
    }

    // A row not running here takes the state its record says.
    void follow_record(Row& row, const DownloadRecord& record) {
        // Takes the record's gid and line, then derives the row's state. Owned elsewhere gives
        // elsewhere, or paused if the record is paused. Paused gives paused with the record's
        // problem. Otherwise the row waits, unless it is blocked here.
        row.gid = record.gid;
        if (row.line != record.line) {
            row.line = record.line;
            mark(row);
        }
        TransferState state;
        TransferProblem problem;
        if (owned_elsewhere(record)) {
            state = record.paused ? TransferState::paused : TransferState::elsewhere;
        } else if (record.paused) {
            state = TransferState::paused;
            // The list holds no detail text, so the row's detail is kept only when the problem's
            // kind stays the same.
            problem = {record.problem, record.problem_code, row.problem.kind == record.problem ? row.problem.detail : Text()};
        } else if (row.state == TransferState::blocked) {
            return;  // this program cannot run it; another may
        } else {
            state = TransferState::waiting;
        }
        // A pause command here no longer holds the batch open once the row has left paused.
        if (state != TransferState::paused) row.paused_here = false;
        if (row.state != state || row.problem != problem) {
            row.problem = problem;
            set_state(row, state);
        }
    }

    // A new shared target for each row; the views share it with the row.
    std::shared_ptr<const TransferTarget> target_of(const DownloadRecord& record) {
        return std::make_shared<const TransferTarget>(
            TransferTarget{record.drive_path, record.name, record.folder, record.backend, record.expected_size});
    }

    // A row whose record another program removed: finished there, or deleted there.
    void record_gone(Row& row) {
        // For an engine download, the file on disk decides: present with the listed size, or with
        // any size when the size is unknown, means it finished elsewhere; otherwise it was
        // deleted. A daemon download always ends here as deleted.
        if (gone(row.state)) return;
        bool complete = false;
        if (row.target->backend == DownloadBackend::engine) {
            std::error_code ec;
            const auto size = std::filesystem::file_size(
                std::filesystem::path(ansi_to_utf8(row.target->folder)) / ansi_to_utf8(row.target->name), ec);
            complete = !ec && (row.target->expected_size < 0 || static_cast<std::int64_t>(size) == row.target->expected_size);
        }
        set_state(row, complete ? TransferState::finished : TransferState::deleted);
        ended_now(row);
        drop_row(row);
    }

    // For each touched key: a row running here, or paused with its task still alive, is left
    // alone; a row whose record is gone ends; other rows follow their records; and with show_all a
    // record without a row gets one.
    void reconcile(const std::vector<Text>& keys) {
        for (const Text& key : keys) {
            const auto at = by_key.find(key);
            Row* row = at == by_key.end() ? nullptr : at->second;
            if (row && (active(row->state) || !row->handle.empty())) continue;  // runs here: ours to say
            if (!row && !show_all) continue;  // a record without a row here: nothing to follow
            const std::optional<DownloadRecord> record = list.find(key);
            if (row && !record) {
                record_gone(*row);
            } else if (row) {
                follow_record(*row, *record);
            } else if (record && show_all) {
                // Rows made here belong to batch 0, which has no batch counts.
                Row& r = new_row(key, target_of(*record), 0, TransferState::waiting);
                r.line = record->line;
                follow_record(r, *record);
            }
        }
    }

    // Rows another program runs go back to the queue once that program is gone.
    void recheck_elsewhere() {
        // The rows are copied first, because follow_record and record_gone change elsewhere_rows
        // while it would be walked.
        std::vector<Row*> elsewhere;
        for (const auto& [order, row] : elsewhere_rows) elsewhere.push_back(row);
        for (Row* row : elsewhere) {
            if (row->removed || row->state != TransferState::elsewhere) continue;
            if (const auto record = list.find(row->key)) follow_record(*row, *record);
            else record_gone(*row);
        }
    }

    // ---- policy ----

    // Held: paused with the problem, the record paused with it and let go, the partial file kept.
    void hold(Row& row, TransferProblem problem, bool keep_task = false) {
        // keep_task leaves the backend handle in the row, so that begin can proceed with the same
        // task.
        if (!keep_task) row.handle.clear();
        row.address.reset();
        row.speed = 0;
        row.problem = std::move(problem);
        row.paused_here = false;
        set_state(row, TransferState::paused);
        ended_now(row);
        const ProblemKind kind = row.problem.kind;
        const std::int32_t code = row.problem.code;
        // Values are copied because the edit runs at the next flush, by when the row may have
        // changed or been dropped. The record is paused and released only when we or nobody own
        // it; the gid stays, so a later start may find the daemon task again.
        const std::string gid = row.gid;
        const std::string me = owner.id();
        later(row.key, [kind, code, gid, me](DownloadRecord& r) {
            if (!r.owner.empty() && r.owner != me) return;
            r.paused = true;
            r.owner.clear();
            r.problem = kind;
            r.problem_code = code;
            r.gid = gid;
        });
    }

    // Cannot be made or started here: said in the row, no place taken, the record left for another program.
    void block(Row& row, TransferProblem problem) {
        // A blocked row is settled for its batch, but its record stays unpaused; only our
        // ownership is released, so that another program may run it.
        row.handle.clear();
        row.address.reset();
        row.problem = std::move(problem);
        set_state(row, TransferState::blocked);
        ended_now(row);
        release(row);
    }

    void release(Row& row) {
        const std::string me = owner.id();
        later(row.key, [me](DownloadRecord& r) {
            // Clears the owner only when it is us, so a claim that another program made meanwhile
            // stays.
            if (r.owner == me) r.owner.clear();
        });
    }

    void finish(Row& row) {
        // Progress is shown as complete. The record is deleted at the next flush, and the row is
        // dropped at once.
        row.done = row.total;
        row.fraction = 1;
        row.speed = 0;
        row.handle.clear();
        set_state(row, TransferState::finished);
        ended_now(row);
        later_delete(row.key);
        drop_row(row);
    }

    // Complete only when the backend says finished and the file has the size the server and the listing gave.
    std::optional<TransferProblem> size_problem(const Row& row, const TaskProgress& p) const {
        // For the engine, the size is that of the file on disk under the name the backend reports;
        // for the daemon it is the done count. It must equal the backend's total and, when known,
        // the listed size. Example: listed 1000, total 1000, file 998 bytes gives a size mismatch
        // with code 0. A missing file gives code -1.
        const std::int64_t expected = row.target->expected_size;
        std::int64_t size = p.done;
        if (row.target->backend == DownloadBackend::engine) {
            const Text name = p.file_name.empty() ? row.target->name : p.file_name;
            const std::filesystem::path file =
                std::filesystem::path(ansi_to_utf8(row.target->folder)) / ansi_to_utf8(name);
            std::error_code ec;
            const auto on_disk = std::filesystem::file_size(file, ec);
            if (ec) return TransferProblem{ProblemKind::size_mismatch, -1, utf8_to_ansi("下载完成的文件不存在：") + name};
            size = static_cast<std::int64_t>(on_disk);
        }
        if (size != p.total || (expected >= 0 && size != expected)) {
            return TransferProblem{ProblemKind::size_mismatch, 0,
                                   utf8_to_ansi("文件大小为 " + std::to_string(size) + " 字节，应为 " +
                                                std::to_string(expected >= 0 ? expected : p.total) + " 字节")};
        }
        return std::nullopt;
    }

    // The line to use: the chosen one, or when the file has fewer lines, the next that exists.
    static int line_to_use(int chosen, std::size_t lines) {
        const auto n = static_cast<int>(lines);
        return chosen <= n ? chosen : (chosen - 1) % n + 1;
    }

    // `urls`: the lines to fetch from (empty: the task of `previous` found again).
    void start_backend(Row& row, const std::vector<Text>& urls, const TaskHandle& previous) {
        TransferBackend& b = backend(row.target->backend);
        // One address goes through start(), and several through start_on_lines(); a find-again
        // attempt passes no address at all.
        StartResult started = urls.size() > 1 ? b.start_on_lines(*row.target, urls, previous)
                                              : b.start(*row.target, urls.empty() ? Text() : urls.front(), previous);
        if (started.handle.empty()) {
            const ProblemKind kind = started.problem.kind;
            // Failures of this program's engine, or of making and starting a task, block the row
            // instead of pausing it, so another program may run it.
            if (kind == ProblemKind::no_engine || kind == ProblemKind::engine_init_failed ||
                kind == ProblemKind::create_failed || kind == ProblemKind::start_failed) {
                block(row, std::move(started.problem));
                return;
            }
            if (kind == ProblemKind::daemon_down) {
                // The daemon as a whole: every download waiting for it is held with it, one problem for all.
                for (const auto& other : rows) {
                    // Only rows not yet handed to the daemon are held: waiting rows, and starting
                    // rows without a task. Running tasks are left to poll.
                    const bool not_handed_over = other->state == TransferState::waiting ||
                                                 (other->state == TransferState::starting && other->handle.empty());
                    if (other.get() != &row && !other->removed && not_handed_over &&
                        other->target->backend == DownloadBackend::daemon) {
                        hold(*other, started.problem);
                    }
                }
            }
            // This applies only to a find-again attempt; with an address in hand, the same error
            // holds the row like any other problem.
            if (started.problem.kind == ProblemKind::daemon_error && previous.size() && urls.empty()) {
                // The daemon no longer has the task: handed over afresh, with a fresh address.
                row.gid.clear();
                later(row.key, [](DownloadRecord& r) { r.gid.clear(); });
                ask_address(row);
                return;
            }
            hold(row, std::move(started.problem));
            return;
        }
        row.handle = started.handle;
        row.missed_polls = 0;
        // The daemon's handle is its gid. It is stored in the record, so a later run can find the
        // task again.
        if (row.target->backend == DownloadBackend::daemon && row.gid != started.handle) {
            row.gid = started.handle;
            const std::string gid = row.gid;
            later(row.key, [gid](DownloadRecord& r) { r.gid = gid; });
        }
        set_state(row, TransferState::running);
    }

    // Queues the request, and the row stays starting. The answer is taken by collect_addresses
    // after the thread wakes the worker.
    void ask_address(Row& row) {
        auto job = std::make_shared<AddressJob>();
        row.address = job;
        {
            std::lock_guard lock(pool->mutex);
            // Copied on every request, so the latest address source reaches the threads with the
            // next job they take.
            pool->source = source;
            pool->queue.emplace_back(job, row.target->drive_path);
        }
        pool->cv.notify_one();
        if (pool_threads < kAddressThreads) {
            ++pool_threads;
            // Each thread holds the pool and the wakeup through shared_ptr, so both outlive the
            // manager while a request is out. The thread is detached and exits only when it sees
            // stop.
            std::thread([pool = pool, wakeup = wakeup] {
                for (;;) {
                    std::shared_ptr<AddressJob> job;
                    Text path;
                    AddressSource ask;
                    {
                        std::unique_lock lock(pool->mutex);
                        pool->cv.wait(lock, [&] { return pool->stop || !pool->queue.empty(); });
                        if (pool->stop) return;
                        std::tie(job, path) = std::move(pool->queue.front());
                        pool->queue.pop_front();
                        ask = pool->source;
                    }
                    // The request runs outside every lock, so the queue and the other threads
                    // never wait on the service.
                    DownloadLines lines = ask(path);
                    {
                        std::lock_guard lock(job->mutex);
                        job->lines = std::move(lines);
                        job->done = true;
                    }
                    wakeup->wake();
                }
            }).detach();
        }
    }

    // No addresses: the answer text decides. When it contains the no-such-file code the file is
    // gone from the drive; otherwise there is no address. Both hold the row with the answer as
    // detail.
    void address_arrived(Row& row, const DownloadLines& lines) {
        row.address.reset();
        if (lines.urls.empty()) {
            const bool gone_there = lines.answer.find(kNoSuchFile) != Text::npos;
            hold(row, {gone_there ? ProblemKind::gone_from_drive : ProblemKind::no_address, 0, lines.answer});
            return;
        }
        // kAllLines fetches from every address at once. Otherwise the chosen line is mapped onto
        // the addresses there are, and only that one address is used.
        if (row.line == kAllLines) {
            row.line_used = kAllLines;
            start_backend(row, lines.urls, {});
            return;
        }
        row.line_used = line_to_use(row.line, lines.urls.size());
        start_backend(row, {lines.urls[static_cast<std::size_t>(row.line_used - 1)]}, {});
    }

    // Rows are gathered first because address_arrived changes active_rows. Each is checked again
    // before use, since starting an earlier row may have held it (daemon_down holds others).
    void collect_addresses() {
        std::vector<Row*> starting;
        for (const auto& [order, row] : active_rows) {
            if (row->state == TransferState::starting && row->address) starting.push_back(row);
        }
        for (Row* row : starting) {
            if (row->removed || row->state != TransferState::starting || !row->address) continue;
            std::shared_ptr<AddressJob> job = row->address;
            std::unique_lock lock(job->mutex);
            // An answer that is not in yet is left for a later wake.
            if (!job->done) continue;
            DownloadLines lines = std::move(job->lines);
            lock.unlock();
            address_arrived(*row, lines);
        }
    }

    // Starts a row that has its place and its record.
    void begin(Row& row) {
        // The ways in, in order: a live paused task is proceeded; an address given with the add is
        // used once; a daemon task of an earlier run is found again; otherwise an address is asked
        // for.
        set_state(row, TransferState::starting);
        row.problem = {};
        if (!row.handle.empty()) {
            // Paused here with its task alive: continued where it stopped.
            if (backend(row.target->backend).proceed(row.handle)) {
                set_state(row, TransferState::running);
                return;
            }
            // A task the backend no longer has is dropped, and the row starts afresh below.
            row.handle.clear();
        }
        if (!row.url.empty()) {
            const Text url = std::exchange(row.url, Text());
            // The address given with the add counts as the chosen line.
            row.line_used = row.line;
            start_backend(row, {url}, {});
        } else if (backend(row.target->backend).can_find_again(row.gid)) {
            start_backend(row, {}, row.gid);
        } else {
            ask_address(row);
        }
    }

    // Whether starting would need the service: no address from the add, no live task, and no
    // daemon task to find again.
    bool needs_service(const Row& row) {
        return row.url.empty() && row.handle.empty() && !backend(row.target->backend).can_find_again(row.gid);
    }

    // Large files take at most max_downloads places; small ones may run beside them, up to
    // small_file_places more in all.
    // Rows for deferred records while few rows wait.
    void materialize() {
        // Rows are made, in the order they were deferred, only while fewer than half of kRowsAhead
        // rows wait. Each key taken lowers its batch's unlisted count even when no row results, so
        // the batch can still end.
        while (!deferred.empty() && waiting_small.size() + waiting_large.size() < kRowsAhead / 2) {
            const auto [key, batch] = take_deferred();
            Batch& b = batches[batch];
            --b.unlisted;
            batches_to_check.insert(batch);
            if (by_key.count(std::string_view(key)) != 0) continue;  // a row already
            const std::optional<DownloadRecord> record = list.find(key);
            if (!record) continue;  // gone meanwhile
            Row& row = new_row(key, target_of(*record), batch, TransferState::waiting);
            row.line = record->line;
            follow_record(row, *record);
        }
    }

    // Fills free places in list order, merging the two waiting maps: a small row may take a place
    // up to limit plus small_file_places, a large one only while fewer than limit large rows run.
    // Example: limit 3 with 2 small places, and 3 large and 1 small running, gives busy 4 < 5, so
    // only one small row can start.
    void schedule() {
        materialize();
        int busy = 0, busy_large = 0;
        for (const auto& [order, row] : active_rows) {
            ++busy;
            busy_large += !is_small(*row);
        }
        const int limit = options.max_downloads;
        const int all_limit = limit + std::max(0, options.small_file_places);
        if (busy >= all_limit) return;
        // The waiting rows in list order, large ones only while a large place is free.
        std::vector<Row*> due;
        auto small = waiting_small.begin();
        auto large = waiting_large.begin();
        std::vector<Row*> blocked_now;
        while (busy < all_limit) {
            const bool large_ok = busy_large < limit && large != waiting_large.end();
            const bool small_ok = small != waiting_small.end();
            if (!large_ok && !small_ok) break;
            const bool take_small = small_ok && (!large_ok || small->first < large->first);
            Row* row = take_small ? (small++)->second : (large++)->second;
            if (!source && needs_service(*row)) continue;  // waits for the sign-in without a place
            // Blocking happens after the loop, because block changes the waiting maps that the
            // iterators walk.
            if (backend(row->target->backend).unavailable()) {
                blocked_now.push_back(row);
                continue;
            }
            due.push_back(row);
            ++busy;
            busy_large += !take_small;
        }
        for (Row* row : blocked_now) block(*row, backend(row->target->backend).unavailable());
        if (due.empty()) return;
        // Each is claimed for this program in one change of the list: one that another
        // program took or removed meanwhile is not started.
        std::vector<Row*> claimed;
        std::vector<Row*> taken;
        std::vector<Row*> vanished;
        const std::string me = owner.id();
        // One change claims all due rows: a vanished record is reported, a record another live
        // program owns is followed, and every other record gets our owner, unpaused and without a
        // problem.
        const bool written = list.change([&](const TransferList& now) {
            std::vector<ListChange> changes;
            for (Row* row : due) {
                const std::optional<DownloadRecord> record = now.find(row->key);
                if (!record) {
                    vanished.push_back(row);
                    continue;
                }
                if (owned_elsewhere(*record)) {
                    taken.push_back(row);
                    continue;
                }
                claimed.push_back(row);
                DownloadRecord mine = *record;
                mine.owner = me;
                mine.paused = false;
                mine.problem = ProblemKind::none;
                mine.problem_code = 0;
                if (mine != *record) changes.push_back({row->key, std::move(mine)});
            }
            return changes;
        });
        // Without a written claim, or without an owner id, nothing starts: every due row is
        // blocked with list_unwritable.
        if (!written || me.empty()) {
            notice_unwritable();
            for (Row* row : due) {
                row->problem = {ProblemKind::list_unwritable, 0, {}};
                set_state(*row, TransferState::blocked);
                ended_now(*row);
            }
            return;
        }
        for (Row* row : vanished) record_gone(*row);
        for (Row* row : taken) follow_record(*row, *list.find(row->key));
        for (Row* row : claimed) begin(*row);
        // Others' changes read during the claim are reconciled; the claimed rows are now starting
        // or running, so reconcile skips them.
        reconcile(list.take_touched());
    }

    // Asks a backend once for all of its running rows, in active_rows order. The answers line up
    // with the handles by index.
    void poll(DownloadBackend kind) {
        std::vector<Row*> running;
        std::vector<TaskHandle> handles;
        for (const auto& [order, row] : active_rows) {
            if (row->state != TransferState::running || row->target->backend != kind) continue;
            running.push_back(row);
            handles.push_back(row->handle);
        }
        if (running.empty()) return;
        TransferBackend& b = backend(kind);
        const PollResult result = b.poll(handles);
        if (result.whole) {
            // Said in the row; the tasks go on there and are asked again next tick.
            for (Row* row : running) {
                if (row->problem != result.whole) {
                    row->problem = result.whole;
                    mark(*row);
                }
            }
            return;
        }
        for (std::size_t i = 0; i < running.size(); ++i) {
            Row& row = *running[i];
            const auto& state = result.tasks[i];
            // A task the daemon does not know is held at once, and its gid is dropped; the engine
            // gets five polls in a row before the row is held.
            if (!state) {
                if (kind == DownloadBackend::daemon) {
                    row.gid.clear();
                    hold(row, {ProblemKind::daemon_error, 0, utf8_to_ansi("远程任务已不存在")});
                } else if (++row.missed_polls >= 5) {
                    hold(row, {ProblemKind::start_failed, 0, utf8_to_ansi("下载引擎不再知道这个任务")});
                }
                continue;
            }
            const TaskProgress& p = *state;
            row.missed_polls = 0;
            // A poll answer for the task also clears a whole-backend problem shown earlier.
            if (row.total != p.total || row.done != p.done || row.speed != p.speed || row.fraction != p.fraction ||
                (!p.file_name.empty() && row.file_name != p.file_name) || row.problem) {
                row.total = p.total;
                row.done = p.done;
                row.speed = p.speed;
                row.fraction = p.fraction;
                if (!p.file_name.empty()) row.file_name = p.file_name;
                row.problem = {};
                mark(row);
            }
            if (p.stat == kStatFinished) {
                // The handle is copied because hold and finish clear it, and forget needs it after
                // them.
                const TaskHandle handle = row.handle;
                // Clearing the gid first makes the record's gid empty, so this ended daemon task
                // is never looked for again.
                if (kind == DownloadBackend::daemon) row.gid.clear();
                if (auto problem = size_problem(row, p)) hold(row, std::move(*problem));
                else finish(row);
                b.forget(handle);
            } else if (p.stat == kStatFailed) {
                const TaskHandle handle = row.handle;
                const ProblemKind problem =
                    kind == DownloadBackend::daemon ? ProblemKind::daemon_error : ProblemKind::engine_failed;
                if (kind == DownloadBackend::daemon) row.gid.clear();
                hold(row, {problem, p.fail_code, p.failure});
                b.forget(handle);
            } else if (p.stat == kStatPaused && kind == DownloadBackend::daemon) {
                // Another front-end paused it there: said, not waited on.
                hold(row, {ProblemKind::paused_remotely, 0, {}});
            }
        }
    }

    // The order matters. Others' changes come in first; then polling frees the places of ended
    // rows; then pending edits are written; only then are new rows scheduled.
    void tick() {
        if (list.refresh()) {
            owner.forget_answers();
            reconcile(list.take_touched());
            recheck_elsewhere();
            if (list.skipped_lines() > 0 && !said_kept_aside) {
                said_kept_aside = true;
                out.notices.push_back({TransferNotice::Kind::lines_kept_aside, list.skipped_lines(),
                                       list.kept_aside().string()});
            }
        }
        poll(DownloadBackend::engine);
        poll(DownloadBackend::daemon);
        flush_pending();
        schedule();
    }

    // ---- commands (on the worker) ----

    void do_restore() {
        // From now on every record gets a row. All keys of the list are reconciled, not just the
        // touched ones, so the touched keys are discarded as covered.
        show_all = true;
        (void)list.refresh();
        owner.forget_answers();
        std::vector<Text> keys;
        list.for_each([&](const Text& key, const DownloadRecord&) { keys.push_back(key); });
        (void)list.take_touched();
        reconcile(keys);
        if (list.skipped_lines() > 0 && !said_kept_aside) {
            said_kept_aside = true;
            out.notices.push_back({TransferNotice::Kind::lines_kept_aside, list.skipped_lines(), list.kept_aside().string()});
        }
        schedule();
    }

    // A row for a record joined to `batch`, claimed for this program when nobody else runs it.
    struct Joined {
        Text key;
        DownloadRecord record;
        // The record was written with our owner id in the same change.
        bool claimed = false;
    };

    // The rows of `joined`, in order, each now in `batch`.
    std::vector<TransferId> join_rows(const std::vector<Joined>& joined, BatchId batch) {
        std::vector<TransferId> ids;
        ids.reserve(joined.size());
        // A row that is already here changes batch. A row that is not active either becomes
        // waiting, when it was claimed, or follows its record, when another program runs it.
        for (const Joined& j : joined) {
            const auto at = by_key.find(j.key);
            Row* row = at == by_key.end() ? nullptr : at->second;
            if (!row) {
                row = &new_row(j.key, target_of(j.record), batch, TransferState::waiting);
                row->line = j.record.line;
            } else {
                move_to_batch(*row, batch);
            }
            if (!active(row->state)) {
                if (j.claimed && row->state != TransferState::waiting) {
                    row->problem = {};
                    row->paused_here = false;
                    set_state(*row, TransferState::waiting);
                } else if (!j.claimed) {
                    follow_record(*row, j.record);
                }
            }
            ids.push_back(row->id);
        }
        return ids;
    }

    // One add in progress: its files still to take, and the place in the add of the next one, so
    // that AddedFile indexes stay those of the add() call.
    struct AddJob {
        BatchId batch = 0;
        NewTransfers files;    // those not taken yet; each leaves as its slice is taken
        AddOptions options;
        std::size_t next = 0;  // the index (in the add) of the first of `files`
    };
    std::deque<AddJob> adds;
    // Records of this program's adds that have no row yet: each its batch and its key.
    PackedQueue deferred;

    // An entry is the batch id's raw bytes followed by the key; take_deferred reads them back in
    // the same way.
    void defer(const Text& key, BatchId batch) {
        deferred.push({std::string_view(reinterpret_cast<const char*>(&batch), sizeof batch), key});
    }

    std::pair<Text, BatchId> take_deferred() {
        const std::string_view bytes = deferred.front();
        BatchId batch = 0;
        std::memcpy(&batch, bytes.data(), sizeof batch);
        Text key(bytes.substr(sizeof batch));
        deferred.pop();
        return {std::move(key), batch};
    }

    // All files count as unlisted until their slice is taken, so the batch cannot end while some
    // are still outside the list.
    void do_add(BatchId batch, NewTransfers files, AddOptions add_options) {
        Batch& b = batches[batch];
        b.unlisted += files.size();
        batches_to_check.insert(batch);
        adds.push_back(AddJob{batch, std::move(files), add_options, 0});
        continue_adds();
    }

    // The next slice of the adds in hand: a small first one, so the first files start at once.
    void continue_adds() {
        // Only the front add advances, one slice for each worker turn; later adds wait behind it
        // in call order.
        if (adds.empty()) return;
        AddJob& job = adds.front();
        const std::size_t slice = job.next == 0 ? kFirstSlice : kSlice;
        const std::size_t count = std::min(job.files.size(), slice);
        std::vector<NewTransfer> files;
        files.reserve(count);
        while (files.size() < count) files.push_back(job.files.pop());
        add_slice(job.batch, job.options, files, job.next);
        batches[job.batch].unlisted -= count;
        batches_to_check.insert(job.batch);
        job.next += count;
        if (job.files.empty()) adds.pop_front();
        else wakeup->wake();  // the rest in the next turn, after what this one started
    }

    // Where a file lands: its clean name, or the first numbered one that no other drive
    // file of the list or the batch takes and no file or partial file on disk holds. The
    // same drive file already listed at one of these names is that download.
    struct Placement {
        Text name;
        Text key;
        std::optional<DownloadRecord> existing;
        TransferProblem problem;
    };

    // Folder facts are worked out once per folder per slice: whether it exists on disk, for the
    // engine only, and any path problem. Tries the clean name, then numbered names 1 to 9999. A
    // listed record of the same drive file and backend is reused; a name listed for another file,
    // or already taken in this slice, is skipped; and on disk an existing entry or partial file
    // skips the name.
    Placement place(const TransferList& now, const NewTransfer& f, const std::unordered_set<Text>& batch_keys,
                    std::unordered_map<Text, std::pair<bool, std::optional<Text>>>& folders, bool replace_existing) {
        Placement p;
        const Text clean = local_names::clean_file_name(f.name);
        auto at = folders.find(f.folder);
        if (at == folders.end()) {
            std::error_code ec;
            const bool on_disk = f.backend == DownloadBackend::engine &&
                                 std::filesystem::exists(std::filesystem::path(ansi_to_utf8(f.folder)), ec);
            const auto problem = f.backend == DownloadBackend::engine ? local_names::save_path_problem(f.folder, clean)
                                                                       : std::nullopt;
            at = folders.emplace(f.folder, std::make_pair(on_disk, problem)).first;
        }
        if (at->second.second) {
            p.problem = {ProblemKind::bad_path, 0, *at->second.second};
            return p;
        }
        const bool look_on_disk = at->second.first;
        const std::filesystem::path folder = look_on_disk ? std::filesystem::path(ansi_to_utf8(f.folder)) : std::filesystem::path();
        for (int n = 0; n <= 9999; ++n) {
            Text name = n == 0 ? clean : local_names::numbered_name(clean, n);
            Text key = local_names::destination_key(f.folder, name);
            if (auto r = now.find(key)) {
                if (r->drive_path == f.drive_path && r->backend == f.backend) {
                    p.name = std::move(name);
                    p.key = std::move(key);
                    p.existing = std::move(r);
                    return p;
                }
                continue;
            }
            if (batch_keys.count(key) != 0) continue;
            if (look_on_disk) {
                std::error_code ec;
                const std::string local = ansi_to_utf8(name);
                // Only a file is replaced: a folder of that name cannot be, so it is numbered around.
                const auto there = std::filesystem::symlink_status(folder / local, ec).type();
                // Replacing applies only to the clean name; numbered names never replace anything.
                const bool replaceable = n == 0 && replace_existing && there != std::filesystem::file_type::directory;
                if ((there != std::filesystem::file_type::not_found && !replaceable) ||
                    std::filesystem::exists(folder / (local + ".tarrow-part"), ec)) {
                    continue;
                }
            }
            p.name = std::move(name);
            p.key = std::move(key);
            return p;
        }
        p.problem = {ProblemKind::bad_path, 0, utf8_to_ansi("文件夹中同名文件太多，无法再编号：") + clean};
        return p;
    }

    // `files`: the add's files from its `begin`-th on.
    void add_slice(BatchId batch, const AddOptions& add_options, std::vector<NewTransfer>& files, std::size_t begin) {
        // Places and lists every file of the slice in one change: new records are written owned by
        // us, and existing ones are joined and claimed when free. Rows are then made or deferred.
        const std::size_t end = begin + files.size();
        const std::string me = owner.id();
        std::vector<AddedFile> results(end - begin);
        std::vector<Joined> joined;
        std::vector<std::size_t> joined_index;
        // Without an owner id nothing is written, and every file is refused with list_unwritable.
        const bool written = !me.empty() && list.change([&](const TransferList& now) {
            // The collections are cleared at the start of decide, so they hold only what this run
            // of it produced.
            joined.clear();
            joined_index.clear();
            std::vector<ListChange> changes;
            std::unordered_set<Text> batch_keys;
            std::unordered_map<Text, std::pair<bool, std::optional<Text>>> folders;
            for (std::size_t i = begin; i < end; ++i) {
                NewTransfer& f = files[i - begin];
                AddedFile& result = results[i - begin];
                result.batch = batch;
                result.index = i;
                result.outcome = AddedFile::Outcome::refused;
                Placement placed = place(now, f, batch_keys, folders, add_options.replace_existing);
                if (placed.problem) {
                    result.problem = std::move(placed.problem);
                    continue;
                }
                // When two files of the slice land on the same listed record, only the first joins
                // it and the second is refused.
                if (!batch_keys.insert(placed.key).second) continue;
                if (placed.existing) {
                    if (!add_options.continue_existing) continue;
                    result.outcome = AddedFile::Outcome::existing;
                    Joined j{placed.key, *placed.existing, false};
                    if (!owned_elsewhere(*placed.existing)) {
                        j.claimed = true;
                        j.record.owner = me;
                        j.record.paused = false;
                        j.record.problem = ProblemKind::none;
                        j.record.problem_code = 0;
                        if (j.record != *placed.existing) changes.push_back({j.key, j.record});
                    }
                    joined.push_back(std::move(j));
                    joined_index.push_back(i - begin);
                    continue;
                }
                // The line is clamped to 1..999, unless the file asks for every line.
                DownloadRecord record{f.drive_path, placed.name, f.folder,
                                      f.line == kAllLines ? kAllLines : std::clamp(f.line, 1, 999), false, f.backend};
                record.expected_size = f.expected_size;
                record.owner = me;
                // Added when the clean name itself was free, renamed when a numbered name was
                // used.
                result.outcome = placed.name == local_names::clean_file_name(f.name) ? AddedFile::Outcome::added
                                                                                    : AddedFile::Outcome::renamed;
                changes.push_back({placed.key, record});
                joined.push_back(Joined{placed.key, std::move(record), true});
                joined_index.push_back(i - begin);
            }
            return changes;
        });
        if (!written) {
            notice_unwritable();
            for (AddedFile& r : results) {
                r.outcome = AddedFile::Outcome::refused;
                r.problem = {ProblemKind::list_unwritable, 0, {}};
            }
            out.added.insert(out.added.end(), results.begin(), results.end());
            return;
        }
        // A caller that keeps no views gets the rows of a large add as the queue reaches them:
        // the records are in the list at once, a row costs memory only near its turn.
        std::size_t now_waiting = waiting_small.size() + waiting_large.size() + deferred.size();
        std::vector<Joined> rows_now;
        std::vector<std::size_t> rows_now_index;
        for (std::size_t i = 0; i < joined.size(); ++i) {
            const Joined& j = joined[i];
            // A row is deferred only when the caller keeps no views, the file is a new claimed
            // record without an address of its own, and kRowsAhead rows already wait; such files
            // count as unlisted again until materialize makes their rows.
            const bool later_row = !options.keep_views && j.claimed && files[joined_index[i]].url.empty() &&
                               results[joined_index[i]].outcome != AddedFile::Outcome::existing &&
                               now_waiting >= kRowsAhead;
            if (later_row) {
                defer(j.key, batch);
                ++batches[batch].unlisted;
            } else {
                rows_now.push_back(j);
                rows_now_index.push_back(joined_index[i]);
                ++now_waiting;
            }
        }
        joined = std::move(rows_now);
        joined_index = std::move(rows_now_index);
        const std::vector<TransferId> ids = join_rows(joined, batch);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            AddedFile& result = results[joined_index[i]];
            result.id = ids[i];
            const NewTransfer& f = files[joined_index[i]];
            Row* row = by_id[ids[i]];
            // One known line is no use to a download on every line: it asks for them all.
            if (row && !f.url.empty() && row->handle.empty() && row->line != kAllLines) row->url = f.url;
        }
        // Others' changes read during the change are followed.
        reconcile(list.take_touched());
        out.added.insert(out.added.end(), results.begin(), results.end());
        schedule();
    }

    void do_resume_all(BatchId batch, DownloadBackend kind) {
        // Makes the batch entry even when no record matches, so the batch can be reported as ended
        // with no files.
        batches[batch];
        const std::string me = owner.id();
        std::vector<Joined> joined;
        const bool written = !me.empty() && list.change([&](const TransferList& now) {
            joined.clear();
            std::vector<ListChange> changes;
            now.for_each([&](const Text& key, const DownloadRecord& r) {
                if (r.backend != kind) return;
                Joined j{key, r, false};
                if (!owned_elsewhere(r)) {
                    j.claimed = true;
                    j.record.owner = me;
                    j.record.paused = false;
                    j.record.problem = ProblemKind::none;
                    j.record.problem_code = 0;
                    if (j.record != r) changes.push_back({key, j.record});
                }
                joined.push_back(std::move(j));
            });
            return changes;
        });
        if (!written) {
            notice_unwritable();
            return;
        }
        (void)join_rows(joined, batch);
        reconcile(list.take_touched());
        batches_to_check.insert(batch);
        schedule();
    }

    Row* row_of(TransferId id) {
        const auto at = by_id.find(id);
        return at == by_id.end() || at->second->removed ? nullptr : at->second;
    }

    // Rows that are elsewhere, finished, deleted or already paused are left alone. A task that is
    // running is paused in its backend and its handle kept, so that resume can proceed with it.
    void do_pause(TransferId id) {
        Row* row = row_of(id);
        if (!row) return;
        const TransferState s = row->state;
        if (s == TransferState::elsewhere || gone(s) || s == TransferState::paused) return;
        if (!row->handle.empty()) backend(row->target->backend).pause(row->handle);
        row->address.reset();
        row->speed = 0;
        row->problem = {};
        row->paused_here = true;
        set_state(*row, TransferState::paused);
        const std::string me = owner.id();
        const bool keeps_task = !row->handle.empty();
        later(row->key, [me, keeps_task](DownloadRecord& r) {
            if (!r.owner.empty() && r.owner != me) return;
            r.paused = true;
            // A task kept alive here holds its partial file: the download stays ours until it ends.
            if (!keeps_task) r.owner.clear();
        });
    }

    void do_resume(TransferId id) {
        Row* row = row_of(id);
        // Only paused or blocked rows resume. A row whose record another live program owns stays,
        // unless this program still holds its task.
        if (!row || (row->state != TransferState::paused && row->state != TransferState::blocked)) return;
        const std::optional<DownloadRecord> record = list.find(row->key);
        if (record && owned_elsewhere(*record) && row->handle.empty()) return;
        row->problem = {};
        row->paused_here = false;
        set_state(*row, TransferState::waiting);
        later(row->key, [](DownloadRecord& r) {
            r.paused = false;
            r.problem = ProblemKind::none;
            r.problem_code = 0;
        });
        // Flushed and scheduled at once rather than at the next tick, so the resumed row can start
        // right away.
        flush_pending();
        schedule();
    }

    // Removal is decided in one change under the lock: a record another live program owns is not
    // removed, and the row then just follows the list. The backend removes the task only after the
    // record is gone.
    void do_remove(TransferId id) {
        Row* row = row_of(id);
        if (!row || row->state == TransferState::elsewhere) return;
        bool allowed = false;
        const std::string me = owner.id();
        const bool written = list.change([&](const TransferList& now) {
            std::vector<ListChange> changes;
            const std::optional<DownloadRecord> record = now.find(row->key);
            if (record && owned_elsewhere(*record)) return changes;
            allowed = true;
            if (record) changes.push_back({row->key, std::nullopt});
            return changes;
        });
        if (!written || !allowed) {
            if (!written) notice_unwritable();
            reconcile(list.take_touched());
            return;
        }
        // Its task goes, and with it the partial file; a complete file is never removed.
        backend(row->target->backend).remove(row->handle, *row->target);
        row->handle.clear();
        row->address.reset();
        // The deleted row carries kFailRemoved as its problem code, with the kind none.
        row->problem = {ProblemKind::none, kFailRemoved, {}};
        set_state(*row, TransferState::deleted);
        ended_now(*row);
        drop_row(*row);
        reconcile(list.take_touched());
        schedule();
    }

    void do_shut_down(ShutdownMode mode) {
        // In pause mode the daemon's tasks are paused there first, then each backend that was made
        // shuts down.
        if (mode == ShutdownMode::pause) {
            for (const auto& row : rows) {
                if (!row->removed && !row->handle.empty() && row->target->backend == DownloadBackend::daemon) {
                    backend(DownloadBackend::daemon).pause(row->handle);
                }
            }
        }
        if (engine) engine->shut_down();  // stops every task here and saves its resume state
        if (daemon) daemon->shut_down();
        const std::string me = owner.id();
        // Keys paused by command here are collected, so their records stay paused even in keep
        // mode.
        std::unordered_set<Text> paused_here;
        for (const auto& row : rows) {
            if (!row->removed && row->paused_here) paused_here.insert(row->key);
        }
        // Adds not yet taken and deferred rows are dropped; their records are already listed and
        // are released with the rest.
        adds.clear();
        deferred.clear();
        flush_pending();
        // Released a slice at a time: a copy of every record of a large list, and its text,
        // at once would double what the list costs in memory just as the program ends.
        constexpr std::size_t kReleaseSlice = 2048;
        bool written = true;
        // Loops while the last change hit the slice limit. Each pass releases up to kReleaseSlice
        // of our records, and once released they are no longer ours, so the next pass goes on with
        // the rest.
        for (bool more = !me.empty(); more && written;) {
            written = list.change([&](const TransferList& now) {
                std::vector<ListChange> changes;
                more = false;
                now.for_each([&](const Text& key, const DownloadRecord& r) {
                    if (r.owner != me) return;
                    if (changes.size() == kReleaseSlice) {
                        more = true;
                        return;
                    }
                    DownloadRecord released = r;
                    released.owner.clear();
                    // In keep mode a released record runs on in whichever program next takes it;
                    // it is paused only in pause mode or after a pause command here.
                    if (mode == ShutdownMode::pause || paused_here.count(key) != 0) released.paused = true;
                    changes.push_back({key, std::move(released)});
                }, std::string_view(me));  // the others' records are not even built
                return changes;
            });
            (void)list.take_touched();  // nothing reconciles them any more; they would only pile up
        }
        if (!written) notice_unwritable();
        // Rows busy here are shown paused in pause mode and waiting in keep mode, with their tasks
        // and requests dropped.
        for (const auto& row : rows) {
            if (row->removed) continue;
            if (active(row->state) || row->state == TransferState::waiting) {
                row->handle.clear();
                row->address.reset();
                row->speed = 0;
                set_state(*row, mode == ShutdownMode::pause ? TransferState::paused : TransferState::waiting);
            }
        }
        waiting_rows = 0;
        emit();
    }

    // Waits until the tick is due or something wakes it. Posted commands run first, and a stop
    // ends the loop after them.
    void run() {
        auto next_tick = std::chrono::steady_clock::now();
        for (;;) {
            std::deque<std::function<void()>> commands;
            bool stop = false;
            {
                std::unique_lock lock(wakeup->mutex);
                wakeup->cv.wait_until(lock, next_tick, [&] {
                    return wakeup->poke || !wakeup->commands.empty() || wakeup->stop;
                });
                commands.swap(wakeup->commands);
                wakeup->poke = false;
                stop = wakeup->stop;
            }
            // shut_down posts its command before it sets stop, so a stop seen here always comes
            // with that command in the same batch, and do_shut_down runs before the loop returns.
            for (auto& command : commands) command();
            if (stop) return;
            collect_addresses();
            continue_adds();
            if (std::chrono::steady_clock::now() >= next_tick) {
                tick();
                // The next tick is counted from the end of this one, so a slow tick is not
                // followed at once by another.
                next_tick = std::chrono::steady_clock::now() + options.tick;
                flush_pending();
            } else {
                // What changed waits for the tick: one append and one flush for all of it.
                schedule();
            }
            emit();
        }
    }

    void post(std::function<void()> command) {
        {
            std::lock_guard lock(wakeup->mutex);
            wakeup->commands.push_back(std::move(command));
        }
        wakeup->cv.notify_one();
    }
};

// The worker starts at once and ticks before any listener is set; the notices it gives meanwhile
// are kept as unheard.
TransferManager::TransferManager(TransferManagerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
    impl_->worker = std::thread([this] { impl_->run(); });
}

// A manager ended without a shut_down call ends in keep mode.
TransferManager::~TransferManager() { shut_down(ShutdownMode::keep); }

void TransferManager::set_listener(TransferListener* listener) {
    std::lock_guard lock(impl_->listener_mutex);
    impl_->listener = listener;
}

// Settings go through the worker like commands, so the worker's fields are never touched from the
// caller's thread.
void TransferManager::set_address_source(AddressSource source) {
    impl_->post([impl = impl_.get(), source = std::move(source)]() mutable { impl->source = std::move(source); });
}

// The daemon backend is dropped and made again on next use, with the new target.
void TransferManager::set_daemon(DaemonTarget daemon) {
    impl_->post([impl = impl_.get(), daemon = std::move(daemon)]() mutable {
        impl->options.daemon = std::move(daemon);
        impl->daemon.reset();
    });
}

// The engine is told the whole number of places, large and small together.
void TransferManager::set_max_downloads(int limit) {
    impl_->post([impl = impl_.get(), limit] {
        impl->options.max_downloads = std::clamp(limit, 1, kMostMaxDownloads);
        if (impl->engine) impl->engine->set_limit(impl->options.max_downloads + impl->options.small_file_places);
    });
}

void TransferManager::restore() {
    impl_->post([impl = impl_.get()] { impl->do_restore(); });
}

BatchId TransferManager::resume_all(DownloadBackend backend) {
    // The batch id is returned at once; its rows and outcome arrive in later updates.
    const BatchId batch = impl_->next_batch++;
    impl_->post([impl = impl_.get(), batch, backend] { impl->do_resume_all(batch, backend); });
    return batch;
}

BatchId TransferManager::add(std::vector<NewTransfer> files, AddOptions options) {
    const BatchId batch = impl_->next_batch++;
    // Packed on the worker: the window's thread only hands the selection over.
    impl_->post([impl = impl_.get(), batch, files = std::move(files), options]() mutable {
        NewTransfers packed;
        for (const NewTransfer& f : files) packed.push(f);
        // Swapping with an empty vector frees the selection's memory as soon as it is packed.
        std::vector<NewTransfer>().swap(files);
        impl->do_add(batch, std::move(packed), options);
    });
    return batch;
}

BatchId TransferManager::add(NewTransfers files, AddOptions options) {
    const BatchId batch = impl_->next_batch++;
    impl_->post([impl = impl_.get(), batch, files = std::move(files), options]() mutable {
        impl->do_add(batch, std::move(files), options);
    });
    return batch;
}

void TransferManager::pause(TransferId id) {
    impl_->post([impl = impl_.get(), id] { impl->do_pause(id); });
}

void TransferManager::resume(TransferId id) {
    impl_->post([impl = impl_.get(), id] { impl->do_resume(id); });
}

void TransferManager::remove(TransferId id) {
    impl_->post([impl = impl_.get(), id] { impl->do_remove(id); });
}

// Empty unless keep_views is set; a copy of the snapshot in list order, taken under its lock.
std::vector<TransferView> TransferManager::views() const {
    std::lock_guard lock(impl_->snapshot_mutex);
    std::vector<TransferView> views;
    views.reserve(impl_->snapshot.size());
    for (const auto& [order, view] : impl_->snapshot) views.push_back(view);
    return views;
}

// Posts the shutdown and the stop, then joins the worker, so no update comes once this returns;
// the listener is cleared last.
void TransferManager::shut_down(ShutdownMode mode) {
    std::lock_guard lock(impl_->shutdown_mutex);
    if (impl_->ended) return;
    impl_->ended = true;
    impl_->post([impl = impl_.get(), mode] { impl->do_shut_down(mode); });
    {
        std::lock_guard wake(impl_->wakeup->mutex);
        impl_->wakeup->stop = true;
    }
    impl_->wakeup->cv.notify_one();
    if (impl_->worker.joinable()) impl_->worker.join();
    std::lock_guard listener(impl_->listener_mutex);
    impl_->listener = nullptr;
}
