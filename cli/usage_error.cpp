/*
 * Rewords CLI11 parse errors. usage_error_text tells the error's type by dynamic_cast, cuts the
 * name out of CLI11's English message and puts it into a translated format through with_name. Any
 * message it does not recognise is returned unchanged.
 */
#include "cli/usage_error.h"

#include "cli/messages.h"

#include <cstdio>

namespace {

std::string with_name(const char* format, const std::string& name) {
    // Measures the result first with a null buffer; a negative size means formatting failed, and
    // then the bare name is returned.
    const int size = std::snprintf(nullptr, 0, format, name.c_str());
    if (size < 0) return name;
    // One byte more for the terminating NUL that snprintf writes; the resize below removes it.
    std::string out(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, name.c_str());
    out.resize(static_cast<std::size_t>(size));
    return out;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string usage_error_text(const CLI::ParseError& error) {
    const std::string what = error.what();
    const auto colon = what.find(": ");
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        // "The following argument was not expected: X" (or "arguments were ...: X Y")
        if (colon != std::string::npos) return with_name(_("not expected here: %s"), what.substr(colon + 2));
    } else if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        if (what == "A subcommand is required") return _("a command is needed: ls, get, resume, queue or login");
        const std::string required = " is required";  // "PATH is required"
        if (ends_with(what, required)) return with_name(_("%s is missing"), what.substr(0, what.size() - required.size()));
    } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        // "--line: 1 required TEXT missing"
        if (colon != std::string::npos && ends_with(what, " missing")) {
            // Example: "--line: 1 required TEXT missing" gives the name "--line", and so "--line
            // needs a value".
            return with_name(_("%s needs a value"), what.substr(0, colon));
        }
    }
    return what;
}
