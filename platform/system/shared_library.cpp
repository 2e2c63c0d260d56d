/*
 * Wraps dlopen with every symbol resolved at load time and kept out of the global namespace. A
 * failed load leaves a null handle, so symbol() answers nullptr and file() answers empty.
 */
#include "platform/system/shared_library.h"

#include <dlfcn.h>
#include <link.h>

#include <system_error>

namespace platform {

SharedLibrary::SharedLibrary(const std::filesystem::path& file) {
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        error_ = why != nullptr ? why : "cannot be loaded";
    }
}

SharedLibrary::~SharedLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
}

void* SharedLibrary::symbol(const char* name) const { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }

std::string SharedLibrary::file() const {
    link_map* map = nullptr;
    if (handle_ == nullptr || dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
        return {};
    }
    return map->l_name;
}

std::filesystem::path executable_folder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When /proc/self/exe cannot be read, the current folder stands in, and it is empty if that
    // fails too.
    return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

}  // namespace platform
