#pragma once
// The addresses the program talks to: build-time values, each of which an environment
// variable can override (tests and the demo point them at fakedrive).

#include "ground/gbk_text.h"

struct ServiceConfig {
    Text home_url;           // the service's home page, shown in the sign-in window
    Text api_base;           // scheme and host of the folder listing API
    Text pcs_base;           // scheme and host of the download-locating API
    Text publisher_url;      // the publisher's page with the newest version and the thanks list
    Text download_page_url;  // where a newer version is downloaded
    Text group_join_url;     // the feedback group's join page
    Text group_number;       // the feedback group's number
    Text forum_url;
    Text author_site_url;
};

// TARROW_HOME_URL, TARROW_API_BASE, TARROW_PCS_BASE, TARROW_PUBLISHER_URL and
// TARROW_DOWNLOAD_PAGE_URL override the built-in values.
ServiceConfig load_service_config();
