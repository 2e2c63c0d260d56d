#pragma once
// The terminal program's messages in the user's language, through gettext: Chinese where
// the locale (LC_ALL, else LC_MESSAGES, else LANG) is Chinese, English elsewhere. The
// English text is the message's key; the catalogue is share/locale/zh_CN/LC_MESSAGES/
// tarrow-cli.mo beside the program's bin/ folder.

#include <libintl.h>

#define _(english) gettext(english)
// Marks a text for the catalogue where it is translated later (a constant).
#define N_(english) english

inline constexpr const char* kMessageDomain = "tarrow-cli";

// Chooses the language and binds the catalogue; call first thing in main().
void init_messages();

// Whether the messages are Chinese (the choice init_messages made).
bool messages_in_chinese();
