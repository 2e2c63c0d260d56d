#pragma once
// What decides whether a partial file may be continued: the identity of the remote file
// it was started from (kept beside it in NAME.tarrow-part.id), and aria2's control file,
// read here only to check it and to know how much it holds.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace xldl {

struct RemoteIdentity {
    std::int64_t length = -1;
    std::string etag;
    std::string last_modified;
};

// Same length, and the same ETag (or, without one, the same Last-Modified). A length the
// server did not give identifies nothing.
[[nodiscard]] bool same_version(const RemoteIdentity& a, const RemoteIdentity& b);

// Whether a partial file started from `saved` may be continued from `now`: the same
// version, told by an ETag or a Last-Modified. A length alone cannot tell a new version of
// the same length, so without either the file is started over.
[[nodiscard]] bool same_remote_file(const RemoteIdentity& saved, const RemoteIdentity& now);

// Written whole under a temporary name and then renamed, so it is never half there.
[[nodiscard]] bool write_identity(const std::filesystem::path& file, const RemoteIdentity& identity);
[[nodiscard]] std::optional<RemoteIdentity> read_identity(const std::filesystem::path& file);

struct ControlSummary {
    std::int64_t total = 0;
    std::int64_t completed = 0;  // bytes of finished pieces and of finished blocks of unfinished ones
};

// An aria2 control file (version 1) of a plain download; nothing when it is empty,
// truncated or not one.
[[nodiscard]] std::optional<ControlSummary> read_control_file(const std::filesystem::path& file);

}  // namespace xldl
