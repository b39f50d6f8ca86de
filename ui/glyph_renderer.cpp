/*
 * Turns a cell's key into a cached coverage image through the grid's table, then paints or
 * measures that image in place of the key text.
 */
#include "glyph_renderer.h"

#include <wx/dc.h>
#include <wx/image.h>

#include <cstdlib>
#include <cstring>

#include "fix_chars_table.h"

namespace {

const GlyphImage* CellGlyph(wxGrid& grid, int row, int col) {
  auto* table = dynamic_cast<CFixCharsTable*>(grid.GetTable());
  return table ? table->FindGlyph(grid.GetCellValue(row, col)) : nullptr;
}

}  // namespace

void wxGlyphRenderer::Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect,
                           int row, int col, bool isSelected) {
  // The call skips wxGridCellStringRenderer on purpose: the base renderer paints only the
  // background, whereas the string renderer would also write the key into the cell.
  wxGridCellRenderer::Draw(grid, attr, dc, rect, row, col, isSelected);
  SetTextColoursAndFont(grid, attr, dc, isSelected);
  const GlyphImage* glyph = CellGlyph(grid, row, col);
  if (!glyph || glyph->width <= 0 || glyph->height <= 0) return;
  // Black, the coverage as alpha; the image frees the alpha with free().
  wxImage image(glyph->width, glyph->height, true);
  auto* alpha = static_cast<unsigned char*>(std::malloc(glyph->coverage.size()));
  if (!alpha) return;
  std::memcpy(alpha, glyph->coverage.data(), glyph->coverage.size());
  image.SetAlpha(alpha);
  const wxBitmap bitmap(image);
  // Half of the spare room goes on each side: a 10-pixel glyph in a 40-pixel cell starts 15 in. A
  // glyph larger than the cell gets a negative offset.
  dc.DrawBitmap(bitmap, rect.x + (rect.width - glyph->width) / 2,
                rect.y + (rect.height - glyph->height) / 2, true);
}

wxSize wxGlyphRenderer::GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row,
                                    int col) {
  const GlyphImage* glyph = CellGlyph(grid, row, col);
  if (!glyph) return wxGridCellStringRenderer::GetBestSize(grid, attr, dc, row, col);
  return wxSize(glyph->width + 5, glyph->height + 1);
}
