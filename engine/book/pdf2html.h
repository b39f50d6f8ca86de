// HTML writer: plain HTML files in the output folder.
//
// Every NewFile with a relative name opens output folder + name; an absolute
// name moves the output folder there first. Images go to the output folder's
// "images" folder. Unlike `CEbook`, the work folder is left in place when the
// writer goes.
#pragma once

#include "ebook_impl.h"

class CPdf2Html : public IEbookImpl {
 public:
  CPdf2Html() = default;
  ~CPdf2Html() override;

  // Opens `path` itself for writing; its folder becomes the output folder.
  bool CreateNewEbook(const wxString& path) override;
};
