// InterruptCleanup: the temporary files and folders that go when the run is
// interrupted.
//
// A build keeps its work in temporary files (the book text, the staged book,
// the huffdic codes) and an EPUB's unpacked folder. The ordinary ways out
// remove them, but a signal that ends the process (SIGTERM, SIGINT, SIGHUP)
// unwinds nothing. So every such path is registered here when it is made
// and unregistered when it is removed; on one of those signals the handler
// removes what is still registered, then ends the process by the same
// signal, so that the parent sees that the run was interrupted (a shell
// reports 128 + the signal's number).
//
// The handler runs in whichever thread the signal interrupted, so it uses
// only system calls that are safe there (no allocation, no locks): the
// paths are kept as native names in a fixed table of kSlots entries. A path
// is removed only while it still is the file or folder that was registered
// (same device and inode): a name that another run took after ours was
// removed stays. More than kSlots paths at once are not registered; those
// are then removed only on the ordinary ways out. Register and Unregister
// are thread-safe.
#ifndef COMPILER_CORE_INTERRUPT_CLEANUP_H_
#define COMPILER_CORE_INTERRUPT_CLEANUP_H_

#include <signal.h>

class InterruptCleanup {
 public:
  static constexpr int kSlots = 64;

  // Remembers an existing file or folder (native path) for removal on an
  // interruption; nothing when it does not exist or the table is full.
  static void Register(const char* native_path);
  // Forgets it (every slot holding that name).
  static void Unregister(const char* native_path);
  // Forgets a registered file and removes it, as one step for the handler.
  static void UnregisterAndRemove(const char* native_path);
  // Installs the handler for SIGTERM, SIGINT and SIGHUP.
  static void InstallHandlers();
  // The handler's removal, for tests: every registered path that still is
  // what was registered goes (folders with all they hold) and is forgotten.
  static void RemoveRegistered();

  // Keeps the three signals waiting in the calling thread while it lives.
  // Making a path and registering it, or unregistering it and removing it,
  // takes two system calls, and a signal is taken at the return of any of
  // them: one that came between the two ended the run with the path on disk
  // and out of the table. Under a Hold the pair is one step for the handler.
  class Hold {
   public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    sigset_t previous_;
  };
};

#endif  // COMPILER_CORE_INTERRUPT_CLEANUP_H_
