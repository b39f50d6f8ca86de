// Buffers that hold a whole text: a page loaded from a file, its converted
// form, an attribute value as long as the page.
//
// Such a buffer is fresh memory touched from end to end right after it is
// had, and on Linux each 4 KB page of it costs a fault and a page-table entry
// of its own; a text of 60 MB paid more for that than for reading it. So a
// buffer of kLargeBufferBytes or more asks the kernel to back the 2 MB pages
// that lie wholly inside it with huge pages (a hint: without them the buffer
// works as any other). The memory comes from malloc and goes back with free;
// nothing is reported. Thread-safe; the count is kept per thread.
#ifndef COMPILER_CORE_LARGE_BUFFER_H_
#define COMPILER_CORE_LARGE_BUFFER_H_

#include <cstddef>
#include <cstdint>

// From this size on a buffer is given the hint.
constexpr size_t kLargeBufferBytes = size_t{4} << 20;

// malloc(bytes), with the hint for a large buffer. Null on failure.
void* AllocateLargeBuffer(size_t bytes);

// Gives the hint for bytes [data, data + bytes) when they are kLargeBufferBytes
// or more; the memory must be the caller's, from malloc or mmap.
void AdviseLargeBuffer(void* data, size_t bytes);

// Bytes of whole huge pages the hint was given for so far on this thread
// (whether or not the kernel took it), for tests.
uint64_t LargeBufferBytesAdvised();

#endif  // COMPILER_CORE_LARGE_BUFFER_H_
