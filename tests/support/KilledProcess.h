#pragma once

#include <functional>

// Runs `work` in a child process and kills it (SIGKILL, as a power cut would) once the work
// calls the `ready` it is given; returns after the child is gone. False when the child could
// not be started or ended before it was ready.
bool runUntilKilled(const std::function<void(const std::function<void()> &ready)> &work);
