// RunSideBySide: a piece of work shared among a few threads for one call,
// for steps whose items (pages to cut, images to deflate) are independent
// and the job's thread would otherwise do one after another.
#pragma once

#include <cstddef>
#include <functional>

// Runs `work` on up to `maxThreads` threads at once, the caller's among them,
// and returns when every run has returned. Each run takes its items itself
// (from a counter the runs share), so no more threads are started than
// there are items, nor than the machine has cores; a thread that cannot be
// started leaves its share to the others. What a run throws reaches the
// caller once all have returned (the first such exception).
void RunSideBySide(size_t maxThreads, size_t items, const std::function<void()>& work);
