#include "renderer_setup.h"

#include <GlobalParams.h>

#include <memory>

void SetUpRenderer(const wxString& data_dir) {
  // poppler keeps its settings in the global unique_ptr `globalParams`, which
  // deletes them at exit; it is the one holder, so it is simply replaced here.
  // The data folder is scanned by the constructor itself.
  const wxCharBuffer dir = data_dir.fn_str();
  globalParams = std::make_unique<GlobalParams>(data_dir.empty() ? nullptr : dir.data());
  globalParams->setErrQuiet(true);
}
