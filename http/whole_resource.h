#pragma once
// A plain GET of a whole resource, past any cache and without the cookie store: what the
// update check reads the publisher's page with.

#include "ground/gbk_text.h"

// The body, or empty bytes when the request fails or the body passes 16 MiB.
Bytes fetch_whole_resource(const Text& url);
