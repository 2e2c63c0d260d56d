/*
 * Holds one installed callback in a function-local static and runs it each time pending events are
 * processed.
 */
#include "platform/system/event_pump.h"

#include <utility>

namespace platform {
namespace {

std::function<void()>& pump() {
    static std::function<void()> installed;
    return installed;
}

}  // namespace

void process_pending_events() {
    // Empty until installed, so the call does nothing.
    if (pump()) pump()();
}

void set_event_pump(std::function<void()> p) { pump() = std::move(p); }

}  // namespace platform
