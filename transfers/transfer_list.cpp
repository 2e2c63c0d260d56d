/*
 * Keeps an in-memory copy of the shared download list in step with its file, and appends this
 * program's changes to that file. refresh() takes the lock file's flock shared and change() takes
 * it exclusive. Both then call read_tail(), which reads only the bytes past offset_, applies each
 * complete entry line to records_, and notes the touched keys; a new inode or a shrunken file
 * makes it start over from nothing. change() lets its caller decide against the now-current
 * records. It then either appends the resulting put and del lines and flushes them, or rewrites
 * the file whole through compact() when the file is of the first format or has filled up with
 * superseded entries. Every failed write rereads the file, so memory never holds what the disk
 * does not.
 */
#include "transfers/transfer_list.h"

#include "ground/text.h"
#include "platform/system/private_file.h"
#include "remote/rpc_answer.h"
#include "platform/system/user_folders.h"
#include "transfers/download_list_file.h"
#include "transfers/local_names.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <iterator>
#include <cstdio>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first line of a list file. Only exactly kHeader, with a trailing CR dropped, takes the
// append path parsed by parse_entry; kOldHeader and any other first line go to the first-format
// reader.
constexpr std::string_view kHeader = "tarrow-downloads 2";
constexpr std::string_view kOldHeader = "tarrow-downloads 1";
// A put line has exactly this many tab-separated fields: the word put plus the eleven values that
// format_put writes, in the same order parse_entry reads them.
constexpr std::size_t kPutFields = 12;

// Problem kinds and the words stored for them in the PROBLEM field; both directions of conversion
// scan this table in order.
constexpr std::array<std::pair<ProblemKind, std::string_view>, 14> kProblemWords{{
    {ProblemKind::none, "none"},
    {ProblemKind::no_engine, "no_engine"},
    {ProblemKind::engine_init_failed, "engine_init_failed"},
    {ProblemKind::create_failed, "create_failed"},
    {ProblemKind::start_failed, "start_failed"},
    {ProblemKind::engine_failed, "engine_failed"},
    {ProblemKind::size_mismatch, "size_mismatch"},
    {ProblemKind::no_address, "no_address"},
    {ProblemKind::gone_from_drive, "gone_from_drive"},
    {ProblemKind::daemon_error, "daemon_error"},
    {ProblemKind::daemon_down, "daemon_down"},
    {ProblemKind::paused_remotely, "paused_remotely"},
    {ProblemKind::list_unwritable, "list_unwritable"},
    {ProblemKind::bad_path, "bad_path"},
}};

// A kind missing from the table is written as none, so the line stays readable and only the
// problem's kind is lost.
std::string_view problem_word(ProblemKind kind) {
    for (const auto& [k, word] : kProblemWords) {
        if (k == kind) return word;
    }
    return "none";
}

// An unknown word gives nothing, and parse_entry then rejects the whole line.
std::optional<ProblemKind> problem_of(std::string_view word) {
    for (const auto& [k, w] : kProblemWords) {
        if (w == word) return k;
    }
    return std::nullopt;
}

