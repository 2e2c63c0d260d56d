#pragma once
// What is wrong with a command line CLI11 cannot take, in the messages' language. CLI11
// words its errors in English only: the common ones (an argument too many, one missing, an
// option without its value) are said again in the messages' words with the names CLI11
// put in them; any other is passed on as CLI11 wrote it.

#include <CLI/CLI.hpp>

#include <string>

std::string usage_error_text(const CLI::ParseError& error);
