#pragma once
// Everything the engine thread owns: the aria2 session and the transfers of every task.
// Only the engine thread calls it; it hands what queries may read to `publish`.
//
// A start first takes the lock of the task's partial file (partial_lock.h), then asks the
// server about the file on a probe thread per line (see line_probes.h); a fresh start asks
// the task's own address for the first piece, and a file no larger comes whole with that
// answer and is done without aria2. Otherwise the task goes to aria2 as soon as its own
// address answers (or, when that fails, the first other line that does), continuing its
// partial file when the server still offers the same file, starting over otherwise. Lines
// that answer later with the same version join it: libaria2 cannot add addresses to a
// running download, so aria2 lets go of it (keeping its resume state) and takes it again
// with every line. Every
// request aria2 makes carries that version (If-Match, or If-Unmodified-Since), so a change
// on the server ends the transfer; the server is then asked again and the file started
// over as its new version. A pause takes the task out of aria2 (which saves its resume
// state), so a continue asks the server again.
//
// A task that has ended, once aria2 has let go of it and its end has been published, is
// forgotten here: the work of a pass grows with the live tasks only.

#include "engine/line_probes.h"
#include "engine/partial_lock.h"
#include "engine/progress_watch.h"
#include "engine/remote_probe.h"
#include "engine/resume_record.h"
#include "engine/task_description.h"
#include "engine/write_behind.h"

#include <aria2/aria2.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace xldl {

// What a new task shows before it starts: its safe name, and how much of it a partial file
// left in its folder holds (to be checked against the server once it starts).
TaskState state_before_start(const TaskDescription& description);

class TransferWorker {
public:
    enum class Command { Start, Stop, Delete, AddLine };
    using Publish = std::function<void(const std::map<std::int32_t, TaskState>&)>;
    using Wake = std::function<void()>;  // called from a probe thread when it has an answer

    TransferWorker(Publish publish, Wake wake) : publish_(std::move(publish)), wake_(std::move(wake)) {}
    ~TransferWorker() { close_session(); }
    TransferWorker(const TransferWorker&) = delete;
    TransferWorker& operator=(const TransferWorker&) = delete;

    // Starts making aria2's session on a thread of its own; tasks may start meanwhile, and
    // the first that needs aria2 waits for it.
    void begin_session();
    // Ends every transfer; the control files of unfinished ones are written so they resume.
    void close_session();

    // True while a transfer needs aria2's loop to run.
    bool busy() const;
    void adopt(std::map<std::int32_t, TaskDescription>& fresh);
    void apply(std::int32_t handle, Command command, const std::string& url = {});
    // Weighs the lines that answered since the last look: starts a task, fails it, or adds
    // lines to its transfer.
    void take_answers();
    // One pass of aria2's loop, then what its events mean for the tasks.
    void run_once();
    // Hands the tasks' states on, at most every 200 ms unless something changed or `force`.
    void publish(bool force);

private:
    using Probe = LineProbes;

    struct Task {
        TaskDescription description;
        std::filesystem::path folder;
        std::string name;     // the safe name asked for
        std::string partial;  // written here until complete
        std::unique_ptr<Probe> probe;
        std::vector<std::string> lines;  // the lines aria2 has, or gets at the next hand-over
        PartialLock lock;           // held from the first start until the task is forgotten
        RemoteIdentity identity;    // the version being downloaded
        std::int32_t error_to_check = 0;  // aria2 failed with this: asking whether the file changed
        int version_checks = 0;
        aria2::A2Gid gid = 0;       // in aria2's hands until it lets go
        bool letting_go = false;    // taken out of aria2, which still holds connections and files
        bool start_again = false;   // continue once aria2 has let go
        bool regroup = false;       // hand over again with more lines once aria2 has let go
        bool pipelining = false;    // aria2 sends its requests back to back (one line that takes them)
        bool no_pipelining = false; // a transfer with them failed: never again for this task
        bool remove_files = false;  // deleted: remove its files once aria2 has let go
        bool started_before = false;
        // Waits for aria2's session to be remade (with the system's authorities) to be
        // handed over with this answer.
        std::optional<RemoteFile> parked;
        bool failed_without_tls = false;  // failed in the session without authorities: never again there
        bool tls_retry = false;        // that failure is looked into once more in the other session
        bool done = false;          // finished, failed or deleted: nothing more happens
        TaskState state;
        ProgressWatch watch;
        std::filesystem::file_time_type last_write{};  // of the partial file, as the watch last saw it
        std::int64_t reported_done = -1;  // aria2's own count, and when it last moved
        std::chrono::steady_clock::time_point reported_at{};
    };

