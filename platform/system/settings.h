#pragma once
// The program's own settings: one "key=value" line each, UTF-8, in a file of the user's
// config folder, read when made and written whole at every change.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace platform {

class Settings {
public:
    // config_folder()/settings.conf
    static std::filesystem::path default_file();

    explicit Settings(std::filesystem::path file = default_file());

    std::optional<std::string> get(const std::string& key) const;
    // Keeps the value and writes the file at once; false when it could not be written.
    [[nodiscard]] bool set(const std::string& key, const std::string& value);

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    std::map<std::string, std::string> values_;
};

}  // namespace platform
