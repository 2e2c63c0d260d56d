// What the engine reads back from beside a partial file before it continues one: its
// identity file and aria2's control file. Any bytes there (a torn write, another program's
// file, a hostile download folder) give an answer or nothing, never a read past the end,
// and a control file never claims more than the file holds. An identity the engine wrote
// reads back the same.
// The first byte picks which; the rest is the file, or for a write the texts split at NULs.

#include "engine/resume_record.h"
#include "fuzz/fuzz_check.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void put(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool one_line(const std::string& s) { return s.find('\n') == std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 65536) return 0;
    const fs::path file = fuzz::scratch_folder() / "x.bin.tarrow-part.id";
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        put(file, rest);
        if (const auto identity = xldl::read_identity(file)) {
            FUZZ_CHECK(one_line(identity->etag) && one_line(identity->last_modified));
        }
        break;
    }
    case 1: {
        put(file, rest);
        if (const auto summary = xldl::read_control_file(file)) {
            FUZZ_CHECK(summary->total >= 0);
            FUZZ_CHECK(summary->completed >= 0 && summary->completed <= summary->total);
        }
        break;
    }
    default: {
        const auto p = fuzz::pieces(data + 1, size - 1, 3);
        if (!one_line(p[0]) || !one_line(p[1]) || p[0].find('\r') != std::string::npos ||
            p[1].find('\r') != std::string::npos) {
            break;
        }
        xldl::RemoteIdentity written;
        written.etag = p[0];
        written.last_modified = p[1];
        written.length = p[2].empty() ? -1 : static_cast<std::int64_t>(std::hash<std::string>{}(p[2]) >> 1);
        FUZZ_CHECK(xldl::write_identity(file, written));
        const auto read = xldl::read_identity(file);
        FUZZ_CHECK(read && read->length == written.length && read->etag == written.etag &&
                   read->last_modified == written.last_modified);
        break;
    }
    }
    return 0;
}
