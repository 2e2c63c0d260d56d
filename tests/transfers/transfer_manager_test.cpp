// The transfer manager's policies with a scripted backend and a scripted service (missing
// line, failure, completion, ownership between two managers), and with the real backends
// where they matter: no engine library, and a daemon that never answers.

#include "ground/text.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"
#include "transfers/daemon_backend.h"
#include "transfers/engine_backend.h"
#include "transfers/local_names.h"
#include "transfers/transfer_list.h"
#include "transfers/transfer_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::wait_for;
namespace fs = std::filesystem;

// A task's handle as a daemon's id looks (the engine's would do as well here).
TaskHandle handle_of(std::size_t n) {
    // 17 bytes hold 16 hex digits and the terminator, so n = 1 gives "0000000000000001". Starts
    // count from 1, so handle_of(k) is the k-th start's handle. std::stoul with base 16 turns a
    // handle back into k.
    char id[17];
    std::snprintf(id, sizeof id, "%016zx", n);
    return id;
}

// Tasks the test scripts: each start gets a handle; the test sets what a poll reports.
struct Script {
    // One mutex guards every field below. The manager calls the backend from its own thread while
    // the test reads and sets these fields.
    std::mutex mutex;
    std::vector<std::string> started_urls;
    std::map<TaskHandle, TaskProgress> tasks;
    std::vector<TaskHandle> removed;
    int polls = 0;
    bool finish_at_once = false;  // every task reports finished at its first poll

    // Replaces what the next poll of that task reports. This is how a test scripts a task's end.
    void set(const TaskHandle& task, TaskProgress p) {
        std::lock_guard lock(mutex);
        tasks[task] = std::move(p);
    }
    // Counts every start, including those that come through start_on_lines.
    std::size_t starts() {
        std::lock_guard lock(mutex);
        return started_urls.size();
    }
};

class ScriptedBackend final : public TransferBackend {
public:
    // Every backend the options' factory makes shares one Script. So the starts of several
    // managers and of both backend kinds are counted together.
    explicit ScriptedBackend(std::shared_ptr<Script> script) : script_(std::move(script)) {}
    // An empty problem: the manager finds this backend available.
    TransferProblem unavailable() override { return {}; }
    // Records the address and hands out the handle for the new start count. With finish_at_once,
    // the seeded progress has the target's expected size in both size fields and fraction 1, the
    // same shape the "complete" case uses; otherwise it is a fixed progress part way.
    StartResult start(const TransferTarget& target, const Text& url, const TaskHandle&) override {
        std::lock_guard lock(script_->mutex);
        script_->started_urls.push_back(url);
        const TaskHandle handle = handle_of(script_->started_urls.size());
        script_->tasks[handle] = script_->finish_at_once
                                     ? TaskProgress{4, 0, target.expected_size, target.expected_size, 0, 1, {}, {}}
                                     : TaskProgress{3, 0, 100, 10, 5, 0.1f, {}, {}};
        return {handle, {}};
    }
    // Every line of a file: kept as one entry, the addresses between blanks.
    StartResult start_on_lines(const TransferTarget& target, const std::vector<Text>& urls,
                               const TaskHandle& previous) override {
        Text all;
        for (const Text& url : urls) all += (all.empty() ? "" : " ") + url;
        return start(target, all, previous);
    }
    void pause(const TaskHandle&) override {}
    bool proceed(const TaskHandle&) override { return true; }
    // Records each removal so a test can check which task was removed.
    void remove(const TaskHandle& task, const TransferTarget&) override {
        std::lock_guard lock(script_->mutex);
        script_->removed.push_back(task);
    }
    void forget(const TaskHandle&) override {}
    // Answers one entry per asked handle, in the same order. A handle the script never made gets
    // nullopt, and polls counts the calls.
    PollResult poll(const std::vector<TaskHandle>& tasks) override {
        std::lock_guard lock(script_->mutex);
        ++script_->polls;
        PollResult result;
        for (const TaskHandle& t : tasks) {
            const auto at = script_->tasks.find(t);
            result.tasks.push_back(at == script_->tasks.end() ? std::nullopt : std::optional(at->second));
        }
        return result;
    }
    void shut_down() override {}

private:
    std::shared_ptr<Script> script_;
};

