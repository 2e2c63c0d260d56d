#include "cli/messages.h"

#include "platform/system/shared_library.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool chinese = false;

// The locale's name the messages follow, as the C library ranks the variables.
const char* messages_locale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return "";
}

}  // namespace

void init_messages() {
    // Only the messages and their characters follow the user's locale: numbers are read and
    // written the C way everywhere (a decimal comma would break sizes and JSON).
    if (std::setlocale(LC_CTYPE, "") == nullptr) std::setlocale(LC_CTYPE, "C.UTF-8");  // a locale not installed
    std::setlocale(LC_MESSAGES, "");
    chinese = std::strncmp(messages_locale(), "zh", 2) == 0;
    if (!chinese) return;  // English: the texts as written, whatever catalogues LANGUAGE names
    // Any Chinese locale reads the one catalogue, and reads it even where that locale is not
    // installed: gettext takes LANGUAGE only when the messages' locale is not "C".
    setenv("LANGUAGE", "zh_CN", 1);
    const char* now = std::setlocale(LC_MESSAGES, nullptr);
    if (now == nullptr || std::strcmp(now, "C") == 0 || std::strcmp(now, "POSIX") == 0) {
        std::setlocale(LC_MESSAGES, "C.UTF-8");
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    const std::string folder = (platform::executable_folder().parent_path() / "share" / "locale").string();
    bindtextdomain(kMessageDomain, folder.c_str());
    textdomain(kMessageDomain);
}

bool messages_in_chinese() { return chinese; }
