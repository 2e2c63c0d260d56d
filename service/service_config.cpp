/*
 * Builds the configuration from build-time defaults, with five environment variables able to
 * override the addresses; the group, forum and author addresses stay fixed.
 */
#include "service/service_config.h"

#include <cstdlib>
#include <string>

namespace {

Text setting(const char* variable, const char* built_in) {
    const char* value = std::getenv(variable);
    Text text = (value != nullptr && value[0] != '\0') ? value : built_in;
    while (!text.empty() && text.back() == '/' && std::string(variable) != "TARROW_HOME_URL") text.pop_back();
    return text;
}

}  // namespace

ServiceConfig load_service_config() {
    ServiceConfig config;
    config.home_url = setting("TARROW_HOME_URL", TARROW_DEFAULT_HOME_URL);
    config.api_base = setting("TARROW_API_BASE", TARROW_DEFAULT_API_BASE);
    config.pcs_base = setting("TARROW_PCS_BASE", TARROW_DEFAULT_PCS_BASE);
    config.publisher_url = setting("TARROW_PUBLISHER_URL", TARROW_DEFAULT_PUBLISHER_URL);
    config.download_page_url = setting("TARROW_DOWNLOAD_PAGE_URL", TARROW_DEFAULT_DOWNLOAD_PAGE_URL);
    config.group_join_url = TARROW_GROUP_JOIN_URL;
    config.group_number = TARROW_GROUP_NUMBER;
    config.forum_url = TARROW_FORUM_URL;
    config.author_site_url = TARROW_AUTHOR_SITE_URL;
    return config;
}
