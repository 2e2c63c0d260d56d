#pragma once
// Ctrl-C as a request to pause: the handler only raises a flag, which the download loop
// reads between polls, so the engine is stopped from normal code and saves its state.

// Installs the handler for SIGINT and SIGTERM. A second Ctrl-C while pausing ends the
// program at once, as a user who presses it twice expects.
void install_interrupt_handler();

bool interrupted();
