#pragma once
// "Process pending window messages": code below the user interface calls this at the
// points where the interface must stay alive; the interface installs what it means.

#include <functional>

namespace platform {

void process_pending_events();

// Installed once by the user interface at start-up; without it the call does nothing.
void set_event_pump(std::function<void()> pump);

}  // namespace platform
