/*
 * Tracks downloads added together by key, so that one report is produced when the last of them
 * closes. Each key maps to a Group shared by all its members. Both ended and forget go through
 * close_one, which removes the key, lets the caller's note update the group, and then decrements
 * open.
 */
#include "windows/selection_reports.h"

#include "ground/text.h"

#include <functional>
#include <string>

void SelectionReports::add_group(const std::vector<Text>& keys) {
    if (keys.size() < 2) return;
    auto group = std::make_shared<Group>();
    for (const Text& key : keys) {
        // A key that is already grouped, whether from an earlier group or repeated in this list,
        // is skipped and not counted.
        if (groups_.count(key) != 0) continue;  // already running in an earlier group
        groups_[key] = group;
        ++group->total;
        ++group->open;
    }
}

SelectionReports::Ended SelectionReports::close_one(const Text& key, const std::function<void(Group&)>& note) {
    const auto it = groups_.find(key);
    if (it == groups_.end()) return {};
    const std::shared_ptr<Group> group = it->second;
    groups_.erase(it);
    note(*group);
    --group->open;
    Ended ended{true, std::nullopt};
    // Forgotten downloads add to neither count. For example, with three keys, one forgotten and
    // two finished, the report says 2 files, all complete.
    if (group->open == 0 && group->finished + group->failures.size() > 0) {
        ended.report = selection_report_text(group->finished + group->failures.size(), group->finished, group->failures);
    }
    return ended;
}

SelectionReports::Ended SelectionReports::ended(const Text& key, bool finished, const Text& name, const Text& failure) {
    return close_one(key, [&](Group& group) {
        if (finished) ++group.finished;
        else group.failures.push_back(failure.empty() ? name : failure);
    });
}

SelectionReports::Ended SelectionReports::forget(const Text& key) {
    return close_one(key, [](Group&) {});
}

Text selection_report_text(std::size_t total, std::size_t finished, const std::vector<Text>& failures) {
    if (failures.empty()) return utf8_to_ansi("所选的 ") + std::to_string(total) + utf8_to_ansi(" 个文件已全部下载完成");
    Text text = utf8_to_ansi("所选的 ") + std::to_string(total) + utf8_to_ansi(" 个文件已下载结束：") +
                std::to_string(finished) + utf8_to_ansi(" 个下载完成，") + std::to_string(failures.size()) +
                utf8_to_ansi(" 个已取消下载或下载失败，如果下载失败，请尝试切换下载线路：");
    constexpr std::size_t kListed = 20;
    // At most twenty failures are named, each on its own line. With 23 failures, twenty are listed
    // and "另有 3 个" follows.
    for (std::size_t i = 0; i < failures.size() && i < kListed; ++i) text += "\n" + failures[i];
    if (failures.size() > kListed) {
        text += "\n" + utf8_to_ansi("……另有 ") + std::to_string(failures.size() - kListed) + utf8_to_ansi(" 个");
    }
    return text;
}
