#pragma once
// Splitting an address into host, port and path the way the drive requests need it.
// A missing scheme means http; letter case is ignored for the scheme.

#include "ground/gbk_text.h"

// The host, lower-cased; with `keep_port` a ":port" after it stays.
Text url_host(const Text& url, bool keep_port = false);

// The port number: the one written after the host, else 443 for https and 80 otherwise.
int url_port(const Text& url);

// Path, query and fragment as written, from the "/" after the host; "/" when there is none.
Text url_path(const Text& url);
