#pragma once
// Cookie text: name=value entries separated by ";", kept by a caller across requests.
// merge_cookies folds a response's cookies into it; its canonical form is "A=1;B=2;".

#include "ground/gbk_text.h"

#include <string_view>

// Merges `incoming` into `stored`. Both come back with every blank removed; `stored` is
// rebuilt in canonical form when `incoming` has anything, dropping entries without a
// name, without a value, or with the value "deleted". Returns a copy of `stored`.
Text merge_cookies(Text& stored, Text& incoming);

// The part before the first "=" (the whole entry when there is none), trimmed of blanks.
Text cookie_name(std::string_view entry);

// The part after the first "=", untrimmed; empty when there is no "=".
Text cookie_value(std::string_view entry);
