#pragma once
// Recognises the signed-in page in the sign-in window and takes its token.

#include "ground/gbk_text.h"

class LoginWindow;

// Runs on every completed navigation of the sign-in browser with the page source and its
// ready state: stores the token (also an empty one) and, once a complete page carries
// one, shows the wait overlay and closes the window.
void capture_login(Text& bdstoken, LoginWindow& window, const Text& page_source, bool ready);