    static int on_event(aria2::Session*, aria2::DownloadEvent event, aria2::A2Gid gid, void* self);
    Task* find(std::int32_t handle);
    Task* find_gid(aria2::A2Gid gid);
    std::filesystem::path path_of(const Task& task, const char* suffix = "") const;
    void conclude(Task& task, std::int32_t stat);
    void fail(Task& task, std::int32_t code);
    void kick(aria2::A2Gid gid);
    void ask_server(Task& task);
    void hand_over(Task& task, const RemoteFile& remote, const std::vector<std::string>& lines);
    void weigh_start(Task& task);
    // Asks, on a thread of the probe, whether the own address takes pipelined requests.
    void ask_pipelining(Probe& probe);
    void weigh_late_lines(Task& task);
    // Whether line `i` of the probe offers `version` and may be used beside it.
    bool joins(const Task& task, const Probe& probe, std::size_t i, const RemoteIdentity& version) const;
    bool may_carry_cookies(const Task& task, const std::string& url) const;
    // Cancels a probe that is no longer needed; its threads are joined once they have ended,
    // so the engine thread never waits for a slow line.
    void retire(std::unique_ptr<Probe> probe);
    // Writes a file that came whole with the server's answer, and finishes its task.
    void finish_whole(Task& task, const RemoteIdentity& identity, const std::string& body);
    static bool settled(const Task& task);
    void let_go(Task& task);
    void after_let_go(Task& task);
    void remove_partial(Task& task);
    void drop_if_empty(Task& task);
    void finish(Task& task);
    void handle_events();
    void refresh(Task& task, std::chrono::steady_clock::time_point now);
    void update_write_behind();

    // True once the session is there to use; false when aria2 could not make one.
    bool session_ready();
    // Starts making a session on the opener thread; with `secure` it trusts the system's
    // authorities, without it it trusts none, so that https fails rather than goes unchecked.
    void open_session(bool secure);
    void end_session();
    // Whether a task's transfer may reach an https server: then only the session with the
    // system's authorities may carry it.
    bool needs_tls(const Task& task, const RemoteFile& remote) const;
    // When the session without authorities is in use and a task needs TLS: aria2 lets go of
    // every download, the session is remade with them, and the downloads are handed over again.
    void begin_switch();
    void finish_switch();
    // A task that will need TLS, seen before anything is in aria2: the session is remade
    // beside its server question, not after it.
    void prepare_tls(const Task& task, const std::vector<std::string>& urls);

    Publish publish_;
    Wake wake_;
    std::thread opener_;  // makes `session`, joined before its first use
    aria2::Session* session = nullptr;
    // Loading the system's authorities is most of the cost of making a session; a session
    // that only ever speaks http goes without them, and is remade with them when needed.
    bool secure_ = false;     // the session (being) made trusts the system's authorities
    bool switching_ = false;  // letting go of everything to remake the session with them
    std::map<std::int32_t, Task> tasks;
    std::vector<std::pair<aria2::A2Gid, aria2::DownloadEvent>> events;
    std::chrono::steady_clock::time_point last_publish{};
    std::chrono::seconds stall_window_{60};
    bool changed = false;
    WriteBehind write_behind;
    std::vector<std::filesystem::path> written_;  // what write_behind watches
    std::vector<std::unique_ptr<Probe>> retired_;  // cancelled, their threads still ending
};

}  // namespace xldl
