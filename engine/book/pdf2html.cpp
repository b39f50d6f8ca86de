#include "pdf2html.h"

// The work folder stays: an HTML job's images and page pictures remain
// available to the user after the writer goes.
CPdf2Html::~CPdf2Html() = default;

bool CPdf2Html::CreateNewEbook(const wxString& path) { return NewFile(path, wxString()); }
