// tarrow-signin: the service's sign-in page in a window of its own, the only program with
// the browser. What the page sets goes into the user's cookie store as it comes; the
// caller learns the outcome from the exit status: 0 signed in (with the line
// "bdstoken=TOKEN" on stdout), 2 closed without signing in, 1 no window can be shown.
//   tarrow-signin [--session-cookies]
// With --session-cookies the cookies that end with the session follow, one line each:
// "cookie=" and the cookie as a line of a Netscape cookies.txt.

#include "signin/sign_in_main.h"

int main(int argc, char** argv) { return sign_in_main(argc, argv); }
