// Children that end with their parent.
//
// A child program (the extractor above all) must not go on running at full
// speed when the process that started it dies or is killed: it could not
// report to anybody, and it would keep the job's work folder. Every child the
// engine starts therefore gets, in the child between fork and exec, the
// parent-death signal SIGTERM (Linux prctl): the extractor answers it by
// stopping and, when its parent is gone, removing the job folder named in
// kJobDirVariable (job_dir.h); other programs simply end.
//
// The signal follows the thread that forked the child; the engine forks from
// threads that outlive their children (the main thread, or a thread waiting
// for a synchronous child).
#pragma once

#include <sys/types.h>

// In the child after fork, before exec (async-signal-safe): asks for SIGTERM
// when the parent goes, and ends the child at once when `parent` already
// went before that request took effect. With `holdStop` SIGTERM is blocked
// across the exec, for a child that must clean up when stopped (the
// extractor): a signal that comes while the program starts then waits until
// its handler is in place (see job_dir.h).
void DieWithParent(pid_t parent, bool holdStop);

// While an object of this kind lives on a thread, children forked by
// library code on that thread (wxExecute) get DieWithParent too, through a
// fork handler. Not nestable across threads; main thread use only.
class CDieWithParentScope {
 public:
  explicit CDieWithParentScope(bool holdStop);
  ~CDieWithParentScope();
  CDieWithParentScope(const CDieWithParentScope&) = delete;
  CDieWithParentScope& operator=(const CDieWithParentScope&) = delete;
};
