#pragma once
// Which local file each drive file of a download is saved as. The rules in one place, for
// every road (window, terminal, one file or a whole folder): a drive name is made one plain
// file name, cut so that it fits the file system with room for the engine's partial and
// resume files, and numbered "name (1).ext", "name (2).ext", ... where it would land on a
// path already taken: by a file or a partial file on disk, by a record of the list, or by
// an earlier file of the same batch. So no two drive files become one local file and the
// user's own file is never overwritten. Pure rules: nothing is created on disk.

#include "ground/gbk_text.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace local_names {

// UTF-8 bytes a local name may have: the file system's 255 less room for the engine's
// ".tarrow-part.aria2" beside it (the engine cuts its names at the same length).
inline constexpr std::size_t kMaxNameBytes = 200;

// UTF-16 units of the engine's szSavePath and szFilename fields, terminator not counted.
inline constexpr std::size_t kMaxEngineFieldUnits = 259;

// The drive name made one plain file name and cut to fit, at a character boundary, keeping
// its extension; the same rules the engine applies, so the engine keeps the name as it is.
Text clean_file_name(const Text& drive_name);

// The n-th alternative of a clean name: "stem (n).ext", the stem cut so that it still fits.
Text numbered_name(const Text& clean_name, int n);

// The key of a destination: the folder without trailing "/" and the name joined by "/".
// Two records target the same file exactly when their keys are equal.
Text destination_key(const Text& folder, const Text& name);

// The same key in its three pieces (folder, separator, name), for hashing or comparing it
// without putting it together. Views into the arguments.
struct DestinationKeyParts {
    std::string_view folder, separator, name;
};
DestinationKeyParts destination_key_parts(std::string_view folder, std::string_view name);

// Why the engine cannot take this save folder or name (a message naming it), or nothing.
std::optional<Text> save_path_problem(const Text& folder, const Text& name);

// The outcome for one drive file.
struct LocalName {
    Text name;         // the local file name to save under (GB18030 Text)
    Text destination;  // destination_key(folder, name)
    Text wanted;       // destination_key of the clean name: where an earlier copy would be
    bool numbered = false;    // the clean name was taken, so a number was added
    std::optional<Text> problem;  // set: refused (name and destination are then empty)
};

// How a file already on disk under the wanted name is treated.
enum class ExistingFiles {
    keep,     // never overwritten: the drive file gets the next free number
    replace,  // replaced on purpose (an "overwrite" choice); numbered names still avoid them
    elsewhere,  // the folder is on another machine (an aria2 daemon's): this disk is not looked at
};

// Allocates names for one batch. Partial files ("name.tarrow-part") on this disk always
// count as taken, unless the folder is elsewhere: they belong to a download.
class NameBatch {
public:
    // `record_destinations`: destination_key of every record already in the list.
    explicit NameBatch(const std::vector<Text>& record_destinations = {},
                       ExistingFiles existing = ExistingFiles::keep);

    // The name for `drive_name` (a name on the drive, GB18030 Text) saved into `folder`; it
    // is then taken for the rest of the batch.
    [[nodiscard]] LocalName allocate(const Text& folder, const Text& drive_name);

    // Marks a destination taken (a record added while the batch is open).
    void take(const Text& destination);

private:
    bool taken(const Text& destination, bool first_choice) const;

    std::unordered_set<Text> taken_;
    ExistingFiles existing_;
};

}  // namespace local_names
