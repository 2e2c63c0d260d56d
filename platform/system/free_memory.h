#pragma once
// Gives memory the allocator keeps after a large piece of work back to the system, so a
// program that stays open for hours idles at what it uses rather than at its peak.

namespace platform {

void release_free_memory();

}  // namespace platform
