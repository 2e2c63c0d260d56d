#pragma once
// The downloads that one selection added together, and what became of each: the user hears
// once, when the last of them has ended, how many finished and which failed, instead of
// one box per file. A download added alone is in no group and keeps its own box.

#include "ground/gbk_text.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class SelectionReports {
public:
    // Downloads added together, by their keys (destination paths). Fewer than two: no group.
    void add_group(const std::vector<Text>& keys);

    // The download `key` has ended: finished, or failed with `failure` (its name and why).
    // Nothing when it is in no group (the caller shows its own box) or its group still has
    // downloads running; the group's one text when it was the last.
    struct Ended {
        bool in_group = false;
        std::optional<Text> report;  // the whole group's text, once
    };
    Ended ended(const Text& key, bool finished, const Text& name, const Text& failure = {});

    // A download that leaves without an end of its own (dropped from the list) no longer
    // holds its group back.
    Ended forget(const Text& key);

    bool in_group(const Text& key) const { return groups_.count(key) != 0; }

private:
    struct Group {
        std::size_t total = 0;
        std::size_t open = 0;
        std::size_t finished = 0;
        std::vector<Text> failures;
    };
    Ended close_one(const Text& key, const std::function<void(Group&)>& note);
    std::map<Text, std::shared_ptr<Group>> groups_;
};

// The group's text: every file finished, or how many finished and which failed (the first
// twenty by name, then how many more).
Text selection_report_text(std::size_t total, std::size_t finished, const std::vector<Text>& failures);