// Owns a file descriptor.
class Fd {
public:
    // Takes the descriptor even when it is negative and never closes a negative one, so the result
    // of a failed open can be wrapped directly and checked with get().
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Holds a flock for its scope.
class Locked {
public:
    // Blocks until the lock is granted and retries when a signal interrupts flock. Any other error
    // leaves the lock not held, which callers must check with held() before touching the file.
    Locked(int fd, int how) : fd_(fd) {
        while (fd_ >= 0 && ::flock(fd_, how) != 0) {
            if (errno != EINTR) {
                fd_ = -1;
                break;
            }
        }
    }
    ~Locked() {
        if (fd_ >= 0) ::flock(fd_, LOCK_UN);
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

// Loops until every byte is out, resuming after partial writes and EINTR; a write of zero bytes
// counts as failure, so the loop cannot spin forever.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Flushes the folder itself, so that a rename into it survives a crash and not just the renamed
// file's data.
bool sync_folder(const std::filesystem::path& folder) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

// Splits on tabs and unescapes each field; a line without a tab gives one field. One field that
// fails to unescape empties the whole result, which parse_entry then rejects as a wrong field
// count.
std::vector<std::string> split_fields(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        const auto raw = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
        auto field = unescape_list_field(raw);
        if (!field) return {};
        fields.push_back(std::move(*field));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return fields;
}

// Accepts only when from_chars consumed the entire text: an empty text, "12x" or a value out of
// T's range all give false.
template <typename T>
bool whole_number(const std::string& text, T& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

// An owner id may be empty, or up to 64 characters of lowercase hex digits and dots; anything else
// makes the line unreadable.
bool owner_word(const std::string& id) {
    if (id.size() > 64) return false;
    for (const char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '.')) return false;
    }
    return true;
}

// An empty gid means no daemon task is known; any other value must pass remote::is_gid.
bool gid_word(const std::string& gid) { return gid.empty() || remote::is_gid(gid); }

// One entry line of the second format; nothing when it is not one.
std::optional<ListChange> parse_entry(std::string_view line) {
    // A del line carries only the key. An empty key is not accepted.
    const std::vector<std::string> f = split_fields(line);
    if (f.size() == 2 && f[0] == "del") {
        auto key = list_field_text(f[1]);
        if (!key || key->empty()) return std::nullopt;
        return ListChange{std::move(*key), std::nullopt};
    }
    if (f.size() != kPutFields || f[0] != "put") return std::nullopt;
    DownloadRecord r;
    // STATE: only the words run and paused are accepted.
    if (f[1] == "paused") r.paused = true;
    else if (f[1] != "run") return std::nullopt;
    // LINE must read as a whole number from kAllLines to 999.
    if (!whole_number(f[2], r.line) || r.line < kAllLines || r.line > 999) return std::nullopt;
    auto path = list_field_text(f[3]);
    auto name = list_field_text(f[4]);
    auto folder = list_field_text(f[5]);
    // BACKEND: aria2 selects the daemon and engine the local engine; any other word rejects the
    // line.
    if (f[6] == "aria2") r.backend = DownloadBackend::daemon;
    else if (f[6] != "engine") return std::nullopt;
    const bool daemon = r.backend == DownloadBackend::daemon;
    // The drive path must be absolute and the name present; an empty folder is allowed only for
    // daemon records.
    if (!path || !name || !folder || path->empty() || (*path)[0] != '/' || name->empty() ||
        (folder->empty() && !daemon)) {
        return std::nullopt;
    }
    // SIZE may be -1 for unknown, or a size; anything below -1 rejects the line, as does a gid or
    // owner outside its alphabet.
    if (!gid_word(f[7]) || !whole_number(f[8], r.expected_size) || r.expected_size < -1 || !owner_word(f[9])) {
        return std::nullopt;
    }
    const auto problem = problem_of(f[10]);
    if (!problem || !whole_number(f[11], r.problem_code)) return std::nullopt;
    r.drive_path = std::move(*path);
    r.name = std::move(*name);
    r.folder = std::move(*folder);
    r.gid = f[7];
    r.owner = f[9];
    r.problem = *problem;
    // The key is worked out from folder and name rather than read from the line, so a put always
    // lands on the record of its destination.
    Text key = local_names::destination_key(r.folder, r.name);
    return ListChange{std::move(key), std::move(r)};
}

}  // namespace

// Writes the fields in the order parse_entry reads them. The three texts are converted from the
// local code page to UTF-8 and escaped; gid and owner go as they are, and the reader accepts them
// only within their restricted alphabets.
std::string format_put(const DownloadRecord& r) {
    std::string line = "put\t";
    line += r.paused ? "paused" : "run";
    line += "\t" + std::to_string(r.line) + "\t" + escape_list_field(ansi_to_utf8(r.drive_path)) + "\t" +
            escape_list_field(ansi_to_utf8(r.name)) + "\t" + escape_list_field(ansi_to_utf8(r.folder)) + "\t" +
            (r.backend == DownloadBackend::daemon ? "aria2" : "engine") + "\t" + r.gid + "\t" +
            std::to_string(r.expected_size) + "\t" + r.owner + "\t" + std::string(problem_word(r.problem)) + "\t" +
            std::to_string(r.problem_code) + "\n";
    return line;
}

// The key is converted and escaped like a put's texts, so parse_entry's list_field_text gives back
// the same key.
std::string format_del(const Text& key) { return "del\t" + escape_list_field(ansi_to_utf8(key)) + "\n"; }

// Only the lock file is opened here. When the folder cannot be made, lock_fd_ stays -1, and every
// later refresh() and change() returns false.
TransferList::TransferList(std::filesystem::path file) : file_(std::move(file)) {
    const std::filesystem::path folder = file_.parent_path().empty() ? "." : file_.parent_path();
    if (platform::make_folders(folder)) {
        std::filesystem::path lock = file_;
        lock += ".lock";
        lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    }
}

TransferList::~TransferList() {
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

// touched_set_ only removes duplicates; touched_ keeps the first-touch order that take_touched
// hands out.
void TransferList::touch(const Text& key) {
    if (touched_set_.emplace(key, true).second) touched_.push_back(key);
}

std::vector<Text> TransferList::take_touched() {
    touched_set_.clear();
    return std::exchange(touched_, {});
}

// Every key held before is touched, so callers reconcile rows whose records vanish with the
// reload. The read position goes back to zero, so the next read_tail reads the file whole.
void TransferList::reset() {
    records_.for_each([this](const Text& key, const DownloadRecord&) { touch(key); });
    records_.clear();
    inode_ = 0;
    offset_ = 0;
    entries_ = 0;
    have_header_ = false;
    old_format_ = false;
}

// A delete of a key that is not present is still touched; callers then look it up and find no
// record.
void TransferList::apply(const ListChange& change) {
    touch(change.key);
    if (change.record) records_.put(*change.record);
    else (void)records_.erase(change.key);
}

bool TransferList::read_tail(int fd, bool exclusive) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // A different inode means the file was replaced, for example by a compaction elsewhere; a size
    // below what was read means it was cut. In both cases the old records cannot be extended, so
    // everything is read afresh.
    if (st.st_ino != inode_ || size < offset_) reset();
    inode_ = st.st_ino;
    // Nothing has been appended since the last read.
    if (size == offset_) return true;
    const bool whole = offset_ == 0;
    // Reads only the bytes past offset_. A short read keeps what arrived, and the partial last
    // line it may end in is read again next time.
    std::string text(size - offset_, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(offset_ + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    // skipped_ counts only since the last whole read, so it describes the file as it now stands.
    if (whole) skipped_ = 0;
    std::size_t start = 0;
    // Until a header line is complete nothing is applied and offset_ stays at zero, so the whole
    // file is read again once the line is there.
    if (!have_header_) {
        const std::size_t end = text.find('\n');
        if (end == std::string::npos) return true;  // not even a header yet
        std::string_view first(text.data(), end);
        if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
        have_header_ = true;
        // Example: a first line of tarrow-downloads 1, or of anything else, is parsed by the
        // first-format reader; only kHeader continues line by line below.
        if (first == kOldHeader || first != kHeader) {
            // The first format, or no list at all: read whole, and rewritten at the first change.
            const LoadedDownloads old = parse_download_list(text);
            for (const DownloadRecord& r : old.records) {
                apply(ListChange{local_names::destination_key(r.folder, r.name), r});
            }
            skipped_ = old.skipped_lines;
            old_format_ = true;
            // offset_ is set to the full size so that later reads do not parse the file again.
            // entries_ is the record count, and old_format_ makes the next change rewrite the
            // file.
            offset_ = size;
            entries_ = records_.size();
            start = text.size();
        } else {
            start = end + 1;
        }
    }
    // Each complete line is one entry. entries_ counts readable and unreadable lines alike,
    // because both take space that a compaction would free.
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) break;  // a line still being written, or torn by a crash
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        ++entries_;
        if (auto entry = parse_entry(line)) apply(*entry);
        else ++skipped_;
    }
    // In the first format offset_ was already set. Otherwise it advances only past the last
    // newline, so a torn last line is read again once it is finished.
    if (!old_format_) offset_ += start;
    // Only on a whole read, so the copy kept aside is the entire file as it was read.
    if (whole && skipped_ > 0) {
        // What could not be read is not thrown away: a compaction would drop it.
        std::filesystem::path aside = file_;
        aside += ".bad";
        if (platform::write_file_atomically(aside, text)) kept_aside_ = aside;
    }
    // Under the exclusive lock nobody is writing: a line without its end is a crashed writer's.
    if (exclusive && !old_format_ && offset_ < size && ::ftruncate(fd, static_cast<off_t>(offset_)) != 0) return false;
    return true;
}

bool TransferList::refresh() {
    if (lock_fd_ < 0) return false;
    // The shared lock keeps writers out, because they hold the lock exclusively. A torn line seen
    // here is therefore left unread, not cut.
    Locked lock(lock_fd_, LOCK_SH);
    if (!lock.held()) return false;
    Fd fd(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno != ENOENT) return false;
        // A missing file means an empty list, not an error. Records are reset, and their keys
        // touched, only when something was there before.
        if (inode_ != 0 || records_.size() > 0) reset();  // the file was removed: no records
        return true;
    }
    return read_tail(fd.get(), false);
}

