#pragma once
// What tarrow-cli's exit status tells a script.

inline constexpr int kExitOk = 0;           // everything asked for is done
inline constexpr int kExitFailed = 1;       // the service refused, a file failed or is incomplete
inline constexpr int kExitNotSignedIn = 2;  // no usable sign-in: open `tarrow` once
inline constexpr int kExitUsage = 64;       // a bad argument
inline constexpr int kExitPaused = 130;     // Ctrl-C: paused, `tarrow-cli resume` goes on