// Every update, kept for the test to look at.
class Recorder final : public TransferListener {
public:
    void on_update(const TransferUpdate& update) override {
        std::lock_guard lock(mutex_);
        updates_.push_back(update);
    }
    // The last view of every row seen, and whether the test's condition holds on them.
    bool wait(const std::function<bool(const std::map<TransferId, TransferView>&)>& done,
              std::chrono::milliseconds bound = 10s) {
        return wait_for([&] {
            std::lock_guard lock(mutex_);
            std::map<TransferId, TransferView> rows;
            for (const TransferUpdate& u : updates_) {
                for (const TransferView& v : u.changed) rows[v.id] = v;
                for (const TransferView& v : u.ended) rows[v.id] = v;
            }
            return done(rows);
        }, bound);
    }
    // Every batch-ended event from every update, in arrival order.
    std::vector<BatchEnded> batches() {
        std::lock_guard lock(mutex_);
        std::vector<BatchEnded> out;
        for (const TransferUpdate& u : updates_) out.insert(out.end(), u.batches.begin(), u.batches.end());
        return out;
    }
    // Every added-file event, in arrival order. Tests count them to know how far an add has got.
    std::vector<AddedFile> added() {
        std::lock_guard lock(mutex_);
        std::vector<AddedFile> out;
        for (const TransferUpdate& u : updates_) out.insert(out.end(), u.added.begin(), u.added.end());
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<TransferUpdate> updates_;
};

bool any_row(const std::map<TransferId, TransferView>& rows, const std::function<bool(const TransferView&)>& is) {
    for (const auto& [id, v] : rows) {
        if (is(v)) return true;
    }
    return false;
}

class Manager : public ::testing::Test {
protected:
    TransferManagerOptions options() {
        TransferManagerOptions o;
        o.list_file = dir_.path() / "downloads.list";
        o.tick = 20ms;
        // The factory ignores the kind asked for and always returns a ScriptedBackend on this
        // fixture's Script.
        o.backends = [script = script_](DownloadBackend) { return std::make_unique<ScriptedBackend>(script); };
        return o;
    }
    std::unique_ptr<TransferManager> make(TransferManagerOptions o) {
        auto m = std::make_unique<TransferManager>(std::move(o));
        m->set_listener(&recorder_);
        // The address source counts its calls and makes one address per line by appending the
        // drive path to it. With no lines it returns no addresses and a service error body, which
        // a later test expects word for word as the problem detail.
        m->set_address_source([this](const Text& path) {
            ++locates_;
            std::vector<Text> urls;
            for (const Text& line : lines_) urls.push_back(line + path);
            return DownloadLines{urls, lines_.empty() ? Text("{\"error_code\":31066}") : Text()};
        });
        return m;
    }
    NewTransfer file(const std::string& name, std::int64_t size = 100, int line = 1) {
        // A file from "/drive/<name>" into dl under the temporary directory, on the engine backend
        // with the given size and line, and with no address of its own.
        return NewTransfer{"/drive/" + name, name, folder().string(), line, DownloadBackend::engine, size, {}};
    }
    fs::path folder() const { return dir_.path() / "dl"; }
    std::optional<DownloadRecord> listed(const std::string& name) {
        // Reads the list afresh through a new TransferList. The answer is what was written to
        // disk, not any manager's memory.
        TransferList list(dir_.path() / "downloads.list");
        EXPECT_TRUE(list.refresh());
        return list.find(local_names::destination_key(folder().string(), name));
    }

