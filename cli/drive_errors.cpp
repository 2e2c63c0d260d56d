/*
 * Turns a listing that did not complete into one stderr line and an exit status. A transport
 * failure text, when present, is printed alone. Otherwise the service's error number is put in
 * words, and -6 adds the sign-in advice and exit status 2.
 */
#include "cli/drive_errors.h"

#include "cli/exit_codes.h"
#include "cli/messages.h"
#include "cli/sign_in.h"
#include "service/drive_listing.h"

#include <cstdio>

std::string listing_error_text(int error) {
    switch (error) {
        case 0: return _("an answer that is not a listing");
        case -6: return _("errno -6 (not signed in)");
        case -7: return _("errno -7 (the name is not allowed)");
        case -9: return _("errno -9 (no such folder)");
        default: return "errno " + std::to_string(error);
    }
}

int report_listing_error(const std::string& what, const FolderListing& listing) {
    if (!listing.failure.empty()) {
        std::fprintf(stderr, "tarrow-cli: %s: %s\n", what.c_str(), listing.failure.c_str());
        return kExitFailed;
    }
    std::fprintf(stderr, _("tarrow-cli: %s: the service answered %s\n"), what.c_str(),
                 listing_error_text(listing.error).c_str());
    if (listing.error == -6) {
        std::fprintf(stderr, "tarrow-cli: %s\n", _(kSignInHow));
        return kExitNotSignedIn;
    }
    return kExitFailed;
}
