#pragma once
// Every text between two markers, in order, into a list.

#include "ground/gbk_text.h"

#include <cstddef>
#include <vector>

struct ExtractOptions {
    bool case_sensitive = false;
    std::size_t max_length = 0;  // 0: no limit; else only pieces shorter than this
    Text prefix;
    Text suffix;
    bool include_left = false;
    bool include_right = false;
    std::size_t start_position = 0;  // 1-based; 0 from the first byte
};

// Each piece is trimmed of blanks and wrapped in prefix and suffix; empty pieces are left
// out. Lets pending window events run while it works. Returns the number of pieces.
int extract_all_between(const Text& text, const Text& left, const Text& right, std::vector<Text>& out,
                        const ExtractOptions& options = {});