    TempDir dir_;
    std::shared_ptr<Script> script_ = std::make_shared<Script>();
    Recorder recorder_;
    std::vector<Text> lines_{"http://line1", "http://line2"};
    // Atomic because the test reads it while the manager may still be calling the address source.
    std::atomic<int> locates_{0};
};

TEST_F(Manager, AMissingLineTakesTheNextOneAndTheRowSaysWhich) {
    auto m = make(options());
    m->add({file("a.bin", 100, 3)});
    ASSERT_TRUE(recorder_.wait([](const auto& rows) {
        return any_row(rows, [](const TransferView& v) { return v.state == TransferState::running; });
    }));
    EXPECT_EQ(script_->started_urls, std::vector<std::string>{"http://line1/drive/a.bin"});
    const auto views = m->views();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].line, 3);
    EXPECT_EQ(views[0].line_used, 1);
}

// Every line at once: the backend gets all the lines, not the one address known at the add,
// and the download continued by the next program asks for all of them again.
TEST_F(Manager, EveryLineAtOnceHandsAllLinesOverAgainAfterARestart) {
    const std::string both = "http://line1/drive/a.bin http://line2/drive/a.bin";
    {
        auto m = make(options());
        NewTransfer f = file("a.bin", 100, kAllLines);
        // The add carries one address, but the backend must still get both lines' addresses.
        f.url = "http://line1/drive/a.bin";
        m->add({f});
        ASSERT_TRUE(wait_for([&] { return script_->starts() == 1; }, 10s));
        EXPECT_EQ(script_->started_urls.front(), both);
        ASSERT_TRUE(listed("a.bin"));
        EXPECT_EQ(listed("a.bin")->line, kAllLines);
        // keep leaves the record in the list for the next manager to continue.
        m->shut_down(ShutdownMode::keep);
    }
    auto next = make(options());
    next->restore();
    ASSERT_TRUE(wait_for([&] { return script_->starts() == 2; }, 10s));
    EXPECT_EQ(script_->started_urls.back(), both);
    // Two lookups in all, one by each manager. So the address given with the add did not stand in
    // for asking for every line.
    EXPECT_EQ(locates_, 2);
}