// Writes every record as one put under a fresh header to a unique temporary file, then renames it
// over the list, so a reader sees the old file or the new one, never a mix. On success the read
// state is set to the new file's inode and size, so the next read_tail continues from its end
// instead of reloading.
bool TransferList::compact(int) {
    const std::filesystem::path folder = file_.parent_path().empty() ? "." : file_.parent_path();
    std::string temp = (folder / (file_.filename().string() + ".XXXXXX")).string();
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) return false;
    // Written in pieces: the text of a list of many records at once would cost as much
    // memory again as the records.
    constexpr std::size_t kPiece = 256 * 1024;
    // The header is the first piece of text, so size counts it too, and offset_ later points just
    // past the last put.
    std::string text = std::string(kHeader) + "\n";
    std::uint64_t size = 0;
    // A failed fchmod fails the compaction just as a failed write does.
    bool written = ::fchmod(fd.get(), 0600) == 0;
    records_.for_each([&](const Text&, const DownloadRecord& r) {
        // Once a write has failed, the remaining records are skipped rather than formatted.
        if (!written) return;
        text += format_put(r);
        if (text.size() >= kPiece) {
            written = write_all(fd.get(), text);
            size += text.size();
            text.clear();
        }
    });
    if (written && !text.empty()) {
        written = write_all(fd.get(), text);
        size += text.size();
    }
    struct stat st {};
    // The data is flushed before the rename. Its inode is taken now for inode_, so later fstat
    // calls on the renamed file match and do not reset.
    written = written && ::fsync(fd.get()) == 0 && ::fstat(fd.get(), &st) == 0;
    if (!written || std::rename(temp.c_str(), file_.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    (void)sync_folder(folder);
    bytes_written_ += size;
    inode_ = st.st_ino;
    offset_ = size;
    entries_ = records_.size();
    have_header_ = true;
    old_format_ = false;
    return true;
}

// Holds the exclusive lock from reading the tail until after writing, so decide sees every change
// others made, and nobody appends between its decision and the write.
bool TransferList::change(const std::function<std::vector<ListChange>(const TransferList&)>& decide) {
    if (lock_fd_ < 0) return false;
    Locked lock(lock_fd_, LOCK_EX);
    if (!lock.held()) return false;
    // O_APPEND puts each write at the current end, and O_CREAT lets the first change create the
    // list.
    Fd fd(::open(file_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (fd.get() < 0 || !read_tail(fd.get(), true)) return false;
    const std::vector<ListChange> changes = decide(*this);
    // No changes: nothing is written, and the call still succeeds.
    if (changes.empty()) return true;
    // Rewrites when the file has no header, is of the first format, or would hold more than twice
    // the live records plus 1024 entries. Example: 5000 entries, 1000 records and 10 changes give
    // 5010 > 2*1010+1024 = 3044, so the file is compacted.
    const bool rewrite = !have_header_ || old_format_ || entries_ + changes.size() > 2 * (records_.size() + changes.size()) + 1024;
    if (rewrite) {
        // When some lines could not be read and no copy of them was kept aside, the file is not
        // rewritten, because compaction would drop those lines for good.
        const bool was_unreadable = skipped_ > 0 && kept_aside_.empty();
        for (const ListChange& c : changes) apply(c);
        // The changes are applied first because compact writes from records_. When compaction
        // fails or is skipped, memory is rebuilt from the untouched file, so none of the changes
        // remain.
        if (!was_unreadable && compact(fd.get())) return true;
        reset();
        (void)read_tail(fd.get(), true);
        return false;
    }
    std::string text;
    // All changes go out in one write, so other programs read them together, and read_tail never
    // applies a half-written last line.
    for (const ListChange& c : changes) text += c.record ? format_put(*c.record) : format_del(c.key);
    if (!write_all(fd.get(), text) || ::fdatasync(fd.get()) != 0) {
        (void)::ftruncate(fd.get(), static_cast<off_t>(offset_));
        reset();
        (void)read_tail(fd.get(), true);
        return false;
    }
    // Records change only after the bytes are flushed. offset_ moves past our own lines, so
    // read_tail will not parse them again.
    bytes_written_ += text.size();
    offset_ += text.size();
    entries_ += changes.size();
    for (const ListChange& c : changes) apply(c);
    return true;
}
