#pragma once
// The service's refusals told in one line on stderr, with the exit status they give.

#include <string>

struct FolderListing;

// "tarrow-cli: WHAT: the service answered errno N (meaning)"; 2 when the service says the
// sign-in is not valid, else 1.
int report_listing_error(const std::string& what, const FolderListing& listing);

// "errno -9 (no such folder)" and the like.
std::string listing_error_text(int error);