// What a task's end becomes, for each backend: finished only with the right size on disk;
// anything else stays in the list, paused, with its reason and its partial file.
TEST_F(Manager, EndsOfATaskBecomeOneStateForBothBackends) {
    struct Case {
        const char* what;
        DownloadBackend backend;
        TaskProgress end;
        // listed is the expected size given with the add. code is the problem code expected, and
        // it is not checked for size_mismatch.
        std::int64_t on_disk;  // -1: no file
        std::int64_t listed;
        TransferState state;
        ProblemKind problem;
        std::int32_t code;
    };
    // In "short on disk" the task reports 100 of 100, but only 90 bytes are on disk against 100
    // listed, so it is paused as size_mismatch. Daemon cases write no file, so their size is
    // judged from the reported size against the listed one: "daemon short" reports 100 against
    // 120.
    const Case cases[] = {
        {"complete", DownloadBackend::engine, {4, 0, 100, 100, 0, 1, {}, {}}, 100, 100, TransferState::finished, ProblemKind::none, 0},
        {"short on disk", DownloadBackend::engine, {4, 0, 100, 100, 0, 1, {}, {}}, 90, 100, TransferState::paused, ProblemKind::size_mismatch, 0},
        {"server sent another size than listed", DownloadBackend::engine, {4, 0, 90, 90, 0, 1, {}, {}}, 90, 100, TransferState::paused, ProblemKind::size_mismatch, 0},
        {"no file", DownloadBackend::engine, {4, 0, 100, 100, 0, 1, {}, {}}, -1, 100, TransferState::paused, ProblemKind::size_mismatch, -1},
        {"disk full", DownloadBackend::engine, {1, 9, 100, 40, 0, 0.4f, {}, {}}, -1, 100, TransferState::paused, ProblemKind::engine_failed, 9},
        {"daemon complete", DownloadBackend::daemon, {4, 0, 100, 100, 0, 1, {}, {}}, -1, 100, TransferState::finished, ProblemKind::none, 0},
        {"daemon short", DownloadBackend::daemon, {4, 0, 100, 100, 0, 1, {}, {}}, -1, 120, TransferState::paused, ProblemKind::size_mismatch, 0},
        {"daemon failed", DownloadBackend::daemon, {1, 3, 0, 0, 0, 0, {}, {}}, -1, 100, TransferState::paused, ProblemKind::daemon_error, 3},
        {"daemon paused by another", DownloadBackend::daemon, {2, 0, 100, 50, 0, 0.5f, {}, {}}, -1, 100, TransferState::paused, ProblemKind::paused_remotely, 0},
    };
    // One manager runs every case in turn, so the n-th case's task is the n-th start and its
    // handle is handle_of(n).
    auto m = make(options());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "f" + std::to_string(++n) + ".bin";
        NewTransfer f = file(name, c.listed);
        f.backend = c.backend;
        m->add({f});
        const std::size_t starts = static_cast<std::size_t>(n);
        ASSERT_TRUE(wait_for([&] { return script_->starts() == starts; }, 10s));
        // What the task leaves on disk (a file there before the add would have made it take another name).
        fs::create_directories(folder());
        // The partial file stands for the task's work in progress. The paused cases check later
        // that it is still there.
        std::ofstream(folder() / (name + ".tarrow-part")) << "partial";
        if (c.on_disk >= 0) std::ofstream(folder() / name) << std::string(static_cast<std::size_t>(c.on_disk), 'x');
        // The next poll reports the scripted end, and the manager turns it into a state.
        script_->set(handle_of(starts), c.end);
        ASSERT_TRUE(recorder_.wait([&](const auto& rows) {
            return any_row(rows, [&](const TransferView& v) {
                return v.target->name == name && (v.state == TransferState::finished || v.state == TransferState::paused);
            });
        }));
        TransferView seen;
        // The condition is always true, so this returns at once. It only copies the latest view of
        // this file's row.
        recorder_.wait([&](const auto& rows) {
            for (const auto& [id, v] : rows) {
                if (v.target->name == name) seen = v;
            }
            return true;
        });
        EXPECT_EQ(seen.state, c.state);
        EXPECT_EQ(seen.problem.kind, c.problem);
        if (c.problem != ProblemKind::size_mismatch) {
            EXPECT_EQ(seen.problem.code, c.code);
        }
        // The list follows by the next tick.
        wait_for([&] {
            const auto r = listed(name);
            return c.state == TransferState::finished ? !r : r && r->paused;
        }, 5s);
        const auto record = listed(name);
        if (c.state == TransferState::finished) {
            EXPECT_FALSE(record) << "a finished download leaves the list";
        } else {
            ASSERT_TRUE(record) << "kept to be continued or deleted";
            EXPECT_TRUE(record->paused);
            EXPECT_EQ(record->problem, c.problem);
            // A paused record carries no owner, so any program may continue it.
            EXPECT_TRUE(record->owner.empty());
            EXPECT_TRUE(fs::exists(folder() / (name + ".tarrow-part"))) << "the partial file stays";
        }
    }
    // One that failed is continued: it waits for its turn and starts again.
    const std::vector<TransferView> views = m->views();
    // "disk full" is the only case with engine_failed.
    const auto failed = std::find_if(views.begin(), views.end(), [](const TransferView& v) {
        return v.problem.kind == ProblemKind::engine_failed;
    });
    ASSERT_NE(failed, views.end());
    const std::size_t before = script_->starts();
    // Resuming puts the download back in the queue. It must start once more, and its record must
    // no longer be paused.
    m->resume(failed->id);
    ASSERT_TRUE(wait_for([&] { return script_->starts() == before + 1; }, 10s));
    EXPECT_FALSE(listed(failed->target->name)->paused);
}

