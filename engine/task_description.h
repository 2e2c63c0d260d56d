#pragma once
// What the engine reads from a task-creation record and writes into a task-status record.

#include <cstdint>
#include <string>
#include <vector>

namespace xldl {

struct TaskDescription {
    std::string url;        // UTF-8
    std::vector<std::string> lines;  // further addresses of the same file
    std::string referer;
    std::string cookies;
    std::string file_name;  // as asked for, before it is made safe
    std::string save_folder;
    bool disable_auto_rename = false;
    bool resume = true;
};

struct TaskState {
    std::int32_t stat = 2;
    std::int32_t fail_code = 0;
    std::string file_name;  // UTF-8, the name actually used
    std::int64_t total = 0;
    std::int64_t done = 0;
    std::int32_t speed = 0;
    std::int32_t connections = 0;
    std::int32_t max_connections = 0;
};

TaskDescription read_task_params(const std::uint8_t* record);
void write_task_info(const TaskState& state, std::uint8_t* record);

// The address as a browser reads it: "\/" as "/", and bytes an address may not hold
// percent-encoded.
std::string normalise_address(const std::string& url);

}  // namespace xldl
