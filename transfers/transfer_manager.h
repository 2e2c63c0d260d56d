#pragma once
// The one owner of every download of this program: the window and the terminal both call
// it and differ only in how they show what it reports. It keeps the shared list file
// (transfers/transfer_list.h) so that several programs at once never lose, repeat or
// bring back a download: a download one live program runs is owned by it, and no other
// program starts it; a crash frees it. It runs the queue (at most max_downloads large
// files at once; small files may run beside them), asks fresh addresses just before a
// download starts, and applies one policy for both backends: a missing line takes the
// next line; a failure keeps the record, paused, with its reason and partial file;
// completion means the backend says finished and the file on disk has the size the
// server and the listing gave. Every command returns at once; whatever may block (the
// service, the daemon, the engine, the list file) runs on the manager's worker thread,
// which ticks on its own and reports each change through the listener. No Qt.

#include "service/download_lines.h"
#include "transfers/download_list_file.h"
#include "transfers/new_transfers.h"
#include "transfers/transfer_backend.h"
#include "transfers/transfer_events.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Where a download's addresses come from: the locating service once signed in.
using AddressSource = std::function<DownloadLines(const Text& drive_path)>;
// Makes the backend of one kind; the manager keeps it for its life (the daemon's until
// set_daemon changes the target).
using BackendFactory = std::function<std::unique_ptr<TransferBackend>(DownloadBackend)>;

struct DaemonTarget {
    std::string address;  // the aria2 daemon's JSON-RPC address
    std::string secret;
};

struct TransferManagerOptions {
    std::filesystem::path list_file = default_download_list_file();
    std::chrono::milliseconds tick{1000};  // the window's once a second; the terminal ticks faster
    int max_downloads = 3;                 // 1 to 16; the queue's limit for large files
    // Files whose listed size is at most this may run beside the large ones, up to
    // `small_file_places` more at once in all: each takes a place for a fraction of a second,
    // so a folder of small files is not held to max_downloads round trips at a time.
    std::int64_t small_file_size = 1 << 20;
    int small_file_places = 8;
    BackendFactory backends;               // empty: this machine's engine and the aria2 daemon
    bool keep_views = true;                // keep what views() gives; a caller that only listens may save that memory
    DaemonTarget daemon;
};

struct AddOptions {
    // A file already listed (same drive file, same destination): its row continues and
    // joins the batch. False: it is refused (the window's dialog says so).
    bool continue_existing = true;
    // A file already on disk under the clean name is replaced on purpose (the engine moves
    // the complete download over it, so it stays whole until then). Numbered names, partial
    // files and the batch's other files are still avoided.
    bool replace_existing = false;
};

enum class ShutdownMode {
    keep,   // running downloads stay "run": the next program (or a running window) continues them
    pause,  // running downloads are paused in the list (Ctrl-C in the terminal)
};

class TransferManager {
public:
    explicit TransferManager(TransferManagerOptions options = {});
    ~TransferManager();  // shut_down(ShutdownMode::keep) unless done
    TransferManager(const TransferManager&) = delete;
    TransferManager& operator=(const TransferManager&) = delete;

    // Who hears the updates; nullptr: nobody. Once this returns, the old listener is not
    // being called and never will be again.
    void set_listener(TransferListener* listener);
    // Addresses come from here; until it is set (before sign-in), downloads that need one wait
    // without taking a place.
    void set_address_source(AddressSource source);
    void set_daemon(DaemonTarget daemon);
    void set_max_downloads(int limit);  // clamped to 1..16

    // Shows every record of the list file (paused ones paused, those another program runs
    // as elsewhere, the rest waiting) and starts what the queue allows. The window calls it
    // once signed in.
    void restore();
    // Continues every record of `backend` that no live program runs, paused ones too (the
    // terminal's `resume`), as one batch.
    BatchId resume_all(DownloadBackend backend);
    // Adds files as one batch (an expanded selection, or one file). Each lands at its
    // destination; where another drive file already has that destination, or a file of the
    // user is there, it gets a numbered name. Reported in the next update's `added`.
    BatchId add(std::vector<NewTransfer> files, AddOptions options = {});
    BatchId add(NewTransfers files, AddOptions options = {});

    void pause(TransferId id);
    void resume(TransferId id);  // continue: a paused or failed download waits for its turn again
    void remove(TransferId id);  // delete: its task and partial file go, and its record

    // A snapshot of every row, in list order (empty unless TransferManagerOptions::keep_views).
    std::vector<TransferView> views() const;

    // Stops the worker: downloads running here stop as `mode` says, the list is written,
    // ownership is given up. Returns once the worker has ended; then nothing is called.
    void shut_down(ShutdownMode mode = ShutdownMode::keep);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
