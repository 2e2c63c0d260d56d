#pragma once
// The terminal program's messages in the user's language, through gettext: Chinese where
// the locale (LC_ALL, else LC_MESSAGES, else LANG) is Chinese, English elsewhere. The
// English text is the message's key; the catalogue is share/locale/zh_CN/LC_MESSAGES/
// tarrow-cli.mo beside the program's bin/ folder.

#include <libintl.h>

inline constexpr const char* kMessageDomain = "tarrow-cli";

// The text in the chosen language. The domain is named on every call: the download engine's
// library sets a text domain of its own once it starts.
const char* translated(const char* english);

#define _(english) translated(english)
// Marks a text for the catalogue where it is translated later (a constant).
#define N_(english) english

// Chooses the language and binds the catalogue; call first thing in main().
void init_messages();

// Whether the messages are Chinese (the choice init_messages made).
bool messages_in_chinese();
