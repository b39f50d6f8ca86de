// ReserveThreadHeap: readies the C library's heap of the calling thread for
// a run that will allocate a lot, such as a rule script's main.
//
// The C library gives every thread but the program's first an arena of its
// own, and grows that arena's heap one page at a time, each page with a
// system call that opens it for use (mprotect). A script's main on a long
// book takes tens of megabytes this way: over ten thousand such calls, a
// few percent of the job. Taking one large stretch in pieces and handing it
// straight back opens the heap in a few hundred calls; the pages go back to
// the system with the pieces and are only taken again where used, so the
// thread's memory stays as it was.
//
// Any thread may call it, for its own heap. Nothing fails: a piece that
// cannot be had ends the reserve early. Where the C library is not the
// allocator (a sanitizer's replaces it) it does nothing.
#pragma once

#include <cstddef>

// Opens up to `bytes` of the calling thread's heap for use.
void ReserveThreadHeap(size_t bytes);

// Fixes, for the whole process, the sizes at which the C library maps a
// block on its own and gives a heap's free top back to the system. Left to
// itself it raises both after every mapped block freed, to that block's
// size and twice that: once a job has freed one large block (a decoded page
// image, a big table of the script) its heaps keep that much free memory
// for good, and the rule script's garbage and each page decoded for a figure
// then come on top of it, more the longer the book. It also turns off the
// fast bins of small blocks, so that a thread that ends gives its heap's
// free memory back as it ends (thread_heap.cpp). Call it before the threads
// that allocate much start (it only takes the main heap's lock).
// Where the C library is not the allocator it does nothing.
void FixHeapThresholds();

// For a run of like large blocks taken and freed one after the other (a
// page image decoded after another): while it lives, blocks up to `bytes`
// come from the heaps and a freed one stays there for the next, instead of
// being mapped and faulted in anew each time; the thresholds of
// FixHeapThresholds come back with its end, and what the calling thread's
// heap then holds free at its top goes back to the system.
class CHeapBlocksKept {
 public:
  explicit CHeapBlocksKept(size_t bytes);
  ~CHeapBlocksKept();
  CHeapBlocksKept(const CHeapBlocksKept&) = delete;
  CHeapBlocksKept& operator=(const CHeapBlocksKept&) = delete;
};

// Hands the memory that the heaps of all threads hold free back to the
// system (the C library's trim of every arena; it takes each arena's lock in
// turn). Any thread may call it. Where the C library is not the allocator it
// does nothing: a sanitizer's replaces it, and the trim would walk arenas
// that were never set up.
void ReturnFreeHeapMemory();