TEST_F(Manager, AFileTheDriveNoLongerHasIsHeldWithTheServicesWords) {
    // With no lines, the address source returns no addresses and the error body.
    lines_.clear();
    auto m = make(options());
    m->add({file("gone.bin")});
    ASSERT_TRUE(recorder_.wait([](const auto& rows) {
        return any_row(rows, [](const TransferView& v) { return v.problem.kind == ProblemKind::gone_from_drive; });
    }));
    EXPECT_EQ(m->views().at(0).problem.detail, "{\"error_code\":31066}");
    EXPECT_EQ(script_->starts(), 0u);
    // The record is left paused by the next tick, even though nothing was ever started.
    EXPECT_TRUE(wait_for([&] { const auto r = listed("gone.bin"); return r && r->paused; }, 5s)) << "by the next tick";
}

TEST_F(Manager, TheQueueLetsSmallFilesRunBesideLargeOnesAndDeleteFreesAPlace) {
    TransferManagerOptions o = options();
    // There is one place for any download and two more only for files under 1000 bytes. Of five
    // files, big1 runs, s1 and s2 take the small places, and big2 and s3 wait: 3 starts.
    o.max_downloads = 1;
    o.small_file_places = 2;
    o.small_file_size = 1000;
    auto m = make(std::move(o));
    m->add({file("big1.bin", 5000), file("big2.bin", 5000), file("s1", 10), file("s2", 10), file("s3", 10)});
    ASSERT_TRUE(wait_for([&] { return script_->starts() == 3; }, 10s));
    // 100 ms is five 20 ms ticks, to show that no fourth start arrives late.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(script_->starts(), 3u) << "one large place, two more for small files";
    std::map<std::string, TransferState> states;
    for (const TransferView& v : m->views()) states[v.target->name] = v.state;
    EXPECT_EQ(states["big1.bin"], TransferState::running);
    EXPECT_EQ(states["big2.bin"], TransferState::waiting);
    EXPECT_EQ(states["s3"], TransferState::waiting);
    // Deleting the large one removes its task and record and lets the next large one start.
    TransferId big1 = 0;
    for (const TransferView& v : m->views()) {
        if (v.target->name == "big1.bin") big1 = v.id;
    }
    m->remove(big1);
    ASSERT_TRUE(wait_for([&] { return script_->starts() == 4; }, 10s));
    ASSERT_EQ(script_->removed.size(), 1u);
    // The removed handle turns back into its start number, which indexes started_urls from 1. So
    // the task removed is the one started for big1.
    const std::size_t removed = std::stoul(script_->removed[0], nullptr, 16);
    EXPECT_EQ(script_->started_urls.at(removed - 1), "http://line1/drive/big1.bin");
    EXPECT_EQ(script_->started_urls.back(), "http://line1/drive/big2.bin");
    EXPECT_FALSE(listed("big1.bin"));
}

// A large add as the terminal makes it (no views kept): every file is listed at once, rows
// come as the queue reaches them, and the batch ends once, when every file has.
TEST_F(Manager, ALargeAddEndsOnceWithEveryFile) {
    // Every task ends at its first poll, with its reported size equal to the 100 given.
    script_->finish_at_once = true;
    TransferManagerOptions o = options();
    // No views are kept, as when the terminal makes the add.
    o.keep_views = false;
    auto m = make(std::move(o));
    std::vector<NewTransfer> files;
    for (int i = 0; i < 1500; ++i) {
        NewTransfer f = file("n" + std::to_string(i), 100);
        f.backend = DownloadBackend::daemon;  // its size is checked against what the daemon says
        files.push_back(f);
    }
    const BatchId batch = m->add(std::move(files));
    ASSERT_TRUE(wait_for([&] { return !recorder_.batches().empty(); }, 60s));
    const std::vector<BatchEnded> ended = recorder_.batches();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].batch, batch);
    EXPECT_EQ(ended[0].files, 1500u);
    // Exactly one batch event covers all 1500 files, every one finished. Finished records leave
    // the list, so it ends empty.
    EXPECT_EQ(ended[0].finished, 1500u);
    EXPECT_EQ(script_->starts(), 1500u);
    TransferList list(dir_.path() / "downloads.list");
    ASSERT_TRUE(list.refresh());
    EXPECT_EQ(list.size(), 0u);
}

