#pragma once
// The sign-in program from its arguments to its exit status (see main.cpp).

#include <functional>

class LoginWindow;

// `opened` runs once the window is up; the tests' own sign-in program fills the form there.
int sign_in_main(int& argc, char** argv, const std::function<void(LoginWindow&)>& opened = {});
