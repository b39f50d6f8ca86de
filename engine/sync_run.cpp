#include "sync_run.h"

CSyncRunResult RunSync(const CChildCommand&, long, wxArrayString*, wxArrayString*) {
  return CSyncRunResult();
}
