/*
 * Runs one closure on helper threads and the calling thread, joins the helpers, then rethrows the
 * first exception caught.
 */
#include "side_by_side.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

void RunSideBySide(size_t maxThreads, size_t items, const std::function<void()>& work) {
  std::exception_ptr thrown;
  std::mutex thrownMutex;
  const auto run = [&] {
    // An exception escaping a helper thread would call std::terminate.
    try {
      work();
    } catch (...) {
      std::lock_guard<std::mutex> lock(thrownMutex);
      if (!thrown) thrown = std::current_exception();
    }
  };
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  // With maxThreads 8, 4 cores and 3 items, two helpers start; with 0 items none do, yet `work`
  // still runs once.
  const size_t threads = std::min({maxThreads, cores, items});
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // the threads there are (this one at least) take every item
    }
  }
  run();
  // The helpers reference this frame's locals; after the joins `thrown` needs no lock.
  for (std::thread& helper : helpers) helper.join();
  if (thrown) std::rethrow_exception(thrown);
}
