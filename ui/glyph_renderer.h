// Renderers of the fix-characters grid. wxGlyphRenderer draws the glyph
// image whose key is the cell's value (column 0), black with the glyph's
// coverage as alpha, centred in the cell; wxFontRender shows the font name
// as plain text. Both need a CFixCharsTable as the grid's table for glyphs;
// on any other table a glyph cell shows only its background.
#pragma once

#include <wx/grid.h>

class wxGlyphRenderer : public wxGridCellStringRenderer {
 public:
  void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
            bool isSelected) override;
  // The glyph's size plus 5 by 1; the string renderer's size for a cell
  // without a glyph.
  wxSize GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col) override;
  wxGridCellRenderer* Clone() const override { return new wxGlyphRenderer; }
};

class wxFontRender : public wxGridCellStringRenderer {};