// Ctrl-C on a large folder: every record, however many, is left paused and owned by nobody.
TEST_F(Manager, PausingALargeBatchAtTheEndReleasesEveryRecord) {
    TransferManagerOptions o = options();
    o.keep_views = false;
    auto m = make(std::move(o));
    std::vector<NewTransfer> files;
    for (int i = 0; i < 5000; ++i) files.push_back(file("p" + std::to_string(i), 100));
    m->add(std::move(files));
    // All 5000 files are reported as added before the pause. So the shutdown has every record to
    // release.
    ASSERT_TRUE(wait_for([&] { return recorder_.added().size() == 5000; }, 60s));
    m->shut_down(ShutdownMode::pause);
    TransferList list(dir_.path() / "downloads.list");
    ASSERT_TRUE(list.refresh());
    EXPECT_EQ(list.size(), 5000u);
    std::size_t released = 0;
    // Adding the bool counts the records that are both paused and unowned.
    list.for_each([&](const Text&, const DownloadRecord& r) { released += r.paused && r.owner.empty(); });
    EXPECT_EQ(released, 5000u);
}

TEST_F(Manager, TwoManagersOnOneListNeverRunOneDownloadTwice) {
    auto first = make(options());
    first->add({file("shared.bin")});
    ASSERT_TRUE(wait_for([&] { return script_->starts() == 1; }, 10s));
    Recorder second_seen;
    // The second manager is built without make, with its own recorder and address source. Its
    // backends still come from options(), so its starts are counted in the same Script.
    TransferManager second(options());
    second.set_listener(&second_seen);
    second.set_address_source([](const Text&) { return DownloadLines{{"http://line1/x"}, {}}; });
    // Restoring finds shared.bin owned by the live first manager. The row shows as elsewhere and
    // is not started.
    second.restore();
    ASSERT_TRUE(second_seen.wait([](const auto& rows) {
        return any_row(rows, [](const TransferView& v) { return v.state == TransferState::elsewhere; });
    }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(script_->starts(), 1u);
    // The first one ends (as a crash would free it): the second takes it over.
    first->shut_down(ShutdownMode::keep);
    ASSERT_TRUE(wait_for([&] { return script_->starts() >= 2; }, 10s));
    EXPECT_EQ(script_->starts(), 2u);
    ASSERT_TRUE(second_seen.wait([](const auto& rows) {
        return any_row(rows, [](const TransferView& v) { return v.state == TransferState::running; });
    }));
    // The same drive file into the same place again is that row, not a second download.
    auto third = make(options());
    // third reports to the same recorder as first, so the second added event is third's. It is the
    // existing row, and it starts nothing.
    third->add({file("shared.bin")});
    ASSERT_TRUE(wait_for([&] { return recorder_.added().size() == 2; }, 10s));
    EXPECT_EQ(recorder_.added().back().outcome, AddedFile::Outcome::existing);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(script_->starts(), 2u);
}

TEST_F(Manager, ARestoredRecordWithoutAnEngineShowsWhyAndTakesNoPlace) {
    {
        // The record is written straight to the list before any manager exists, and the list is
        // closed at the end of this scope.
        TransferList list(dir_.path() / "downloads.list");
        ASSERT_TRUE(list.change([&](const TransferList&) {
            DownloadRecord r{"/drive/a.bin", "a.bin", folder().string(), 1, false};
            return std::vector<ListChange>{{local_names::destination_key(r.folder, r.name), r}};
        }));
    }
    TransferManagerOptions o = options();
    // For every kind, the factory returns an engine backend pointed at a library path that does
    // not exist.
    o.backends = [](DownloadBackend) { return std::make_unique<EngineBackend>("/nonexistent/libxldl.so"); };
    auto m = make(std::move(o));
    m->restore();
    ASSERT_TRUE(recorder_.wait([](const auto& rows) {
        return any_row(rows, [](const TransferView& v) {
            return v.state == TransferState::blocked && v.problem.kind == ProblemKind::no_engine;
        });
    }));
    // The problem detail names the library file that could not be loaded.
    EXPECT_NE(m->views().at(0).problem.detail.find("libxldl.so"), Text::npos);
    EXPECT_EQ(locates_.load(), 0) << "nothing is asked of the service for it";
    const auto record = listed("a.bin");
    ASSERT_TRUE(record);
    // The record is neither paused nor owned, so a program that has the engine can still take it
    // up.
    EXPECT_FALSE(record->paused) << "left for a program that has an engine";
    EXPECT_TRUE(record->owner.empty());
}

TEST(DaemonBackendTest, ADaemonThatNeverAnswersCostsOneBoundedRequestForAllTasks) {
    testing_support::SilentServer daemon;
    // The server accepts connections but never answers. The two durations bound the request.
    DaemonBackend backend(daemon.address(), "secret", 300ms, 300ms);
    std::vector<TaskHandle> tasks;
    // 10 + i runs from 10 to 49, two digits, so each handle is 16 characters long.
    for (int i = 0; i < 40; ++i) tasks.push_back("00000000000000" + std::to_string(10 + i));
    const auto start = std::chrono::steady_clock::now();
    const PollResult result = backend.poll(tasks);
    const auto took = std::chrono::steady_clock::now() - start;
    // The whole daemon is reported down. There is still one entry per task, and one connection
    // serves all 40 tasks.
    EXPECT_EQ(result.whole.kind, ProblemKind::daemon_down);
    EXPECT_EQ(result.tasks.size(), tasks.size());
    EXPECT_LT(took, 1500ms);
    EXPECT_EQ(daemon.accepted(), 1) << "one request for every task";
}

TEST_F(Manager, CommandsReturnAtOnceWhileTheDaemonHangs) {
    testing_support::SilentServer daemon;
    TransferManagerOptions o = options();
    o.backends = [address = daemon.address(), script = script_](DownloadBackend kind) -> std::unique_ptr<TransferBackend> {
        // Only daemon downloads go to the silent server. local.bin below goes to the scripted
        // backend.
        if (kind == DownloadBackend::daemon) return std::make_unique<DaemonBackend>(address, "", 800ms, 800ms);
        return std::make_unique<ScriptedBackend>(script);
    };
    auto m = make(std::move(o));
    std::vector<NewTransfer> files;
    for (int i = 0; i < 3; ++i) {
        NewTransfer f = file("d" + std::to_string(i));
        f.backend = DownloadBackend::daemon;
        files.push_back(f);
    }
    m->add(files);
    // Waits until the manager's worker has connected and is blocked on the daemon.
    ASSERT_TRUE(wait_for([&] { return daemon.accepted() >= 1; }, 10s));
    // The worker waits on the daemon; the caller does not.
    const auto start = std::chrono::steady_clock::now();
    m->add({file("local.bin")});
    (void)m->views();
    m->pause(1);
    // The add, the views and the pause all return within 50 ms, while the worker waits on the
    // silent daemon.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);
    // The daemon as a whole is down: every download waiting for it is held with one problem.
    ASSERT_TRUE(recorder_.wait([](const auto& rows) {
        int held = 0;
        for (const auto& [id, v] : rows) held += v.problem.kind == ProblemKind::daemon_down;
        return held == 3;
    }));
    // One connection in all: the downloads held together cost one bounded attempt.
    EXPECT_EQ(daemon.accepted(), 1) << "one bounded attempt, not one per download";
}

}  // namespace
