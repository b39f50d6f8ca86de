-- tohtml.lua: the default rule set of folivane.
--
-- Turns the text the extractor found in a PDF into a book people want to
-- read: text in reading order, paragraphs rebuilt from lines, headings,
-- bold and italic, chapters, a table of contents, images in the text flow,
-- and no running headers, footers or page numbers. The same script writes
-- an EPUB (output type "epub") or one HTML page with an "images" folder
-- ("html").
--
-- folivane calls two functions of this file:
--   analyze_font_name_ext(font_name)  bold and italic of a font, from its name
--   main(ebook)                       writes the book through the e-book object
-- main returns 0 when the book is complete; any other number makes the job
-- fail, so a cancelled conversion is never reported as a finished book.
--
-- Positions are pixels of the page rendered at the job's resolution; y grows
-- downwards. The work is done in two passes over the pages: the first reads
-- every page and learns what repeats (running headers, page numbers), the
-- second writes the book.

-- Contents. The file reads from top to bottom in the order main runs its
-- stages; search for "-- ====" to go from section to section.
--
--   Settings                 g_book_language, SETTINGS: what to change first
--   Tools                    text helpers every stage uses (trim, normalize,
--                            xml_escape, starts_with_bullet, ...)
--   1. Reading fonts and pages
--                            analyze_font_name_ext (called by folivane before
--                            main), read_font_table, read_page_phrases
--   2. Building lines        phrases_to_lines, heading_level, ends_in_leader
--   3. Running lines and footnotes
--                            mark_running_lines, find_footnotes
--   4. Pictures and figures  Figures (renderer_of_drawings, take_labels,
--                            join, of_labels, crop)
--   5. Columns, margin notes and headings
--                            in_gap_column_order, assign_column_edges,
--                            split_margin_tags, mark_margin_notes,
--                            mark_bold_headings, mark_code_indents
--   6. Words and language    Words, language_of_text
--   7. Title and chapters    mark_stray_labels, find_title, bookmark_marks,
--                            place_marks, heading_marks
--   8. Writing the book      continues_paragraph, append_line (paragraphs),
--                            new_book_output (chapters), write_page,
--                            opf_xml, ncx_xml, nav_xhtml (the book's files
--                            and its table of contents)
--   main                     runs the stages: pass 1 (stages 1 to 7) reads
--                            and marks every line, pass 2 (stage 8) writes
--
-- A local function is seen only by the code below it, so a helper that
-- several stages share stands in the earliest of them, or among the tools.

-- ==== Settings ====

-- The language of the book (an RFC 3066 code such as "en", "de", "fr", "ru",
-- "ja", "zh"). Change it here for a book in another language.
g_book_language = "en"

-- Left at "en", the language follows the script the text is written in
-- (Japanese, Korean, Chinese, Greek, Cyrillic as Russian, else English).
local DEFAULT_LANGUAGE = "en"

-- The arithmetic and the text functions the script calls for every phrase
-- and line, as locals.
local max, min, abs, floor = math.max, math.min, math.abs, math.floor

local byte, find, sub, match, gsub = string.byte, string.find, string.sub, string.match, string.gsub

-- Settings. Sizes are ratios of the body text's font size, line spacing or
-- average character width, so they suit any resolution.
local SETTINGS = {
  -- Headings: a line this much larger than the body text is a heading.
  heading1_ratio = 1.6,
  heading2_ratio = 1.25,
  heading3_ratio = 1.1,
  -- When the font with the most characters sets code, headings are measured
  -- against the text font whose characters take the most width, when it
  -- takes at least this share of the code's width.
  body_text_share = 0.25,
  -- The font with the most characters is no body font when its lines are
  -- short (the cells of tables of figures, set small) while a font with at
  -- least this share of its characters, on as many pages, sets lines
  -- `body_line_ratio` times as long: the prose.
  body_prose_share = 0.5,
  body_line_ratio = 3,
  -- A short line set wholly in bold (when the body is not bold) and standing
  -- alone becomes a third-level heading.
  bold_line_heading = true,
  bold_heading_max_chars = 80,
  -- A numbered line in capitals at the text's size ("1. INTRODUCTION") is
  -- a section's title up to this length.
  caps_heading_max_chars = 60,

  -- Paragraphs: a line spacing this much larger than the body's starts a
  -- new paragraph.
  paragraph_gap_ratio = 1.35,
  -- A line that starts this many average character widths right of the
  -- previous one (a first-line indent) starts a new paragraph.
  indent_chars = 1.5,
  -- List items and defined terms: the lines after an item's first one hang
  -- under its text, which begins after the bullet or after a term of at
  -- most item_term_chars characters followed by a gap this many character
  -- widths wide; when the bullet and its text come as one piece, lines
  -- indented up to bullet_hang_chars under it hang.
  item_term_chars = 24,
  item_gap_chars = 2.5,
  bullet_hang_chars = 4,
  -- A gap this many blank widths wide inside a line sets table cells or a
  -- term and its text apart (justified text stretches its blanks less):
  -- such a line begins a paragraph, and only lines hanging under its text
  -- go on with it.
  table_gap_chars = 8,
  -- The bullets that open a list item (a line starting with one is a new
  -- paragraph): • ◦ ▪ ▫ ● ○ ■ □ ‣ ∙, and "-" or "*" before a blank.
  bullets = {"\226\128\162", "\226\151\166", "\226\150\170", "\226\150\171",
             "\226\151\143", "\226\151\139", "\226\150\160", "\226\150\161",
             "\226\128\163", "\226\136\153"},

  -- Fonts whose names hold one of these (Lua patterns, lower case) set
  -- program code: two such lines in a row stay apart, as a listing's lines.
  -- ("^[es][cf][tsi]t%d": the EC fonts' typewriter faces, upright,
  -- slanted and italic, as ectt1000 or, drawn as outlines, SFTT1000.)
  code_font_names = {"mono", "nimbusmon", "courier", "typewriter", "consol", "menlo", "monaco",
                     "fixed", "code", "^cm%a*tt%d", "^[es][cf][tsi]t%d"},

  -- Japanese text set in a mincho (serif) face sets its emphasis, its
  -- run-in headings and its tables' heads in a gothic (sans) face at the
  -- text's size, where Latin text would set them in bold: a font whose
  -- name holds one of the first patterns is bold where the Japanese text
  -- is mostly set in one whose name holds one of the second
  -- (analyze_font_name_ext calls it bold; read_font_table takes that back
  -- elsewhere).
  gothic_font_names = {"gothic", "kakugo", "kakupro", "marugo", "sanscjk", "sans%-cjk",
                       "hansans", "midashigo"},
  mincho_font_names = {"mincho", "ryumin", "minpro", "serifcjk", "serif%-cjk", "hanserif"},

  -- Running headers and footers: the first or last rows of a page (at most
  -- running_lines rows), inside the top or bottom band (this fraction of the
  -- page height), set apart from the body by this many body line spacings
  -- at least, that repeat (digits aside) on at least this many pages.
  running_band = 0.15,
  running_lines = 2,
  running_gap_ratio = 1.35,
  running_min_pages = 3,
  -- A line standing exactly where running lines stand on this share of the
  -- pages is running too, whatever its text.
  running_slot_share = 0.3,
  -- Lines wholly inside this share of the page's width at its left or
  -- right edge that repeat at one place on that share of the pages are
  -- running too (a slide's side bar: its talk, its speaker, its parts).
  running_side = 0.25,

  -- Chapters when the PDF has no bookmarks and no chapter headings.
  chapter_pages = 20,

  -- Drawn regions smaller than this (pixels) are rules and decorations,
  -- left out of the text flow.
  min_image_size = 12,
  -- A box of text in which this many lines overlap the line above them
  -- (the parts of a displayed formula) is a picture.
  formula_stacked_lines = 2,
  formula_part_chars = 8,
  -- A displayed formula stands at least this many characters in from both
  -- edges of the text around it, and the sum of its two edges within this
  -- share of the text's width of the sum of the text's (its middle within
  -- a tenth of that width of the text's middle).
  display_inset_chars = 4,
  -- A gap of this many characters between the source of an example and a
  -- part of its output that the line joined to it.
  frame_split_gap_chars = 6,
  display_centre_share = 0.2,
  -- A drawn (vector) region whose text lines, top to bottom, span at least
  -- this share of its height, or whose area they cover by this share, is
  -- the shading behind a listing or a table or the frame of a note, left
  -- out too: its text is in the flow already, and the region's picture,
  -- cut from the page without its text, would be an empty box.
  shading_text_share = 0.5,
  shading_area_share = 0.3,
  -- A drawing's labels stand inside its box or up to this many body line
  -- spacings beside it.
  label_reach_ratio = 3,
  -- A line of a drawing's labels set at both ends of a row (a grid's
  -- numbers) covers at most this share of its width with its signs.
  scattered_label_share = 0.25,
  -- Text in a frame all set at most this share of the body's size is a
  -- page shown in miniature: a picture, its text no paragraphs. A slide
  -- shown so keeps its title larger: in a frame of a slide's shape (this
  -- many times as wide as high) three lines or more, none larger than the
  -- body, whose characters are at least this share set that small.
  miniature_size_ratio = 0.75,
  -- (Signs set larger than the body, a letter's logo, may make this share
  -- of the characters of a page in miniature.)
  miniature_logo_share = 0.02,
  -- Text in traces of a frame (its fold marks, a rule at its foot) all set
  -- at most this share of the body's size is a page in miniature too.
  miniature_page_ratio = 0.4,
  -- So is a schematic whose labels (code among them) are set at most this
  -- share of the body's size, this many lines of them or more together.
  schematic_size_ratio = 0.5,
  schematic_lines = 8,
  -- A page whose text set sideways (its letters running down or up the
  -- page) has this many phrases and letters or more shows that text as a
  -- picture; fewer (an axis named sideways, a lone accent) stay as read.
  sideways_phrases = 3,
  sideways_chars = 12,
  slide_shape = {1.25, 1.85},
  slide_small_share = 0.75,
  -- Drawn pictures (their labels taken in) this many body line spacings
  -- apart or closer are parts of one figure.
  figure_slack_ratio = 0.5,

  -- The column search of read_phrases_by_smart_algorithm, in average
  -- character widths of the body text: the unit, and the smallest gap area
  -- as a share of unit x page height.
  column_unit_chars = 1.0,
  -- Rows of two columns that the reading takes as one line are split where
  -- a piece stands, after a gap this many character widths wide, at a left
  -- edge where this many lines of the page start (after half that gap at
  -- the right edge of a column gap the reading found).
  column_split_gap_chars = 3,
  column_start_lines = 4,
  column_min_area_share = 0.75,
  column_max_gaps = 8,

  -- A line beside the main text that shares its horizontal extent with at
  -- most this share of the page's lines is a note in the margin: it is
  -- written as a paragraph of its own after the paragraph it stands beside.
  margin_share = 0.15,

  -- Lines that open with the same word are entries of a list ("n-i-bz
  -- Fix ..."), unless it is one of these words, which open lines of
  -- running text ("of preserving ... and" over "of promoting ...").
  running_words = {"of", "the", "and", "or", "to", "in", "on", "for", "with", "by", "at",
                   "from", "as", "a", "an", "that", "which", "is", "are", "be"},
}
-- (The running words by themselves too, as they are asked for.)
for _, word in ipairs(SETTINGS.running_words) do SETTINGS.running_words[word] = true end

local EPUB_TEXT_DIR = "OEBPS/"

-- ==== Tools ====
-- Text helpers that every stage calls: blanks, XML escaping, glyph markers,
-- the normal form texts are compared in, code points, bullets and section
-- numbers. They change nothing in the pages.

-- What math.floor gives for `v` from 1 up to 2^52, without the call: the
-- remainder is exact there, so `v - v % 1` is the floor itself.
local FLOOR_EXACT_BELOW = 2 ^ 52

-- The bytes that are blanks to the patterns' %s, asked of the patterns
-- themselves: whether a text starts or ends with a blank is told from its
-- first or last byte (texts are asked so for every phrase) instead of by a
-- search over the whole text.
local function byte_set(chars)
  local set = {}
  for k = 1, #chars do set[byte(chars, k)] = true end
  return set
end

local BLANK_BYTES = {}
for b = 0, 255 do BLANK_BYTES[b] = find(string.char(b), "^%s$") ~= nil end

-- (The blanks are counted from the end by their bytes: most texts end in
-- one blank or none, and a pattern's search would try every start.)
local function without_trailing_blanks(s)
  -- (Most texts end in a byte that is no blank, most others in one blank
  -- after one that is none: the last two bytes tell both. Otherwise one
  -- match, whose .* runs to the end and steps back over the blanks, finds
  -- the last one.)
  local before, last = byte(s, -2, -1)
  if last == nil then
    -- One byte or none.
    if BLANK_BYTES[before] then return "" end
    return s
  end
  if not BLANK_BYTES[last] then return s end
  if not BLANK_BYTES[before] then return sub(s, 1, -2) end
  return sub(s, 1, (match(s, "^.*%S()") or 1) - 1)
end

local function without_leading_blanks(s)
  local first = 1
  while BLANK_BYTES[byte(s, first)] do first = first + 1 end
  if first == 1 then return s end
  return sub(s, first)
end

-- The last byte of a text that is no blank (nil when there is none).
local function last_non_blank_byte(s)
  local last = #s
  local b = byte(s, last)
  while b and BLANK_BYTES[b] do
    last = last - 1
    b = byte(s, last)
  end
  return b
end

local function trim(s)
  return without_trailing_blanks(without_leading_blanks(s))
end

local XML_ENTITIES = {["&"] = "&amp;", ["<"] = "&lt;", [">"] = "&gt;", ["\""] = "&quot;"}

-- A pattern class of the bytes that `unwanted` does not match, written as
-- ranges of what is allowed. A pattern tests a byte against such a class
-- until an item takes it in, and the common bytes' ranges come first; a
-- class of what is not allowed ("[^%c&<>]") asks every item of every byte
-- (and %c asks the C library).
local function allowed_class(unwanted)
  local ranges, from = {}, nil
  for b = 1, 256 do
    local ok = b < 256 and not find(string.char(b), unwanted)
    if ok and not from then from = b end
    if not ok and from then
      ranges[#ranges + 1] = {from, b - 1}
      from = nil
    end
  end
  -- Letters, then the bytes of other scripts, then the rest.
  local function rank(r)
    if r[1] <= 97 and r[2] >= 97 then return 0 end
    if r[1] <= 128 and r[2] >= 128 then return 1 end
    return 2
  end
  table.sort(ranges, function(a, b)
    if rank(a) ~= rank(b) then return rank(a) < rank(b) end
    return a[1] < b[1]
  end)
  -- (A range's ends stand as they are: neither may be a byte that means
  -- something in a class. Such a byte stands escaped, as an item alone.)
  local MEANS = {[37] = true, [45] = true, [93] = true, [94] = true}  -- % - ] ^
  local items = {}
  for _, r in ipairs(ranges) do
    local first, last = r[1], r[2]
    if MEANS[first] then
      items[#items + 1] = "%" .. string.char(first)
      first = first + 1
    end
    local escaped_last = nil
    if last >= first and MEANS[last] then
      escaped_last = "%" .. string.char(last)
      last = last - 1
    end
    if last > first then
      items[#items + 1] = string.char(first) .. "-" .. string.char(last)
    elseif last == first then
      items[#items + 1] = find(string.char(first), "%w") and string.char(first) or "%" .. string.char(first)
    end
    items[#items + 1] = escaped_last
  end
  return "[" .. table.concat(items) .. "]"
end

-- A text made only of these bytes stands in XML as it is. (The byte 0,
-- which a pattern cannot hold, is a control character: no class here
-- takes it in.)
local XML_PLAIN = "^" .. allowed_class("[%c&<>\"]") .. "*$"

local function xml_escape(s)
  -- Most texts hold neither (%c takes in the control characters below).
  -- (Asked of the whole text at once: an unanchored search would try
  -- the class at every start.)
  if find(s, XML_PLAIN) then return s end
  s = gsub(s, "[&<>\"]", XML_ENTITIES)
  -- Control characters are not allowed in XML; the extractor leaves them
  -- out already, but a replacement text may hold one.
  if find(s, "[%z\1-\8\11\12\14-\31]") then
    s = gsub(s, "[%z\1-\8\11\12\14-\31]", "")
  end
  return s
end

-- Glyph images that replace characters arrive in the text as
-- "$$IMGBEGINg1-12-65.png$$IMGEND" markers.
local function glyph_markers_to_images(escaped)
  if not find(escaped, "$$IMGBEGIN", 1, true) then return escaped end
  return (gsub(escaped, "%$%$IMGBEGIN(.-)%$%$IMGEND",
                      "<img class=\"glyph\" src=\"images/%1\" alt=\"\"/>"))
end

-- Text for titles, where no image can stand: the markers are left out.
local function without_glyph_markers(s)
  if not find(s, "$$IMGBEGIN", 1, true) then return s end
  return (gsub(s, "%$%$IMGBEGIN.-%$%$IMGEND", ""))
end

-- Ligature characters (U+FB00 to U+FB06) and the letters they stand for.
local LIGATURES = {["\239\172\128"] = "ff", ["\239\172\129"] = "fi", ["\239\172\130"] = "fl",
                   ["\239\172\131"] = "ffi", ["\239\172\132"] = "ffl", ["\239\172\133"] = "ft",
                   ["\239\172\134"] = "st"}

-- Typographic quotes (U+2018 to U+201D) as the plain ones a bookmark's
-- title has, and the letters a logo sets for an "e" (a turned E U+018E or
-- U+01DD, a Greek epsilon U+03B5) as that "e".
local LOOK_ALIKES = {["\226\128\152"] = "'", ["\226\128\153"] = "'", ["\226\128\154"] = "'",
                     ["\226\128\155"] = "'", ["\226\128\156"] = "\"", ["\226\128\157"] = "\"",
                     ["\198\142"] = "e", ["\199\157"] = "e", ["\206\181"] = "e"}

-- The blanks but the space, as a pattern's class items (control bytes,
-- none of which means anything in a class).
local OTHER_BLANKS = {}
for b = 1, 255 do
  if BLANK_BYTES[b] and b ~= 32 then OTHER_BLANKS[#OTHER_BLANKS + 1] = string.char(b) end
end
OTHER_BLANKS = table.concat(OTHER_BLANKS)

-- The start of a lower-case text that needs nothing of normal_form but
-- runs of spaces folded and its ends cut: no blank but the space, no byte
-- from 0xC0 up (what is replaced but the digits opens with one), and no
-- digit unless digits are kept.
local PLAIN_START = "^" .. allowed_class("[%d" .. OTHER_BLANKS .. "\192-\255]") .. "*"

local PLAIN_START_WITH_DIGITS = "^" .. allowed_class("[" .. OTHER_BLANKS .. "\192-\255]") .. "*"

-- A text without blanks but the space.
local SPACES_ONLY = "^[^" .. OTHER_BLANKS .. "]*$"

-- Text for comparisons: lower-case ASCII, ligatures spelled out, look-alike
-- letters and quotes made plain, digit runs as "#", no blanks at either
-- end, one blank between words.
local function normal_form(s, keep_digits)
  -- (Glyph markers are rare: a plain search asks first.)
  if find(s, "$$IMGBEGIN", 1, true) then s = without_glyph_markers(s) end
  s = string.lower(s)
  local _, plain_to = find(s, keep_digits and PLAIN_START_WITH_DIGITS or PLAIN_START)
  if plain_to == #s then
    if find(s, "  ", 1, true) then s = gsub(s, " +", " ") end
  else
    -- (What comes before `plain_to` stays as it is. The rest is looked at
    -- for wide bytes and blanks other than the space once, and only where
    -- it holds one of them for each on its own; each replacement is made
    -- where what it replaces is found.)
    local _, rest_to = find(s, PLAIN_START_WITH_DIGITS, plain_to + 1)
    local rest_plain = rest_to == #s
    local wide = not rest_plain and not find(s, "^[^\192-\255]*$", plain_to + 1)
    if wide then
      if find(s, "\239\172", 1, true) then s = gsub(s, "\239\172[\128-\134]", LIGATURES) end
      if find(s, "\226\128", 1, true) then s = gsub(s, "\226\128[\152-\157]", LOOK_ALIKES) end
      if find(s, "\198\142", 1, true) or find(s, "\199\157", 1, true) or find(s, "\206\181", 1, true) then
        s = gsub(s, "[\198\199\206][\142\157\181]", LOOK_ALIKES)
      end
    end
    if not keep_digits then s = gsub(s, "%d+", "#") end
    -- No-break spaces (bookmark titles have them).
    if wide and find(s, "\194\160", 1, true) then s = gsub(s, "\194\160", " ") end
    -- (Only two blanks in a row or a blank other than the space is folded.)
    if find(s, "  ", 1, true) or not (rest_plain or find(s, SPACES_ONLY, plain_to + 1)) then
      s = gsub(s, "%s+", " ")
    end
  end
  -- (Most texts neither start nor end with a blank.)
  if BLANK_BYTES[byte(s, 1)] or BLANK_BYTES[byte(s, -1)] then return trim(s) end
  return s
end

-- The texts normalized so far, with their digits and without, while the
-- marks of a page are placed (every line of the page is compared with
-- each mark's title); nil at other times.
local NORMAL_FORMS, NORMAL_FORMS_WITH_DIGITS = nil, nil

local function normalize(s, keep_digits)
  local known = keep_digits and NORMAL_FORMS_WITH_DIGITS or NORMAL_FORMS
  if not known then return normal_form(s, keep_digits) end
  local form = known[s]
  if form then return form end
  form = normal_form(s, keep_digits)
  known[s] = form
  return form
end

-- The first code point of a UTF-8 text and the last one, as numbers.
local function first_code_point(s)
  local b1, b2, b3 = byte(s, 1, 3)
  if not b1 then return nil end
  if b1 < 0x80 then return b1 end
  if b1 < 0xE0 and b2 then return (b1 - 0xC0) * 64 + (b2 - 0x80) end
  if b1 < 0xF0 and b3 then return ((b1 - 0xE0) * 64 + (b2 - 0x80)) * 64 + (b3 - 0x80) end
  return nil
end

local function last_code_point(s)
  local i = #s
  local last = byte(s, i)
  if last and last < 0x80 then return last end  -- (most texts end in ASCII)
  -- (Most others end in a code point of three bytes, as CJK characters do.)
  if i >= 3 and last < 0xC0 then
    local b1, b2 = byte(s, i - 2, i - 1)
    if b1 >= 0xE0 and b1 < 0xF0 and b2 >= 0x80 and b2 < 0xC0 then
      return ((b1 - 0xE0) * 64 + (b2 - 0x80)) * 64 + (last - 0x80)
    end
  end
  while i > 1 do
    local b = byte(s, i)
    if b < 0x80 or b >= 0xC0 then break end
    i = i - 1
  end
  return first_code_point(sub(s, i))
end

-- Lower-case letters of the scripts a word can be hyphenated in: Latin,
-- Latin-1, Greek, Cyrillic, and the Latin ligatures.
local function is_lowercase(cp)
  if not cp then return false end
  return (cp >= 0x61 and cp <= 0x7A) or (cp >= 0xDF and cp <= 0xFF and cp ~= 0xF7)
      or (cp >= 0x3AC and cp <= 0x3CE) or (cp >= 0x430 and cp <= 0x45F)
      -- The ligatures of "ff", "fi", "fl", "ffi", "ffl", "st" that a PDF's
      -- text often keeps ("ﬁlename" goes on a sentence in lower case).
      or (cp >= 0xFB00 and cp <= 0xFB06)
end

local function is_letter(cp)
  if not cp then return false end
  return (cp >= 0x41 and cp <= 0x5A) or (cp >= 0x61 and cp <= 0x7A)
      or (cp >= 0xC0 and cp <= 0x24F and cp ~= 0xD7 and cp ~= 0xF7)
      or (cp >= 0x370 and cp <= 0x52F)
end

-- A word in capitals ("DISCLAIMED"): two letters at least, none lower-case.
local function is_capitals(word)
  local letters = 0
  for ch in string.gmatch(word, "[%z\1-\127\194-\244][\128-\191]*") do
    local cp = first_code_point(ch)
    if is_lowercase(cp) then return false end
    if is_letter(cp) then letters = letters + 1 end
  end
  return letters >= 2
end

-- Chinese and Japanese text has no blanks between words, so lines are
-- joined without one; Korean parts its words with blanks (`is_hangul`).
local function is_cjk(cp)
  if not cp then return false end
  return (cp >= 0x2E80 and cp <= 0x9FFF) or (cp >= 0xAC00 and cp <= 0xD7AF)
      or (cp >= 0xF900 and cp <= 0xFAFF) or (cp >= 0xFF00 and cp <= 0xFFEF)
end

local function is_hangul(cp)
  return cp ~= nil and ((cp >= 0xAC00 and cp <= 0xD7AF) or (cp >= 0x1100 and cp <= 0x11FF)
      or (cp >= 0x3130 and cp <= 0x318F))
end

-- The marks that tie a footnote to its place in the text: a number, or one
-- of the signs typesetters use for notes (* † ‡ § ¶), up to three times.
-- (The signs are kept one, two and three times over, as the texts they
-- may be.)
local NOTE_SIGNS = {}
for _, sign in ipairs({"*", "\226\128\160", "\226\128\161", "\194\167", "\194\182"}) do
  NOTE_SIGNS[sign], NOTE_SIGNS[sign .. sign], NOTE_SIGNS[sign .. sign .. sign] = true, true, true
end

local function is_note_marker(text)
  local t = trim(text)
  if find(t, "^%d%d?%d?$") then return true end
  return NOTE_SIGNS[t] == true
end

-- Number of code points of a UTF-8 text.
local function utf8_length(s)
  if find(s, "^[^\128-\255]*$") then return #s end
  -- One match per code point: its first byte and the continuation bytes
  -- after it (a continuation byte that follows none is not counted).
  local _, count = gsub(s, "[^\128-\191][\128-\191]*", "")
  return count
end

-- Whether a text has at most `limit` code points: a text of no more bytes
-- has no more (each code point takes a byte at least).
local function utf8_length_at_most(s, limit)
  return #s <= limit or utf8_length(s) <= limit
end

local function file_name_of(path)
  local name = match(path or "", "([^/\\]+)$") or "book"
  return (gsub(name, "%.[^.]*$", ""))
end

-- The first bytes of the bullets: a text opening with another is looked at
-- for "-" and "*" only.
local BULLET_LEADS = {}
for _, bullet in ipairs(SETTINGS.bullets) do BULLET_LEADS[byte(bullet)] = true end

-- Whether a line opens a list item with a bullet. "-" and "*" count only
-- before a blank: a line of running text may well begin with "--help".
local starts_with_bullet
do
  -- The answers so far, by text: a page's lines are asked about again and
  -- again. Once this many are kept they go, all at once: kept for good,
  -- they held the text of every line of the book.
  local ANSWERS_KEPT = 1024
  local answers, count = {}, 0

  local function opens_with_bullet(text)
    -- (Most texts open with no blank: their first byte is the one to look at.)
    local at, lead = 1, byte(text, 1)
    if BLANK_BYTES[lead] then
      at = find(text, "%S")
      if not at then return false end
      lead = byte(text, at)
    end
    if not lead then return false end
    if BULLET_LEADS[lead] then
      for _, bullet in ipairs(SETTINGS.bullets) do
        if byte(bullet) == lead and sub(text, at, at + #bullet - 1) == bullet then return true end
      end
    end
    return (lead == 45 or lead == 42) and find(text, "^[%-%*]%s", at) ~= nil
  end

  function starts_with_bullet(text)
    local known = answers[text]
    if known ~= nil then return known end
    known = opens_with_bullet(text)
    if count == ANSWERS_KEPT then answers, count = {}, 0 end
    answers[text] = known
    count = count + 1
    return known
  end
end

-- The depth of a numbered heading: "2." and "2 " 1, "2.1" 2, "2.7.1." 3,
-- and so with an appendix's letter or a roman numeral before a dot
-- ("A.1" 2, "II." 1, "VIII.3." 2); "Appendix A" 1. nil when the heading has
-- no number of that form (a longer number without a dot is a count or a
-- year: "143 minutes", "2010 and after").
local function number_depth(text)
  if find(text, "^%s*Appendix%s+%u[%s%.:]") then return 1 end
  local number = match(text, "^%s*(%d+[%.%d]*)%s+%S")
      or match(text, "^%s*(%u%.%d[%.%d]*)%s+%S")
      or match(text, "^%s*([IVXLC]+%.[%.%d]*)%s+%S")
  if not number or #number > 12 or find(number, "%.%.") then return nil end
  if not find(number, "%.") and #number > 2 then return nil end
  local _, dots = gsub(gsub(number, "%.$", ""), "%.", "")
  return min(dots + 1, 6)
end

-- An empty list, never added to: what a loop walks where there is nothing
-- (the images due before a line that has none, a page without figures).
local NO_ITEMS = {}

-- ==== 1. Reading fonts and pages ====
-- Before main runs, folivane asks analyze_font_name_ext about every font.
-- main then reads the font table (read_font_table: the body font and the
-- font headings are measured against) and, page by page, the phrases of
-- the page in reading order with the gaps between its columns
-- (read_page_phrases). The phrases go to stage 2.

-- Bold and italic from a font name such as "ABCDEF+Times-BoldItalic",
-- "Arial,Bold" or "MinionPro-It". The extractor already knows what the font
-- descriptor says; this adds what the name tells (false leaves its answer).
function analyze_font_name_ext(font_name)
  local name = string.lower(font_name or "")
  name = gsub(name, "^%a%a%a%a%a%a%+", "")  -- subset prefix
  -- The style part follows the family after '-' or ','.
  local style = match(name, "[-,]([^-,]*)$") or ""
  local bold = find(name, "bold", 1, true) ~= nil
      or find(style, "black", 1, true) ~= nil
      or find(style, "heavy", 1, true) ~= nil
      or find(style, "demi", 1, true) ~= nil
      or style == "bd"
  local italic = find(name, "italic", 1, true) ~= nil
      or find(name, "oblique", 1, true) ~= nil
      or find(name, "kursiv", 1, true) ~= nil
      or find(style, "it$") ~= nil
  -- (A gothic face is the bold of Japanese text set in mincho, and the line
  -- building keeps a letter in it apart from one in mincho; read_font_table
  -- takes it back where the text is set in no mincho.)
  if not bold then
    for _, pattern in ipairs(SETTINGS.gothic_font_names) do
      if find(name, pattern) then return true, italic end
    end
  end
  return bold, italic
end

-- Whether a font sets program code, by its name (subset prefix aside).
local function is_monospaced(font_name)
  local name = gsub(string.lower(font_name or ""), "^%a%a%a%a%a%a%+", "")
  for _, pattern in ipairs(SETTINGS.code_font_names) do
    if find(name, pattern) then return true end
  end
  return false
end

-- The fonts by (font_num, font_size), the body font: the one with the most
-- characters, unless its lines are short and another font sets the prose
-- (prose_font), and the text font headings are measured against: the body
-- font, unless that one sets code (a documented source, mostly listings);
-- then the text font whose characters take the most width (count times
-- average width: CJK letters are twice as wide), when it takes a fair share
-- of the code's, as a heading is larger than the prose, not than listings.
local function read_font_table(ebook)
  local fonts = ebook:read_fonts("order by count desc") or {}
  local by_key, by_num = {}, {}
  -- (`japanese`: whether the Japanese font with the most characters is a
  -- mincho, once one is met; `gothic`: the fonts in a gothic face that
  -- analyze_font_name_ext called bold for it alone.)
  local japanese, gothic = nil, {}
  for _, f in ipairs(fonts) do
    f.mono = is_monospaced(f.font_name)
    by_key[f.font_num .. ":" .. f.font_size] = f
    by_num[f.font_num] = by_num[f.font_num] or f
    local name = gsub(string.lower(f.font_name or ""), "^%a%a%a%a%a%a%+", "")
    for _, pattern in ipairs(SETTINGS.gothic_font_names) do
      if find(name, pattern) then
        if not find(name, "bold", 1, true) then gothic[#gothic + 1] = f end
        if japanese == nil then japanese = false end
        break
      end
    end
    if japanese == nil then
      for _, pattern in ipairs(SETTINGS.mincho_font_names) do
        if find(name, pattern) then japanese = true break end
      end
    end
  end
  if not japanese then
    for _, f in ipairs(gothic) do f.bold = false end
  end
  -- A paper whose tables of figures hold more characters than its prose
  -- (a column of numbers a cell, each a line of its own): the prose's font
  -- on as many pages, its lines far longer, is the body's. (line_width is
  -- the average width of a font's lines, page_count its pages.)
  local function prose_font(most)
    if not most or most.mono then return most end
    for k = 2, #fonts do
      local f = fonts[k]
      if f.count < SETTINGS.body_prose_share * most.count then break end
      if not f.mono and f.page_count >= most.page_count
          and f.line_width > SETTINGS.body_line_ratio * most.line_width then
        return f
      end
    end
    return most
  end
  local body = prose_font(fonts[1])
      or {font_num = -1, font_size = 12, bold = false, italic = false, space = 6}
  local text = body
  if body.mono then
    local function extent(f) return f.count * max(f.space or 0, 0) end
    local widest = nil
    for _, f in ipairs(fonts) do
      if not f.mono and (not widest or extent(f) > extent(widest)) then widest = f end
    end
    if widest and extent(widest) >= SETTINGS.body_text_share * extent(body) then text = widest end
  end
  return {by_key = by_key, by_num = by_num, body = body, text = text, styles = {},
          prose_body = body ~= fonts[1] or nil}
end

-- The lines of a page in the order they were written, for when the smart
-- reading gives nothing back, put into the columns of `phrases` as
-- read_page_phrases puts a page's phrases; gives their count. The processed
-- strings come through the fonts query: its columns carry the line's fields
-- (see the select below).
local function read_lines_in_order(ebook, page, phrases)
  local rows = ebook:read_fonts(string.format(
      "where 0 union all select id,font_num,str,0,0,font_size,page,x,y,w,baseline,h,'',id " ..
      "from t_processed_strings where page=%d order by 14", page))
  local count = 0
  for _, r in ipairs(rows or {}) do
    count = count + 1
    phrases.str[count] = r.font_name or ""
    phrases.font_num[count], phrases.font_size[count] = r.font_num, r.font_size
    phrases.x[count], phrases.y[count] = r.page_count, r.dup_page_count
    phrases.h[count] = r.line_width
    phrases.x1[count] = r.page_count + r.avg_page
    phrases.y1[count] = r.dup_page_count + r.line_width
    phrases.baseline[count] = r.space
  end
  return count
end

-- The phrases of one page in reading order (columns one after the other),
-- and the column gaps the reading found. A page's phrases are read once, as
-- its lines are built: they come as columns, each field of the i-th phrase
-- at i in the array of its name in `layout.phrases` (str, x, y, h, x1, y1,
-- baseline, font_num, font_size), which serve every page; the first result
-- is their count. (A table of 17 fields for each phrase, read once, took a
-- seventh of the work of reading the pages.) What is printed on the page
-- but no part of its text is left out (`furniture`).
local read_page_phrases
do
  -- The least count of numbers a column of line numbers holds on a page
  -- (one every fifth line of a page of forty is eight).
  local LINE_NUMBERS_LEAST = 8

  -- Whether the numbers `members` (phrase indices, by baseline) count on
  -- down the column at one pitch: each larger than the one above, the
  -- space between two numbers set apart as far as their difference says
  -- (a line's height for each) for three in four of them at least.
  local function counts_lines(members, str, baseline)
    local n = #members
    local pitches = {}
    for k = 1, n - 1 do
      local a, b = members[k], members[k + 1]
      local step = tonumber(str[b]) - tonumber(str[a])
      if step <= 0 then return false end
      pitches[k] = (baseline[b] - baseline[a]) / step
    end
    local sorted = {}
    for k = 1, #pitches do sorted[k] = pitches[k] end
    table.sort(sorted)
    local pitch = sorted[floor((#sorted + 1) / 2)]
    if pitch <= 0 then return false end
    local even = 0
    for k = 1, #pitches do
      if abs(pitches[k] - pitch) <= 0.1 * pitch then even = even + 1 end
    end
    return even >= 0.75 * #pitches
  end

  -- Marks in `drop` the phrases that are no part of the page's text:
  -- - a draft's line numbers: a column of numbers in the margin set smaller
  --   than the text, one beside every line (or every fifth), counting on
  --   down the page beside prose; a column of numbers inside the text (a
  --   table's first column) stands where other lines of the page start, a
  --   table's numbers are as large as its other cells, and the numbers of a
  --   listing's lines (which an index of the code may refer to) stand
  --   beside code: each is kept;
  -- - a watermark: words in type far larger than the text's set across its
  --   lines ("Unpublished working draft" slanted over the page), with every
  --   other phrase of their font and size.
  -- Gives whether it marked any, and the watermark's fonts and sizes as
  -- ebook:read_phrase_columns leaves them out (nil for none).
  local function furniture(phrases, count, layout, drop)
    local str, x, x1, y, y1 = phrases.str, phrases.x, phrases.x1, phrases.y, phrases.y1
    local baseline, size, font_num = phrases.baseline, phrases.font_size, phrases.font_num
    local body_size = layout.body_size
    local found = false
    -- The numbers smaller than the text, and the phrases far larger. (One
    -- pass over the page: a phrase's size tells most of them apart, and
    -- a number begins with a digit or a blank.)
    local small, large = 0.85 * body_size, 2.5 * body_size
    local numbers, larger = nil, nil
    for i = 1, count do
      local sz = size[i]
      if sz <= small then
        local s = str[i]
        local b = byte(s)
        if b and b <= 57 and (b >= 48 or b == 32) and find(s, "^%s*%d%d?%d?%d?%d?%s*$") then
          numbers = numbers or {}
          numbers[#numbers + 1] = i
        end
      elseif sz >= large then
        larger = larger or {}
        larger[#larger + 1] = i
      end
    end
    -- The numbers grouped by their right edges (a column set flush right)
    -- and by their left edges.
    if numbers and #numbers >= LINE_NUMBERS_LEAST then
      local groups = {}
      for _, i in ipairs(numbers) do
        for side = 1, 2 do
          local key = side == 1 and floor(x1[i] + 0.5) or -floor(x[i] + 0.5) - 1
          local group = groups[key]
          if not group then
            group = {}
            groups[key] = group
          end
          group[#group + 1] = i
        end
      end
      for _, members in pairs(groups) do
        if #members >= LINE_NUMBERS_LEAST then
          local member, left, right, largest = {}, math.huge, -math.huge, 0
          for _, i in ipairs(members) do
            member[i] = true
            if x[i] < left then left = x[i] end
            if x1[i] > right then right = x1[i] end
            if size[i] > largest then largest = size[i] end
          end
          -- (Every other phrase of the page stands to one side of it; of
          -- the letters beside it, more are of prose larger than the
          -- numbers than of code.)
          local before, after = true, true
          local top, bottom = math.huge, -math.huge
          for _, i in ipairs(members) do
            if baseline[i] < top then top = baseline[i] end
            if baseline[i] > bottom then bottom = baseline[i] end
          end
          local prose, code = 0, 0
          for i = 1, count do
            if not member[i] then
              if x[i] < right then before = false end
              if x1[i] > left then after = false end
              if not before and not after then break end
              if baseline[i] >= top and baseline[i] <= bottom then
                local f = layout.fonts.by_num[font_num[i]]
                if f and f.mono then
                  code = code + #str[i]
                elseif size[i] > 1.1 * largest then
                  prose = prose + #str[i]
                end
              end
            end
          end
          if (before or after) and prose > code then
            table.sort(members, function(a, b) return baseline[a] < baseline[b] end)
            if counts_lines(members, str, baseline) then
              for _, i in ipairs(members) do drop[i] = true end
              found = true
            end
          end
        end
      end
    end
    local marks, leave = nil, nil
    for _, i in ipairs(larger or NO_ITEMS) do
      local crossed = 0
      for j = 1, count do
        if j ~= i and size[j] <= 1.2 * body_size
            and min(x1[i], x1[j]) - max(x[i], x[j]) >= body_size
            and min(y1[i], y1[j]) - max(y[i], y[j]) >= 0.5 * (y1[j] - y[j]) then
          crossed = crossed + 1
          if crossed >= 2 then break end
        end
      end
      local key = font_num[i] .. "/" .. size[i]
      if crossed >= 2 and not (marks and marks[key]) then
        marks, leave = marks or {}, leave or {}
        marks[key] = true
        leave[#leave + 1] = {font_num = font_num[i], font_size = size[i]}
      end
    end
    if marks then
      for i = 1, count do
        if marks[font_num[i] .. "/" .. size[i]] then
          drop[i] = true
          found = true
        end
      end
    end
    return found, leave
  end

  read_page_phrases = function(ebook, page, layout)
    local phrases = layout.phrases
    local gaps, count = ebook:read_phrase_columns(page, layout.min_area, layout.max_gaps,
                                                  layout.unit, phrases)
    local read = count ~= nil
    if not read then count, gaps = read_lines_in_order(ebook, page, phrases), nil end
    local drop = {}
    local found, leave = false, nil
    if count > 0 then found, leave = furniture(phrases, count, layout, drop) end
    -- A watermark's words in the gutter between two columns close it: the
    -- page is read again without them (its line numbers are then found
    -- anew).
    if leave and read then
      local again_gaps, again = ebook:read_phrase_columns(page, layout.min_area, layout.max_gaps,
                                                          layout.unit, phrases, leave)
      if again then
        gaps, count, drop = again_gaps, again, {}
        found = furniture(phrases, count, layout, drop)
      end
    end
    if found then
      local kept = 0
      for i = 1, count do
        if not drop[i] then
          kept = kept + 1
          if kept < i then
            for _, column in pairs(phrases) do column[kept] = column[i] end
          end
        end
      end
      count = kept
    end
    return count, gaps
  end
end

-- ==== 2. Building lines ====
-- A page's phrases become its lines (phrases_to_lines): phrases on one
-- baseline join, a row that two columns share is split at the column's
-- edge, and each line keeps its pieces with their styles. Each line then
-- gets its first heading level from its size (heading_level); a line of
-- a printed contents (ends_in_leader) is a contents entry, never a
-- heading. A short tag in the margin is cut off its line by
-- split_margin_tags (stage 5). The lines of every page go to the stages
-- after.

-- The body text's size, which every line is measured against: set by main
-- once the fonts are read. (It is no field of each line: most lines then
-- hold 16 fields or fewer, and a table of 16 takes half the room of one of
-- 17 to 32, in memory and in the pages kept between the stages.)
local BODY_SIZE = 0

-- Phrases that follow each other on one line become one line made of
-- styled pieces. A piece is bold, italic or monospaced where the body text
-- is not, and its font's blank width tells a gap between words from a
-- touching phrase.
local function style_of(fonts, font_num, font_size)
  -- One style per font and size, made when first asked for.
  local sizes = fonts.styles[font_num]
  if not sizes then
    sizes = {}
    fonts.styles[font_num] = sizes
  end
  local style = sizes[font_size]
  if style then return style end
  local f = fonts.by_key[font_num .. ":" .. font_size] or fonts.by_num[font_num]
  local body = fonts.body
  style = {
    bold = f ~= nil and f.bold and not body.bold,
    italic = f ~= nil and f.italic and not body.italic,
    mono = f ~= nil and f.mono and not fonts.text.mono,
    space = (f and f.space and f.space > 0) and f.space or body.space,
  }
  sizes[font_size] = style
  return style
end

-- The left edges of the page's columns: the right edges of the column
-- gaps the reading found, and where lines of the page start again and again.
local function column_starts_of(lines, gaps)
  local starts, counts = {}, {}
  for _, gap in ipairs(gaps or {}) do
    -- (`left`: text anywhere right of the gap after a line that ends at
    -- its left edge, a full line of the column before, begins the next
    -- column too: the indented first line of a paragraph there; not a
    -- short piece, a page number of a contents entry or a table's cell.)
    starts[#starts + 1] = {x = gap.x1, gap = SETTINGS.column_split_gap_chars / 2, left = gap.x}
    -- The gaps at one right edge are one gutter, from the top of the
    -- highest to the foot of the lowest (`band_top`, `band_bottom`): the
    -- reading finds none beside the lines of a column that stick out into
    -- the gutter, and their rows of both columns read as one line.
    local top, bottom = gap.y, gap.y1
    for _, other in ipairs(gaps) do
      if abs(other.x1 - gap.x1) <= 1 then
        top, bottom = min(top, other.y), max(bottom, other.y1)
      end
    end
    gap.band_top, gap.band_bottom = top, bottom
  end
  -- Such a line starts inside a gap and reaches on past it (a date set
  -- before the entries of its column): where it starts, its column starts.
  for _, gap in ipairs(gaps or {}) do
    for k = 1, #lines do
      local line = lines[k]
      local cw = max(line.char_width, 1)
      if line.x > gap.x and line.x < gap.x1 - 1.5 * cw and line.x1 > gap.x1 + cw
          and line.y >= gap.band_top and line.y1 <= gap.band_bottom then
        local known = false
        for e = 1, #starts do
          if abs(starts[e].x - line.x) <= 1.5 * cw then known = true end
        end
        if not known then
          starts[#starts + 1] = {x = line.x, gap = SETTINGS.column_split_gap_chars / 2}
        end
      end
    end
  end
  local needed = SETTINGS.column_start_lines
  -- (A line that starts where the line before starts, most lines, is
  -- counted at the place that one was: the first place found for it is
  -- the same.)
  local last_x, last_cw, last_place = nil, nil, nil
  for k = 1, #lines do
    local line = lines[k]
    local cw = line.char_width
    if 1 > cw then cw = 1 end  -- (math.max's comparison)
    local x = line.x
    local place = nil
    if x == last_x and cw == last_cw then
      place = last_place
    else
      local v = x / cw + 0.5
      local bin = (v >= 1 and v < FLOOR_EXACT_BELOW) and v - v % 1 or floor(v)
      -- Lines whose characters differ in width may share a step at edges
      -- some characters apart (a column's edge and the text of its list
      -- items): in each step the starts are counted apart by their places.
      local places = counts[bin]
      if not places then
        places = {}
        counts[bin] = places
      end
      for q = 1, #places do
        local off = x - places[q].x
        if off < 0 then off = -off end  -- (math.abs, without the call)
        if off <= 1.5 * cw then
          place = places[q]
          break
        end
      end
      if not place then
        place = {x = x, count = 0}
        places[#places + 1] = place
      end
      last_x, last_cw, last_place = x, cw, place
    end
    local count = place.count + 1
    place.count = count
    -- The indents of a listing's lines are no columns: where only lines
    -- wholly in the code font start, no column starts (a justified line of
    -- text, its blanks stretched wide, keeps its words), and a comment set
    -- at a listing's indent in a line of code stays in its line.
    if not place.text then
      local pieces = line.pieces
      for q = 1, #pieces do
        if not pieces[q].mono then
          place.text = true
          break
        end
      end
    end
    if not place.made and count >= needed and place.text then
      place.made = true
      starts[#starts + 1] = {x = line.x, gap = SETTINGS.column_split_gap_chars, lines = true}
    end
  end
  if #starts == 0 then return nil end
  -- Worth a look only when a line has a piece at one of them. (Most
  -- pieces follow a gap narrower than any edge asks for.)
  local least_gap = starts[1].gap
  for e = 2, #starts do
    if starts[e].gap < least_gap then least_gap = starts[e].gap end
  end
  for j = 1, #lines do
    local line = lines[j]
    local pieces = line.pieces
    if pieces[2] then
      local cw = line.char_width
      if 1 > cw then cw = 1 end  -- (math.max's comparison)
      local least, reach = least_gap * cw, 1.5 * cw
      for k = 2, #pieces do
        local piece = pieces[k]
        local gap = piece.gap
        if gap >= least then
          local x = piece.x
          for e = 1, #starts do
            local edge = starts[e]
            local off = x - edge.x
            if off < 0 then off = -off end  -- (math.abs, without the call)
            if (off <= reach or (edge.left and x > edge.x and x - gap <= edge.left + cw
                                    and x - gap >= edge.left - 2 * cw))
                and gap >= edge.gap * cw then
              return starts
            end
          end
        end
      end
    end
  end
  return nil
end

-- Rows of a page's two columns read as one line each (the reading order
-- may take rows on one baseline together): the lines split at a column's
-- edge are put back in column order, the lines left of the edge first,
-- then those at or right of it. Where the edge is only where lines start
-- again and again (no gap the reading found), the rows of a table or of a
-- list of terms (an option's name with its description beside it) reach it
-- too, but they are read row by row already: their left parts are short
-- cells, where a column's lines run on to near its edge. Those stay in
-- their order, and the rows of a table are whole again (`join_onto` puts a
-- line's pieces onto the line before).
local function in_column_order(lines, join_onto)
  -- How many of the page's lines were split where each split line was (a
  -- table's rows, many; a drawing's labels, a row or two at one place).
  local split_here = {}
  for a = 1, #lines do
    local line = lines[a]
    local edge = line.split_left
    if edge then
      local reach, n = 1.5 * line.char_width, 0
      for b = 1, #lines do
        local other = lines[b].split_left
        if other and other - edge <= reach and edge - other <= reach then n = n + 1 end
      end
      split_here[line] = n
    end
  end
  -- A table whose cells right of the edge wrap (a key and its value left
  -- of it, their description of several lines right of it) may have full
  -- left cells too, but they stand a row apart: each split off its row's
  -- first line, lines of the right cell alone between one row and the
  -- next. The lines of a column, or of an example's source, follow one
  -- another, and not every one of them is split. Whether lines[i..j] (in
  -- line order) are such rows, split at `edge`; and how many left lines
  -- are not split there.
  local function rows_apart_in(i, j, edge)
    local size = 0
    for k = i, j do
      if lines[k].font_size > size then size = lines[k].font_size end
    end
    local lefts, rights = {}, {}
    for k = i, j do
      local line = lines[k]
      if line.font_size < 0.8 * size then
        -- (A tag in the margin beside a row is no cell of it.)
      elseif line.x < edge - 2 * line.char_width then
        lefts[#lefts + 1] = line
      else
        rights[#rights + 1] = line.baseline
      end
    end
    local apart, alone = 0, 0
    for a = 1, #lefts - 1 do
      local low, high = lefts[a], lefts[a + 1]
      local half = 0.5 * (low.y1 - low.y)
      for b = 1, #rights do
        if rights[b] > low.baseline + half and rights[b] < high.baseline - half then
          apart = apart + 1
          break
        end
      end
    end
    for a = 1, #lefts do
      if not lefts[a].split_left then alone = alone + 1 end
    end
    -- (A head may stand right over the first row.)
    return apart >= 2 and 2 * apart >= #lefts - 1 and alone == 0, alone
  end
  -- The lines from lines[i] on that are split or stand right of `edge`,
  -- put in the order of their baselines (left to right on one baseline)
  -- where they are rows a row apart: the index of the last; else nil, the
  -- lines left as they were. (Lines found no such rows are not asked
  -- about again: a page in two columns holds one long run of them.)
  local tried_to = 0
  local function rows_in_baseline_order(i, edge)
    if i <= tried_to then return nil end
    local last = i
    while lines[last + 1] and (lines[last + 1].split_left
                               or lines[last + 1].x >= edge - 2 * lines[last + 1].char_width) do
      last = last + 1
    end
    tried_to = last
    if last < i + 3 then return nil end
    local saved, place = {}, {}
    for k = i, last do
      saved[#saved + 1] = lines[k]
      place[lines[k]] = k
    end
    local order = {}
    for k = 1, #saved do order[k] = saved[k] end
    table.sort(order, function(a, b)
      local half = 0.5 * min(a.y1 - a.y, b.y1 - b.y)
      if abs(a.baseline - b.baseline) >= half then return a.baseline < b.baseline end
      if a.x ~= b.x then return a.x < b.x end
      return place[a] < place[b]
    end)
    for k = 1, #order do lines[i + k - 1] = order[k] end
    if rows_apart_in(i, last, edge) then return last end
    for k = 1, #saved do lines[i + k - 1] = saved[k] end
    return nil
  end
  local out, count = {}, 0
  local table_edges = {}
  local i = 1
  while i <= #lines do
    if lines[i].split_left then
      local edge = lines[i].split_left
      local at_starts = lines[i].split_at_starts
      local j = i + 1
      -- Where the reading found a gap at the edge, it may have read such a
      -- table's left cells before the right cells' lines under their first
      -- ones: the lines from here on that are split or stand right of the
      -- edge are its rows when, in the order of their baselines, they stand
      -- a row apart; they are read so.
      local sorted_rows = not at_starts and rows_in_baseline_order(i, edge)
      if sorted_rows then j = sorted_rows end
      -- The run goes on over the lines of either column below it. (At line
      -- starts, a line that reaches across the edge (a term with a long
      -- description beside it, a line of the page's width) stands in
      -- neither and ends it. So does one set apart below a run of an
      -- example's source beside its output (every line split there is
      -- code): the paragraph after the example.)
      local source = lines[i].all_mono
      while not sorted_rows and lines[j + 1] and lines[j + 1].baseline >= lines[j].baseline - 1
          and (lines[j + 1].split_left or lines[j + 1].x >= edge - 2 * lines[j + 1].char_width
               or lines[j].split_left or lines[j].x >= edge - 2 * lines[j].char_width)
          and not ((at_starts or source and lines[j + 1].y - lines[j].y1
                                             > lines[j + 1].y1 - lines[j + 1].y)
                   and not lines[j + 1].split_left
                   and lines[j + 1].x < edge - 2 * lines[j + 1].char_width
                   and lines[j + 1].x1 > edge + lines[j + 1].char_width) do
        j = j + 1
        if lines[j].split_left and not lines[j].all_mono then source = false end
      end
      -- A column's split lines mostly run on to two thirds of the way from
      -- where the column starts to the edge (a paragraph's last line may
      -- not); a table's or a list's left cells mostly stop short of that.
      local start = edge
      for k = i, j do
        local line = lines[k]
        if line.x < edge - 2 * line.char_width and line.x < start then start = line.x end
      end
      local splits, full = 0, 0
      for k = i, j do
        local line = lines[k]
        if line.split_left then
          splits = splits + 1
          if line.x1 - start >= (edge - start) * 2 / 3 then full = full + 1 end
        end
      end
      local rows_apart = false
      if at_starts then
        -- (A later run of the table, after a row that the reading kept on
        -- one line, is read as the first was.)
        local alone
        rows_apart, alone = rows_apart_in(i, j, edge)
        if rows_apart then
          table_edges[#table_edges + 1] = edge
        else
          for e = 1, #table_edges do
            if abs(table_edges[e] - edge) < 1 then rows_apart = alone == 0 end
          end
        end
      end
      if not sorted_rows and (not at_starts or (2 * full >= splits and not rows_apart)) then
        for k = i, j do
          local line = lines[k]
          if line.x < edge - 2 * line.char_width then
            count = count + 1
            out[count] = line
          end
        end
        for k = i, j do
          local line = lines[k]
          if line.x >= edge - 2 * line.char_width then
            count = count + 1
            out[count] = line
          end
        end
      else
        local k = i
        while k <= j do
          local line, after = lines[k], lines[k + 1]
          count = count + 1
          out[count] = line
          -- (The line split off a line comes right after it, from where it
          -- was split. A row or two split at one place, a drawing's labels
          -- as often as a table's, are left as they are: a drawing's labels
          -- are looked for line by line.)
          -- (The rows of a table of keys join only their cells at the
          -- edge: a tag beside a row stays a line of its own.)
          if line.split_left and split_here[line] >= 3 and k < j
              and after.x == line.split_left
              and not ((sorted_rows or rows_apart)
                       and abs(line.split_left - edge) > 2 * line.char_width) then
            line.split_left, line.split_at_starts = nil, nil
            -- (A row of a table whose cells wrap, told above: the lines of
            -- its wrapped cell go on with it.)
            line.wrapping_row = (sorted_rows or rows_apart) and true or nil
            join_onto(line, after)
            k = k + 1
          end
          k = k + 1
        end
      end
      i = j + 1
    else
      count = count + 1
      out[count] = lines[i]
      i = i + 1
    end
  end
  return out
end

-- (The texts of a line's pieces, for their concatenation: one list serves
-- every line.)
local LINE_PARTS = {}

local function phrases_to_lines(ebook, fonts, phrases, count, gaps, page)
  local concat = table.concat
  -- The signs that open a comment in a listing's line, as words of their own.
  local COMMENT_SIGNS = {["#"] = true, ["//"] = true, ["/*"] = true, ["%"] = true}
  -- The pieces of `line` go on at the end of `host`, a blank between them
  -- where they stand apart.
  local function join_onto(host, line)
    local cw = line.char_width or 1
    local pieces, gap = host.pieces, line.x - host.x1
    local tail = pieces[#pieces]
    if gap > 0.2 * cw and not BLANK_BYTES[byte(tail.text, -1)] then
      tail.text = tail.text .. " "
    end
    line.pieces[1].gap = gap
    for q = 1, #line.pieces do pieces[#pieces + 1] = line.pieces[q] end
    if line.x1 > host.x1 then host.x1 = line.x1 end
    if line.y < host.y then host.y = line.y end
    if line.y1 > host.y1 then host.y1 = line.y1 end
    if line.font_size > host.font_size then host.font_size = line.font_size end
    if line.main_size > host.main_size then
      host.main_size, host.baseline = line.main_size, line.baseline
    end
  end
  -- The phrases in line order, those on one line joined; lines with a
  -- piece at a column's edge after a wide gap hold two columns' rows: the
  -- second result, when there are such lines, has them split there.
  -- (ebook:build_lines tells its rules: work on every phrase of a page,
  -- done outside the script.)
  local lines, split = ebook:build_lines(phrases, count, page, fonts, style_of, BODY_SIZE,
                                         is_note_marker, column_starts_of, gaps)
  if split then lines = in_column_order(split, join_onto) end
  -- A raised piece (a note's mark, the raised letter of a logo) stands
  -- above its line's top, and the reading order may then put the rest of
  -- the line, from that piece on, after lines further down: the mark leaves
  -- its sentence and its note goes unlinked. A line that begins where an
  -- earlier line on its baseline ends (a blank's width apart at most, or
  -- inside the box of that line's last piece, which may take in the mark,
  -- though not at its start: the raised A of a logo at a line's end is
  -- kerned back into its L, less than half a blank past the L's left edge),
  -- one of the two set smaller there, goes back onto it; so does the text of a
  -- note whose mark, set apart on its own, comes right before it.
  do
    -- (The lines kept so far by their baselines to the nearest whole
    -- number: a line where it is the only one, most often, else a list.)
    local by_baseline, kept, count = {}, {}, 0
    for j = 1, #lines do
      local line = lines[j]
      local cw = line.char_width or 1
      local first = line.pieces[1]
      local host = nil
      local v = line.baseline + 0.5
      local key = (v >= 1 and v < FLOOR_EXACT_BELOW) and v - v % 1 or floor(v)
      for d = -1, 1 do
        local list = by_baseline[key + d]
        if list then
          local single = list.pieces and list
          for q = 1, single and 1 or #list do
            local other = single or list[q]
            local gap = line.x - other.x1
            local last = other.pieces[#other.pieces]
            if not host and gap <= 1.5 * cw and line.x > last.x + 0.4 * cw
                and abs(line.baseline - other.baseline) < 0.3 * (line.y1 - line.y)
                and (first.size < line.main_size or last.size < other.main_size) then
              host = other
            end
          end
        end
      end
      local previous = kept[count]
      -- (The text is looked at last: most lines are told by their places.)
      if not host and previous and #previous.pieces == 1
          and previous.main_size < line.main_size and line.baseline > previous.baseline
          and line.baseline - previous.baseline < 0.6 * (line.y1 - line.y)
          and line.x - previous.x1 > -0.5 * cw and line.x - previous.x1 <= 1.5 * cw
          and is_note_marker(previous.text) then
        host = previous
      end
      if host then
        join_onto(host, line)
      else
        count = count + 1
        kept[count] = line
        local list = by_baseline[key]
        if not list then
          by_baseline[key] = line
        elseif list.pieces then
          by_baseline[key] = {list, line}
        else
          list[#list + 1] = line
        end
      end
    end
    if count < #lines then lines = kept end
  end
  for j = 1, #lines do
    local line = lines[j]
    local pieces = line.pieces
    local n = #pieces
    if n > 1 then
      local parts = LINE_PARTS
      local all_bold, all_mono = true, true
      local small, baseline = 0.9 * line.main_size, line.baseline
      for k = 1, n do
        local piece = pieces[k]
        parts[k] = piece.text
        -- (A piece's styles are looked at only while every piece so far
        -- has them.)
        if all_bold and not piece.bold then all_bold = false end
        if all_mono and not piece.mono then all_mono = false end
        -- A raised mark: a footnote's, or an exponent ("10^9"). (Only a
        -- raised piece says so: the others are left without the field.)
        -- (Marks of several notes at one place are raised as one: "9,10".)
        if piece.size < small and baseline - piece.baseline > 0.25 * piece.h
            and (is_note_marker(piece.text) or find(piece.text, "^%s*%d%d?%d?,[%d,]*%d%s*$")) then
          piece.raised = true
        end
      end
      line.text = n == 2 and parts[1] .. parts[2] or concat(parts, "", 1, n)
      -- A listing's line that opens with its number in a smaller font
      -- ("1448" before "\fi") is a line of code all the same, and so are
      -- its lines that hold the guards of a documented source
      -- ("<*article>", set as "⟨∗article⟩" in the text's font).
      if not all_mono and pieces[1].size < line.main_size
          and find(pieces[1].text, "^%s*%d+%s*$") then
        -- (Most such lines hold only code after the number: nothing else
        -- to look at.)
        local other = nil
        for k = 2, n do
          local piece = pieces[k]
          if not piece.mono then
            other = other or {}
            other[#other + 1] = piece.text
          end
        end
        if other then
          local rest = gsub(concat(other), "\226\159\168.-\226\159\169", "")
          all_mono = not find(rest, "%S")
        else
          all_mono = true
        end
      end
      -- A command's synopsis displayed on a line of its own
      -- ("\makebox[width][pos]{text}"): the code font with the names of its
      -- arguments in italics, a word or two each, in its brackets, is a
      -- listing's line all the same, and the text after it begins anew; so
      -- is one whose arguments are named in angle brackets in the text's
      -- font, at about the text's size ("\contentsline{⟨kind⟩}{⟨text⟩}").
      -- (A row of a table of symbols, a command and its sign, is none.)
      if not all_mono and byte(pieces[1].text) == 92 and pieces[1].mono
          and find(line.text, "[%[{%(]") then
        all_mono = true
        -- (The pieces of a name in brackets may break anywhere, a bracket
        -- join the code font's piece beside it, a brace of the code join
        -- the name: "⟨r" "ep⟩", "kind⟩", "page⟩}". The pieces of neither
        -- font are looked at together, as far as the code font's next.)
        local run = nil
        for k = 2, n + 1 do
          local piece = pieces[k]
          if piece and not piece.mono and not (piece.italic and not piece.bold
                                               and piece.size >= small
                                               and not find(piece.text, "%S%s+%S+%s+%S")) then
            run = run and run .. piece.text or piece.text
          elseif run then
            local rest = gsub(run, "\226\159\168[^\226]-\226\159\169", "")
            rest = gsub(gsub(rest, "^[^\226]-\226\159\169", ""), "\226\159\168", "")
            -- (A drawing's labels, set small, may name a command so too.)
            local named = rest ~= run and line.main_size >= 0.8 * BODY_SIZE
            if find(rest, named and "[^%s{}%[%]%(%)%*,]" or "%S") then
              all_mono = false
              break
            end
            run = nil
          end
        end
      end
      -- So is a listing's line whose comment is set in the text's font
      -- ("x <- runif(10)    # Shown and run."): code up to the comment's
      -- sign, the sign in the code font too. (A sign that opens the line is
      -- no comment's: an index's entry for the sign itself.)
      if not all_mono and pieces[1].mono then
        local k = 2
        while pieces[k].mono do k = k + 1 end
        local code = k > 2 and concat(parts, "", 1, k - 1) or parts[1]
        local before, sign = match(code, "(%S)%s+(%S+)%s*$")
        if before and COMMENT_SIGNS[sign] then all_mono = true end
      end
      line.all_bold, line.all_mono = all_bold or nil, all_mono or nil
    elseif line.text == "#" then
      -- A line of nothing but a script's comment sign, in whatever font
      -- (a text file printed as it is): an empty comment of a listing,
      -- which the line under it never goes on from.
      line.all_mono = true
    end
  end
  return lines
end

-- Whether a line holds a piece of code set clearly smaller than its
-- largest piece: the source of an example beside the text it typesets.
local function shows_code_beside_output(line)
  local largest = 0
  for k = 1, #line.pieces do
    local piece = line.pieces[k]
    largest = max(largest, piece.size or 0)
  end
  for k = 1, #line.pieces do
    local piece = line.pieces[k]
    if piece.mono and (piece.size or 0) < 0.85 * largest then return true end
  end
  return false
end

-- (The least of the heading ratios: a line below it, most lines, is told
-- with one comparison.)
local LEAST_HEADING_RATIO = min(SETTINGS.heading1_ratio, SETTINGS.heading2_ratio,
                                SETTINGS.heading3_ratio)

local function heading_level(line, body)
  local size = body.font_size
  if 1 > size then size = 1 end  -- (math.max's comparison)
  local ratio = line.font_size / size
  if ratio < LEAST_HEADING_RATIO then return 0 end
  -- A line of text that holds a name set larger (a package's name in
  -- another face) is no heading: it opens in the text's size, most of its
  -- bytes are set in it, and they make three words at least. (A heading in
  -- small capitals opens with a larger capital; "Chapter" in the text's
  -- size before a larger number is fewer words.)
  local pieces = line.pieces
  local least = LEAST_HEADING_RATIO * size
  if #pieces > 1 and (pieces[1].size or least) < least then
    local small, large, words = 0, 0, 0
    for k = 1, #pieces do
      local piece = pieces[k]
      local text = piece.text
      if (piece.size or least) < least then
        small = small + #text
        for _ in string.gmatch(text, "%S+") do words = words + 1 end
      else
        large = large + #text
      end
    end
    if small > large and words >= 3 then return 0 end
  end
  if ratio >= SETTINGS.heading1_ratio then return 1 end
  if ratio >= SETTINGS.heading2_ratio then return 2 end
  if ratio >= SETTINGS.heading3_ratio then return 3 end
  return 0
end

-- A table of contents entry ends in a dot leader and a page number; the
-- next entry is a paragraph of its own even when this one fills the line.
local PAGE_NUMBER_END = byte_set("0123456789ivxlc")

local function ends_in_leader(text)
  if not PAGE_NUMBER_END[last_non_blank_byte(text)] then return false end
  -- The leader is read from the end, in the reversed text, by a pattern
  -- anchored there: the number, then four dots with at most blanks between
  -- them. (A search for the leader in the text would try every start.)
  return find(string.reverse(text), "^%s*[%divxlc]+%s*%.%s*%.%s*%.%s*%.") ~= nil
end

-- ==== 3. Running lines and footnotes ====
-- With every page read, the lines that repeat at the top or the foot of
-- the pages (running headers, footers, page numbers) are marked running
-- (mark_running_lines), and the footnotes at the foot of a page are
-- found and tied to their marks (find_footnotes). Both leave the text
-- flow: main sets them aside before the columns are put in order, and
-- stage 8 writes each note at the end of its mark's chapter.

local function is_page_number(text)
  local t = string.lower(trim(text))
  return find(t, "^[%-%s]*%d+[%-%s]*$") ~= nil
      or find(t, "^[%-%s]*[ivxlc]+[%-%s]*$") ~= nil
      or find(t, "^page%s+%d+") ~= nil
      or find(t, "^%d+%s*/%s*%d+$") ~= nil
      or find(t, "^%d+%s+of%s+%d+$") ~= nil
end

-- Merges the runs of `order` whose keys rise (run r starts at
-- order[starts[r]], the last one ends at order[count]) two by two until one
-- is left, and gives the list it makes; nil when two keys are equal or do
-- not compare (the order of such keys is left to the sort).
local function merged_runs(order, starts, runs, keys, count)
  local from, to = order, {}
  while runs > 1 do
    local next_starts, merged = {}, 0
    for r = 1, runs, 2 do
      local i, cut = starts[r], starts[r + 1] or count + 1
      local j, stop = cut, starts[r + 2] or count + 1
      merged = merged + 1
      next_starts[merged] = i
      local k = i
      while i < cut and j < stop do
        local a, b = from[i], from[j]
        local key_a, key_b = keys[a], keys[b]
        if key_a < key_b then
          to[k], i = a, i + 1
        elseif key_b < key_a then
          to[k], j = b, j + 1
        else
          return nil
        end
        k = k + 1
      end
      while i < cut do to[k], i, k = from[i], i + 1, k + 1 end
      while j < stop do to[k], j, k = from[j], j + 1, k + 1 end
    end
    from, to, starts, runs = to, from, next_starts, merged
  end
  return from
end

-- The lines of a page in rows from top to bottom: lines on one baseline
-- (a header on the left, its page number on the right) share a row. The
-- rows are given as the lines' indexes in their order (`order`), where
-- each row starts in it (`firsts`), the rows' baselines and the number of
-- rows: row r holds order[firsts[r]] up to the line before
-- order[firsts[r + 1]] (or the last line). (Lists of numbers: no table for
-- each row.)
local rows_of
do
  -- The list's own order, 1, 2, 3 ... (read only; it grows with the
  -- longest page).
  local IN_LIST_ORDER = {}

  -- The rows of the lines taken in `order`: where each starts in it, their
  -- baselines and their number. A line starts a new row when it stands too
  -- far below the row before for that row to take it in. Without `order`
  -- the lines are taken as listed, and the answer is nil once a baseline
  -- does not rise above the one before.
  local function rows_in(lines, order, count)
    local firsts, baselines = {}, {}
    local rows, row_baseline, previous = 0, nil, nil
    for k = 1, count do
      local line = lines[order and order[k] or k]
      local baseline = line.baseline
      if not order then
        if k > 1 and not (previous < baseline) then return nil end
        previous = baseline
      end
      local h = line.y1 - line.y
      if h < 1 then h = 1 end
      if rows == 0 or not (baseline - row_baseline < 0.3 * h) then
        rows = rows + 1
        row_baseline = baseline
        firsts[rows], baselines[rows] = k, baseline
      end
    end
    return firsts, baselines, rows
  end

  rows_of = function(lines)
    local count = #lines
    -- Most pages: the baselines rise from line to line, none shared. Their
    -- order is the list's own, and their rows are made as they are read.
    local firsts, baselines, rows = rows_in(lines, nil, count)
    if firsts then
      for i = #IN_LIST_ORDER + 1, count do IN_LIST_ORDER[i] = i end
      return IN_LIST_ORDER, firsts, baselines, rows
    end
    local order, keys = {}, {}
    local starts, runs = {1}, 1
    for i = 1, count do
      order[i], keys[i] = i, lines[i].baseline
      if i > 1 and not (keys[i - 1] < keys[i]) then
        runs = runs + 1
        starts[runs] = i
      end
    end
    -- Baselines that rise in a few runs (a page of two columns, its header
    -- and footer), none shared: the runs are merged. A shared baseline (or
    -- one that does not compare) is left to the sort.
    local merged = merged_runs(order, starts, runs, keys, count)
    if merged then
      order = merged
    else
      for i = 1, count do order[i] = i end
      table.sort(order, function(a, b) return keys[a] < keys[b] end)
    end
    firsts, baselines, rows = rows_in(lines, order, count)
    return order, firsts, baselines, rows
  end
end

-- The lines of a page that can be running: the first (or last) rows of the
-- page, inside the top (or bottom) band. `apart` is set when they stand
-- apart from the rest of the page by more than a paragraph break: only such
-- lines count as running for their repeated text, so the body's own first
-- line never does, even when its text opens several pages (the "}" of a
-- listing). The outermost row, the only place a page number stands, is a
-- candidate in any case (`outermost`).
local function band_candidates(lines, page_height, spacing)
  local order, firsts, baselines, rows = rows_of(lines)
  local band = SETTINGS.running_band * page_height
  local min_gap = SETTINGS.running_gap_ratio * spacing
  local result = {}
  -- (The place in `order` after row r's last line.)
  local count = #lines
  local function row_end(r) return firsts[r + 1] or count + 1 end
  local function take(first, step, side, in_band)
    if not firsts[first] or not in_band(first) then return end
    local last = nil  -- the innermost row of the block set apart
    for count = 1, SETTINGS.running_lines do
      local at = first + (count - 1) * step
      if not firsts[at] or not in_band(at) then break end
      local next_baseline = baselines[at + step]
      if not next_baseline or abs(next_baseline - baselines[at]) > min_gap then
        last = at
        break
      end
    end
    for k = first, last or first, step do
      for q = firsts[k], row_end(k) - 1 do
        local i = order[q]
        result[#result + 1] = {index = i, key = side .. "|" .. normalize(lines[i].text),
                               outermost = k == first, apart = last ~= nil}
      end
    end
  end
  take(1, 1, "top", function(r)
    for q = firsts[r], row_end(r) - 1 do
      if lines[order[q]].y1 > band then return false end
    end
    return true
  end)
  if rows > 1 then
    take(rows, -1, "bottom", function(r)
      for q = firsts[r], row_end(r) - 1 do
        if lines[order[q]].y < page_height - band then return false end
      end
      return true
    end)
  end
  return result
end

-- The band candidates of a page for mark_running_lines, taken while the
-- page's lines are at hand: each with a copy of what the marking reads of
-- its line (`line`: one copy for a line that is a candidate at the top and
-- at the bottom), and the page's number of lines. The marking then needs
-- no page's lines; mark_running_lines gives back what it decided.
--
-- Beside them, the tabs at the side of the page: a letter or number or two,
-- or a heading, standing to the left or the right of every other line of
-- the page, as an index's row of letters in a frame beside its columns
-- (with the frame's title) or a chapter's thumb tab at the page's edge;
-- where the same one stands at one place on several pages, it is no text
-- either. A tab on the baseline of a line of the text, set apart from it
-- at its start or end by a wide gap, is one too (`piece`: the line's first
-- or last piece), and only that piece leaves the line.
--
-- So are the lines of a strip at the page's left or right edge (a slide's
-- side bar), whatever their length, by their text and their place across
-- the page (`side`). One of them on the baseline of a line of the text,
-- read as one line with it, is the part of that line in the strip after
-- (or before) a wide blank: a candidate of its own (`pieces`: the first
-- and last of its pieces), with its own copy. (Not in the top or bottom
-- band: a slide's navigation bar across the page is one line, which names
-- the section a slide opens.)
local function running_candidates(lines, page_height, spacing, page_width)
  local list = band_candidates(lines, page_height, spacing)
  local parts = nil
  if page_width > 0 then
    local inner = SETTINGS.running_side * page_width
    local outer = page_width - inner
    local band = SETTINGS.running_band * page_height
    -- (A word at least: not a formula's number at the right edge, "(5)",
    -- nor a listing's comment sign at the left, which repeat at their
    -- places as well.)
    local function wordy(text)
      return find(text, "%a%a%a") or find(text, "[\128-\255][\128-\255][\128-\255][\128-\255]"
                                               .. "[\128-\255][\128-\255]")
    end
    -- (The pieces `from` to `to` of lines[i] as a part.)
    local function add_part(i, line, from, to)
      local pieces, size, texts = line.pieces, 0, {}
      for q = from, to do
        texts[#texts + 1] = pieces[q].text
        if pieces[q].size > size then size = pieces[q].size end
      end
      local text = table.concat(texts)
      if not wordy(text) then return end
      parts = parts or {}
      parts[#parts + 1] = {
        index = i, side = true, apart = true, pieces = {from, to}, texts = texts,
        key = "side|" .. floor(pieces[from].x / spacing) .. "|" .. normalize(text),
        line = {baseline = pieces[from].baseline or line.baseline, font_size = size, text = text}}
    end
    local foot = page_height - band
    for i = 1, #lines do
      local line = lines[i]
      local x, x1 = line.x, line.x1
      if x1 <= inner or x >= outer then
        if wordy(line.text) then
          list[#list + 1] = {index = i, side = true, apart = true,
                             key = "side|" .. floor(x / spacing) .. "|" .. normalize(line.text)}
        end
      -- (A line of one piece has no part to cut: most lines.)
      elseif #line.pieces >= 2 and (x < outer and x1 > outer or x < inner and x1 > inner)
          and line.y > band and line.y1 < foot then
        local pieces = line.pieces
        local n = #pieces
        local wide = 2 * max(line.char_width or 1, 1)
        -- (The first wide blank into the right strip, the last one out of
        -- the left: one part at each edge at most.)
        local tail, head = nil, nil
        for k = 2, n do
          local piece = pieces[k]
          if piece.gap >= wide then
            if piece.x >= outer then
              tail = tail or k
            elseif piece.x - piece.gap <= inner then
              head = k - 1
            end
          end
        end
        if head then add_part(i, line, 1, head) end
        -- (Some of the line's pieces stay between the two parts.)
        if tail and tail > (head or 0) + 1 then add_part(i, line, tail, n) end
      end
    end
  end
  local function is_short(text)
    return #text <= 12 and not find(text, "%s%S") and utf8_length_at_most(trim(text), 3)
  end
  local left, right, tabs = math.huge, -math.huge, nil
  local heading_size = SETTINGS.heading3_ratio * BODY_SIZE
  for k = 1, #lines do
    local line = lines[k]
    local text = line.text
    if line.font_size > heading_size or (#text <= 12 and is_short(text)) then
      tabs = tabs or {}
      tabs[#tabs + 1] = {k, nil, line.x, line.x1, text}
    else
      local x, x1, pieces = line.x, line.x1, line.pieces
      local n = #pieces
      -- (A piece's end is where the next one starts, its gap back; the
      -- reading may have put a tab first on its line, right of the rest.
      -- A line of one piece has none to cut.)
      local cut_first, cut_last = false, false
      local first, second, last
      if n >= 2 then
        local wide = 2 * (line.char_width or 0.5 * BODY_SIZE)
        first, second, last = pieces[1], pieces[2], pieces[n]
        cut_last = abs(last.gap) >= wide and is_short(last.text)
        cut_first = (n >= 3 or not cut_last) and abs(second.gap) >= wide
            and is_short(first.text)
      end
      if cut_first or cut_last then
        x, x1 = math.huge, -math.huge
        for q = cut_first and 2 or 1, cut_last and n - 1 or n do
          local piece_x1 = q < n and pieces[q + 1].x - pieces[q + 1].gap or line.x1
          if pieces[q].x < x then x = pieces[q].x end
          if piece_x1 > x1 then x1 = piece_x1 end
        end
        tabs = tabs or {}
        if cut_last then tabs[#tabs + 1] = {k, n, last.x, line.x1, last.text} end
        if cut_first then
          tabs[#tabs + 1] = {k, 1, first.x, second.x - second.gap, first.text}
        end
      end
      if x < left then left = x end
      if x1 > right then right = x1 end
    end
  end
  for _, tab in ipairs(tabs or NO_ITEMS) do
    local k, piece, x, x1, text = tab[1], tab[2], tab[3], tab[4], tab[5]
    if x1 <= left or x >= right then
      list[#list + 1] = {index = k, piece = piece, apart = true, tab = true,
                         key = "tab|" .. trim(text) .. "|" .. floor(x / 4 + 0.5)}
    end
  end
  local copies = {}
  for _, c in ipairs(list) do
    local key = c.piece and c.index .. ":" .. c.piece or c.index
    local copy = copies[key]
    if not copy then
      local line = lines[c.index]
      local piece = c.piece and line.pieces[c.piece]
      copy = piece and {baseline = piece.baseline or line.baseline, font_size = piece.size,
                        text = piece.text}
          or {baseline = line.baseline, font_size = line.font_size, tag = line.tag,
              text = line.text, running = line.running}
      copies[key] = copy
    end
    c.line = copy
  end
  for k = 1, parts and #parts or 0 do list[#list + 1] = parts[k] end
  return {count = #lines, list = list}
end

-- Marks running the lines of a page that mark_running_lines found so
-- (`running`: what the marking left of the page's candidates, nil for none).
-- A tab found on a line of the text ({line's place, piece}) leaves that
-- line, which then gets its styles and its heading level (`level_of`) anew
-- without it.
local function set_running_lines(lines, running, level_of)
  local cuts = nil
  for k = 1, running and #running or 0 do
    local at = running[k]
    if type(at) == "table" then
      local line = lines[at[1]]
      -- (A piece of a side bar's part leaves only a line of the text that
      -- still holds it there.)
      local piece = line and line.pieces[at[2]]
      if not at[3] or (piece and piece.text == at[3] and not line.running) then
        cuts = cuts or {}
        cuts[line] = cuts[line] or {}
        cuts[line][at[2]] = true
      end
    else
      local line = lines[at]
      if not line.running then line.running = true end
    end
  end
  for line, cut in pairs(cuts or NO_ITEMS) do
    local pieces = line.pieces
    local n = #pieces
    local kept, x, x1, size = {}, math.huge, -math.huge, 0
    local bold, mono = true, true
    for q = 1, n do
      local piece = pieces[q]
      if not cut[q] then
        local piece_x1 = q < n and pieces[q + 1].x - pieces[q + 1].gap or line.x1
        kept[#kept + 1] = piece
        if piece.x < x then x = piece.x end
        if piece_x1 > x1 then x1 = piece_x1 end
        if piece.size > size then size = piece.size end
        if not piece.bold then bold = false end
        if not piece.mono then mono = false end
      end
    end
    kept[1].gap = 0
    kept[#kept].text = without_trailing_blanks(kept[#kept].text)
    local parts = {}
    for q = 1, #kept do parts[q] = kept[q].text end
    line.pieces, line.text, line.x, line.x1 = kept, table.concat(parts), x, x1
    line.font_size = size
    if line.main_size > size then line.main_size = size end
    line.all_bold, line.all_mono = line.all_bold or bold or nil, line.all_mono or mono or nil
    level_of(line)
  end
end

-- Marks line.running on every line that repeats at one place at the top or
-- bottom of several pages (digits aside, so "Page 3" and "Page 4" repeat),
-- and on page numbers at the page's edge. Headings never count: a chapter
-- title at the top of several pages is text. The place matters: a short
-- line of the body (a "[Constant]" at the foot of a definition) may end
-- several pages too, but not at the same height on each. Works on the
-- pages' running_candidates (`candidates_of`, by page), whose line copies
-- it marks, and then leaves each page only the places of its lines found
-- running (nil for none), which set_running_lines carries to the lines:
-- the copies, a few for every page, are let go before the pages are
-- settled.
local function mark_running_lines(candidates_of, page_count, body_size, spacing)
  local tolerance = max(1, spacing / 4)
  local function place_key(c, line, shift)
    return c.key .. "|" .. (floor(line.baseline / tolerance + 0.5) + shift)
  end
  local pages_at = {}
  local text_pages = 0
  for page = 1, page_count do
    local candidates = candidates_of[page]
    if candidates.count > 0 then text_pages = text_pages + 1 end
    local seen = {}
    for _, c in ipairs(candidates.list) do
      local key = place_key(c, c.line, 0)
      if c.apart and not seen[key] then
        seen[key] = true
        pages_at[key] = (pages_at[key] or 0) + 1
      end
    end
  end
  -- Pages with the text of `c` at its place, a quarter line up or down.
  local function pages_with(c, line)
    local count = 0
    for shift = -1, 1 do count = count + (pages_at[place_key(c, line, shift)] or 0) end
    return count
  end
  local min_pages = SETTINGS.running_min_pages
  if text_pages < 2 * min_pages then min_pages = 2 end
  local min_slot_pages = max(min_pages, SETTINGS.running_slot_share * text_pages)
  -- Places (band, baseline, size) where running lines were found, with the
  -- number of pages that have one there.
  local slots = {}
  local function slot_key(c, line)
    return sub(c.key, 1, 3) .. "|" .. floor(line.baseline + 0.5) .. "|" .. line.font_size
  end
  -- (The slots of the running lines found at each place, band and
  -- baseline, one per size.)
  local slots_at = {}
  local function spot_key(c, line)
    return sub(c.key, 1, 3) .. "|" .. floor(line.baseline + 0.5)
  end
  -- (The pages with a line set smaller than the text at the top, apart
  -- from the body, at each place, band, baseline and size: see below.)
  local small_heads = {}
  local below_text = 0.95 * body_size
  for page = 1, page_count do
    local list = candidates_of[page].list
    local seen = nil
    for _, c in ipairs(list) do
      local line = c.line
      if c.apart and c.outermost and line.font_size <= below_text
          and byte(c.key, 1) == 116 then  -- ("t": the top band's)
        local key = slot_key(c, line)
        seen = seen or {}
        if not seen[key] then
          seen[key] = true
          small_heads[key] = (small_heads[key] or 0) + 1
        end
      end
      -- (A tag cut off a line of the text, "959" beside a paragraph's last
      -- line at the page's foot, is no page number.)
      local small = line.font_size <= body_size * SETTINGS.heading3_ratio and not line.tag
      if small and c.outermost and is_page_number(line.text) then
        line.running = true
      elseif (small or c.tab) and c.apart
          and pages_with(c, line) >= (c.side and min_slot_pages or min_pages) then
        line.running = true
      end
    end
    for _, c in ipairs(list) do
      local line = c.line
      -- (A tab, or a line of a side bar, counts only at its own place,
      -- with its own text.)
      if line.running and not c.tab and not c.side then
        local key = slot_key(c, line)
        if not slots[key] then
          local spot = spot_key(c, line)
          local sizes = slots_at[spot] or {}
          slots_at[spot] = sizes
          sizes[#sizes + 1] = key
        end
        slots[key] = (slots[key] or 0) + 1
      end
    end
  end
  -- A header that names its chapter changes from chapter to chapter, so a
  -- short chapter's header repeats too seldom; it still stands exactly where
  -- the running lines of most other pages stand. (The first body line also
  -- stands at one place on every page, but it is no candidate: the gap
  -- between it and the header is wider than the body's line spacing.)
  for page = 1, page_count do
    local running, count = nil, 0
    for _, c in ipairs(candidates_of[page].list) do
      local line = c.line
      if not line.running and (slots[slot_key(c, line)] or 0) >= min_slot_pages then
        line.running = true
      end
      -- A paper's header changes from page to page (its title over odd
      -- pages, its authors over even ones, the section in force), each of
      -- its texts on too few pages to repeat; but it is set smaller than
      -- the text, at the page's top, apart from the body, at one place on
      -- a good share of the pages. (Not at the foot: a note of one line
      -- stands at the text's foot, apart and smaller, on many pages.)
      if not line.running and c.apart and c.outermost and line.font_size <= below_text
          and (small_heads[slot_key(c, line)] or 0) >= min_slot_pages then
        line.running = true
      end
      -- A header that opens in the code font, set a little larger than the
      -- text's (an index page's first and last entries, "\addtocontents"
      -- and "arrow"), stands where the others stand, in its own size.
      if not line.running and c.apart then
        for _, key in ipairs(slots_at[spot_key(c, line)] or NO_ITEMS) do
          local size = tonumber(match(key, "[^|]*$"))
          if slots[key] >= min_slot_pages and abs(line.font_size - size) <= 0.1 * size then
            line.running = true
            break
          end
        end
      end
      if line.running then
        running = running or {}
        count = count + 1
        if c.pieces then
          -- (Each piece of a side bar's part, with its text: the part
          -- leaves its line only where the line still holds it.)
          for q = c.pieces[1], c.pieces[2] do
            running[count] = {c.index, q, c.texts[q - c.pieces[1] + 1]}
            count = count + 1
          end
          count = count - 1
        else
          running[count] = c.piece and {c.index, c.piece} or c.index
        end
      end
    end
    candidates_of[page] = running
  end
end

-- The marker a footnote's first line opens with: a raised piece, or a first
-- word that is a marker with text after it ("1 The note."). nil otherwise.
local function opening_marker(line)
  local first = line.pieces[1]
  if first.raised and is_note_marker(first.text) then return trim(first.text) end
  local word = match(line.text, "^%s*(%S+)%s*%S")
  if word and is_note_marker(word) then return word end
  return nil
end

-- Finds the footnotes of one page. A footnote is a line smaller than the
-- body text, at the foot of its column (no larger line below its top in its
-- extent), that opens with the marker of a raised mark in the larger text
-- of the page; the small lines right after it at the foot go on with it.
-- The note's lines leave the flow (line.in_note, so a paragraph broken by
-- the notes at a page end goes on), and the mark's piece gets the note.
-- Notes are appended to `notes` in page order. A note whose mark is not on
-- its page takes the mark of the page before that no note there took (a
-- mark at the foot of a page whose note the typesetter moved on): the marks
-- a page leaves are handed on in `left`. The marks of several notes at one
-- place ("9,10") are one raised piece: each of its numbers takes its note
-- (piece.notes, in the order of the numbers).
local function find_footnotes(lines, body_size, notes, left)
  -- A footnote's text is set smaller than the body's: its main size is
  -- below this.
  local small = 0.95 * body_size
  local marks, mark_tops = {}, {}
  for k = 1, #lines do
    local line = lines[k]
    if not line.running and not (line.main_size < small) then
      local pieces = line.pieces
      -- (A line set apart into cells, a table's row, may have its notes
      -- under the table. Asked only of a line with a mark: most have none.)
      local row_like = nil
      for q = 1, #pieces do
        local piece = pieces[q]
        if piece.raised then
          if is_note_marker(piece.text) then
            marks[#marks + 1] = piece
            if row_like == nil then
              local wide = SETTINGS.item_gap_chars * (line.char_width or body_size)
              row_like = false
              for r = 2, #pieces do
                if pieces[r].gap >= wide and not pieces[r].raised then
                  row_like = true
                  break
                end
              end
            end
            if row_like then mark_tops[piece] = line.y end
          elseif find(piece.text, "^%s*%d%d?%d?,[%d,]*%d%s*$") then
            local at = 0
            for number in string.gmatch(piece.text, "%d+") do
              at = at + 1
              marks[#marks + 1] = {text = number, list = piece, at = at}
            end
          end
        end
      end
    end
  end
  local earlier = left.marks or {}
  left.marks = marks
  if #marks == 0 and #earlier == 0 then return end
  local count = #lines
  -- Whether no larger line stands below lines[at] in its extent. (Any one
  -- will do: the lines after it are looked at first, where one below it
  -- mostly stands, then those before it.)
  local function at_foot(at)
    local line = lines[at]
    local y, x, x1 = line.y, line.x, line.x1
    for step = 1, count - 1 do
      local k = at + step
      if k > count then k = k - count end
      local other = lines[k]
      if other.y > y and other.x < x1 and other.x1 > x and not other.running
          and not (other.main_size < small) then
        return false
      end
    end
    return true
  end
  local current = nil
  for k = 1, count do
    local line = lines[k]
    if not line.running then
      local note_line = line.main_size < small and at_foot(k)
      local marker = note_line and opening_marker(line)
      -- A table's notes stand under the table, not at the page's foot: a
      -- small line that opens with a raised mark that a row of a table
      -- above it on the page holds is a note all the same, and so are the
      -- small lines close under it (`current.under`). (An author's mark
      -- over an affiliation set under the names is no such note.)
      local under = false
      if not note_line and line.main_size < small and line.pieces[1].raised then
        local opening = opening_marker(line)
        for i = 1, opening and #marks or 0 do
          local m = marks[i]
          if not m.note and trim(m.text) == opening and mark_tops[m] and mark_tops[m] < line.y then
            note_line, marker, under = true, opening, true
            break
          end
        end
      end
      local mark = nil
      if marker then
        for i = 1, #marks do
          local m = marks[i]
          if not m.note and trim(m.text) == marker then
            mark = m
            break
          end
        end
        for i = #earlier, 1, -1 do
          local m = earlier[i]
          if mark then break end
          if not m.note and trim(m.text) == marker then mark = m end
        end
      end
      if mark then
        current = {marker = marker, lines = {line}, under = under}
        mark.note = current
        if mark.list then
          mark.list.notes = mark.list.notes or {}
          mark.list.notes[mark.at] = current
        end
        notes[#notes + 1] = current
        line.in_note = true
      elseif current and line.y > current.lines[#current.lines].y
          and (note_line or (current.under and line.main_size < small
                             and line.y - current.lines[#current.lines].y1 < line.y1 - line.y)) then
        current.lines[#current.lines + 1] = line
        line.in_note = true
      else
        current = nil
      end
    end
  end
end

-- ==== 4. Pictures and figures ====
-- The drawn regions the extractor found become pictures, unless they are
-- too small or the shading behind text; a drawing takes the lines of its
-- labels out of the text, and pictures close together make one figure.
-- Figures holds the steps main calls: renderer_of_drawings while the pages
-- are read, is_shading_behind_text, take_labels and join after the running
-- lines, of_labels and crop_wanted with the columns, then crop_regions and
-- crop_taken once the words are learnt (stage 7). The pictures of each page
-- go to write_page (stage 8) in the page's kept record.

-- A line of text this short can be a drawing's label.
local LABEL_MAX_CHARS = 40

-- The figures: which drawn regions are pictures, which lines are their
-- labels, which pictures make one drawing, and the cutting of a drawing
-- out of its page with its labels. (One table, not a local for each
-- function: the main chunk may hold only so many locals.) main sets
-- Figures.page_area, the page's area in pixels, and Figures.page_width (each
-- nil when unknown), before the pages are read.
local Figures = {}
do
  -- Whether a drawn region is only the shading or the frame behind some
  -- lines of text: the extractor cuts regions out of a page rendered without
  -- its text, so the picture would be an empty box. A line counts when most
  -- of its box lies inside the region (a listing's lines may reach a little
  -- past their shading). The text either fills the region (it spans most of
  -- its height or covers a good share of its area) or leaves no band in it
  -- taller than two lines empty: a drawing with a few labels has such bands.
  -- The pieces of `line` that lie wholly between `left` and `right`, as a
  -- line of their own (text, box, size); nil when none does. A piece ends
  -- where the gap before the next one begins, the last one with its line.
  function Figures.part_over(line, left, right)
    local pieces, part = line.pieces, nil
    for k = 1, #pieces do
      local piece, after = pieces[k], pieces[k + 1]
      local x1 = after and after.x - after.gap or line.x1
      if piece.x >= left and x1 <= right then
        if part then
          part.text, part.x1 = part.text .. piece.text, x1
          part.all_mono = part.all_mono and piece.mono == true
        else
          part = {text = piece.text, x = piece.x, x1 = x1, y = line.y, y1 = line.y1,
                  baseline = line.baseline,
                  main_size = piece.size, all_mono = piece.mono == true}
        end
      end
    end
    return part
  end

  -- An example's source and its output set side by side, each in a box of
  -- its own: a part of the output on the baseline of a line of the source
  -- (a fraction's part, a sum's limit, an index) was joined to it across
  -- the gap between the boxes. A line that opens with code and whose last
  -- few signs, set apart by a wide gap and in no code font, lie inside a
  -- drawn region that the code lies outside of is split there: the
  -- output's part becomes a line of its own after the source's.
  local function line_of_pieces(line, pieces, x, x1)
    local parts, all_bold, all_mono, size = {}, true, true, 0
    for k = 1, #pieces do
      local piece = pieces[k]
      parts[k] = piece.text
      if not piece.bold then all_bold = false end
      if not piece.mono then all_mono = false end
      if piece.size > size then size = piece.size end
    end
    return {pieces = pieces, x = x, x1 = x1, y = line.y, y1 = line.y1, baseline = line.baseline,
            page = line.page, font_size = size, main_size = size, char_width = line.char_width,
            text = without_trailing_blanks(table.concat(parts)), all_bold = all_bold,
            all_mono = all_mono, level = 0, running = line.running, in_note = line.in_note,
            column_left = nil}
  end
  Figures.line_of_pieces = line_of_pieces

  -- `line` cut before its piece `at` into two lines: the pieces before it
  -- (the trailing blanks of the last dropped) and the rest.
  function Figures.cut_line(line, at)
    local pieces, left, right = line.pieces, {}, {}
    for q = 1, #pieces do
      if q < at then left[q] = pieces[q] else right[q - at + 1] = pieces[q] end
    end
    local first, last = right[1], left[#left]
    left[#left] = {text = without_trailing_blanks(last.text), x = last.x, gap = last.gap,
                   size = last.size, bold = last.bold, italic = last.italic, mono = last.mono,
                   raised = last.raised}
    right[1] = {text = first.text, x = first.x, gap = 0, size = first.size, bold = first.bold,
                italic = first.italic, mono = first.mono, raised = first.raised}
    return line_of_pieces(line, left, line.x, first.x - first.gap),
        line_of_pieces(line, right, first.x, line.x1)
  end

  -- Text in two columns parted by a thin drawn rule inside a frame (a
  -- figure's panels, each box a page: "Widow" over the lines of a
  -- paragraph left of the rule, "Orphan" over another right of it): the
  -- page joins a line of each column that share a baseline into one line
  -- across the rule. Such a line is cut at the rule, and the lines of the
  -- frame are read a column at a time, the left one first. Only where each
  -- column also holds two lines or more with nothing beside them across
  -- the rule: the rows of a ruled table hold cells on both sides. Rules
  -- at one place, one under the other, part one pair of columns (panels
  -- stacked as pages are).
  function Figures.split_at_rules(lines, regions)
    if not regions then return end
    local rules = nil
    for _, region in ipairs(regions) do
      if region.w <= 4 and region.h >= 8 * region.w then
        local joined = false
        for _, rule in ipairs(rules or NO_ITEMS) do
          if abs(rule.x - region.x) <= 2 and region.y <= rule.y1 + 4 and rule.y <= region.y1 + 4 then
            rule.y, rule.y1 = min(rule.y, region.y), max(rule.y1, region.y1)
            joined = true
          end
        end
        if not joined then
          rules = rules or {}
          rules[#rules + 1] = {x = region.x, x1 = region.x1, y = region.y, y1 = region.y1}
        end
      end
    end
    for _, rule in ipairs(rules or NO_ITEMS) do
      -- The frame: the regions the rule stands inside.
      local left_edge, right_edge = nil, nil
      for _, region in ipairs(regions) do
        if region.x < rule.x and region.x1 > rule.x1 and region.y < rule.y1
            and region.y1 > rule.y then
          left_edge, right_edge = min(left_edge or region.x, region.x),
              max(right_edge or region.x1, region.x1)
        end
      end
      local members, at_rule = {}, 0.5 * (rule.x + rule.x1)
      for k = 1, left_edge and #lines or 0 do
        local line = lines[k]
        local half, middle = 0.5 * (line.y1 - line.y), 0.5 * (line.x + line.x1)
        if not line.running and line.y1 >= rule.y - half and line.y <= rule.y1 + half
            and middle >= left_edge and middle <= right_edge then
          members[#members + 1] = k
        end
      end
      -- (A line may end in a blank that reaches over the rule.)
      local left_only, right_only, cuts = 0, 0, {}
      for _, k in ipairs(members) do
        local line = lines[k]
        local slack = 0.5 * max(line.char_width or 1, 1)
        if line.x1 <= at_rule + slack then
          left_only = left_only + 1
        elseif line.x >= at_rule - slack then
          right_only = right_only + 1
        else
          local pieces, at = line.pieces, nil
          for q = 2, #pieces do
            if pieces[q].x >= rule.x1 and pieces[q].x - pieces[q].gap <= rule.x then at = q end
          end
          if not at then
            cuts = nil
            break
          end
          cuts[k] = at
        end
      end
      if cuts and next(cuts) and left_only >= 2 and right_only >= 2 then
        local left, right = {}, {}
        for _, k in ipairs(members) do
          local line = lines[k]
          if cuts[k] then
            local a, b = Figures.cut_line(line, cuts[k])
            left[#left + 1], right[#right + 1] = a, b
          elseif line.x + line.x1 <= 2 * at_rule then
            left[#left + 1] = line
          else
            right[#right + 1] = line
          end
        end
        local by_top = function(a, b) return a.y < b.y end
        table.sort(left, by_top)
        table.sort(right, by_top)
        for m = #members, 1, -1 do table.remove(lines, members[m]) end
        local at = members[1]
        for _, line in ipairs(left) do
          table.insert(lines, at, line)
          at = at + 1
        end
        for _, line in ipairs(right) do
          table.insert(lines, at, line)
          at = at + 1
        end
      end
    end
  end

  function Figures.split_at_frames(lines, regions)
    if not regions then return end
    local k = 1
    while k <= #lines do
      local line = lines[k]
      local pieces = line.pieces
      if pieces[2] and pieces[1].mono and line.level == 0 then
        local cw = max(line.char_width or 1, 1)
        local slack = 0.5 * (line.y1 - line.y)
        local at = nil
        for q = 2, #pieces do
          local piece = pieces[q]
          if not at and not piece.mono and piece.gap >= SETTINGS.frame_split_gap_chars * cw then
            for _, region in ipairs(regions) do
              if line.x < region.x and piece.x >= region.x and line.x1 <= region.x1
                  and line.y >= region.y - slack and line.y1 <= region.y1 + slack then
                at = q
                break
              end
            end
          end
        end
        if at then
          -- (Only a part of a formula: a whole line of the output beside
          -- its source, a row of a table of both, stays as it is, unless
          -- the source lies in a box of its own too: its shading, left of
          -- the output's frame.)
          local rest = {}
          for q = at, #pieces do rest[#rest + 1] = pieces[q].text end
          if not utf8_length_at_most(without_glyph_markers(table.concat(rest)),
                                     SETTINGS.formula_part_chars) then
            local boxed = false
            local output_x = pieces[at].x
            for _, region in ipairs(regions) do
              if region.x <= line.x and region.x1 < output_x
                  and region.x1 >= output_x - pieces[at].gap
                  and line.y >= region.y - slack and line.y1 <= region.y1 + slack then
                boxed = true
                break
              end
            end
            if not boxed then at = nil end
          end
        end
        if at then
          local source, output = Figures.cut_line(line, at)
          output.formula_part = true
          -- (The source keeps the line's own table: marks and notes found
          -- on it stay with it.)
          for key, value in pairs(source) do line[key] = value end
          table.insert(lines, k + 1, output)
        end
      end
      k = k + 1
    end
  end

  -- The characters of `line` by their size: all of them but those set
  -- larger than the body, those set at most `ratio` of the body's size, and
  -- those set larger than the body. A line no larger than the body is told
  -- by its main size; only a larger one is looked at piece by piece.
  function Figures.sizes_of(line, ratio)
    local limit, size = ratio * BODY_SIZE, line.main_size
    local pieces = line.pieces
    if size <= BODY_SIZE or not pieces then
      local count = #line.text
      if size > BODY_SIZE then return 0, 0, count end
      return count, size <= limit and count or 0, 0
    end
    local chars, small, large = 0, 0, 0
    for k = 1, #pieces do
      local piece = pieces[k]
      local count = #piece.text
      if piece.size > BODY_SIZE then
        large = large + count
      else
        chars = chars + count
        if piece.size <= limit then small = small + count end
      end
    end
    return chars, small, large
  end

  -- Whether `image` is the drawn mark of a list's item (a slide's square
  -- bullet, a ball): about as wide as high (an arrow beside the name of
  -- the space it spans is part of its drawing), no taller than the line it
  -- opens, the line starting right of it within a line's height, its
  -- middle at the line's height, and another region of its size standing
  -- at its left edge on the page (`images`): the marks of a list. Such a
  -- mark is no picture, and the short item beside it no label of one (once
  -- "Box;" went into a picture of the marks and out of the text), nor are
  -- such items a drawing's labels (line.item_mark).
  local function is_item_mark(image, lines, images)
    local w, h = image.w, image.h
    if w > 2 * SETTINGS.min_image_size or h > 2 * SETTINGS.min_image_size
        or 4 * abs(w - h) > max(w, h) then
      return false
    end
    local twin = false
    for _, other in ipairs(images) do
      if other ~= image and abs(other.x - image.x) <= 1 and abs(other.w - w) <= 1
          and abs(other.h - h) <= 1 then
        twin = true
        break
      end
    end
    if not twin then return false end
    local middle = image.y + h / 2
    for _, line in ipairs(lines) do
      local height = line.y1 - line.y
      if line.x > image.x1 and line.x - image.x1 <= height and middle > line.y
          and middle < line.y1 and h <= height + 2 and w <= 1.5 * height then
        line.item_mark = true
        return true
      end
    end
    return false
  end

  -- `regions`, when given, are the page's drawn regions: a picture drawn
  -- inside this one (a logo on a disc) owns the lines whose middle lies on
  -- it, which tell nothing of this region; a drawing whose text lies apart
  -- from such a picture, with bands empty of text, is one figure with all
  -- its text as its labels, however long a line or in whatever font (a
  -- label's title, authors and address over its logo). A region of half
  -- the page or more is the page's background, no such drawing.
  local function is_shading_behind_text(image, lines, spacing, regions)
    if image.type ~= 1 then return false end
    local inside, covered = {}, 0
    local image_x, image_x1, image_y, image_y1 = image.x, image.x1, image.y, image.y1
    local nested, size = nil, SETTINGS.min_image_size
    -- (Asked only of a region that is shading by its text alone: a picture
    -- stays one.)
    if regions and image.w > size and image.h > size
        and image.w * image.h < 0.5 * (Figures.page_area or 0) then
      if not is_shading_behind_text(image, lines, spacing) then return false end
      for _, other in ipairs(regions) do
        if other.w >= size and other.h >= size and other.x >= image_x
            and other.x1 <= image_x1 and other.y >= image_y and other.y1 <= image_y1
            and other.w * other.h < 0.9 * image.w * image.h then
          -- (Only a picture that owns a line tells. Whether one is a
          -- picture is asked once for each region of the page.)
          if other.picture_alone == nil then
            local owns = false
            for k = 1, #lines do
              local line = lines[k]
              local cx, cy = 0.5 * (line.x + line.x1), 0.5 * (line.y + line.y1)
              if cx >= other.x and cx <= other.x1 and cy >= other.y and cy <= other.y1 then
                owns = true
                break
              end
            end
            local copy = {x = other.x, y = other.y, w = other.w, h = other.h, x1 = other.x1,
                          y1 = other.y1, type = other.type}
            -- (A slide or a page shown in miniature on a drawn background
            -- is text in a frame, no picture drawn on another.)
            other.picture_alone = owns and not is_shading_behind_text(copy, lines, spacing)
                and not copy.miniature
          end
          if other.picture_alone then
            nested = nested or {}
            nested[#nested + 1] = other
          end
        end
      end
      if not nested then return true end
    end
    if nested then
      local apart = {}
      for _, line in ipairs(lines) do
        local within, cx, cy = false, 0.5 * (line.x + line.x1), 0.5 * (line.y + line.y1)
        for _, other in ipairs(nested) do
          within = within or (cx >= other.x and cx <= other.x1 and cy >= other.y and cy <= other.y1)
        end
        if not within then apart[#apart + 1] = line end
      end
      lines = apart
    end
    for k = 1, #lines do
      local line = lines[k]
      -- (The overlap as math.min and math.max would give it, by the
      -- comparisons they make: this runs for every line and region. A line
      -- wholly above or below the region, most lines, overlaps it by no
      -- height: its sides are not read.)
      local y, y1 = line.y, line.y1
      if (y < image_y1 and y1 > image_y) or y1 < y then
        local x, x1 = line.x, line.x1
        local right, left, bottom, top = x1, x, y1, y
        if image_x1 < right then right = image_x1 end
        if image_x > left then left = image_x end
        if image_y1 < bottom then bottom = image_y1 end
        if image_y > top then top = image_y end
        local w, h = right - left, bottom - top
        if w > 0.5 * (x1 - x) and h > 0.5 * (y1 - y) then
          inside[#inside + 1] = line
          covered = covered + w * h
        elseif w > 0 and h > 0.5 * (y1 - y) and image_y1 - image_y <= 1.5 * (y1 - y)
            and line.pieces[2] then
          -- A tab's word on a slide shares its baseline with the first line
          -- of the box beside it: the line reaches far past the tab, but its
          -- pieces over the region, no taller than the line, are the tab's
          -- text. (A taller box, a frame around an example's output beside
          -- its source, is judged by its lines as a whole.)
          local part = Figures.part_over(line, image_x, image_x1)
          if part then
            inside[#inside + 1] = part
            covered = covered + (part.x1 - part.x) * h
          end
        end
      end
    end
    if #inside == 0 then
      -- A bar or a rule: too flat (or too narrow) to hold a picture, such as
      -- the end of a listing's shading carried over to the next page.
      local short, long = min(image.w, image.h), max(image.w, image.h)
      return short <= 1.5 * spacing and long >= 4 * short
    end
    -- A page shown in miniature: lines of text all set far smaller than
    -- the body, none of them code, in a frame. It is a picture whose lines
    -- are all its labels. So is a slide in miniature, whose title may come
    -- near the body's size: a frame of a slide's shape, its text mostly
    -- that small and none of it larger than the body.
    -- (A letter's logo, a sign or two set large on a page in miniature, is
    -- none of its text: a few such signs leave it a page in miniature.)
    local small, chars, small_chars, large = #inside >= 2, 0, 0, 0
    for _, line in ipairs(inside) do
      if line.all_mono then
        small = false
        break
      end
      local line_chars, line_small, line_large =
          Figures.sizes_of(line, SETTINGS.miniature_size_ratio)
      chars, small_chars, large = chars + line_chars, small_chars + line_small, large + line_large
    end
    if large > SETTINGS.miniature_logo_share * chars then small = false end
    local shape = SETTINGS.slide_shape
    if small and small_chars < chars then
      small = #inside >= 3 and image.w >= shape[1] * image.h and image.w <= shape[2] * image.h
          and small_chars >= SETTINGS.slide_small_share * chars
    end
    if small then
      image.miniature = true
      return false
    end
    -- A chart or a diagram: labels scattered over it (a few short lines of
    -- text, none of them code) that cover little of it. Notes written into
    -- a chart's plot area (a few words a line, stacked into a short column
    -- beside a curve) cover more of it, though less than the text of a
    -- shaded box does, and no line reaches half across it, as the lines of
    -- a framed paragraph or list do; a region of half the page or more is
    -- the page's background (a slide's), no chart.
    local short, mono = 0, false
    local narrow = image.w * image.h < 0.5 * (Figures.page_area or math.huge)
    local small_area = narrow
    for _, line in ipairs(inside) do
      if line.all_mono then
        mono = true
      elseif utf8_length_at_most(line.text, LABEL_MAX_CHARS) then
        short = short + 1
      end
      if line.x1 - line.x > 0.5 * image.w then narrow = false end
    end
    if #inside >= 3 and short == #inside and (covered < 0.1 * image.w * image.h
        or (narrow and covered < SETTINGS.shading_area_share * image.w * image.h)) then
      return false
    end
    -- A grid numbered along its edges, or a schematic with its names set
    -- at both ends of a row: the page joins each row of labels into one
    -- line whose signs cover little of it (a quarter at most; a formula
    -- with its number at the right edge covers more), or leaves each
    -- number at an edge a line of its own. When most lines are such, the
    -- region is the drawing, and all its lines are its labels, however
    -- long.
    if #inside >= 3 and small_area and not mono then
      local scattered = 0
      for _, line in ipairs(inside) do
        local pieces = line.pieces
        if find(line.text, "^%s*%d%d?%s*$") then
          scattered = scattered + 1
        elseif pieces and pieces[2] then
          local ink = 0
          for k = 1, #pieces do
            local after = pieces[k + 1]
            ink = ink + (after and after.x - after.gap or line.x1) - pieces[k].x
          end
          if ink < SETTINGS.scattered_label_share * (line.x1 - line.x) then
            scattered = scattered + 1
          end
        end
      end
      if 2 * scattered > #inside then
        image.labelled = true
        return false
      end
    end
    table.sort(inside, function(a, b) return a.y < b.y end)
    local top, bottom, band = inside[1].y, inside[1].y1, inside[1].y - image.y
    -- A displayed formula sets its parts on baselines of their own, a
    -- fraction's over and under the line, a sum's limits under and over
    -- it: lines that overlap each other. The box of an example's output
    -- that holds such, beside the lines of its source in the code font,
    -- cannot be read as text: it is a picture. (The lines of a listing on
    -- its shading are no such parts, nor two long lines of a page shown in
    -- miniature.)
    -- (A part of the output split off a line of its source beside it,
    -- split_at_frames, is a formula's part already: one overlap tells.)
    local stacked, needed = 0, SETTINGS.formula_stacked_lines
    if inside[1].formula_part then needed = 1 end
    for k = 2, #inside do
      local line, above = inside[k], inside[k - 1]
      if line.formula_part then needed = 1 end
      if line.y < bottom and line.baseline ~= above.baseline
          and not line.all_mono and not above.all_mono
          and (utf8_length_at_most(line.text, SETTINGS.formula_part_chars)
               or utf8_length_at_most(above.text, SETTINGS.formula_part_chars)) then
        stacked = stacked + 1
      end
      band = max(band, inside[k].y - bottom)
      bottom = max(bottom, inside[k].y1)
    end
    if stacked >= needed then
      for k = 1, #lines do
        local line = lines[k]
        if line.all_mono and line.x1 <= image_x and line.y < image_y1 and line.y1 > image_y then
          return false
        end
      end
    end
    band = max(band, image.y1 - bottom)
    if nested and band > 2 * spacing then
      -- (Its lines are set centred on it, as a label's are: lines set at
      -- an edge of a region that holds a picture are text beside the
      -- picture, a caption or a listing, in a frame drawn around both.)
      local centred, middle = true, 0.5 * (image_x + image_x1)
      for _, line in ipairs(inside) do
        centred = centred and abs(0.5 * (line.x + line.x1) - middle) <= 0.1 * image.w
      end
      if centred then
        image.labelled, image.holds_picture = true, true
        return false
      end
    end
    -- Two labels of a diagram, one over it and one under it (the names of
    -- two circles above them and of what they share below), span its
    -- height, but leave a band of more than two lines empty between them:
    -- a drawing, as the chart's three labels or more above.
    if band > 2 * spacing and short == #inside and covered < 0.1 * image.w * image.h then
      return false
    end
    return min(bottom, image.y1) - max(top, image.y) >= SETTINGS.shading_text_share * image.h
        or covered >= SETTINGS.shading_area_share * image.w * image.h
        or band <= 2 * spacing
  end

  -- The labels of a drawing: the page cuts its pictures without their text,
  -- so a chart's numbers, axis names and key arrive as lines of their own. A
  -- short line inside the picture's box is a label of it, and so is one just
  -- beside it (up to `reach` away) that holds no word of four letters or more
  -- (a tick's number, an axis name), where a sentence or a caption would.
  -- Chinese, Japanese and Korean letters are no %a, and their words are
  -- not told apart so (a box's name in a Chinese diagram runs on for six
  -- characters): a line of theirs that a full stop ends is a sentence's
  -- last line, no label.
  -- Lines of a listing are never labels, but for a line in the code font
  -- inside a drawing that holds a picture of its own (holds_picture). The
  -- labels leave the text flow (no paragraph, no heading) and go with
  -- their picture, in reading order.
  -- Whether `line` is a label of `image` (a line already taken is none).
  local function is_label_of(image, line, reach)
    local code = line.all_mono
    if line.running or (code and not image.holds_picture) then return false end
    -- A glyph drawn as an image (a piece of a tall brace) is one sign of
    -- the label, not the length of its marker.
    local text = line.text
    if find(text, "$$IMGBEGIN", 1, true) then text = gsub(text, "%$%$IMGBEGIN.-%$%$IMGEND", "#") end
    -- (A label may reach past the drawing's edge by a little of its own
    -- height: a logo's lettering drawn with a shadow; or, a short one,
    -- stand half in it: a chart's note that the page's lines join to
    -- the scale's number beside the axis, "0.3 proportional".)
    local slack = 0.25 * (line.y1 - line.y)
    local inside = line.x >= image.x - slack and line.x1 <= image.x1 + slack
        and line.y >= image.y - slack and line.y1 <= image.y1 + slack
    if not inside and utf8_length_at_most(text, LABEL_MAX_CHARS) then
      local w = min(line.x1, image.x1) - max(line.x, image.x)
      local h = min(line.y1, image.y1) - max(line.y, image.y)
      inside = w > 0.5 * (line.x1 - line.x) and h > 0.5 * (line.y1 - line.y)
      -- (Code left of the drawing is the source of an example that the
      -- page's lines joined to its output: the line is no label.)
      if inside then
        local pieces = line.pieces
        for k = 1, #pieces do
          if pieces[k].mono and pieces[k].x < image.x - slack then
            inside = false
            break
          end
        end
      end
    end
    local near = line.x >= image.x - reach and line.x1 <= image.x1 + reach
        and line.y >= image.y - reach and line.y1 <= image.y1 + reach
    -- (The text is looked at only for a line where the place fits. The
    -- stop ends the line or stands before a note's number: Korean sets
    -- ".", "!" or "?" after a Hangul syllable, three bytes whose first is
    -- EA to ED; Chinese and Japanese set their own, 。 ！ ？.)
    local beside = near and utf8_length_at_most(text, LABEL_MAX_CHARS)
        and not find(text, "%a%a%a%a")
        and not find(text, "[\234-\237][\128-\191][\128-\191][%.!%?][%d%s]*$")
        and not find(text, "\227\128\130[%d%s]*$") and not find(text, "\239\188[\129\159][%d%s]*$")
    if inside and not (image.miniature or image.labelled)
        and not utf8_length_at_most(text, LABEL_MAX_CHARS) then
      inside = false
    end
    return inside or (beside and not code)
  end

  -- Takes the labels of `image` out of `lines` into image.labels (their
  -- pieces) and image.label_lines.
  local function take_figure_labels(image, lines, reach)
    local labels, label_lines = nil, nil
    for k = 1, #lines do
      local line = lines[k]
      if is_label_of(image, line, reach) then
        labels = labels or {}
        if #labels > 0 then labels[#labels].text = labels[#labels].text .. " " end
        for _, piece in ipairs(line.pieces) do
          labels[#labels + 1] = {text = piece.text, bold = piece.bold, italic = piece.italic,
                                 raised = piece.raised}
        end
        line.running, line.label = true, true
        label_lines = label_lines or {}
        label_lines[#label_lines + 1] = line
      end
    end
    image.labels, image.label_lines = labels, label_lines
  end

  -- The box of a figure grown to take in `box` (anything with x, y, x1, y1).
  local function grow_figure(figure, box)
    figure.x, figure.y = min(figure.x, box.x), min(figure.y, box.y)
    figure.x1, figure.y1 = max(figure.x1, box.x1), max(figure.y1, box.y1)
  end

  -- Adds `line` to the labels of `figure`, whose box grows to take it in.
  local function add_label(figure, line)
    figure.labels = figure.labels or {}
    local labels = figure.labels
    if #labels > 0 then labels[#labels].text = labels[#labels].text .. " " end
    for _, piece in ipairs(line.pieces) do
      labels[#labels + 1] = {text = piece.text, bold = piece.bold, italic = piece.italic,
                             raised = piece.raised}
    end
    figure.label_lines[#figure.label_lines + 1] = line
    grow_figure(figure, line)
  end

  local function boxes_meet(a, b, slack)
    return a.x <= b.x1 + slack and b.x <= a.x1 + slack and a.y <= b.y1 + slack and b.y <= a.y1 + slack
  end

  -- Joins the boxes of `list` that meet (`slack` apart or closer) until
  -- none do (a box can bridge two others): when `joins` (a, b) allows it, a
  -- grows to take in b, `join` (a, b) moves b's contents into a, and b
  -- leaves the list.
  local function join_meeting(list, slack, joins, join)
    local joined = true
    while joined do
      joined = false
      for i = 1, #list do
        local a = list[i]
        for k = #list, i + 1, -1 do
          local b = list[k]
          if joins(a, b) and boxes_meet(a, b, slack) then
            grow_figure(a, b)
            join(a, b)
            table.remove(list, k)
            joined = true
          end
        end
      end
    end
  end

  -- The figures of a page: the page gives a drawing as several regions (each
  -- character drawn between its strokes ends one) and its labels as lines of
  -- text, so the drawn (vector) pictures whose boxes, labels taken in, meet
  -- are one figure, and so are the small strokes and arrowheads that touch
  -- it. Such a figure, or one with labels, is cut out of its page rendered
  -- with its text (crop_wanted); a picture alone keeps its region image.
  -- `pictures` are the page's pictures in reading order, `small` its drawn
  -- regions too small to be pictures; `slack` is how far apart two parts of
  -- one drawing may stand.
  local function join_figures(pictures, small, slack)
    local figures = {}
    for _, picture in ipairs(pictures) do
      local figure = {x = picture.x, y = picture.y, x1 = picture.x1, y1 = picture.y1,
                      type = picture.type, filename = picture.filename, parts = {picture},
                      labels = picture.labels, label_lines = picture.label_lines or {}}
      for _, line in ipairs(figure.label_lines) do grow_figure(figure, line) end
      figures[#figures + 1] = figure
    end
    -- Drawn figures that meet are joined until none meet (a part can bridge
    -- two others).
    join_meeting(figures, slack, function(a, b) return a.type == 1 and b.type == 1 end,
                 function(a, b)
                   for _, part in ipairs(b.parts) do a.parts[#a.parts + 1] = part end
                   for _, line in ipairs(b.label_lines) do
                     a.label_lines[#a.label_lines + 1] = line
                   end
                   if b.labels then
                     a.labels = a.labels or {}
                     if #a.labels > 0 then
                       a.labels[#a.labels].text = a.labels[#a.labels].text .. " "
                     end
                     for _, piece in ipairs(b.labels) do a.labels[#a.labels + 1] = piece end
                   end
                 end)
    for _, figure in ipairs(figures) do
      if figure.type == 1 then
        for _, region in ipairs(small or NO_ITEMS) do
          if boxes_meet(figure, region, slack) then
            grow_figure(figure, region)
            figure.strokes = true
          end
        end
      end
      figure.w, figure.h = figure.x1 - figure.x, figure.y1 - figure.y
      figure.whole = figure.labels ~= nil or #figure.parts > 1 or figure.strokes
    end
    return figures
  end

  -- The names of a diagram's parts set in rows under it, arrows pointing
  -- down to them: they hold words of any length, so they are no labels
  -- beside the drawing (is_label_of), and the rows below the drawing's box
  -- are outside it. A drawn figure that holds three labels or more is such
  -- a diagram. It takes the rows of names left inside its box (between its
  -- parts), then row after row under it, each close under the one above.
  -- A row of names lies within the figure's width, every line of it short
  -- and holding a word, and is set apart into two names or more (counting
  -- the labels the figure took already), or is the second line of a name
  -- right above it: a single short line under a drawing is a caption or a
  -- heading, a long line (the caption) ends the rows, and rows of numbers
  -- (a matrix beside a drawing) are no names.
  local function take_label_rows(figure, lines, spacing)
    if figure.type ~= 1 or #figure.label_lines < 3 then return end
    local reach = SETTINGS.label_reach_ratio * spacing
    local taken, bottom = {}, figure.y1
    -- The lines of the row `first` stands in that are no labels yet, or
    -- nil when that row holds no names.
    local function names_row(first)
      local row, cells = {}, 0
      for k = 1, #lines do
        local line = lines[k]
        if line.y < first.y1 and line.y1 > first.y then
          local pieces = line.pieces
          if line.label or not line.running then
            local wide = SETTINGS.item_gap_chars * max(1, line.char_width or 1)
            cells = cells + 1
            for m = 2, #pieces do
              if pieces[m].gap >= wide then cells = cells + 1 end
            end
          end
          if not line.running then
            if line.all_mono or line.margin or (line.level or 0) > 0 or line.main_size > BODY_SIZE
                or line.x < figure.x - reach or line.x1 > figure.x1 + reach
                or not utf8_length_at_most(line.text, LABEL_MAX_CHARS)
                or not find(without_glyph_markers(line.text), "%a%a%a") then
              return nil
            end
            row[#row + 1] = line
          end
        end
      end
      if cells >= 2 then return row end
      -- The second line of a name: under a name taken, within a line.
      for _, line in ipairs(row) do
        local under = false
        for _, name in ipairs(taken) do
          if name.x < line.x1 and line.x < name.x1 and line.y >= name.y1 - 0.5 * (name.y1 - name.y)
              and line.y <= name.y1 + 0.5 * (line.y1 - line.y) then
            under = true
          end
        end
        if not under then return nil end
      end
      return row
    end
    local function take(row)
      for _, line in ipairs(row) do
        line.running, line.label = true, true
        taken[#taken + 1] = line
        if line.y1 > bottom then bottom = line.y1 end
      end
    end
    for k = 1, #lines do
      local line = lines[k]
      local w = min(line.x1, figure.x1) - max(line.x, figure.x)
      local h = min(line.y1, figure.y1) - max(line.y, figure.y)
      if not line.running and w > 0.5 * (line.x1 - line.x) and h > 0.5 * (line.y1 - line.y) then
        local row = names_row(line)
        if row then take(row) end
      end
    end
    while true do
      -- The next row: the line that starts highest below the rows so far.
      local first = nil
      for k = 1, #lines do
        local line = lines[k]
        if not line.running and line.y1 > bottom and line.y >= bottom - 0.5 * (line.y1 - line.y)
            and line.x < figure.x1 and line.x1 > figure.x and (not first or line.y < first.y) then
          first = line
        end
      end
      local row = first and first.y <= bottom + spacing and names_row(first)
      if not row then break end
      take(row)
    end
    for _, line in ipairs(taken) do add_label(figure, line) end
    figure.w, figure.h = figure.x1 - figure.x, figure.y1 - figure.y
  end

  -- Whether `line` is a label set right against a drawing (`image`, type
  -- 1) whose box reaches from `top` to `bottom` with the labels taken so
  -- far: a short line over or under it, within its width, less than half
  -- its own height away, whatever its words ("Genotype matrix" over a grid,
  -- the names of its coloured bands in a row under them, and a second row
  -- of such names under the first). A caption is set further off; a numbered one
  -- is never such a label, nor a line of code. A drawing from one edge of
  -- the page to the other is the page's own (the band under a slide's
  -- title, a slide's background), not a figure: the lines against it are
  -- the page's text.
  local function spans_page(image)
    return image.x < 1 and image.x1 > (Figures.page_width or math.huge) - 1
  end
  local function touches_drawing(image, line, top, bottom)
    local h = line.y1 - line.y
    if image.type ~= 1 or line.running or line.all_mono or line.x < image.x - h
        or line.x1 > image.x1 + h or spans_page(image) then
      return false
    end
    local gap = line.y >= bottom - 0.5 * h and line.y - bottom
        or line.y1 <= top + 0.5 * h and top - line.y1
    if not gap or gap > 0.5 * h or Figures.caption_label(line.text) then return false end
    -- (A row of labels set apart, one under each band, is one line of
    -- pieces: each is short.)
    for _, piece in ipairs(line.pieces) do
      if not utf8_length_at_most(piece.text, LABEL_MAX_CHARS) then return false end
    end
    return true
  end

  -- Takes the lines set right against a joined drawing (touches_drawing)
  -- out of `lines` as its labels; the figure is then cut with its text. A
  -- line inside another of the page's drawn regions (`images`) is that
  -- one's (a name on a box of a schematic, beside the box under it).
  local function take_touching_labels(figure, lines, images)
    local top, bottom = figure.y, figure.y1
    local function in_other_region(line)
      for _, image in ipairs(images) do
        if image.x <= line.x + 1 and image.x1 >= line.x1 - 1 and image.y <= line.y + 1
            and image.y1 >= line.y1 - 1 and not spans_page(image) then
          for _, part in ipairs(figure.parts) do
            if part == image then return false end
          end
          return true
        end
      end
      return false
    end
    for k = 1, #lines do
      local line = lines[k]
      if touches_drawing(figure, line, top, bottom) and not in_other_region(line) then
        line.running, line.label = true, true
        add_label(figure, line)
        top, bottom = min(top, line.y), max(bottom, line.y1)
        figure.whole = true
      end
    end
    figure.w, figure.h = figure.x1 - figure.x, figure.y1 - figure.y
  end

  -- Two slides shown in miniature side by side that the page gave as one
  -- drawn region (their backgrounds drawn one after the other): the region
  -- is taken for the shading behind their text, and one of the two is a
  -- figure already, a picture as high as the region at one of its ends, at
  -- most three fifths of its width. The rest of the region at the other
  -- end, as wide as that figure, is the other slide when it holds the text
  -- of a slide in miniature: it becomes a figure of its own, its text its
  -- labels, cut from the page; the pictures inside it are its parts (a
  -- block drawn on the slide). `shadings` are the page's shading regions,
  -- `figures` its figures (join_figures), which the new figures join.
  local function split_slide_pairs(shadings, figures, lines, spacing)
    local slack = 0.5 * spacing
    local added = {}
    for _, region in ipairs(shadings or NO_ITEMS) do
      for _, figure in ipairs(figures) do
        local x = nil
        if figure.type == 1 and abs(figure.y - region.y) <= slack
            and abs(figure.y1 - region.y1) <= slack and figure.x1 - figure.x <= 0.6 * region.w then
          if abs(figure.x - region.x) <= slack and figure.x1 < region.x1 then
            x = region.x1 - (figure.x1 - figure.x)
          elseif abs(figure.x1 - region.x1) <= slack and figure.x > region.x then
            x = region.x
          end
        end
        if x and (x >= figure.x1 or x + figure.x1 - figure.x <= figure.x) then
          local rest = {x = x, x1 = x + figure.x1 - figure.x, y = region.y, y1 = region.y1, type = 1}
          rest.w, rest.h = rest.x1 - rest.x, rest.y1 - rest.y
          if not is_shading_behind_text(rest, lines, spacing) and rest.miniature then
            take_figure_labels(rest, lines, SETTINGS.label_reach_ratio * spacing)
            if rest.label_lines then
              added[#added + 1] = {x = rest.x, y = rest.y, x1 = rest.x1, y1 = rest.y1, w = rest.w,
                                   h = rest.h, type = 1, parts = {}, labels = rest.labels,
                                   label_lines = rest.label_lines, whole = true}
            end
          end
          break
        end
      end
    end
    for _, slide in ipairs(added) do
      for k = #figures, 1, -1 do
        local other = figures[k]
        if other.x >= slide.x - slack and other.x1 <= slide.x1 + slack
            and other.y >= slide.y - slack and other.y1 <= slide.y1 + slack then
          for _, part in ipairs(other.parts) do slide.parts[#slide.parts + 1] = part end
          for _, line in ipairs(other.label_lines or NO_ITEMS) do
            slide.label_lines[#slide.label_lines + 1] = line
          end
          table.remove(figures, k)
        end
      end
      figures[#figures + 1] = slide
    end
  end

  -- A page shown in miniature whose frame the page gave only in traces: a
  -- frame drawn as one stroke leaves no region, and what is left of it
  -- (the strip of a letter's fold marks along one edge, a rule at its
  -- foot) holds none of its text. Lines set far smaller than the body
  -- (their characters at most `miniature_page_ratio` of its size, but for
  -- a logo's sign or few set large), none of them code, close together (two
  -- body line spacings apart or closer), three or more, one of them of
  -- words (tags in the margin, each in a frame of its own, are single
  -- words), beside such a trace are a page in miniature: one figure of the
  -- frame's box, cut from the page with its text, the lines it holds its
  -- labels. A trace joins when
  -- the box it makes with the lines holds no other text: the page's head
  -- or a paragraph beside it is no part of the frame. Such lines inside a
  -- figure already (one of several pages in miniature side by side, whose
  -- traces the figure took in) are its labels. `regions` are the page's
  -- drawn regions, `figures` its figures (join_figures) or nil; gives the
  -- new figures, or nil.
  function Figures.framed_miniatures(lines, regions, figures, spacing)
    if not regions then return nil end
    local reach = 2 * spacing
    local ratio = SETTINGS.miniature_page_ratio
    -- (A schematic's labels, the names of its parts and of its lengths in
    -- the code font, set at most half the body's size, are such lines too
    -- where many of them stand together: a few such lines are more likely
    -- a slide's navigation or a small table's.)
    local groups, tiny = {}, {}
    for k = 1, #lines do
      local line = lines[k]
      if not line.running then
        local chars, small, large = Figures.sizes_of(line, SETTINGS.schematic_size_ratio)
        if small == chars and small + large > 0 and large <= 3 then
          local page_like = not line.all_mono and select(2, Figures.sizes_of(line, ratio)) == chars
          tiny[line] = true
          groups[#groups + 1] = {x = line.x, y = line.y, x1 = line.x1, y1 = line.y1,
                                 members = {line}, page_like = page_like}
        end
      end
    end
    -- Groups that meet are one.
    join_meeting(groups, reach, function() return true end, function(a, b)
      for _, line in ipairs(b.members) do a.members[#a.members + 1] = line end
      a.page_like = a.page_like and b.page_like
    end)
    local found = nil
    local function take(figure, taken)
      for _, line in ipairs(taken) do
        line.running, line.label = true, true
        figure.label_lines[#figure.label_lines + 1] = line
        if figure.labels then
          local labels = figure.labels
          labels[#labels].text = labels[#labels].text .. " "
          for _, piece in ipairs(line.pieces) do
            labels[#labels + 1] = {text = piece.text, bold = piece.bold, italic = piece.italic,
                                   raised = piece.raised}
          end
        end
      end
    end
    -- The lines not taken yet that lie inside `box`.
    local function inside(box)
      local taken = {}
      for k = 1, #lines do
        local line = lines[k]
        if not line.running and line.x >= box.x and line.x1 <= box.x1 and line.y >= box.y
            and line.y1 <= box.y1 then
          taken[#taken + 1] = line
        end
      end
      return taken
    end
    -- A box becomes a figure cut whole from the page (`framed`); a figure
    -- kept takes the lines inside its box as its labels.
    local function framed(box)
      box.type, box.parts, box.label_lines, box.whole = 1, {}, {}, true
      box.w, box.h = box.x1 - box.x, box.y1 - box.y
      return box
    end
    local function keep(box)
      take(box, inside(box))
      found = found or {}
      found[#found + 1] = box
    end
    -- A page in miniature whose frame the page gave as two rules meeting at
    -- a corner (its left edge and its foot; the stroke of the other two
    -- left no region) is the box the two span, where the lines inside it,
    -- three or more, one of them of words, are mostly set far smaller than
    -- the body (its title may come near the body's size), none larger, and
    -- none crosses the box's edge.
    local rule = 3
    for _, edge in ipairs(regions) do
      if edge.type == 1 and edge.w <= rule and edge.h >= 4 * spacing then
        for _, foot in ipairs(regions) do
          if foot.type == 1 and foot.h <= rule and foot.w >= 4 * spacing
              and (abs(edge.x - foot.x) <= rule or abs(edge.x1 - foot.x1) <= rule)
              and (abs(edge.y - foot.y) <= rule or abs(edge.y1 - foot.y1) <= rule) then
            local box = {x = min(edge.x, foot.x), y = min(edge.y, foot.y),
                         x1 = max(edge.x1, foot.x1), y1 = max(edge.y1, foot.y1)}
            local count, words, small, chars, small_chars = 0, false, true, 0, 0
            for k = 1, #lines do
              local line = lines[k]
              if not line.running and line.x < box.x1 and line.x1 > box.x and line.y < box.y1
                  and line.y1 > box.y then
                local line_chars, line_small, large =
                    Figures.sizes_of(line, SETTINGS.miniature_size_ratio)
                if line.x < box.x or line.x1 > box.x1 or line.y < box.y or line.y1 > box.y1
                    or large > 3 then
                  small = false
                  break
                end
                count, chars, small_chars = count + 1, chars + line_chars, small_chars + line_small
                if find(line.text, "%S%s+%S") then words = true end
              end
            end
            if small and words and count >= 3
                and small_chars >= SETTINGS.slide_small_share * chars then
              keep(framed(box))
            end
          end
        end
      end
    end
    for _, group in ipairs(groups) do
      local words = false
      for _, line in ipairs(group.members) do
        if find(line.text, "%S%s+%S") then words = true end
      end
      if #group.members >= (group.page_like and 3 or SETTINGS.schematic_lines) and words
          and not group.members[1].running then
        local members = {}
        for _, line in ipairs(group.members) do members[line] = true end
        local host = nil
        for _, figure in ipairs(figures or NO_ITEMS) do
          if figure.type == 1 and figure.x <= group.x and figure.x1 >= group.x1
              and figure.y <= group.y and figure.y1 >= group.y1 then
            host = figure
            break
          end
        end
        if host then
          take(host, inside(group))
        else
          -- Whether the box holds a line that is neither the group's nor
          -- set as small (another group of the page in miniature).
          local function holds_other(box)
            for k = 1, #lines do
              local line = lines[k]
              if not members[line] and not tiny[line] and line.x < box.x1 and line.x1 > box.x
                  and line.y < box.y1 and line.y1 > box.y then
                return true
              end
            end
            return false
          end
          -- The traces and the lines of the page in miniature set apart
          -- from the rest (a date at the right edge, anywhere between the
          -- top and the foot of the traced frame) join the box until none
          -- does.
          local box, traced = {x = group.x, y = group.y, x1 = group.x1, y1 = group.y1}, false
          local used, grew, absorbed = {[group] = true}, true, {}
          -- Grows the box to take in `item` (its lines `own`, nil for a
          -- trace) when it then holds no other text; whether it did.
          local function take_in(item, own)
            local grown = {x = box.x, y = box.y, x1 = box.x1, y1 = box.y1}
            grow_figure(grown, item)
            for _, line in ipairs(own or NO_ITEMS) do members[line] = true end
            if holds_other(grown) then
              for _, line in ipairs(own or NO_ITEMS) do members[line] = nil end
              return false
            end
            box, grew, used[item] = grown, true, true
            return true
          end
          while grew do
            grew = false
            for _, item in ipairs(regions) do
              if not used[item] and item.type == 1 and boxes_meet(box, item, reach)
                  and take_in(item) then
                traced = true
              end
            end
            -- (A figure the page made of a trace, its labels the lines
            -- beside it, becomes a part of the page in miniature.)
            for _, item in ipairs(figures or NO_ITEMS) do
              if not used[item] and item.type == 1 and boxes_meet(box, item, reach)
                  and take_in(item, item.label_lines) then
                traced = true
                absorbed[#absorbed + 1] = item
              end
            end
            for _, item in ipairs(groups) do
              if not used[item] and (boxes_meet(box, item, reach)
                                     or (traced and item.y >= box.y and item.y1 <= box.y1)) then
                take_in(item, item.members)
              end
            end
          end
          if traced then
            framed(box)
            for _, figure in ipairs(absorbed) do
              for _, part in ipairs(figure.parts) do box.parts[#box.parts + 1] = part end
              for _, line in ipairs(figure.label_lines) do
                box.label_lines[#box.label_lines + 1] = line
              end
              for k = #figures, 1, -1 do
                if figures[k] == figure then table.remove(figures, k) end
              end
            end
            keep(box)
          end
        end
      end
    end
    return found
  end

  -- Text set sideways advances down or up the page, so each of its phrases
  -- is as wide as nothing, and read as lines it is a shuffle of word pieces
  -- (a table turned on its page, a column of letters written top to
  -- bottom). Where a page holds enough of it, its phrases make no lines
  -- with the text's but a line each, marked `sideways`: a drawing may take
  -- them as its labels, and Figures.sideways makes a picture of the rest.
  -- (A phrase is told by its width against its letters, blanks aside: a
  -- letter set upright is never narrower than a sixth of its height. A
  -- glyph shown as an image is a name standing for one sign.) Gives the
  -- count of its letters, or nil.
  local function sideways_letters(str, w, h)
    if find(str, "$$IMGBEGIN", 1, true) then return nil end
    local _, letters = gsub(str, "[^\128-\191%s]", "")
    if w < 0.15 * h * letters then return letters end
    return nil
  end

  -- `phrases` holds a page's `count` phrases as read_page_phrases gives
  -- them; those set sideways are taken out of it where there are enough.
  -- Gives the count left and the lines made of those taken, or nil.
  function Figures.split_sideways(ebook, fonts, phrases, count, page)
    local str, x, x1, h = phrases.str, phrases.x, phrases.x1, phrases.h
    local found, chars, taken = 0, 0, {}
    for i = 1, count do
      -- (Its length in bytes, blanks and all, rules out nearly every
      -- phrase without the call.)
      local s, w = str[i], x1[i] - x[i]
      if w < 0.15 * h[i] * #s then
        local letters = sideways_letters(s, w, h[i])
        if letters then found, chars, taken[i] = found + 1, chars + letters, true end
      end
    end
    if found < SETTINGS.sideways_phrases or chars < SETTINGS.sideways_chars then
      return count, nil
    end
    local y, y1, baseline = phrases.y, phrases.y1, phrases.baseline
    local font_num, font_size = phrases.font_num, phrases.font_size
    local turned, kept = {}, 0
    -- (Each is a line of its own, built as every line is, of one phrase.)
    local one = {str = {}, x = {}, x1 = {}, y = {}, y1 = {}, h = {}, baseline = {},
                 font_num = {}, font_size = {}}
    local function no_starts() return nil end
    for i = 1, count do
      if taken[i] then
        for key, column in pairs(one) do column[1] = phrases[key][i] end
        local line = ebook:build_lines(one, 1, page, fonts, style_of, BODY_SIZE, is_note_marker,
                                       no_starts, nil)[1]
        if line then
          line.sideways, line.level = true, 0
          turned[#turned + 1] = line
        end
      else
        kept = kept + 1
        str[kept], x[kept], x1[kept], y[kept], y1[kept] = str[i], x[i], x1[i], y[i], y1[i]
        h[kept], baseline[kept] = h[i], baseline[i]
        font_num[kept], font_size[kept] = font_num[i], font_size[i]
      end
    end
    return kept, turned
  end

  -- Text set sideways (Figures.split_sideways marked its lines) that no
  -- figure took as its labels is a picture: a table turned on its page, a
  -- column of letters written top to bottom. Its lines that meet are one
  -- figure cut whole from the page; one that meets a figure of the page (a
  -- drawing's axis named sideways) joins that figure. Lines inside a frame
  -- drawn round them (`regions`, the page's drawn regions) are a figure of
  -- the frame's box. Else each line stands at the start of its text, which
  -- runs up or down from there by its length: a figure of its own takes
  -- that length in both ways, but never past a line of the text above or
  -- under it; a figure it joins grows only to where its lines start. Lines
  -- of the text wholly inside the box are the figure's labels too. Gives
  -- the new figures (or nil) and whether a figure of `figures` grew.
  function Figures.sideways(lines, figures, regions, spacing)
    local groups = nil
    for k = 1, #lines do
      local line = lines[k]
      if line.sideways and not line.running then
        local h, length = line.y1 - line.y, utf8_length(line.text)
        groups = groups or {}
        groups[#groups + 1] = {x = line.x - 1.5 * h, x1 = line.x1 + 1.5 * h, y = line.y - length * h,
                               y1 = line.y1 + length * h, core_y = line.y, core_y1 = line.y1,
                               members = {line}}
      end
    end
    if not groups then return nil, false end
    join_meeting(groups, spacing, function() return true end, function(a, b)
      a.core_y, a.core_y1 = min(a.core_y, b.core_y), max(a.core_y1, b.core_y1)
      for _, line in ipairs(b.members) do a.members[#a.members + 1] = line end
    end)
    local found, grown = nil, false
    for _, group in ipairs(groups) do
      -- (Where its lines start, the edges of the letters aside.)
      local left, right = math.huge, -math.huge
      for _, line in ipairs(group.members) do
        left, right = min(left, line.x), max(right, line.x1)
      end
      local frame = nil
      for _, region in ipairs(regions or NO_ITEMS) do
        if region.type == 1 and region.x <= left and region.x1 >= right
            and region.y <= group.core_y and region.y1 >= group.core_y1
            and (not frame or region.w * region.h < frame.w * frame.h) then
          frame = region
        end
      end
      if frame then
        group.x, group.y, group.x1, group.y1 = frame.x, frame.y, frame.x1, frame.y1
      else
        for k = 1, #lines do
          local line = lines[k]
          if not line.running and not line.sideways and line.x < group.x1
              and line.x1 > group.x then
            -- (Clear of the line by more than the cut's margin.)
            if line.y1 <= group.core_y and line.y1 + 4 > group.y then group.y = line.y1 + 4 end
            if line.y >= group.core_y1 and line.y - 4 < group.y1 then group.y1 = line.y - 4 end
          end
        end
      end
      local host = nil
      for _, figure in ipairs(figures or NO_ITEMS) do
        if figure.type == 1 and boxes_meet(figure, group, 0) then
          host = figure
          break
        end
      end
      if host then
        -- (The figure's box already spans the text its label runs along.)
        grow_figure(host, {x = group.x, x1 = group.x1, y = group.core_y, y1 = group.core_y1})
        host.whole, grown = true, true
      else
        host = {x = group.x, y = group.y, x1 = group.x1, y1 = group.y1, type = 1, parts = {},
                label_lines = {}, whole = true}
        found = found or {}
        found[#found + 1] = host
      end
      host.w, host.h = host.x1 - host.x, host.y1 - host.y
      for _, line in ipairs(group.members) do
        line.running, line.label = true, true
        host.label_lines[#host.label_lines + 1] = line
      end
      for k = 1, #lines do
        local line = lines[k]
        if not line.running and line.x >= host.x and line.x1 <= host.x1 and line.y >= host.y
            and line.y1 <= host.y1 then
          line.running, line.label = true, true
          host.label_lines[#host.label_lines + 1] = line
        end
      end
    end
    return found, grown
  end

  -- Whether `line` is the source of an example beside `label`, the output it
  -- gives: a line set in one of the shaded boxes `shadings` that `label` lies
  -- outside of, or a line of code in any of them (a shading may reach over
  -- the example's source and its output both). Centres are compared: a
  -- listing's lines may reach a little past their shading.
  local function is_source_beside(line, label, shadings)
    local cx, cy = 0.5 * (line.x + line.x1), 0.5 * (line.y + line.y1)
    local lx, ly = 0.5 * (label.x + label.x1), 0.5 * (label.y + label.y1)
    for _, box in ipairs(shadings or NO_ITEMS) do
      if cx >= box.x and cx <= box.x1 and cy >= box.y and cy <= box.y1
          and (line.all_mono or not (lx >= box.x and lx <= box.x1 and ly >= box.y and ly <= box.y1)) then
        return true
      end
    end
    return false
  end

  -- A displayed formula whose parts stand on lines of their own (a
  -- fraction's over and under its rule, a root beside the line it holds)
  -- is set centred between the lines of text above and under it, well in
  -- from both edges of their column. A short line that ends the paragraph
  -- before it ("is") or opens the one after it, at the column's edge, may
  -- have been taken into its group: it is no part of it. The left and right
  -- edges of that column, the lines above and under the formula and the
  -- places of its first and last line in the group; nil when the group is
  -- no such formula.
  local function display_column(group, lines)
    local first = nil
    for k = 1, #lines do
      if lines[k] == group[1] then
        first = k
        break
      end
    end
    if not first then return nil end
    local s, e = 1, #group
    local above, below = lines[first - 1], lines[first + #group]
    if not (above and below) then return nil end
    local cw = max(above.char_width or 1, 1)
    local function at_edge(line)
      local off = line.x - min(above.x, below.x)
      return off < cw and off > -cw
    end
    while e - s >= 2 and at_edge(group[s]) do
      above, s = group[s], s + 1
    end
    while e - s >= 2 and at_edge(group[e]) do
      below, e = group[e], e - 1
    end
    if above.level ~= 0 or below.level ~= 0 or above.all_mono or below.all_mono
        or (above.stray_labels and above.stray_labels ~= group)
        or (below.stray_labels and below.stray_labels ~= group)
        or above.y1 > group[s].y1 or below.y < group[e].y then
      return nil
    end
    local x, x1 = min(above.x, below.x), max(above.x1, below.x1)
    local left, right = group[s].x, group[s].x1
    for k = s + 1, e do left, right = min(left, group[k].x), max(right, group[k].x1) end
    if left - x < SETTINGS.display_inset_chars * cw
        or x1 - right < SETTINGS.display_inset_chars * cw
        or abs((left + right) - (x + x1)) > SETTINGS.display_centre_share * (x1 - x) then
      return nil
    end
    return x, x1, above, below, s, e
  end

  -- A figure of labels alone: three label lines or more in a row with no
  -- picture (the drawing's strokes gave no region) are cut out of the page
  -- whole, the small regions they stand among and a margin around them taken
  -- in. A group one of whose lines shares its row with a line of text that is
  -- no label is a column of a table, not a drawing: it stays text; a line in
  -- a shaded box of its own beside the group (`shadings`: the page's shading
  -- behind text) is the source of an example whose output the group is, and
  -- the output is a figure. The text of another column at the height of a
  -- displayed formula (display_column) shares no row with it, nor do the
  -- lines above and under it (a root's sign may reach into them). Gives the
  -- figure, or nil.
  local function figure_of_labels(group, lines, small, margin, shadings)
    local left, right, above, below, s, e = display_column(group, lines)
    if left then
      -- The lines of the text around the formula leave its group.
      for k = #group, 1, -1 do
        if k < s or k > e then
          group[k].stray_labels = nil
          table.remove(group, k)
        end
      end
    end
    for _, label in ipairs(group) do
      for k = 1, #lines do
        local other = lines[k]
        if not other.stray_labels and not other.running and not other.margin
            and other.y < label.y1 and other.y1 > label.y
            and not (left and (other.x >= right or other.x1 <= left
                               or other == above or other == below))
            and not is_source_beside(other, label, shadings) then
          return nil
        end
      end
    end
    local figure = {x = group[1].x, y = group[1].y, x1 = group[1].x1, y1 = group[1].y1,
                    type = 1, parts = {}, label_lines = group, whole = true,
                    display = left ~= nil}
    for _, line in ipairs(group) do grow_figure(figure, line) end
    for _, region in ipairs(small or NO_ITEMS) do
      if boxes_meet(figure, region, margin) then grow_figure(figure, region) end
    end
    figure.x, figure.y = figure.x - margin, figure.y - margin
    figure.x1, figure.y1 = figure.x1 + margin, figure.y1 + margin
    figure.w, figure.h = figure.x1 - figure.x, figure.y1 - figure.y
    return figure
  end

  -- The parts of a group of labels that no line of text parts: a line that
  -- is none of the group's, set below one of its lines and above the next
  -- across the group's width, stands between two drawings (the outputs of
  -- two examples with the text between them), which a single cut would take
  -- in. Parts of fewer than three lines are no group. Each part is a group of
  -- its own (line.stray_labels); gives the parts.
  local function split_labels(group, lines)
    local x, x1 = group[1].x, group[1].x1
    for _, label in ipairs(group) do x, x1 = min(x, label.x), max(x1, label.x1) end
    local parts, part = {}, {group[1]}
    for k = 2, #group + 1 do
      local above, below = group[k - 1], group[k]
      local parted = below == nil
      if below and below.y >= above.y1 then
        for _, other in ipairs(lines) do
          if other.stray_labels ~= group and not other.running and not other.margin
              and other.y >= above.y1 and other.y1 <= below.y and other.x < x1 and other.x1 > x then
            parted = true
            break
          end
        end
      end
      if parted then
        if #part >= 3 then parts[#parts + 1] = part end
        for _, line in ipairs(part) do line.stray_labels = #part >= 3 and part or nil end
        part = {}
      end
      part[#part + 1] = below
    end
    return parts
  end

  -- Every whole figure is cut out of its page rendered with its text, in
  -- one call for the book (the engine renders each page once), a few pixels
  -- of white around it. A figure cut so shows its labels in its picture and
  -- loses them as text; one the engine could not cut keeps its region
  -- images and its labels as text under them, as a figure of labels alone
  -- keeps its lines. The pages' figures are asked for page by page
  -- (crop_wanted), cut at once (crop_regions), and the cuts carried to the
  -- figures page by page (crop_taken): the pages need not be at hand
  -- together. `cuts` holds what the three share: the regions wanted, each
  -- one's figure (its page and its place in the page's list) and, once cut,
  -- which were written.
  local function new_cuts()
    return {regions = {}, wanted = {}, written = nil}
  end

  local function crop_wanted(cuts, page, figures, page_width, page_height)
    for k, figure in ipairs(figures or NO_ITEMS) do
      if figure.whole then
        local pad = 2
        local x, y = max(0, floor(figure.x - pad)), max(0, floor(figure.y - pad))
        local x1 = floor(figure.x1 + pad + 1)
        local y1 = floor(figure.y1 + pad + 1)
        if page_width > 0 then x1 = min(x1, page_width) end
        if page_height > 0 then y1 = min(y1, page_height) end
        cuts.wanted[#cuts.wanted + 1] = {page = page, k = k}
        cuts.regions[#cuts.regions + 1] = {page = page, x = x, y = y, w = x1 - x, h = y1 - y,
                                           filename = "f" .. page .. "_" .. k .. ".jpg"}
      end
    end
  end

  -- Cuts the regions wanted; gives the names of the files cut.
  local function crop_regions(ebook, cuts)
    local cut = {}
    if #cuts.regions == 0 then return cut end
    cuts.written = ebook:crop_page_regions(cuts.regions) or {}
    for i, region in ipairs(cuts.regions) do
      if cuts.written[i] then cut[#cut + 1] = region.filename end
    end
    return cut
  end

  local function crop_taken(cuts, page, figures)
    -- (Nothing was cut in the book: its figures stay as they are.)
    if not cuts.written or not figures then return end
    for i, wanted in ipairs(cuts.wanted) do
      if wanted.page == page and cuts.written[i] then
        local figure = figures[wanted.k]
        figure.filename, figure.rendered, figure.labels = cuts.regions[i].filename, true, nil
        for _, line in ipairs(figure.label_lines) do
          line.running, line.label = true, true
          -- The mark of a footnote that the picture now shows goes with
          -- the picture, still linked: its note leaves the page's foot for
          -- the chapter's notes only through its mark.
          for _, piece in ipairs(line.pieces) do
            if piece.note or piece.notes then
              figure.note_marks = figure.note_marks or {}
              figure.note_marks[#figure.note_marks + 1] = piece
            end
          end
        end
      end
    end
    -- A figure of labels alone that could not be cut has no picture.
    for k = #figures, 1, -1 do
      if not figures[k].rendered and #figures[k].parts == 0 then table.remove(figures, k) end
    end
  end

  -- The pages a figure will be cut out of whole (crop_figures): a drawn
  -- region or a picture of picture size that is no shading behind their
  -- text (`lines`) and has a label, or a drawn one that meets another
  -- drawing. They are rendered in the background from the moment the page
  -- is read, so that the cut does not wait for them; a page rendered and
  -- not cut costs the extractor as much as one that is. The test is the one
  -- join_figures makes later, before the running lines are known (a running
  -- line taken for a label asks for a page in vain); a figure of labels
  -- alone is found later still, and its page rendered when cut. Gives a
  -- function of a page and its lines that asks for that page when it will
  -- hold such a figure.
  -- The drawn regions of every page, read at once (one query, not one a
  -- page: `tail` as read_images takes it), each page's held as a flat list
  -- of six values a region until the page is asked for: held as tables,
  -- a long book's regions took ten times the room, the whole time its pages
  -- were read. `page_of` gives a row's name and page from its file name
  -- (nil: the row is left out). Gives a function of a page that makes that
  -- page's regions, the tables read_images gives, in the order read (nil
  -- for a page with none), once: the page's list goes as it is asked.
  local function regions_by_page(ebook, tail, page_of)
    local flat = {}
    for _, image in ipairs(ebook:read_images(tail) or NO_ITEMS) do
      local name, page = page_of(image.filename)
      if page then
        local list = flat[page]
        if not list then
          list = {}
          flat[page] = list
        end
        local n = #list
        list[n + 1], list[n + 2], list[n + 3] = name, image.x, image.y
        list[n + 4], list[n + 5], list[n + 6] = image.w, image.h, image.type
      end
    end
    return function(page)
      local list = flat[page]
      if not list then return nil end
      flat[page] = nil
      local regions = {}
      for i = 1, #list, 6 do
        local x, y, w, h = list[i + 1], list[i + 2], list[i + 3], list[i + 4]
        regions[#regions + 1] = {filename = list[i], x = x, y = y, w = w, h = h, x1 = x + w,
                                 y1 = y + h, type = list[i + 5]}
      end
      return regions
    end
  end

  local function renderer_of_drawings(ebook, spacing)
    local size = SETTINGS.min_image_size
    local reach = SETTINGS.label_reach_ratio * spacing
    local slack = SETTINGS.figure_slack_ratio * spacing
    local regions_of = regions_by_page(ebook,
        "where 0 union all select page,x,y,w,h,page,type from t_images",
        function(name) return name, tonumber(name) end)
    -- (A copy: the shading test marks a page in miniature on its region.)
    local function region_of(image)
      return {x = image.x, y = image.y, w = image.w, h = image.h, x1 = image.x1, y1 = image.y1,
              type = image.type}
    end
    local function cut_whole(pictures, small, lines)
      for _, picture in ipairs(pictures) do
        for k = 1, #lines do
          if is_label_of(picture, lines[k], reach) then return true end
        end
        if picture.type == 1 then
          for _, other in ipairs(pictures) do
            if other ~= picture and other.type == 1 and boxes_meet(picture, other, slack) then
              return true
            end
          end
          for _, region in ipairs(small) do
            if boxes_meet(picture, region, slack)
                and not is_shading_behind_text(region_of(region), lines, spacing) then
              return true
            end
          end
        end
      end
      return false
    end
    -- (Each page is asked once: its regions go once it has been.)
    return function(page, lines)
      local regions = regions_of(page)
      if not regions then return end
      local pictures, small = {}, {}
      for _, image in ipairs(regions) do
        if image.w >= size and image.h >= size then
          local region = region_of(image)
          if not is_shading_behind_text(region, lines, spacing, regions) then
            pictures[#pictures + 1] = region
          end
        elseif image.type == 1 then
          small[#small + 1] = image
        end
      end
      if cut_whole(pictures, small, lines) then ebook:render_pages({page}) end
    end
  end

  Figures.is_shading_behind_text = is_shading_behind_text
  Figures.is_item_mark = is_item_mark
  Figures.renderer_of_drawings = renderer_of_drawings
  Figures.regions_by_page = regions_by_page
  Figures.take_labels = take_figure_labels
  Figures.join = join_figures
  Figures.take_label_rows = take_label_rows
  Figures.take_touching_labels = take_touching_labels
  Figures.split_slide_pairs = split_slide_pairs
  -- A displayed formula of one line that reads as text ("b = 100r³."):
  -- set centred between the lines of the text of its column, well in from
  -- both of their edges, short, with a sign of a relation or an operation
  -- and no word (none of four letters, no Chinese, Japanese or Korean). It
  -- is a block of its own, between the part of the sentence before it and
  -- the part after it (line.display).
  -- So is a formula in words ("dividend = divisor · integer quotient +
  -- remainder"), its two sides apart by a relation's sign between blanks,
  -- up to twice as long, well in from both edges of its column: it is
  -- measured against the column, not the lines around it, as formulas set
  -- one under the other are each one, and not centred, as such formulas
  -- line up at their signs.
  local DISPLAY_SIGNS = {"=", "<", ">", "+", "\226\136\146", "\226\137\164", "\226\137\165",
                         "\226\137\136", "\226\137\161", "\195\151", "\226\134\146"}
  local RELATION_SIGNS = {" = ", " < ", " > ", " \226\137\164 ", " \226\137\165 ",
                          " \226\137\136 ", " \226\137\161 "}
  local function is_text_line(line)
    return line.level == 0 and not line.all_mono and not line.stray_labels and not line.margin
        and not line.table_row and not line.label
  end
  local function is_display(line, above, below)
    if not (is_text_line(line) and is_text_line(above) and is_text_line(below)
            and above.y1 <= line.y1 and below.y >= line.y) then
      return false
    end
    -- (Where it stands is told first: most lines stand in from neither
    -- the lines around them nor their column, and their text is not read.)
    local inset = SETTINGS.display_inset_chars * max(above.char_width or 1, 1)
    local x, x1 = min(above.x, below.x), max(above.x1, below.x1)
    local centred = line.x - x >= inset and x1 - line.x1 >= inset
        and abs((line.x + line.x1) - (x + x1)) <= SETTINGS.display_centre_share * (x1 - x)
    local in_column = line.x - line.column_left >= inset and line.column_right - line.x1 >= inset
    if not (centred or in_column) then return false end
    local text = without_glyph_markers(line.text)
    if find(text, "[\227-\237][\128-\191][\128-\191]") then return false end
    local signs = DISPLAY_SIGNS
    if not utf8_length_at_most(text, LABEL_MAX_CHARS) or find(text, "%a%a%a%a") then
      if not (in_column and utf8_length_at_most(text, 2 * LABEL_MAX_CHARS)) then return false end
      signs, centred = RELATION_SIGNS, false
    elseif not centred then
      return false
    end
    for _, sign in ipairs(signs) do
      if find(text, sign, 1, true) then return centred or "words" end
    end
    return false
  end
  function Figures.mark_displays(lines)
    local words = nil
    for k = 2, #lines - 1 do
      local kind = is_display(lines[k], lines[k - 1], lines[k + 1])
      if kind == true then
        lines[k].display = true
      elseif kind then
        words = words or {}
        words[k] = true
      end
    end
    if not words then return end
    -- A formula in words also stands in from both the lines of text above
    -- and under it (the formulas set with it aside): the short last line of
    -- a paragraph set in from its column is none. One alone is centred in
    -- its column: the rest of an entry that hangs under the text after its
    -- label is none.
    local inset, share = SETTINGS.display_inset_chars, SETTINGS.display_centre_share
    for k in pairs(words) do
      local up, down = k - 1, k + 1
      while words[up] do up = up - 1 end
      while words[down] do down = down + 1 end
      local line, above, below = lines[k], lines[up], lines[down]
      local cw = max(above.char_width or 1, 1)
      local left, right = line.column_left, line.column_right
      if line.x - max(above.x, below.x) >= inset * cw
          and max(above.x1, below.x1) - line.x1 >= inset * cw
          and (down - up > 2 or abs((line.x + line.x1) - (left + right)) <= share * (right - left)) then
        line.display = true
      end
    end
  end
  Figures.of_labels = figure_of_labels
  Figures.split_labels = split_labels
  Figures.new_cuts = new_cuts
  Figures.crop_wanted = crop_wanted
  Figures.crop_regions = crop_regions
  Figures.crop_taken = crop_taken
end

-- Tables among the text: rows whose cells (pieces apart by more than an
-- item's gap) line up with those of the row next to it, and the caption
-- ("Table 3:") right above or below them. A row is a paragraph of its own,
-- and the lines of a table that stands between the two halves of a
-- paragraph follow that paragraph (write_page).
do
  -- The cells of a line: {x, x1, words} of each run of pieces closer
  -- together than an item's gap; words is true when the cell holds a letter.
  local function cells_of(line)
    local cw = line.char_width
    if 1 > cw then cw = 1 end  -- (math.max's comparison)
    local wide = SETTINGS.item_gap_chars * cw
    local pieces = line.pieces
    local cells, x, words, from = {}, pieces[1].x, find(pieces[1].text, "%a") ~= nil, 1
    for k = 2, #pieces do
      local piece = pieces[k]
      if piece.gap >= wide then
        cells[#cells + 1] = {x = x, x1 = piece.x - piece.gap, words = words, pieces = pieces,
                             from = from, to = k - 1}
        x, words, from = piece.x, false, k
      end
      words = words or find(piece.text, "%a") ~= nil
    end
    cells[#cells + 1] = {x = x, x1 = line.x1, words = words, pieces = pieces, from = from,
                         to = #pieces}
    return cells
  end

  -- Whether cells_of(line) finds more than one cell.
  local function has_cells(line)
    local cw = line.char_width
    if 1 > cw then cw = 1 end
    local wide = SETTINGS.item_gap_chars * cw
    local pieces = line.pieces
    for k = 2, #pieces do
      if pieces[k].gap >= wide then return true end
    end
    return false
  end

  -- Whether a cell holds two words at most (a symbol and its name).
  local function is_short_cell(cell)
    local count = 0
    for k = cell.from, cell.to do
      for _ in string.gmatch(cell.pieces[k].text, "%S+") do count = count + 1 end
    end
    return count <= 2
  end

  -- Whether two rows of two cells or more line up: their first cells start
  -- together, and every further cell of the row with fewer cells starts or
  -- ends where a further cell of the other does (text flush left, numbers
  -- flush right). The last cells of two rows that end together as words
  -- end at the column's edge: two lines of a justified paragraph whose
  -- blanks were stretched wide do so, and line up nowhere else.
  -- A row may leave its first column empty (a symbol the page drew with no
  -- text, in a table of symbols and their names): its first cell then
  -- starts where a later cell of the other row does, or inside the other's
  -- first cell where that one holds a symbol and its name set close, and
  -- the other row's cells are matched from its first one. (An entry's
  -- second line set in under a long title starts inside no such cell.)
  local function line_up(a, b, reach)
    if #a < 2 or #b < 2 then return false end
    local late = nil
    if abs(a[1].x - b[1].x) > reach then
      late = a[1].x > b[1].x and a or b
      local early = late == a and b or a
      local start = late[1].x
      local found = start < early[1].x1 and is_short_cell(early[1])
      for m = 2, #early do
        if abs(start - early[m].x) <= reach then found = true end
      end
      if not found then return false end
    end
    if #a > #b then a, b = b, a end
    for k = 2, #a do
      local cell, found = a[k], false
      for m = b == late and 1 or 2, #b do
        local other = b[m]
        if abs(cell.x - other.x) <= reach or (abs(cell.x1 - other.x1) <= reach
            and not (k == #a and m == #b and cell.words and other.words)) then
          found = true
          break
        end
      end
      if not found then return false end
    end
    return true
  end

  -- The words that open a numbered caption ("Table 3.2.:", "Abbildung 4:").
  local CAPTION_WORDS = {Table = true, Tabelle = true, Figure = true, Abbildung = true,
                         Tabela = true, Figura = true, Tabla = true, Tableau = true}

  -- The bytes those words open with: a text that opens with another byte
  -- (no blank) is no caption, told without the pattern (the lines after
  -- every line are asked whether they go on with a caption).
  local CAPTION_FIRST_BYTES = {}
  for word in pairs(CAPTION_WORDS) do CAPTION_FIRST_BYTES[byte(word)] = true end

  -- The label that opens `text` as a numbered caption, the blanks after it
  -- included, or nil.
  local function caption_label(text)
    local first = byte(text)
    if not (CAPTION_FIRST_BYTES[first] or BLANK_BYTES[first]) then return nil end
    local word, label = match(text, "^%s*((%a+)%s+%d[%w%.%-]*[:%.]%s+)")
    -- (Or a dash after the number: "Tabela 1 – Pequeno vocabulário"; not
    -- an entry of a list of tables, "Table 1 — File versions ..... 4".)
    if not word then
      word, label = match(text, "^%s*((%a+)%s+%d[%w%.]*%s+\226\128[\147\148]%s+)")
      if word and ends_in_leader(text) then return nil end
    end
    if word and CAPTION_WORDS[label] then return word end
  end

  Figures.caption_label = caption_label

  -- Whether `line` is the next line of a numbered caption that `prev`
  -- opens: a caption set with its label hanging out, its further lines set
  -- in under the text after the label ("Table 3.2.: Elements whose font
  -- style can be changed" over "and \addtokomafont"). Such a line starts
  -- far further in than an item's text would, and in lower case or not.
  function Figures.caption_goes_on(prev, line)
    if line.page ~= prev.page or line.table_row or line.level ~= 0 or line.all_mono
        or not (line.baseline > prev.baseline) then
      return false
    end
    local gap = line.baseline - prev.baseline
    -- A box's title whose numbered label a dash ends ("Exemple 8.1 –
    -- Langue … en fran-" over "çais", "Question D.3 – …"): its next line
    -- is set in under the text after the label too. (Only a line set in
    -- that far is asked about the label: most lines are not. The lines of
    -- a title set light on a dark bar may be read lower than their size.)
    local lead = byte(prev.text)
    local word = nil
    if line.x - prev.x > 2 * line.char_width and lead >= 65 and lead <= 90
        and gap <= 2 * max(prev.y1 - prev.y, prev.font_size) then
      local label, number = match(prev.text, "^(%a+%s+([%u%d][%w%.]*)%s+\226\128[\147\148]%s+)")
      if label and find(number, "%d") then word = label end
    end
    -- (A line that opens with neither a blank nor a caption word's first
    -- byte, most lines, opens no caption and is no label's first line.)
    if not word and (gap > 2 * (prev.y1 - prev.y)
                     or not (CAPTION_FIRST_BYTES[lead] or BLANK_BYTES[lead] or prev.label_x)) then
      return false
    end
    word = word or caption_label(prev.text)
    if not word then
      -- A label alone on its line ("Figure 3.9.:"), its text broken onto
      -- the lines under it, which start at the label or up to an em and a
      -- half in; the line after the first of them goes on where the label
      -- or that line starts (`label_x`: the text's first line only may be
      -- set in).
      local reach = line.char_width
      if prev.label_x then
        return abs(line.x - prev.label_x) <= reach or abs(line.x - prev.x) <= reach
      end
      local label = CAPTION_FIRST_BYTES[byte(prev.text)]
          and match(prev.text, "^(%a+)%s+%d[%w%.%-]*[:%.]%s*$")
      local indent = line.x - prev.x
      if label and CAPTION_WORDS[label] and indent > -reach and indent <= 1.5 * line.font_size then
        line.label_x = prev.x
        return true
      end
      return false
    end
    -- Where the text after the label starts: the label's characters take
    -- their share of the first piece's width; a label set in a face of its
    -- own ("Figure 3.7.:" in bold) is a piece of its own, and the text
    -- starts at the next piece.
    local pieces = prev.pieces
    local first = pieces[1]
    local count = utf8_length(without_trailing_blanks(first.text))
    local x1 = pieces[2] and pieces[2].x - pieces[2].gap or prev.x1
    local at, step
    if count <= utf8_length(word) then
      if not (pieces[2] and count == utf8_length(without_trailing_blanks(word))) then
        return false
      end
      at, step = pieces[2].x, (x1 - first.x) / count
    else
      step = (x1 - first.x) / count
      at = first.x + step * utf8_length(word)
    end
    return abs(line.x - at) <= max(1.5 * line.char_width, 2 * step)
  end

  -- A numbered caption set beside its table, its lines at the left and the
  -- table's at the right ("Table 3.4.: Font and" beside the table's rows,
  -- "horizontal positioning" on the baseline of its head): the line
  -- building joined a caption's line and a row on one baseline into one
  -- line. The caption's lines end at the right edge of its first line (its
  -- text is justified, the last line ragged): each line that starts where
  -- the caption does is cut after its last piece that ends there, and the
  -- caption's parts follow its first line, one line each (`caption_rest`),
  -- before the rows (the table's parts stay where their lines were). At
  -- least one line holds both.
  function Figures.split_caption_beside(lines)
    local k = 1
    while k <= #lines do
      local caption = lines[k]
      if caption_label(caption.text) and not caption.running then
        local cw = max(caption.char_width, 1)
        local reach = 1.5 * cw
        local left, right = caption.x, nil
        -- Where a line's caption part ends: the index of its first piece
        -- set out beyond the caption's edge, apart from the piece before
        -- (#pieces + 1 when it has none); nil when a piece crosses the edge.
        local function cut_of(line)
          local pieces = line.pieces
          for q = 1, #pieces do
            local piece, after = pieces[q], pieces[q + 1]
            local x1 = after and after.x - after.gap or line.x1
            if piece.x > right + reach then
              return q > 1 and piece.gap >= 2 * cw and q or nil
            end
            if x1 > right + reach then return nil end
          end
          return #pieces + 1
        end
        -- The lines after the first that start where the caption does, each
        -- with its cut, up to the first that does not fit; and whether a
        -- line (the first too) holds parts of both.
        local function scan()
          local cuts, m, last = {}, k + 1, caption
          local first_cut = cut_of(caption)
          local both = first_cut and first_cut <= #caption.pieces
          local beside = nil  -- (the first baseline of a row alone beside it)
          while lines[m] do
            local line = lines[m]
            if line.running or line.page ~= caption.page then break end
            if line.x > right + reach then
              -- (A row of the table alone, beside or under the caption.)
              beside = beside or line.baseline
            else
              local cut = abs(line.x - left) <= reach and line.baseline > last.baseline
                  and line.baseline - last.baseline < 2.5 * (last.y1 - last.y) and cut_of(line)
              -- (Names in the code font under a caption in the text's, a
              -- table's cell after them, are the head of a table of keys,
              -- no line of the caption.)
              if cut and cut <= #line.pieces and not caption.pieces[1].mono then
                local code = true
                for q = 1, min(cut - 1, #line.pieces) do
                  if not line.pieces[q].mono then code = false end
                end
                if code then cut = nil end
              end
              if not cut then break end
              local piece = line.pieces[cut]
              cuts[#cuts + 1] = {at = m, cut = cut, x1 = piece and piece.x - piece.gap or line.x1}
              if cut <= #line.pieces then both = true end
              last = line
            end
            m = m + 1
          end
          -- (The caption's lines fill its width, all but its last: the
          -- first cells of a table under a caption stop short of it.)
          -- The caption's lines and the table's rows may also have been
          -- read apart, a line each: a short caption whose lines each stand
          -- apart from the rows that lie beside it.
          if not both and beside and #cuts <= 3 and #cuts > 0
              and beside <= lines[cuts[#cuts].at].baseline + 0.5 * (last.y1 - last.y) then
            both = true
          end
          for c = 1, #cuts - 1 do
            if cuts[c].x1 < right - 3 * cw then both = false end
          end
          return first_cut, cuts, both
        end
        -- The caption's edge: the end of its first line, or, where that line
        -- holds a row too, the end of a piece before a gap in it (a justified
        -- caption's blanks may be wide: the first edge the lines under it
        -- keep to).
        local edges = {}
        for q = 2, #caption.pieces do
          local piece = caption.pieces[q]
          if piece.gap >= 2 * cw then edges[#edges + 1] = piece.x - piece.gap end
        end
        edges[#edges + 1] = caption.x1
        -- (Or the end of the next line's part before its first gap, where
        -- a ragged caption's first line stops short of the lines under it.)
        local next_line = lines[k + 1]
        if next_line and next_line.page == caption.page and not next_line.running then
          for q = 2, #next_line.pieces do
            local piece = next_line.pieces[q]
            if piece.gap >= 2 * cw then
              local edge = piece.x - piece.gap
              if edge > caption.x1 then edges[#edges + 1] = edge end
              break
            end
          end
        end
        local first_cut, cuts, both = nil, {}, false
        for _, edge in ipairs(edges) do
          right = edge
          first_cut, cuts, both = scan()
          if both and first_cut and #cuts > 0 then break end
        end
        if both and first_cut and #cuts > 0 then
          local parts = {}
          local function split(line, cut)
            local pieces = line.pieces
            if cut > #pieces then return nil end
            local head, tail = {}, {}
            for q = 1, #pieces do
              if q < cut then head[#head + 1] = pieces[q] else tail[#tail + 1] = pieces[q] end
            end
            local x1 = tail[1].x - tail[1].gap
            local first = tail[1]
            tail[1] = {text = first.text, x = first.x, gap = 0, size = first.size,
                       baseline = first.baseline, h = first.h, bold = first.bold,
                       italic = first.italic, mono = first.mono, raised = first.raised}
            local part = Figures.line_of_pieces(line, head, line.x, x1)
            local rest = Figures.line_of_pieces(line, tail, tail[1].x, line.x1)
            -- (The table's part keeps the line's own table.)
            for key, value in pairs(rest) do line[key] = value end
            return part
          end
          local own = split(caption, first_cut)
          if own then
            -- (The first line's own table stays the caption's.)
            local row = {}
            for key, value in pairs(caption) do row[key] = value end
            for key, value in pairs(own) do caption[key] = value end
            local moved = {}
            for key in pairs(caption) do moved[key] = true end
            for key in pairs(row) do if not moved[key] then caption[key] = nil end end
            own = row
          end
          -- (Lines wholly of the caption leave their places; the caption's
          -- parts are put after its first line, the rows keep theirs.)
          for c = #cuts, 1, -1 do
            local line = lines[cuts[c].at]
            local part = split(line, cuts[c].cut)
            if part then
              table.insert(parts, 1, part)
            else
              table.insert(parts, 1, table.remove(lines, cuts[c].at))
            end
          end
          for p, part in ipairs(parts) do
            part.caption_rest, part.table_caption, part.level = true, true, 0
            table.insert(lines, k + p, part)
          end
          caption.table_caption, caption.level = true, 0
          if own then table.insert(lines, k + #parts + 1, own) end
          k = k + #parts
        else
          k = k + Figures.split_caption_right(lines, k)
        end
      end
      k = k + 1
    end
  end

  -- A numbered caption set right of its table ("Table 3.10.: Available
  -- numbering" over "styles of page numbers", which stands on the baseline
  -- of the table's head): the line building joined the caption's further
  -- lines to the rows on their baselines. The pieces of each line under the
  -- caption that start where the caption does, apart from the row's by a
  -- wide gap and set out right of where the line starts, are the caption's:
  -- they follow its first line, one line each (`caption_rest`), and the
  -- rows keep their places. Gives the number of lines put after the
  -- caption.
  function Figures.split_caption_right(lines, k)
    local caption = lines[k]
    local cw = max(caption.char_width, 1)
    local reach = 1.5 * cw
    local cuts, last = {}, caption
    for m = k + 1, #lines do
      local line = lines[m]
      if line.running or line.page ~= caption.page or line.baseline <= last.baseline
          or line.baseline - last.baseline > 2 * (last.y1 - last.y)
          or caption.x - line.x < 8 * cw then
        break
      end
      local pieces, cut = line.pieces, nil
      for q = 2, #pieces do
        local piece = pieces[q]
        if piece.gap >= 2 * cw and abs(piece.x - caption.x) <= reach then
          cut = q
          break
        end
      end
      if not cut then break end
      cuts[#cuts + 1] = {at = m, cut = cut}
      last = line
    end
    for c = #cuts, 1, -1 do
      local line = lines[cuts[c].at]
      local head, tail = {}, {}
      for q, piece in ipairs(line.pieces) do
        if q < cuts[c].cut then head[#head + 1] = piece else tail[#tail + 1] = piece end
      end
      local first = tail[1]
      local x1 = first.x - first.gap
      tail[1] = {text = first.text, x = first.x, gap = 0, size = first.size, bold = first.bold,
                 italic = first.italic, mono = first.mono, raised = first.raised}
      local part = Figures.line_of_pieces(line, tail, first.x, line.x1)
      local row = Figures.line_of_pieces(line, head, line.x, x1)
      for key, value in pairs(row) do line[key] = value end
      part.caption_rest, part.table_caption = true, true
      table.insert(lines, k + 1, part)
    end
    if #cuts > 0 then caption.table_caption, caption.level = true, 0 end
    return #cuts
  end

  -- Whether line k goes on with a numbered caption: the lines right above
  -- it, each a line under the one before at its place, lead up to one that
  -- opens with the caption's label (a caption set left of its table, its
  -- line beside the table's head no part of that row).
  local function goes_on_caption(lines, k)
    local line = lines[k]
    local reach = 1.5 * max(line.char_width, 1)
    for m = k - 1, 1, -1 do
      local above = lines[m]
      if above.page ~= line.page or abs(above.x - line.x) > reach
          or not (above.baseline < line.baseline)
          or line.baseline - above.baseline > 2 * (above.y1 - above.y) then
        return false
      end
      if caption_label(above.text) then return true end
      line = above
    end
    return false
  end

  -- (A caption set in bold may have been taken for a heading.)
  local function is_caption(line)
    return line and not line.running
        and find(line.text, "^%s*Table%s+[%w%.%-]+[:%.]") ~= nil
  end

  -- Marks the kept lines of a page (in reading order) that are rows of a
  -- table (`table_row`) or its caption (`table_caption`).
  function Figures.mark_table_rows(lines)
    local cells = {}
    for k = 1, #lines do
      local line = lines[k]
      -- (A line of one piece is no row: most lines are told so at once. Nor
      -- is a line of one cell, whose cells line up with none: line_up.)
      cells[k] = line.pieces[2] and not line.running and line.level == 0 and has_cells(line)
          and cells_of(line) or false
    end
    -- Rows of a table of short names and their meanings set closer than
    -- cells are ("mm" then "millimetre ≈ 1/25 inch", two character widths
    -- apart): three lines or more, one under the other, each a name of a
    -- word (no item's number or bullet) and the rest of the line after a
    -- gap of one and a half character widths at least, the names at one
    -- edge and the rest at another, to the point (no justified lines'
    -- blanks do so three times), are rows of two cells. So is the line
    -- right over them whose name is so long that only a blank parts it
    -- from the rest, which starts at the rows' edge.
    local function term_cells(line, at_edge)
      local pieces = line.pieces
      local term, rest = pieces[1], pieces[2]
      if not rest or line.running or line.level ~= 0 or line.all_mono
          or (not at_edge and rest.gap < 1.5 * line.char_width)
          or rest.gap >= SETTINGS.item_gap_chars * line.char_width
          or not find(term.text, "^%s*%a[%w%-]*%s*$")
          or utf8_length(term.text) > SETTINGS.item_term_chars then
        return nil
      end
      local row = cells_of(line)
      local whole = row[1]
      local name = {x = term.x, x1 = rest.x - rest.gap, words = true, pieces = pieces, from = 1, to = 1}
      local text = {x = rest.x, x1 = whole.x1, words = whole.words, pieces = pieces, from = 2,
                    to = whole.to}
      row[1] = text
      table.insert(row, 1, name)
      return row
    end
    local k = 1
    while k <= #lines do
      local first = lines[k]
      local row = not cells[k] and term_cells(first)
      local m = k
      if row then
        local found, last = {row}, first
        local tight = 0.25 * first.char_width
        while lines[m + 1] do
          local line = lines[m + 1]
          local next_row = not cells[m + 1] and term_cells(line)
          if not next_row or line.page ~= first.page or line.baseline <= last.baseline
              or line.baseline - last.baseline > 1.6 * (last.y1 - last.y)
              or abs(line.x - first.x) > tight or abs(next_row[2].x - row[2].x) > tight then
            break
          end
          m, last = m + 1, line
          found[#found + 1] = next_row
        end
        local above = lines[k - 1]
        local long = #found >= 3 and above and not cells[k - 1]
            and above.page == first.page and above.baseline < first.baseline
            and first.baseline - above.baseline <= 1.6 * (above.y1 - above.y)
            and abs(above.x - first.x) <= tight and term_cells(above, true)
        if long and abs(long[2].x - row[2].x) <= tight then
          k = k - 1
          table.insert(found, 1, long)
        end
        if #found >= 3 then
          for q = 1, #found do
            cells[k + q - 1] = found[q]
            lines[k + q - 1].term_cut = true
          end
        end
      end
      k = m + 1
    end
    -- A row the line building split where the table's later rows start
    -- (its first cell short, set before that edge: "style" before the
    -- names and files of a nested column) is one row again when the cells
    -- of both parts line up with a row beside it that was read whole: the
    -- part split off (`row_rest`) goes on with its row. (Two lines split so
    -- with nothing whole beside them are a term and its description; code
    -- split off a number is a listing's line; a tag in the margin split off
    -- a row is no cell of it, but goes before its row as a tag.)
    for k = 1, #lines - 1 do
      local line, rest = lines[k], lines[k + 1]
      local code = line.split_left ~= nil
      for q = 1, code and #rest.pieces or 0 do code = code and rest.pieces[q].mono end
      if line.split_left and rest.x == line.split_left and rest.page == line.page and not code
          and not line.margin and not line.running and not rest.running
          and line.level == 0 and rest.level == 0
          and abs(rest.baseline - line.baseline) < 0.3 * (line.y1 - line.y)
          and not goes_on_caption(lines, k) then
        local whole = cells_of(line)
        for _, cell in ipairs(cells_of(rest)) do whole[#whole + 1] = cell end
        local reach = 1.5 * max(line.char_width, 1)
        local before, after = lines[k - 1], lines[k + 2]
        if (before and cells[k - 1] and not before.split_left and not before.row_rest
                and before.page == line.page and line_up(cells[k - 1], whole, reach))
            or (after and cells[k + 2] and not after.split_left and after.page == line.page
                and line_up(whole, cells[k + 2], reach)) then
          cells[k], cells[k + 1] = whole, false
          rest.row_rest = true
        end
      end
    end
    local last_row = nil  -- (the line before, or the row a rest went with)
    for k = 1, #lines do
      local a, b = last_row and cells[last_row], cells[k]
      if a and b and lines[k].page == lines[last_row].page
          and line_up(a, b, 1.5 * max(lines[k].char_width, 1)) then
        lines[last_row].table_row, lines[k].table_row = true, true
      end
      if not lines[k].row_rest then last_row = k end
    end
    for k = 2, #lines do
      if lines[k].row_rest then lines[k].table_row = lines[k - 1].table_row end
    end
    -- A cell whose text wraps: the lines right under a row (no space
    -- between), of one cell each, that start no further left than the
    -- row's second cell go on with the row (`in_row`), however they are set
    -- in the cell (flush left, flush right). So do those under a line of two
    -- cells that has no row beside it (a table whose cells do not line up)
    -- when its first cell is a name, shorter than its value (a line of
    -- text with a number in the margin before it is none). The line after
    -- a row's wrapped cell is a row too when it lines up with that row.
    -- So do those under a row that the reading found a row apart from the
    -- next (`wrapping_row`): the entries of a table of keys whose
    -- descriptions wrap.
    for k = 1, #lines do
      local row = cells[k]
      if row and (lines[k].table_row or lines[k].wrapping_row or (#row == 2 and row[1].words
          and row[1].x1 - row[1].x < 0.5 * (lines[k].x1 - lines[k].x))) then
        local above, last = lines[k], k
        local reach = 0.75 * max(above.char_width, 1)
        local first = k + 1
        if lines[first] and lines[first].row_rest then
          above, last, first = lines[first], first, first + 1
        end
        for m = first, #lines do
          local line = lines[m]
          local half = 0.5 * (line.y1 - line.y)
          if line.table_row or line.running or line.level ~= 0 or line.page ~= above.page
              or (cells[m] and #cells[m] > 1) or line.x < row[2].x - reach
              or line.y - above.y1 > half or line.y < above.y1 - half then
            break
          end
          line.in_row, above, last = true, line, m
        end
        local after = cells[last + 1]
        if last > k and lines[k].table_row and after and lines[last + 1].page == above.page
            and line_up(row, after, 1.5 * max(above.char_width, 1)) then
          lines[last + 1].table_row = true
        end
      end
    end
    Figures.mark_head_rows(lines)
    for k = 1, #lines do
      local line = lines[k]
      if line.table_row and not (lines[k - 1] and lines[k - 1].table_row)
          and is_caption(lines[k - 1]) then
        lines[k - 1].table_caption, lines[k - 1].level = true, 0
      end
      if line.table_row and not (lines[k + 1] and lines[k + 1].table_row)
          and is_caption(lines[k + 1]) then
        lines[k + 1].table_caption, lines[k + 1].level = true, 0
      end
    end
    Figures.mark_term_tables(lines)
  end

  -- A table of names and what they stand for set as a manual sets it: under
  -- its numbered caption, each name on a line of its own at the table's
  -- edge and its description on the lines under it, set in ("dictumtext"
  -- over "alternative name for dictum"). The names are rows (`table_row`,
  -- `term_row`), the lines of their descriptions go on with them
  -- (`in_row`), and the caption's lines (`table_caption`; its further
  -- lines, set in under its text, `caption_rest`) make one paragraph. The
  -- tags in the margin beside the descriptions are no rows. Two names at
  -- least, each with its description, all names at one place and all
  -- descriptions at one place further right; the table ends at the first
  -- line set elsewhere.
  function Figures.mark_term_tables(lines)
    local k = 1
    while k <= #lines do
      local caption = lines[k]
      if caption_label(caption.text) and not caption.running and not caption.margin then
        local rest, at = {}, k + 1
        local before = caption
        while lines[at] and not lines[at].margin
            and ((at == k + 1 and Figures.caption_goes_on(caption, lines[at]))
                 or (at > k + 1 and lines[at].page == before.page
                     and abs(lines[at].x - before.x) <= 1.5 * max(before.char_width, 1)
                     and lines[at].baseline > before.baseline
                     and lines[at].baseline - before.baseline < 2 * (before.y1 - before.y))) do
          rest[#rest + 1] = lines[at]
          before, at = lines[at], at + 1
        end
        -- The entries: a name, then the lines of its description.
        local entries, name_x, text_x, last = {}, nil, nil, nil
        local waiting = {}  -- (tags not yet followed by a line of the table)
        local m = at
        while lines[m] do
          local line = lines[m]
          local reach = 1.5 * max(line.char_width, 1)
          if line.margin and not (line.tag and entries[1]) then
            -- (A note of the margin, written after the paragraph beside it.)
          elseif (line.margin or (name_x and line.x1 < name_x - reach
                                  and not find(line.text, "%S%s+%S+%s+%S")))
              and line.page == caption.page and not line.running then
            -- A tag in the margin beside a row, or set out left of the
            -- table where the margin's notes did not take it, opens its
            -- row (when a line of the row comes after it: the table's
            -- lines end with a row's).
            local entry = entries[#entries]
            entry.tags = entry.tags or {}
            table.insert(entry.tags, line)
            waiting[#waiting + 1] = line
          elseif line.running or line.page ~= caption.page or line.row_rest
              or line.baseline <= (lines[last or at - 1] or caption).baseline then
            break
          elseif (not name_x and #entries == 0) or (name_x and abs(line.x - name_x) <= reach) then
            if entries[#entries] and #entries[#entries] < 2 then break end
            name_x = line.x
            entries[#entries + 1] = {line}
            last = m
          elseif entries[#entries] and line.x > name_x + 2 * reach
              and line.x - name_x < 16 * max(line.char_width, 1)
              and (not text_x or abs(line.x - text_x) <= reach) then
            text_x = text_x or line.x
            table.insert(entries[#entries], line)
            last = m
            -- (The tags met so far are now inside the table.)
            for _, tag in ipairs(waiting) do tag.row_tag = m end
            waiting = {}
          else
            break
          end
          m = m + 1
        end
        -- (A name with no description ends the table before it.)
        if entries[#entries] and #entries[#entries] < 2 then entries[#entries] = nil end
        if #entries >= 2 then
          caption.table_caption, caption.level = true, 0
          for _, line in ipairs(rest) do line.table_caption, line.caption_rest = true, true end
          for _, entry in ipairs(entries) do
            entry[1].table_row, entry[1].term_row, entry[1].in_row = true, true, nil
            for e = 2, #entry do entry[e].table_row, entry[e].in_row = nil, true end
            for _, tag in ipairs(entry.tags or NO_ITEMS) do
              if tag.row_tag then
                tag.row_tag = true
                entry[1].row_tags = entry[1].row_tags or {}
                table.insert(entry[1].row_tags, trim(tag.text))
              end
            end
          end
          local final = entries[#entries]
          while lines[k + 1] and lines[k + 1] ~= final[#final] do k = k + 1 end
        else
          for _, entry in ipairs(entries) do
            for _, tag in ipairs(entry.tags or NO_ITEMS) do tag.row_tag = nil end
          end
        end
      end
      k = k + 1
    end
  end

  -- The parts of a piece that `blanks` (a pattern of blanks) sets apart,
  -- each {text, x, x1} at the place its characters take in the piece
  -- between x and x1 (the characters share its width evenly: a row in a
  -- fixed-pitch font comes as one run whose cells are padded with blanks).
  -- A part keeps the piece's styles.
  local function parts_of(piece, x, x1, blanks, parts)
    -- (The blanks at the end of a piece stand for the gap after it.)
    local text = gsub(piece.text, " +$", "")
    local count = utf8_length(text)
    local step = count > 0 and (x1 - x) / count or 0
    local at = 1
    while true do
      local from, to = find(text, "[^ ]", at)
      if not from then break end
      local gap_from, gap_to = find(text, blanks, from)
      local stop = gap_from and gap_from - 1 or #text
      local part_text = gsub(sub(text, from, stop), " +$", "")
      local lead = utf8_length(sub(text, 1, from - 1))
      parts[#parts + 1] = {text = part_text, x = x + step * lead,
                           x1 = x + step * (lead + utf8_length(part_text)),
                           bold = piece.bold, italic = piece.italic, mono = piece.mono,
                           raised = piece.raised, note = piece.note, notes = piece.notes}
      if not gap_to then break end
      at = gap_to + 1
    end
    return parts
  end

  -- The cells of a table's line: {x, x1, parts} of each run of parts that
  -- lie closer together than an item's gap, or than `wide` where given
  -- (parts of one piece set two blanks or more apart are cells apart).
  local function row_cells(line, wide)
    wide = wide or SETTINGS.item_gap_chars * max(line.char_width, 1)
    local pieces, cells, cell = line.pieces, {}, nil
    for k = 1, #pieces do
      local piece, after = pieces[k], pieces[k + 1]
      local x1 = after and after.x - after.gap or line.x1
      local parts = parts_of(piece, piece.x, max(x1, piece.x), "  +", {})
      for m = 1, #parts do
        local part = parts[m]
        if not cell or m > 1 or piece.gap >= wide or (k == 2 and line.term_cut) then
          cell = {x = part.x, x1 = part.x1, parts = {}}
          cells[#cells + 1] = cell
        end
        cell.parts[#cell.parts + 1] = part
        cell.x1 = max(cell.x1, part.x1)
      end
      -- (A word whose letters are pieces set close, a logo's letters
      -- raised and kerned, "L" "A" "TEX", stays one word; a number run
      -- into a name is none of it.)
      if after and after.gap < 0.5 * max(line.char_width, 1) and #parts > 0
          and not find(piece.text, " $")
          and not (find(after.text, "^%d") and find(piece.text, "%a$")) then
        parts[#parts].touches = true
      end
    end
    return cells
  end

  -- A line of a table set closer than its other rows, its cells two
  -- character widths apart or two blanks apart in one run of text (a head
  -- "numbering style  example  description", a row with a long first name
  -- "false  deactivates the option"), right over or under a row of the
  -- table: a row too (`table_row`) when its cells are as many as that
  -- row's and line up with them; its cells are told so when the table is
  -- made (`close_cells`). So is a line after it whose cells line up with
  -- that row's (the rows once went on as paragraphs after such a line).
  function Figures.mark_head_rows(lines)
    local function close(line, other)
      return other and other.table_row and not line.table_row and not line.running
          and line.level == 0 and not line.table_caption and not line.in_row
          and other.page == line.page
          and abs(other.baseline - line.baseline) <= 1.6 * (line.y1 - line.y)
    end
    -- (A row of three cells or more alone under such a head is a table's
    -- first row too: a table of two rows, "DIV: 8 10 12" under its head.)
    local function lone_row(line)
      return line and not line.table_row and not line.running and line.level == 0
          and line.pieces[3] and has_cells(line) and #cells_of(line) >= 3
    end
    for k = 1, #lines do
      local line, below = lines[k], lines[k + 1]
      local lone = lone_row(below)
      if lone then below.table_row = true end
      local row = close(line, below) and line.baseline < below.baseline and below
          or close(line, lines[k - 1]) and line.baseline > lines[k - 1].baseline and lines[k - 1]
      local found = false
      if row then
        local cw = max(row.char_width, 1)
        local reach = 1.5 * cw
        local cells = row.close_cells and row_cells(row, 2 * cw) or cells_of(row)
        local names = row_cells(line, 2 * cw)
        -- (Its first cell starts where the row's does: a row that leaves
        -- its first column empty is told by its cells of a piece each.)
        if #names == #cells and abs(names[1].x - cells[1].x) <= reach
            and line_up(names, cells, reach) then
          line.table_row, line.close_cells, found = true, true, true
          local after = lines[k + 1]
          if after ~= row and after and close(after, line) and after.baseline > line.baseline
              and after.pieces[2] and has_cells(after) and line_up(cells_of(after), cells, reach) then
            after.table_row = true
          end
        end
      end
      if lone and not found then below.table_row = nil end
    end
  end

  -- The column of `columns` that the extent x..x1 overlaps; false when it
  -- overlaps none or more than one.
  local function column_at(columns, x, x1)
    local found = false
    for c = 1, #columns do
      if x < columns[c].x1 and x1 > columns[c].x then
        if found then return false end
        found = c
      end
    end
    return found
  end

  -- The rows of a table of names and their descriptions (mark_term_tables),
  -- as table_of_rows gives them: two columns, the name and the lines of its
  -- description; the tags of the margin beside a row (`row_tags`) open its
  -- name's cell. A line's parts are its pieces, each with its styles;
  -- pieces that touch (a word that changes its font) stay together.
  function Figures.term_rows(lines)
    local rows, row = {}, nil
    for _, line in ipairs(lines) do
      local parts, pieces = {}, line.pieces
      for k, piece in ipairs(pieces) do
        local text = without_trailing_blanks(piece.text)
        parts[#parts + 1] = {text = text, bold = piece.bold, italic = piece.italic,
                             mono = piece.mono, raised = piece.raised, note = piece.note,
                             notes = piece.notes,
                             touches = k < #pieces and text == piece.text or nil}
      end
      if line.term_row then
        row = {{}}
        rows[#rows + 1] = row
        for t, tag in ipairs(line.row_tags or NO_ITEMS) do
          table.insert(parts, t, {text = tag, tag = true})
        end
        table.insert(row[1], parts)
      else
        row[2] = row[2] or {}
        table.insert(row[2], parts)
      end
    end
    return rows, 2
  end

  -- A table whose columns line up on every row, from the lines of its rows
  -- (`table_row`) and of the cells that wrap under them (`in_row`), in
  -- reading order: the rows, each a list of columns, each column the list
  -- of the parts lists its lines give it (nil where the row leaves the cell
  -- empty), and the number of columns; nil when the lines are no such
  -- table. The columns are the extents the cells of the rows with the most
  -- cells cover together, one cell of each such row in each; a cell of any
  -- other line lies within one column, or the middle of each of its words
  -- does (headings set centred over their columns: "default balanced
  -- strict" over three of them), and a row puts one cell in a column at
  -- most.
  function Figures.table_of_rows(lines)
    -- (A row's part split off it is no table's first row.)
    if lines[1].row_rest then return nil end
    if lines[1].term_row then return Figures.term_rows(lines) end
    -- (What makes the lines no table is told before any line's cells are
    -- made: a table is tried again from each of its rows.)
    local code = true
    for k = 1, #lines do
      -- (The entries of a printed contents list are a list.)
      if lines[k].toc or find(lines[k].text, "%. ?%. ?%. ?%.") then return nil end
      code = code and lines[k].all_mono
    end
    -- Lines wholly in the code font are a listing whose columns line up
    -- (fields and their values, comments set after the code).
    if code then return nil end
    local cells_of_line, most = {}, 0
    for k = 1, #lines do
      local line = lines[k]
      cells_of_line[k] = row_cells(line, line.close_cells and 2 * max(line.char_width, 1))
      -- (The part split off a row brings its cells to the row's line.)
      if lines[k].row_rest and k > 1 then
        local row = cells_of_line[k - 1]
        for _, cell in ipairs(cells_of_line[k]) do row[#row + 1] = cell end
        cells_of_line[k] = {}
        if lines[k - 1].table_row then most = max(most, #row) end
      end
      if lines[k].table_row then most = max(most, #cells_of_line[k]) end
    end
    if most < 2 then return nil end
    local spans = {}
    for k = 1, #lines do
      if lines[k].table_row and #cells_of_line[k] == most then
        for _, cell in ipairs(cells_of_line[k]) do spans[#spans + 1] = cell end
      end
    end
    table.sort(spans, function(a, b) return a.x < b.x end)
    local columns = {}
    for _, cell in ipairs(spans) do
      local last = columns[#columns]
      if last and cell.x < last.x1 then
        last.x1 = max(last.x1, cell.x1)
      else
        columns[#columns + 1] = {x = cell.x, x1 = cell.x1}
      end
    end
    if #columns ~= most then return nil end
    -- Whether the first cell of line k goes on with the one of the line
    -- before: a label broken after a slash or a hyphen ("Plain TeX/" over
    -- "OpTeX") wraps, and the cells beside it with it.
    local function label_wraps(k)
      local above, cells = cells_of_line[k - 1], cells_of_line[k]
      if not (above and above[1] and cells[1]) then return false end
      if column_at(columns, above[1].x, above[1].x1) ~= 1
          or column_at(columns, cells[1].x, cells[1].x1) ~= 1 then
        return false
      end
      local parts = above[1].parts
      local text = without_trailing_blanks(parts[#parts].text)
      if #parts > 1 and #text < 2 then text = parts[#parts - 1].text .. text end
      return find(text, "%a[/%-]$") ~= nil
    end
    local rows, row = {}, nil
    for k = 1, #lines do
      local line = lines[k]
      if row and (line.row_rest or (line.table_row and label_wraps(k))) then
        -- (The row goes on.)
      elseif line.table_row or not row then
        row = {}
        rows[#rows + 1] = row
      elseif not line.in_row then
        return nil
      end
      local taken = {}
      for _, cell in ipairs(cells_of_line[k]) do
        local c = column_at(columns, cell.x, cell.x1)
        if not line.table_row and not c and cell.x >= columns[#columns].x then
          -- The rest of a wrapped cell set flush right under the last
          -- column, out beyond the other rows' cells.
          c = #columns
        end
        local placed = {}
        if c then
          placed[c] = cell.parts
        else
          -- Word by word: each word's middle inside a column (a heading
          -- centred over its column may reach into the one before).
          for _, part in ipairs(cell.parts) do
            for _, word in ipairs(parts_of(part, part.x, part.x1, " +", {})) do
              local middle = 0.5 * (word.x + word.x1)
              local w = column_at(columns, middle, middle)
              if not w then return nil end
              placed[w] = placed[w] or {}
              table.insert(placed[w], word)
            end
          end
        end
        for col, parts in pairs(placed) do
          if taken[col] then return nil end
          taken[col] = true
          row[col] = row[col] or {}
          table.insert(row[col], parts)
        end
      end
    end
    -- (Two rows of two cells that line up may do so by chance: the
    -- entries of an index whose numbers end together.)
    if #rows < 2 or (#rows == 2 and most == 2) then return nil end
    -- A listing whose lines are numbered in the margin is no table: its
    -- first column counts up by one from row to row.
    local numbered, before = true, nil
    for r = 1, #rows do
      local first = rows[r][1] and rows[r][1][1][1]
      local number = first and tonumber(match(first.text, "^%d+$") or match(first.text, "^(%d+) "))
      if not number or (before and number ~= before + 1) then
        numbered = false
        break
      end
      before = number
    end
    if numbered then return nil end
    -- Nor are the entries of an index set in columns (three cells in four
    -- end in their page numbers: "babel package, 15"), nor names listed in a
    -- sentence and spread over wide blanks (each cell of a row ends in a
    -- comma).
    local numbers, all, comments = 0, 0, true
    for r = 1, #rows do
      local commas, cells = 0, 0
      for c = 1, most do
        if rows[r][c] then
          local whole = {}
          for _, parts in ipairs(rows[r][c]) do
            for _, part in ipairs(parts) do whole[#whole + 1] = part.text end
          end
          local text = table.concat(whole, " ")
          cells = cells + 1
          if find(text, ",$") then commas = commas + 1 end
          if find(text, ",%s*[%d%-, ]*%d$") then numbers = numbers + 1 end
        end
      end
      if cells >= 2 and commas == cells then return nil end
      all = all + cells
      -- (Code and the comments set after it.)
      local last = rows[r][most]
      if not (last and find(last[1][1].text, "^[#%%;/]")) then comments = false end
    end
    if 4 * numbers >= 3 * all or comments then return nil end
    -- Nor are the entries of a contents list whose page numbers (two
    -- columns, the second a number that never falls) have no leader.
    if most == 2 then
      local pages = true
      before = nil
      for r = 1, #rows do
        local cell = rows[r][2]
        local text = cell and #cell == 1 and #cell[1] == 1 and cell[1][1].text
        -- (Pages before the first chapter count in roman numerals.)
        local page = text and (tonumber(match(text, "^%d+$")) or (find(text, "^[ivxlc]+$") and 0))
        if not page or (before and page < before) then
          pages = false
          break
        end
        before = page
      end
      if pages then return nil end
    end
    return rows, most
  end
end

-- ==== 5. Columns, margin notes and headings ====
-- For each page, the lines that stay in the text (not running, not
-- notes) are put in column order (in_gap_column_order), notes in the
-- margin are told from the main text (mark_margin_notes), short bold
-- lines become headings (mark_bold_headings), each line learns the edges
-- of its column (assign_column_edges) and the indents of code listings
-- are marked (mark_code_indents). The marked lines are what stage 8
-- builds paragraphs from.

-- The two columns of a page read across, one row after the other: the
-- reading finds the gap between two columns beside some of their lines and
-- not beside others (a gap that would touch one it found already is none),
-- and takes the lines without a gap beside them row by row, one line of
-- each column in turn. The kept lines (running lines stay where they are)
-- that stand wholly left or wholly right of the right edge of a gap the
-- reading found on the page, one after the other with no line and no
-- picture across that edge between them, are put back in column order (the
-- lines left of the edge first) when the reading turned to the other side
-- more than once: to a line standing beside the last one there, or from the
-- left side back up to the top of the right one (the columns of an upper
-- and a lower band, each read on its own).
-- Whether the lines of one side of a column gap make a column: most of
-- them start at its left edge or a little right of it (an entry's further
-- lines, a paragraph's indent), where a table's cells, the lines of a
-- listing beside its output or displayed formulas start anywhere.
local function column_like(side_lines)
  if #side_lines < 4 then return false end
  local start = math.huge
  for _, line in ipairs(side_lines) do start = min(start, line.x) end
  local near = 0
  for _, line in ipairs(side_lines) do
    if line.x - start <= 10 * max(line.char_width, 1) then near = near + 1 end
  end
  return 4 * near >= 3 * #side_lines
end

local function in_gap_column_order(lines, gaps, pictures)
  if not (gaps and gaps[1]) then return end
  -- (The kept lines stay at their places: lines are put back in order
  -- only among these.)
  local kept, count = {}, 0
  for i = 1, #lines do
    if not lines[i].running then
      count = count + 1
      kept[count] = i
    end
  end
  local sides = {}
  for _, gap in ipairs(gaps) do
    local edge = gap.x1
    -- The side of the edge each kept line stands on: 1 wholly left of it,
    -- 2 at or right of it, false across it. (Worked out once for each line:
    -- a reordering below moves lines only among places looked at already.)
    for q = 1, count do
      local line = lines[kept[q]]
      local cw = line.char_width
      if 1 > cw then cw = 1 end  -- (math.max's comparison)
      local side = false
      if line.x >= edge - 1.5 * cw then
        side = 2
      elseif line.x1 <= edge + 0.5 * cw then
        side = 1
      elseif line.x > gap.x and gap.band_top and line.y >= gap.band_top
          and line.y1 <= gap.band_bottom then
        -- (A line of the right column that sticks out into the gutter.)
        side = 2
      end
      sides[q] = side
    end
    -- A line across the gap's foot read before the lines right of the gap
    -- above it: the gap reached down into it through a blank between its
    -- words (a table set right of its caption, the paragraph under both
    -- opening close under the table). It goes after them, and so do the
    -- lines left of the gap right before it that stand below them all (a
    -- line of a box under the caption and the table).
    for q = 1, count - 1 do
      local line = lines[kept[q]]
      if sides[q] == false and sides[q + 1] == 2 and line.x < gap.x and line.x1 > edge
          and gap.y < line.y and gap.y1 > line.y - 0.5 * (line.y1 - line.y) then
        local top, m, bottom = line.y + 0.5 * (line.y1 - line.y), q, nil
        while m < count and sides[m + 1] == 2 and lines[kept[m + 1]].y1 <= top do
          m = m + 1
          bottom = max(bottom or 0, lines[kept[m]].y1)
        end
        local p = q
        while bottom and p > 1 and sides[p - 1] == 1 and lines[kept[p - 1]].y >= bottom do
          p = p - 1
        end
        local moved, shift = {}, m - q
        for r = p, q do moved[#moved + 1] = lines[kept[r]] end
        for r = p, p + shift - 1 do
          lines[kept[r]], sides[r] = lines[kept[r + q - p + 1]], sides[r + q - p + 1]
        end
        for r = 1, #moved do
          local at = p + shift + r - 1
          lines[kept[at]], sides[at] = moved[r], r == #moved and false or 1
        end
      end
    end
    -- The pictures that reach across the gap (nil without one): a line's
    -- zone is how many of them end above it.
    local across = nil
    if pictures then
      for k = 1, #pictures do
        local image = pictures[k]
        if image.x < edge and image.x1 > edge then
          across = across or {}
          across[#across + 1] = image
        end
      end
    end
    local function zone(line)
      local z = 0
      for k = 1, #across do
        if across[k].y1 <= line.y then z = z + 1 end
      end
      return z
    end
    local k = 1
    while k <= count do
      local s = sides[k]
      local m = k
      if s then
        -- (Without pictures across the gap every line's zone is 0.)
        local z, last, turns = across and zone(lines[kept[k]]) or 0, s, 0
        while m < count do
          local next_side = sides[m + 1]
          if not next_side then break end
          if next_side ~= last or across then
            local line, after = lines[kept[m]], lines[kept[m + 1]]
            if across and zone(after) ~= z then break end
            -- A turn: the next line stands beside this one on the other
            -- side, on a baseline of its own (the two columns' rows do not
            -- line up; the cells of a table's row share a baseline), or the
            -- reading goes from the left side back up to the top of the
            -- right one.
            if next_side ~= last then
              local y, y1, after_y, after_y1 = line.y, line.y1, after.y, after.y1
              local beside = after_y < y1 and after_y1 > y
              if beside then
                -- (The distance and the lower height as math.abs and
                -- math.min give them, without the calls.)
                local rise = after.baseline - line.baseline
                if rise < 0 then rise = -rise end
                local h = after_y1 - after_y
                if y1 - y < h then h = y1 - y end
                beside = rise > 0.2 * h
              end
              if beside or (next_side == 2 and after_y1 <= y) then turns = turns + 1 end
            end
          end
          last = next_side
          m = m + 1
        end
        if turns >= 2 then
          -- Each side top to bottom: a line of a column that sticks out
          -- into the gutter, split off the row the reading took it with,
          -- goes down among the lines of its column read after that row.
          local left, right = {}, {}
          for q = k, m do
            local line = lines[kept[q]]
            local list = sides[q] == 1 and left or right
            local at = #list + 1
            while at > 1 and list[at - 1].baseline > line.baseline + 0.5 * (line.y1 - line.y) do
              list[at] = list[at - 1]
              at = at - 1
            end
            list[at] = line
          end
          if column_like(left) and column_like(right) then
            local q = k
            for _, line in ipairs(left) do lines[kept[q]], q = line, q + 1 end
            for _, line in ipairs(right) do lines[kept[q]], q = line, q + 1 end
          end
        end
      end
      k = m + 1
    end
  end
end

-- The edges of the column a body line belongs to, from the body lines of
-- its page that share its horizontal extent. The left edge is where most of
-- them start (not the leftmost start: numbered items hang out to the left);
-- the right edge is the end that most full lines reach (not the furthest
-- end: a wide code line or table row would make every line look short).
local COLUMN_RIGHT_SHARE = 0.85

-- The column edges of the body lines that overlap the extent from `left`
-- to `right`: where most of them start (the most common of their starts'
-- keys, a start rounded to the nearest whole number as assign_column_edges
-- works it out, the least of those as common) and the end that most reach
-- (nil and nil without such lines). The body lines' starts, their keys and
-- ends are `xs`, `keys` and `x1s`, in the lines' order; `sorted_ends` are
-- their ends sorted, the first `ended` of them at most `left`: the ends of
-- the overlapping lines are the others there but those of the lines that
-- start at or after `right`, which on a page of two columns stand in the
-- other column and end after them all.
local function column_edges(xs, keys, x1s, left, right, sorted_ends, ended)
  local counts, best, best_count = {}, nil, 0
  local n, last_end, first_other_end = 0, -math.huge, math.huge
  for k = 1, #xs do
    local x1 = x1s[k]
    if x1 > left then
      if xs[k] < right then
        n = n + 1
        if x1 > last_end then last_end = x1 end
        local key = keys[k]
        local count = (counts[key] or 0) + 1
        counts[key] = count
        if count > best_count or (count == best_count and key < best) then
          best, best_count = key, count
        end
      elseif x1 < first_other_end then
        first_other_end = x1
      end
    end
  end
  if n == 0 then return nil, nil end
  local at = math.ceil(n * COLUMN_RIGHT_SHARE)
  if last_end <= first_other_end then return best, sorted_ends[ended + at] end
  -- Else the ends of those lines that come before the last overlapping
  -- one's are passed over among the sorted ends.
  local others, count = {}, 0
  for k = 1, #xs do
    local x1 = x1s[k]
    if x1 > left and x1 < last_end and xs[k] >= right then
      count = count + 1
      others[count] = x1
    end
  end
  table.sort(others)
  local other, found = 1, 0
  for k = ended + 1, #sorted_ends do
    local x1 = sorted_ends[k]
    if others[other] == x1 then
      other = other + 1
    else
      found = found + 1
      if found == at then return best, x1 end
    end
  end
end

-- How many of the sorted `values` are below `limit` (or at most `limit`
-- when `inclusive`).
local function count_below(values, limit, inclusive)
  -- (Called for every line of every page, twice: the halving is done with
  -- the arithmetic operators rather than a library call.)
  local lo, hi = 0, #values
  if inclusive then
    while lo < hi do
      local sum = lo + hi + 1
      local mid = (sum - sum % 2) / 2
      if values[mid] <= limit then lo = mid else hi = mid - 1 end
    end
  else
    while lo < hi do
      local sum = lo + hi + 1
      local mid = (sum - sum % 2) / 2
      if values[mid] < limit then lo = mid else hi = mid - 1 end
    end
  end
  return lo
end

-- For the sorted starts and ends of some lines: how many of the starts lie
-- below each end, and how many of the ends lie at or before each start (as
-- count_below tells), keyed by that end or start. One walk over both lists
-- answers for every line at once. With `weights` the starts are each start
-- once, and `weights` tells how many lines start there.
local function counts_between(starts, ends, weights)
  -- (A value as the one before it has its count already.)
  local below, by = {}, {}
  local n, m = #starts, #ends
  local j, passed, last = 0, 0, nil
  for k = 1, m do
    local limit = ends[k]
    if limit ~= last then
      while j < n and starts[j + 1] < limit do
        j = j + 1
        passed = passed + (weights and weights[starts[j]] or 1)
      end
      below[limit], last = passed, limit
    end
  end
  j, last = 0, nil
  for k = 1, n do
    local limit = starts[k]
    if limit ~= last then
      while j < m and ends[j + 1] <= limit do j = j + 1 end
      by[limit], last = j, limit
    end
  end
  return below, by
end

local function assign_column_edges(lines, all_counted)
  -- The body lines that overlap an extent are those that start before its
  -- end and end after its start: how many starts lie before its end and
  -- how many ends lie at or before its start tell them apart, so each such
  -- pair is worked out once (on a page of one column nearly every line has
  -- the same pair).
  local xs, keys, x1s = {}, {}, {}
  local all_body = true
  local n = 0
  for k = 1, #lines do
    local line = lines[k]
    if line.level == 0 then
      local x = line.x
      n = n + 1
      xs[n], x1s[n] = x, line.x1
      -- The start's key: math.floor of it plus a half, without the call
      -- where the value tells.
      local v = x + 0.5
      keys[n] = (v >= 1 and v < FLOOR_EXACT_BELOW) and v - v % 1 or floor(v)
    else
      all_body = false
    end
  end
  local starts, ends, starts_below, ends_by
  if all_body and all_counted then
    -- Every line is a body line: the sorted ends of all the page's lines
    -- and their counts (`all_counted`, from mark_margin_notes) are these,
    -- and they count at every line's start and end (no count_below).
    ends = all_counted.ends
    starts_below, ends_by = all_counted.starts_below, all_counted.ends_by
  else
    starts, ends = {}, {}
    for k = 1, n do starts[k], ends[k] = xs[k], x1s[k] end
    table.sort(starts)
    table.sort(ends)
    starts_below, ends_by = counts_between(starts, ends)
  end
  -- The edges found for each pair of counts (false for none).
  local lefts, rights = {}, {}
  for k = 1, #lines do
    local line = lines[k]
    local x, x1 = line.x, line.x1
    -- (A heading's start and end are among neither list.)
    local before = starts_below[x1] or count_below(starts, x1, false)
    local ended = ends_by[x] or count_below(ends, x, true)
    local key = before * 65536 + ended
    local left, right = lefts[key], nil
    if left == nil then
      left, right = column_edges(xs, keys, x1s, x, x1, ends, ended)
      lefts[key], rights[key] = left or false, right or false
    else
      right = rights[key]
    end
    line.column_left = left or x
    -- (As math.max would, by the comparison it makes.)
    if not (right and right > x1) then right = x1 end
    line.column_right = right
  end
end

local split_margin_tags, mark_margin_notes
do
  -- The bytes the patterns take for letters (%a).
  local LETTER_BYTES = {}
  for b = 0, 255 do LETTER_BYTES[b] = find(string.char(b), "^%a$") ~= nil end

  -- Whether a text ends in a letter and a hyphen, blanks after them aside
  -- (what the pattern "%a%-%s*$" finds), read from its end: the pattern
  -- would try every start in the text, and every line's first piece is
  -- asked.
  local function ends_in_letter_hyphen(text)
    local letter, hyphen = byte(without_trailing_blanks(text), -2, -1)
    return hyphen == 45 and LETTER_BYTES[letter] == true
  end

  -- A short note in the margin, a tag ("v3.00", a class's or a command's
  -- name): one line of at most 24 characters (`most`, when given, for a
  -- name before its description) with a letter in it, neither a bullet, an
  -- item's letter ("(a)", "b.") nor a number alone, nor a section's number.
  local function is_margin_tag(text, most)
    local t = trim(text)
    return utf8_length_at_most(t, most or 24) and find(t, "[%a\192-\255]") ~= nil
        and not starts_with_bullet(t .. " ") and not find(t, "^%(?%a[%.%)]$")
        and not find(t, "^%(%d[%d%.]*%a?%)$") and not find(t, "^%u?[%d%.]+%u?%.?$")
  end

  -- A note set much smaller than the text beside it (the cost of a
  -- paragraph that a draft prints in the margin: "2807", "infinite"), on
  -- its baseline or two blanks or more away from it: a number or a tag. A
  -- raised mark that touches its word is none.
  local function is_small_note(piece, beside, cw)
    if not (piece.size <= 0.6 * beside.size) then return false end
    local t = trim(piece.text)
    return (abs(piece.baseline - beside.baseline) < 0.15 * beside.size or beside.gap >= 2 * cw
            or piece.gap >= 2 * cw)
        and (find(t, "^%d+$") ~= nil or is_margin_tag(t))
  end

  -- The text and the styles of a line from its pieces.
  local function set_line_text(line)
    local parts, all_bold, all_mono = {}, true, true
    for j = 1, #line.pieces do
      local piece = line.pieces[j]
      parts[j] = piece.text
      if not piece.bold then all_bold = false end
      if not piece.mono then all_mono = false end
    end
    line.text, line.all_bold, line.all_mono = table.concat(parts), all_bold or nil, all_mono or nil
  end

  -- An example's source, lines of code, with the output it gives set beside
  -- it: where a row of the output stands on a baseline of the source, the
  -- two come in as one line, code and then, far to the right, text in
  -- another font and larger (a table's first column in the code font has
  -- the size of the other cells). Such a line is cut in two there. Then the output's lines
  -- (those wholly right of the source's lines and beside them) follow the
  -- source's lines they stand beside, top to bottom, as the output reads:
  -- the reading may have put some of them between the source's lines.
  -- Gives back the lines.
  local function source_apart_from_output(lines)
    local out, cut = {}, false
    -- (A line of code among others of a listing: one example's source on a
    -- line of its own, "\Large{Big stones.}" before what it sets, stays one
    -- line with its output.)
    local function in_listing(k)
      local line = lines[k]
      for d = -1, 1, 2 do
        local other = lines[k + d]
        if other and other.all_mono and other.x < line.x1 and other.x1 > line.x then return true end
      end
      return false
    end
    for k = 1, #lines do
      local line = lines[k]
      local pieces = line.pieces
      local cw = line.char_width or 1
      local at = nil
      -- (Its neighbours are looked at only where it would be cut: a line
      -- of one piece, most lines, has no such place.)
      for j = 2, #pieces do
        if pieces[j - 1].mono and not pieces[j].mono and pieces[j].gap >= 8 * cw
            and pieces[j - 1].size < 0.9 * pieces[j].size then
          if in_listing(k) then at = j end
          break
        end
      end
      out[#out + 1] = line
      if at then
        local right = {}
        for j = at, #pieces do right[#right + 1] = pieces[j] end
        for j = #pieces, at, -1 do pieces[j] = nil end
        local first = right[1]
        local size = 0
        for j = 1, #right do size = max(size, right[j].size) end
        local output = {pieces = right, x = first.x, x1 = line.x1, y = line.y, y1 = line.y1,
                        baseline = first.baseline, page = line.page, font_size = size,
                        main_size = first.size, char_width = line.char_width,
                        level = nil, column_left = nil}
        line.x1 = first.x - first.gap
        first.gap = 0
        set_line_text(line)
        set_line_text(output)
        out[#out + 1] = output
        cut = true
      end
    end
    if not cut then return lines end
    local count, ordered, i = #out, {}, 1
    while i <= count do
      local line = out[i]
      local j = i
      if line.all_mono then
        local code, beside = {}, {}
        local x, x1, y, y1 = line.x, line.x1, line.y, line.y1
        while j <= count do
          local other = out[j]
          local cw = other.char_width or 1
          if other.all_mono and other.x < x1 and other.x1 > x then
            code[#code + 1] = other
            x1, y1 = max(x1, other.x1), max(y1, other.y1)
          elseif not other.all_mono and other.x >= x1 + 4 * cw and other.y < y1 + 2 * (other.y1 - other.y)
              and other.y1 > y then
            beside[#beside + 1] = other
          else
            break
          end
          j = j + 1
        end
        if #beside > 0 then
          table.sort(beside, function(a, b) return a.baseline < b.baseline end)
          for _, l in ipairs(code) do ordered[#ordered + 1] = l end
          for _, l in ipairs(beside) do ordered[#ordered + 1] = l end
        else
          for q = i, j - 1 do ordered[#ordered + 1] = out[q] end
        end
        if j == i then
          ordered[#ordered + 1] = line
          j = i + 1
        end
      else
        ordered[#ordered + 1] = line
        j = i + 1
      end
      i = j
    end
    return ordered
  end

  -- The reading may take the short last line of a paragraph, where a note
  -- in the margin stands beside it, with the note as a block of its own
  -- before the lines above it; and it may leave a line set flush right
  -- under the line it ends ("<dimension>" under "\lwcsetup{stretch=") to
  -- a block read after the lines below it, a heading's too. A line read
  -- before the line right above it in its column (the next baseline down,
  -- starting where that one starts or a few letters left or right of it),
  -- or read after it, set flush right under it (starting right of its first
  -- quarter, ending where it ends or further right), with only lines below
  -- it between them and a heading in bold among those, is put back right
  -- after that line. (A table's cells read column by column have no
  -- heading between them, and the cells of a table of symbols start where
  -- the cells above them start.)
  -- Lines of the margin stay where they are: their place is found from
  -- their height. Gives back the lines.
  -- (under_the_line_above's lists of least baselines, made anew over the
  -- lines of each page it is given: one pair serves every page.)
  local LEAST_FROM_START, LEAST_TO_END = {}, {}

  local function under_the_line_above(lines)
    local count = #lines
    -- (Whether `above` is the line right above `line`, on the baseline
    -- before it.)
    local function right_above(above, line)
      local step = line.baseline - above.baseline
      local height = line.y1 - line.y
      return not above.margin and step > 0.6 * height and step < 1.8 * height
    end
    -- A line right above is looked for among the REACH lines after a line.
    -- Most lines have none after them in reach that stands high enough:
    -- they are passed over once the least baseline among those lines tells
    -- so. The list is cut into windows of REACH lines, and each line knows
    -- the least baseline from its window's start to it (`from_start`) and
    -- from it to its window's end (`to_end`): the lines in reach span one
    -- window to its end or two windows, so that two of these give their
    -- least. (Made again after a line moves.)
    local REACH = 60
    local from_start, to_end = LEAST_FROM_START, LEAST_TO_END
    local function find_least_baselines()
      for first = 1, count, REACH do
        local last = min(count, first + REACH - 1)
        local least = math.huge
        for k = first, last do
          local baseline = lines[k].baseline
          if baseline < least then least = baseline end
          from_start[k] = least
        end
        least = math.huge
        for k = last, first, -1 do
          local baseline = lines[k].baseline
          if baseline < least then least = baseline end
          to_end[k] = least
        end
      end
    end
    find_least_baselines()
    -- Where the least baseline is high enough, the lines right above a line
    -- are found by their baselines: the baselines of the list sorted
    -- (`baselines`, each once), with the places of the lines on each
    -- (`at_baseline`: the last place, `same_before`: the place before it
    -- with that baseline), hold the lines whose step up right_above takes
    -- side by side, as the steps fall while the baselines rise. (Made when
    -- first asked, and again after a line moves.) Gives the first place
    -- after i up to `last` whose line stands right above `line`, starting
    -- where it starts or a few letters left or right of it.
    local baselines, at_baseline, same_before = nil, nil, nil
    local function first_right_above(i, last, line, cw)
      if not baselines then
        baselines, at_baseline, same_before = {}, {}, {}
        for k = 1, count do
          local baseline = lines[k].baseline
          -- (A baseline that is not a number stands right above nothing.)
          if baseline == baseline then
            local before = at_baseline[baseline]
            if not before then baselines[#baselines + 1] = baseline end
            at_baseline[baseline], same_before[k] = k, before
          end
        end
        table.sort(baselines)
      end
      -- (right_above's two tests of the step.)
      local baseline, height = line.baseline, line.y1 - line.y
      local low, high = 0.6 * height, 1.8 * height
      -- The first baseline whose step is below `high`, by halving.
      local from, to = 1, #baselines + 1
      while from < to do
        local middle = floor((from + to) / 2)
        if baseline - baselines[middle] < high then to = middle else from = middle + 1 end
      end
      local first = nil
      for j = from, #baselines do
        local above_baseline = baselines[j]
        if not (baseline - above_baseline > low) then break end
        local k = at_baseline[above_baseline]
        while k do
          if k > i and k <= last and (not first or k < first) then
            local above = lines[k]
            if not above.margin and abs(line.x - above.x) <= 4 * cw and above.x1 > line.x then
              first = k
            end
          end
          k = same_before[k]
        end
      end
      return first
    end
    local moves, i = 0, 1
    while i <= count and moves <= count do
      local line = lines[i]
      local to = nil
      if not line.margin then
        local cw = line.char_width or 1
        local last = i + REACH
        if last > count then last = count end  -- (math.min's comparison)
        if last > i then
          local least = to_end[i + 1]
          -- (Whether lines[i + 1] and lines[last] lie in two windows.)
          if i - i % REACH ~= (last - 1) - (last - 1) % REACH and from_start[last] < least then
            least = from_start[last]
          end
          -- (right_above's test of the step, with the highest of them.)
          if line.baseline - least > 0.6 * (line.y1 - line.y) then
            to = first_right_above(i, last, line, cw)
          end
        end
        if not to then
          local heading = false
          local stop = i - 60
          if stop < 1 then stop = 1 end  -- (math.max's comparison)
          for k = i - 2, stop, -1 do
            local between = lines[k + 1]
            if between.y < 0.5 * (line.y + line.y1) and not between.margin then break end
            if between.all_bold then heading = true end
            local above = lines[k]
            if heading and right_above(above, line) and line.x > above.x + 0.25 * (above.x1 - above.x)
                and line.x1 >= above.x1 - 0.5 * cw then
              to = k
              break
            end
          end
        end
      end
      if to and to > i then
        table.remove(lines, i)
        table.insert(lines, to, line)
        moves = moves + 1
        find_least_baselines()
        baselines = nil
      elseif to then
        table.remove(lines, i)
        table.insert(lines, to + 1, line)
        moves = moves + 1
        find_least_baselines()
        baselines = nil
        i = i + 1
      else
        i = i + 1
      end
    end
    return lines
  end

  -- Tags set in the margin on the baseline of a line of the text (a version
  -- beside a sentence, a command's name before its description) come in as
  -- a piece of that line. Such a piece, wholly outside the edges that the
  -- page's lines keep (the left edge where most of them start, the right one
  -- where four in five end or before) and a blank's width or more from the
  -- rest of its line, becomes a line of its own right after it, a note in
  -- the margin. The rest of the line spans half the text's width or more,
  -- or it is the short last line of a paragraph whose line next to it does
  -- (a tag is no label of a drawing). A name set out in the margin before a
  -- description may take several pieces ("itemize (env.)") and reach left
  -- of every edge where the page's lines start (a listing's numbers too)
  -- while its text begins at one of them. Gives back the page's lines.
  split_margin_tags = function(lines, char_width)
    lines = source_apart_from_output(lines)
    local count = #lines
    if count < 8 then return lines end
    local starts, ends = {}, {}
    local left, most, least = nil, 0, math.huge
    for k = 1, count do
      local line = lines[k]
      local v = line.x + 0.5
      local x = (v >= 1 and v < FLOOR_EXACT_BELOW) and v - v % 1 or floor(v)
      local c = (starts[x] or 0) + 1
      starts[x] = c
      if c > most or (c == most and x < left) then left, most = x, c end
      ends[k] = line.x1
    end
    -- (The leftmost edge where three lines or more start: a tag stands
    -- left of it, a column of option names at it.)
    local edge_of_three = math.huge
    for x, c in pairs(starts) do
      if c >= 2 and x < least then least = x end
      if c >= 3 and x < edge_of_three then edge_of_three = x end
    end
    table.sort(ends)
    local right = ends[max(1, floor(0.8 * count))]
    local half = 0.5 * (right - left)
    -- The leftmost edge where two lines of the text or more start: lines
    -- that span half its width, and do not open with a piece set much
    -- smaller than the rest and far from it. (The tags of a page, alone on
    -- their lines or before the text beside them, make an edge of their
    -- own where they stand, left of the text's.)
    local least_of_text, text_starts = math.huge, nil
    for k = 1, count do
      local line = lines[k]
      local first, second = line.pieces[1], line.pieces[2]
      if line.x1 - line.x >= half
          and not (second and second.gap >= 2 * (line.char_width or char_width)
                   and first.size < 0.9 * second.size) then
        local x = floor(line.x + 0.5)
        text_starts = text_starts or {}
        local c = (text_starts[x] or 0) + 1
        text_starts[x] = c
        if c >= 2 and x < least_of_text then least_of_text = x end
      end
    end
    -- Whether lines[k] stands in a paragraph of the text from x on: it
    -- spans half the text's width from there, or a line next to it that
    -- does starts there or a little left of it (a first line set in).
    local function beside_text(k, x, cw)
      local line = lines[k]
      if line.x1 - x >= half then return true end
      for d = -1, 1, 2 do
        local other = lines[k + d]
        if other and other.x1 - other.x >= half and other.x <= x + 0.5 * cw
            and other.x >= x - 4 * cw
            and abs(other.baseline - line.baseline) < 3 * (line.y1 - line.y) then
          return true
        end
      end
      return false
    end
    -- Whether another line's box overlaps the extent x..x1 of lines[k]: a
    -- word with an arrow drawn over it ("AB" in a table of accents set out
    -- left of the text) is no tag in the margin, where nothing stands over
    -- or under a tag that close. (A tag over or under it, the other line
    -- of a note of two, "scrbook," over "scrreprt", is no such word: a
    -- line that opens with a tag of letters ending left of the edge, no
    -- arrow.)
    local function overlapped(k, x, x1)
      local line = lines[k]
      for j = max(1, k - 3), min(count, k + 3) do
        local other = lines[j]
        if j ~= k and other.x < x1 and other.x1 > x and other.y < line.y1 and other.y1 > line.y then
          local head, second = other.pieces[1], other.pieces[2]
          local head_x1 = second and second.x - second.gap or other.x1
          if not (head and head_x1 < left and find(head.text, "%a") and is_margin_tag(head.text)) then
            return true
          end
        end
      end
      return false
    end
    -- Pieces that may be a line of a note of two lines in the margin, a
    -- word broken over them ("presen-" over "tation"): a line's first
    -- piece, a blank's half or more before the rest of its line, or the
    -- whole of a line of one piece; it ends in a hyphen or starts in lower
    -- case. (Asked only of the lines a tag is looked for on and of the
    -- lines near them, most lines of a page never: each line's answer is
    -- kept, taken before the loop below changes that line.)
    local heads = {}
    local function head_of(k)
      local head = heads[k]
      if head == nil then
        head = false
        local line = lines[k]
        local piece, second = line.pieces[1], line.pieces[2]
        if piece and (not second or second.gap >= 0.5 * (line.char_width or char_width))
            and (ends_in_letter_hyphen(piece.text) or find(piece.text, "^%s*%l"))
            and is_margin_tag(piece.text) then
          head = {x = piece.x, x1 = second and second.x - second.gap or line.x1,
                  edge = second and second.x, line = line, text = trim(piece.text)}
        end
        heads[k] = head
      end
      return head
    end
    -- The line that goes on the tag of lines[k] above or below it, a word
    -- broken at a hyphen over the two lines of a note ("presen-" over
    -- "tation"): its first piece under or over the tag, wholly left of
    -- `edge` where the text beside the tag starts, the next or the line
    -- before by the size of the text beside it. Nil when there is none.
    -- (Lines are asked whether they may be such a line, head_of, only
    -- where their places leave it open: the line beside stands a line
    -- above or below, its first piece under or over the tag's, which is
    -- where head_of(k) would take it: lines[k] has two pieces or more.)
    local function note_goes_on(k, edge, cw, size)
      local first, second = lines[k].pieces[1], lines[k].pieces[2]
      local x, x1, baseline = first.x, second.x - second.gap, first.baseline
      local reach = edge - 0.5 * cw
      for j = max(1, k - 3), min(count, k + 3) do
        local d = lines[j].baseline - baseline
        local apart = d < 0 and -d or d  -- (math.abs, without the call)
        if j ~= k and apart > 0.5 * size and apart < 1.6 * size then
          local other = heads[j]
          if other == nil then
            local line = lines[j]
            local piece, after = line.pieces[1], line.pieces[2]
            local piece_x1 = after and after.x - after.gap or line.x1
            if piece and piece_x1 <= reach and piece.x < x1 and piece_x1 > x
                and (not after or after.x >= reach) then
              other = head_of(j)
            end
          end
          if other and other.x1 <= reach and other.x < x1 and other.x1 > x
              and (not other.edge or other.edge >= reach) then
            local head = head_of(k)
            if not head then return nil end
            local upper, lower = head.text, other.text
            if d < 0 then upper, lower = lower, upper end
            if find(upper, "%a%-$") and find(lower, "^%l") then return j end
          end
        end
      end
      return nil
    end
    -- Whether three lines or more start where x is, two units left or
    -- right. (Asked only of a line whose other tests leave it a tag.)
    local function at_edge(x)
      local edge = floor(x + 0.5)
      return (starts[edge - 2] or 0) + (starts[edge - 1] or 0) + (starts[edge] or 0)
          + (starts[edge + 1] or 0) + (starts[edge + 2] or 0) >= 3
    end
    -- Whether x stands at an edge where two lines or more start, or a
    -- paragraph's indent right of one. (Asked only of a line whose first
    -- piece ends left of every such edge.)
    local function at_edge_or_set_in(x, cw)
      for edge, c in pairs(starts) do
        if c >= 2 and edge <= x + 0.5 * cw and edge >= x - 6 * cw then return true end
      end
      return false
    end
    local out, taken = nil, nil
    for k = 1, count do
      local line = lines[k]
      local pieces = line.pieces
      local n = #pieces
      local tag, tag_x1, rest = nil, nil, nil
      local cw = line.char_width or char_width
      if n >= 2 then
        local first, second, last = pieces[1], pieces[2], pieces[n]
        local head_x1 = second.x - second.gap
        -- (A note of two lines may stand closer to the text than a blank's
        -- width, and beside a short line: a word of the text never has a
        -- word of the margin over or under it.)
        -- (Where the line's first piece stands a blank's half or more
        -- before the rest of its line, as head_of(k) asks first.)
        if second.gap >= 0.5 * cw then
          local size = first.size
          if size < second.size then size = second.size end  -- (math.max's comparison)
          rest = note_goes_on(k, second.x, cw, size)
        end
        -- (A word broken over the two lines of a note is one wherever the
        -- note stands, beside a list's item or a short line too, and may
        -- stand closer to the text than a blank's width. A note much
        -- smaller than the text needs only a blank before an edge where
        -- other lines start: on a page of two columns the edge of its
        -- column is not the page's.)
        -- (A tag may also reach past the edge where most lines start,
        -- when it starts well left of it and of every edge of three
        -- lines, and the text beside it starts where other lines do:
        -- "ARTICLE" beside a command's description, set in from that edge.)
        -- (The text beside a tag set smaller than it may also start at an
        -- edge of three lines left of where most start: the name of an item
        -- whose description hangs under it, "letter" before its lines.)
        if rest or ((head_x1 < left - 0.5 * cw
                     or (first.x < left - 2 * cw and first.x < edge_of_three - cw
                         and at_edge(second.x)))
                    and (second.x >= left - 0.5 * cw
                         or (at_edge(second.x) and first.size < 0.9 * second.size))
                    and second.gap >= cw and beside_text(k, second.x, cw)
                    and is_margin_tag(first.text) and not overlapped(k, first.x, head_x1))
            or (second.gap >= cw and is_small_note(first, second, cw) and at_edge(second.x))
            -- (A tag beside a paragraph's first line, left of every edge
            -- of the text, where most of the page's lines stand further in:
            -- an example set in from the text, "v3.18" beside "Often, ...";
            -- a table's descriptions, the tags of its rows at one edge.)
            or (head_x1 < least_of_text - 0.5 * cw and second.gap >= cw
                and at_edge_or_set_in(second.x, cw) and beside_text(k, second.x, cw)
                and is_margin_tag(first.text) and not overlapped(k, first.x, head_x1)) then
          head_of(k)  -- (its answer taken before the line is changed)
          tag, tag_x1 = table.remove(pieces, 1), head_x1
          second.gap = 0
          line.x = second.x
        elseif (last.x > right + cw and last.gap >= cw and last.x - last.gap <= right + 0.5 * cw
                and beside_text(k, line.x, cw) and last.x - last.gap - line.x >= 0.25 * half
                and is_margin_tag(last.text))
            or (last.x > right and last.gap >= cw and is_small_note(last, pieces[n - 1], cw)) then
          head_of(k)
          tag, tag_x1 = last, line.x1
          pieces[n] = nil
          line.x1 = last.x - last.gap
          pieces[n - 1].text = without_trailing_blanks(pieces[n - 1].text)
        elseif not first.bold and first.x < least - 0.5 * cw then
          -- A name before its description, left of every edge: its pieces
          -- end before the one that starts at an edge.
          for j = 2, min(n, 5) do
            local piece = pieces[j]
            local x = floor(piece.x + 0.5)
            if piece.gap >= 0.5 * cw
                and (starts[x - 1] or 0) + (starts[x] or 0) + (starts[x + 1] or 0) >= 2
                and beside_text(k, piece.x, cw) then
              local parts = {}
              for q = 1, j - 1 do parts[q] = pieces[q].text end
              local text = table.concat(parts)
              if is_margin_tag(text, 40) then
                head_of(k)
                tag = {text = text, x = first.x, gap = 0, size = first.size,
                       baseline = first.baseline, h = first.h, italic = first.italic,
                       mono = first.mono}
                tag_x1 = piece.x - piece.gap
                for _ = 1, j - 1 do table.remove(pieces, 1) end
                piece.gap = 0
                line.x = piece.x
              end
              break
            end
          end
        end
      end
      if tag then
        local parts, all_bold, all_mono = {}, true, true
        for j = 1, #pieces do
          local piece = pieces[j]
          parts[j] = piece.text
          if not piece.bold then all_bold = false end
          if not piece.mono then all_mono = false end
        end
        line.text, line.all_bold, line.all_mono = table.concat(parts), all_bold or nil, all_mono or nil
        local h = tag.h or (line.y1 - line.y)
        local y = tag.baseline - 0.75 * h
        tag.text, tag.gap = trim(tag.text), 0
        local below = rest and rest > k and not head_of(rest).edge and lines[rest]
        if below then
          -- The note's second line, a line of its own, joins the first: the
          -- word broken at the hyphen is whole again.
          tag.text = sub(tag.text, 1, -2) .. trim(below.text)
          taken = taken or {}
          taken[rest] = true
        end
        local note = {pieces = {tag}, x = tag.x, x1 = tag_x1, y = y, y1 = y + h,
                      baseline = tag.baseline, page = line.page, font_size = tag.size,
                      main_size = tag.size, char_width = line.char_width, text = tag.text,
                      all_bold = tag.bold and true or nil, all_mono = tag.mono and true or nil,
                      margin = true, tag = true, level = nil, column_left = nil}
        if not out then
          out = {}
          for j = 1, k - 1 do out[j] = lines[j] end
        end
        out[#out + 1] = line
        out[#out + 1] = note
      elseif out and not (taken and taken[k]) then
        out[#out + 1] = line
      end
    end
    return under_the_line_above(out or lines)
  end

  -- A note in the margin: a line of few neighbours (the lines of the page that
  -- share its horizontal extent), wholly left or right of the main text (the
  -- lines with many neighbours; both columns of a page set in two have many),
  -- beside one of its lines. Marks line.margin. Gives back the sorted ends of
  -- the lines and what counts_between tells of them (nil for a page too short
  -- to look at).
  mark_margin_notes = function(lines)
    if #lines < 8 then return end
    local count = #lines
    -- (Many lines start where others do: each start is sorted once, with the
    -- number of lines that start there.)
    local starts, ends, lines_at, distinct = {}, {}, {}, 0
    for k = 1, count do
      local line = lines[k]
      local x = line.x
      local at = lines_at[x]
      if at then
        lines_at[x] = at + 1
      else
        lines_at[x] = 1
        distinct = distinct + 1
        starts[distinct] = x
      end
      ends[k] = line.x1
    end
    table.sort(starts)
    table.sort(ends)
    local starts_below, ends_by = counts_between(starts, ends, lines_at)
    -- The main text's edges: a note stands wholly outside them (a bullet or
    -- an equation's number stands inside). A line of the main text has
    -- neighbours for at least two fifths of the page's lines, the notes cut
    -- off their lines already not counted: each column of a page set in
    -- two has that many, also where the notes beside it are many.
    -- (Where a line stands is looked at only for a line of few neighbours:
    -- those are listed on the way.)
    local left, right = math.huge, -math.huge
    local counts, lonely, lonely_count = {}, {}, 0
    local text_count = 0
    for k = 1, count do
      if not lines[k].margin then text_count = text_count + 1 end
    end
    local half = 0.4 * text_count
    local few = max(3, SETTINGS.margin_share * count)
    for i = 1, count do
      local line = lines[i]
      local x, x1 = line.x, line.x1
      local neighbours = starts_below[x1] - ends_by[x]
      counts[i] = neighbours
      -- (As math.min and math.max would, by the comparisons they make.)
      if neighbours >= half then
        if x < left then left = x end
        if x1 > right then right = x1 end
      end
    end
    -- (Where the margin holds many notes, the tags there are none of a
    -- note's neighbours: a page of a guide may set a version or a class's
    -- name of two lines beside most of its paragraphs. The margin is
    -- narrow: the tags outside the text on one side, where they span a
    -- quarter of the text's width or more, are a column of their own, an
    -- index's; so is a column of numbers or of longer lines.)
    local tags_out = nil
    local band = {}
    for i = 1, count do
      local line = lines[i]
      local cw = line.char_width
      local side = (line.x >= right + 0.5 * cw and 1) or (line.x1 <= left - 0.5 * cw and 0) or nil
      if side and (line.margin or is_margin_tag(line.text)) then
        local b = band[side]
        if not b then
          b = {x = line.x, x1 = line.x1}
          band[side] = b
        end
        if line.x < b.x then b.x = line.x end
        if line.x1 > b.x1 then b.x1 = line.x1 end
        tags_out = tags_out or {}
        tags_out[#tags_out + 1] = {line = line, side = side}
      end
    end
    if tags_out then
      local kept = {}
      for q = 1, #tags_out do
        local b = band[tags_out[q].side]
        if b.x1 - b.x < 0.25 * (right - left) then kept[#kept + 1] = tags_out[q].line end
      end
      tags_out = kept[1] and kept or nil
    end
    for i = 1, count do
      local line = lines[i]
      local x, x1 = line.x, line.x1
      local neighbours = counts[i]
      if tags_out and neighbours > few then
        for q = 1, #tags_out do
          local other = tags_out[q]
          if other ~= line and other.x < x1 and other.x1 > x then neighbours = neighbours - 1 end
        end
      end
      if neighbours <= few then
        lonely_count = lonely_count + 1
        lonely[lonely_count] = i
      end
    end
    local unplaced = nil
    for q = 1, lonely_count do
      local line = lines[lonely[q]]
      local outside = line.x >= right + 0.5 * line.char_width or line.x1 <= left - 0.5 * line.char_width
      -- (A displayed equation's number, "(3.2)", stands beside it too, and
      -- so may a stray mark without a letter or digit.)
      local note_like = outside and find(line.text, "[%w\128-\255]") ~= nil
          and not find(line.text, "^%s*%(%d[%d%.]*%a?%)%s*$")
      if note_like then
        for k = 1, count do
          local other = lines[k]
          if counts[k] >= half and other.y < line.y1 and other.y1 > line.y then
            -- (A tag cut off its line stays one; a number set much smaller
            -- than the text beside it is a tag too, "1761".)
            line.margin = true
            line.tag = line.tag or is_margin_tag(line.text)
                or (find(line.text, "^%s*%d+%s*$") ~= nil
                    and line.font_size <= 0.6 * other.main_size)
            break
          end
        end
        if not line.margin then
          unplaced = unplaced or {}
          unplaced[#unplaced + 1] = line
        end
      end
    end
    -- The line of a note that reaches over or under the text beside it (its
    -- second line under the page's last line of text) is a line of that
    -- note: right under or over a line of the margin, within a line's
    -- height of it.
    local placed = unplaced ~= nil
    while placed do
      placed = false
      for q = 1, #unplaced do
        local line = unplaced[q]
        if not line.margin then
          local height = line.y1 - line.y
          for k = 1, count do
            local other = lines[k]
            if other.margin and other.x < line.x1 and other.x1 > line.x
                and max(line.y - other.y1, other.y - line.y1) < height then
              line.margin, placed = true, true
              line.tag = line.tag or is_margin_tag(line.text)
              break
            end
          end
        end
      end
    end
    return {ends = ends, starts_below = starts_below, ends_by = ends_by}
  end
end

-- A short line wholly in bold that forms a paragraph of its own is a
-- third-level heading, and so is one that opens with a section number of
-- three parts or more in bold ("7.2.1", its title in other fonts; two
-- parts may number the questions of a list), whose number then tells its
-- depth. Decided per line before the paragraphs are built: the line must
-- stand apart from the lines around it. With `caps_sections` (a PDF
-- without an outline) so is a numbered line in capitals, a paper's
-- section ("1. INTRODUCTION", "IV. THE FRONT MATTER", set at the text's
-- size in small capitals), after a line that is none.
local function mark_bold_headings(lines, body, caps_sections)
  if not SETTINGS.bold_line_heading or body.bold then return end
  -- (A line that opens with neither a digit nor a Roman one, I, V, X, L
  -- or C, followed by another or a stop, most lines, is told without the
  -- patterns.)
  local function numeral_byte(b)
    return b and ((b >= 48 and b <= 57) or b == 73 or b == 86 or b == 88 or b == 76 or b == 67)
  end
  local function numbered_in_capitals(line)
    if not line or line.all_mono or line.running then return false end
    local lead, next_byte = byte(line.text, 1, 2)
    if not numeral_byte(lead) or not (next_byte == 46 or numeral_byte(next_byte)) then
      return false
    end
    local title = match(line.text, "^%d+%.%s+(.-)%s*$")
        or match(line.text, "^[IVXLC]+%.%s+(.-)%s*$")
    return title ~= nil and find(title, "^%u") ~= nil and find(title, "%u%u") ~= nil
        and not find(title, "%l")
        and utf8_length_at_most(line.text, SETTINGS.caps_heading_max_chars)
        and select(2, gsub(title, "[\192-\255]", "")) <= 2
  end
  -- A line in capitals under it makes it none: it opens a paragraph set
  -- in capitals (a licence's "11. BECAUSE THE PROGRAM IS LICENSED …") or
  -- a title of two lines, which the outline or the size tells.
  local function in_capitals(line)
    return line ~= nil and find(line.text, "%u%u") ~= nil and not find(line.text, "%l")
  end
  for i = 1, #lines do
    local line = lines[i]
    -- (Either way the line opens with a piece in bold: most lines are told
    -- apart by that alone. The number is looked for only in a body line not
    -- wholly in bold.)
    local first = line.pieces[1]
    -- (A Japanese heading that names a command sets the name in the code
    -- font and the rest in gothic, read as bold: "\parbox コマンド".)
    local named = first and first.mono and not line.all_mono and line.level == 0
    if named then
      for _, piece in ipairs(line.pieces) do
        if not (piece.mono or (piece.bold and find(piece.text, "[\227-\233]"))) then
          named = false
          break
        end
      end
    end
    -- (Page numbers in bold that run on from an index entry's line,
    -- "293–294, 309–311", are none.)
    if (not first or first.bold or named) and line.level == 0 and not line.all_mono
        and not line.running
        and (line.all_bold or named or (first and find(first.text, "^%s*%d+%.%d+%.%d+%.?%s*$")
                                        and number_depth(line.text) ~= nil))
        and utf8_length_at_most(line.text, SETTINGS.bold_heading_max_chars)
        and not (find(line.text, ",", 1, true) and find(line.text, "^[%d%s,%-\226\128\147]+$"))
        -- (Nor is a blank between two CJK characters, which Japanese sets
        -- between no words: a table's head, "オプション 意味".)
        and not find(line.text, "[\227-\233][\128-\191][\128-\191] +[\227-\233]") then
      local prev, nxt = lines[i - 1], lines[i + 1]
      -- (A numbered line under a larger heading, "26.3.1 Vertical spaces"
      -- under "26.3 Page layout", stands alone all the same.)
      local alone_above = not prev or not prev.all_bold
          or (prev.level ~= 0 and prev.main_size > line.main_size
              and find(line.text, "^%s*%d+%.%d+%.%d+%.?%s") ~= nil)
      local alone_below = not nxt or not nxt.all_bold
      if alone_above and alone_below and (not nxt or nxt.x <= line.x + line.char_width) then
        line.level = 3
      end
    elseif caps_sections and line.level == 0 and numbered_in_capitals(line)
        and not numbered_in_capitals(lines[i - 1]) and not in_capitals(lines[i + 1]) then
      line.level = 3
    end
  end
end

-- A listing's lines keep their indentation: a line in the code font starts
-- as many blanks right of the leftmost line of its listing (the code lines
-- one under the other in one column) as its offset holds character widths;
-- a code font's characters are all as wide.
local function mark_code_indents(lines)
  local count = #lines
  local i = 1
  while i <= count do
    local first = lines[i]
    local j = i
    if first.all_mono and first.level == 0 then
      -- (Each line's fields are read once.)
      local left, right, baseline = first.x, first.x1, first.baseline
      while j < count do
        local line = lines[j + 1]
        if not (line.all_mono and line.level == 0) then break end
        local x, x1, below = line.x, line.x1, line.baseline
        if not (below > baseline and x < right and x1 > left) then break end
        j, baseline = j + 1, below
        -- (As math.min and math.max would, by the comparisons they make.)
        if x < left then left = x end
        if x1 > right then right = x1 end
      end
      for k = i, j do
        local line = lines[k]
        local width = line.char_width
        if 1 > width then width = 1 end  -- (math.max's comparison)
        -- (What math.floor gives, without the call where the value tells:
        -- a line at the listing's left edge has no indent.)
        local v = (line.x - left) / width + 0.5
        if v >= 0 and v < 1 then
          line.code_indent = 0
        elseif v >= 1 and v < FLOOR_EXACT_BELOW then
          line.code_indent = v - v % 1
        else
          line.code_indent = floor(v)
        end
      end
    end
    i = j + 1
  end
end

-- ==== 6. Words and language ====
-- Every word of the document is learnt (Words), so that a word
-- hyphenated at a line's end is joined back only where the book writes
-- it whole elsewhere (keeps_hyphen, stage 8). Unless g_book_language is
-- set, the book's language is told from the letters of its text
-- (language_of_text).

-- The words of the whole document as it writes them inside its lines
-- (lower case; the hyphenated fragment that ends a line is no word), by
-- their word_key: all of them, and those with a hyphen of their own. Filled
-- by main before the book is written (Words.learn), or on demand; the
-- hyphenated ones are asked of the words.
local DOC_WORDS, DOC_HYPHENATED = {}, {}

-- The marks word_key takes off a word's start and end, and their bytes.
local WORD_MARKS = {lead = "([\"'`", trail = ".,;:!?)]\"'`"}
local WORD_LEAD_MARKS, WORD_TRAIL_MARKS = byte_set(WORD_MARKS.lead), byte_set(WORD_MARKS.trail)

-- A word without the marks before it and then those after the rest of it
-- (as the pattern "^[%(%[\"'`]*(.-)[%.,;:!%?%)%]\"'`]*$" captures it).
local function without_word_marks(word)
  local first, last = 1, #word
  while WORD_LEAD_MARKS[byte(word, first)] do first = first + 1 end
  while last >= first and WORD_TRAIL_MARKS[byte(word, last)] do last = last - 1 end
  return sub(word, first, last)
end

local function word_key(word)
  return string.lower(without_word_marks(word))
end

-- A known word with a hyphen between two other bytes, worked out when asked.
setmetatable(DOC_HYPHENATED, {__index = function(hyphenated, key)
  local known = DOC_WORDS[key] and find(key, "-", 1, true) ~= nil
      and find(key, "[^%-]%-[^%-]") ~= nil
  hyphenated[key] = known
  return known
end})

-- Every word is learnt by the book (ebook:learn_words), by its key: the
-- texts are lowered already, and the book takes the marks off as word_key
-- does. A long manual's words, some ten thousand, would take a megabyte of
-- the script's heap, which its collector would go through at each cycle;
-- and the book cuts a text into words at a tenth of what the script's cut
-- costs. Once words are learnt, DOC_WORDS asks the book about them.
local learn_all_words
do
  local ASK_BOOK = {}
  function learn_all_words(book, texts)
    for k = 1, #texts do book:learn_words(texts[k], WORD_MARKS.lead, WORD_MARKS.trail) end
    if getmetatable(DOC_WORDS) ~= ASK_BOOK then
      ASK_BOOK.__index = function(_, key) return book:knows_word(key) end
      setmetatable(DOC_WORDS, ASK_BOOK)
    end
  end
end

-- Whether a word of `text` (lowered) has `key` (a word_key, not empty and
-- without blanks): `key` stands in it with nothing before it but marks
-- word_key takes off a word's start, and nothing after it but marks it
-- takes off a word's end, and neither mark set takes `key`'s own first or
-- last byte.
local function has_word_key(text, key)
  if WORD_LEAD_MARKS[byte(key)] or WORD_TRAIL_MARKS[byte(key, -1)] then return false end
  local at = find(text, key, 1, true)
  while at do
    local before = at - 1
    local b = before > 0 and byte(text, before) or nil
    while b and WORD_LEAD_MARKS[b] do
      before = before - 1
      b = before > 0 and byte(text, before) or nil
    end
    if not b or BLANK_BYTES[b] then
      local after = at + #key
      b = byte(text, after)
      while b and WORD_TRAIL_MARKS[b] do
        after = after + 1
        b = byte(text, after)
      end
      if not b or BLANK_BYTES[b] then return true end
    end
    at = find(text, key, at + 1, true)
  end
  return false
end

-- The words are asked about only to join a word broken by a hyphen at a
-- line's end (up to four questions each), and few lines of most documents
-- are. When so few lines end in a letter and a hyphen outside code that
-- their questions come to at most this many, the questions are answered by
-- searching the text, until one more is asked; otherwise (and then) every
-- word is learnt at once. (A search of a Latin text costs about a
-- hundred-and-fiftieth of learning all its words.)
local WORD_SEARCHES = 192

-- Learns the words of the lines that stay in the text of every page: the
-- texts as they are once the page's columns and figures are known, lowered.
-- main hands each page over as it is done (Words.add_page) and has them
-- all learnt at the end (Words.learn). On a long document with few
-- words to join, DOC_WORDS and DOC_HYPHENATED answer by searching them
-- instead (see WORD_SEARCHES): cutting every word out is much more work.
-- Once the lines that may ask are too many for that, the pages' words are
-- learnt at once, and each later page's as it comes: the texts of a long
-- book are then never held all together. (`texts`: the pages' texts so far,
-- by page, nil once they are learnt; `joins`: how many of their lines may
-- ask; `book`: the e-book object that learns them, set by main.)
local Words = {texts = {}, joins = 0}

-- Takes the text of a page's lines that stay in the text, lowered.
function Words.add_page(page, lines)
  local joins = 0  -- (the lines that may ask)
  local texts, count = {}, 0
  for k = 1, #lines do
    local line = lines[k]
    if not line.running then
      local text = line.text
      -- The fragment a line ends with before its hyphen is no word.
      -- (Most texts end in a byte that is no blank: their last byte
      -- tells.)
      local last = byte(text, -1)
      if BLANK_BYTES[last] then last = last_non_blank_byte(text) end
      if last == 45 then
        -- (Read from the end: the hyphen, the blanks after it and the
        -- word it ends are the last `from` - 1 bytes; `before` is the
        -- place of the byte before the hyphen there.)
        local reversed = string.reverse(text)
        local before, from = match(reversed, "^%s*%-()%S*()")
        text = sub(text, 1, #text - from + 1)
        -- A letter, a digit or a byte of a longer code point before the
        -- hyphen, outside code: the line may ask.
        local b = byte(reversed, before)
        if b and (b >= 128 or (b >= 97 and b <= 122) or (b >= 65 and b <= 90)
                  or (b >= 48 and b <= 57)) and not line.pieces[#line.pieces].mono then
          joins = joins + 1
        end
      end
      count = count + 1
      texts[count] = text
    end
  end
  -- (A line break between two lines' texts parts their words as the ends
  -- of the texts do.)
  local text = string.lower(table.concat(texts, "\n"))
  Words.joins = Words.joins + joins
  local page_texts = Words.texts
  if not page_texts then
    learn_all_words(Words.book, {text})
  else
    page_texts[page] = text
    if 4 * Words.joins > WORD_SEARCHES then
      learn_all_words(Words.book, page_texts)
      Words.texts = nil
    end
  end
end

-- Learns the words of the pages taken; their texts are let go.
function Words.learn()
  local page_texts = Words.texts
  -- (Without texts, every word is learnt already.)
  if not page_texts then return end
  Words.texts = nil
  -- (The pages' texts as one: the words of both are the same, and the
  -- book's text is held once while it is searched.)
  local text = table.concat(page_texts, "\n")
  page_texts = nil
  local searches = 0
  local words = {}
  local function knows(key)
    searches = searches + 1
    if searches > WORD_SEARCHES or key == "" then
      learn_all_words(Words.book, {text})
      return DOC_WORDS[key] or false
    end
    -- (A word has no blanks.)
    local known = not find(key, "%s") and has_word_key(text, key)
    words[key] = known
    return known
  end
  setmetatable(DOC_WORDS, {__index = function(_, key)
    local known = words[key]
    if known == nil then known = knows(key) end
    return known
  end})
end

-- The letters the language count takes: a byte from 0xC0 up and the
-- continuation bytes (0x80-0xBF) after it. Each letter stands for a one-byte
-- marker of its script, "" when it counts for none: kana U+3040-U+30FF
-- (E3 81-83 xx), Hangul syllables U+AC00-U+D7AF (EA B0-BF xx, EB-EC xx xx,
-- ED 80-9E xx) and jamo U+1100-U+11FF (E1 84-87 xx), Han U+4E00-U+9FFF
-- (E4 B8-BF xx, E5-E9 xx xx), Greek U+0370-U+03FF (CD B0-BF, CE-CF xx),
-- Cyrillic U+0400-U+04FF (D0-D3 xx). The three-byte forms need their third
-- byte; no more than three bytes are looked at.
local KANA, HANGUL, HAN, GREEK, CYRILLIC = "\192", "\193", "\194", "\195", "\196"

local SCRIPT_MARKERS = setmetatable({}, {__index = function(markers, letter)
  local b1, b2, b3 = byte(letter, 1, 3)
  local three = b3 ~= nil
  local marker = ""
  if not b2 then
    marker = ""
  elseif b1 >= 234 and b1 <= 237 then
    if (b1 == 235 or b1 == 236 or (b1 == 234 and b2 >= 176) or (b1 == 237 and b2 <= 158))
        and three then
      marker = HANGUL
    end
  elseif b1 >= 228 and b1 <= 233 then
    if (b1 > 228 or b2 >= 184) and three then marker = HAN end
  elseif b1 == 227 then
    if b2 >= 129 and b2 <= 131 and three then marker = KANA end
  elseif b1 == 225 then
    if b2 >= 132 and b2 <= 135 and three then marker = HANGUL end
  elseif b1 >= 205 and b1 <= 207 then
    if b1 > 205 or b2 >= 176 then marker = GREEK end
  elseif b1 >= 208 and b1 <= 211 then
    marker = CYRILLIC
  end
  markers[letter] = marker
  return marker
end})

-- Each of these matches a run of other bytes (none at the text's end) and
-- the letter or run after it, which it captures. A pattern tests a run's
-- bytes in one tight loop, while a search for a single byte or letter tries
-- every start it passes over.
local LETTER_AFTER_OTHERS = "[^\192-\255]*([\192-\255]?[\128-\191]*)"

local LATIN_AFTER_OTHERS = "([A-Za-z]*)[^A-Za-z]*"

local MARKERS_AFTER_OTHERS = {}
for _, marker in ipairs({KANA, HANGUL, HAN, GREEK, CYRILLIC}) do
  MARKERS_AFTER_OTHERS[marker] = "[^" .. marker .. "]*(" .. marker .. "*)"
end

-- The first bytes of the letters that have a marker (see SCRIPT_MARKERS),
-- as texts of one byte.
local SCRIPT_LEAD_BYTES = {}
for _, range in ipairs({{227, 237}, {225, 225}, {205, 211}}) do
  for b = range[1], range[2] do SCRIPT_LEAD_BYTES[#SCRIPT_LEAD_BYTES + 1] = string.char(b) end
end

-- How many letters of those first bytes script_markers finds one by one.
local FEW_SCRIPT_LETTERS = 32

-- A text of the markers of a text's letters (in no order). Where such
-- letters are few (a Greek letter of a formula in a Latin text) they are
-- found by their first bytes, each looked for as plain text, which skips
-- through the text far faster than a pattern tests its bytes; more of them
-- are left to the pattern, and so are all when `many`. The letters are as
-- LETTER_AFTER_OTHERS cuts them: such a byte and the continuation bytes
-- after it. Gives back too whether the pattern had to find them.
local function script_markers(text, many)
  local found, count = {}, 0
  for k = 1, many and 0 or #SCRIPT_LEAD_BYTES do
    local lead = SCRIPT_LEAD_BYTES[k]
    local at = find(text, lead, 1, true)
    while at and count < FEW_SCRIPT_LETTERS do
      local b2, b3 = byte(text, at + 1, at + 2)
      local letter = lead
      if b2 and b2 >= 128 and b2 <= 191 then
        letter = sub(text, at, (b3 and b3 >= 128 and b3 <= 191) and at + 2 or at + 1)
      end
      count = count + 1
      found[count] = SCRIPT_MARKERS[letter]
      at = find(text, lead, at + 1, true)
    end
    if at then
      many = true
      break
    end
  end
  if not many then return table.concat(found, "", 1, count), false end
  return gsub(text, LETTER_AFTER_OTHERS, SCRIPT_MARKERS), true
end

-- How many of the markers a text of markers holds.
local function marker_count(markers, marker)
  if not find(markers, marker, 1, true) then return 0 end
  return #gsub(markers, MARKERS_AFTER_OTHERS[marker], "%1")
end

-- The language of a text from its letters: kana make it Japanese, Hangul
-- Korean, Han alone Chinese; Greek and Cyrillic letters in the majority
-- make it Greek or Russian; anything else English. Gives a counter that
-- takes the pages' lines one page after the other, from the first
-- (add_page), and then tells the language (answer).
local function language_of_text()
  local counts = {latin = 0, kana = 0, hangul = 0, han = 0, greek = 0, cyrillic = 0}
  -- The pages' texts, and how many Latin letters each may hold at most:
  -- its bytes but those of the other scripts' letters (three bytes each for
  -- kana, Hangul and Han, two for Greek and Cyrillic).
  local seen, page_texts, latin_at_most, uncounted = 0, {}, {}, 0
  local many = false
  local counter = {}
  function counter.add_page(lines)
    if seen > 4000 then return end  -- enough lines to tell
    local texts = {}
    local count = #lines
    for k = 1, count do texts[k] = lines[k].text end
    local text = table.concat(texts, "\n")
    page_texts[#page_texts + 1] = text
    -- Every letter but A-Z and a-z as the marker of its script. (After a
    -- page of many such letters the next ones are taken to have many too.)
    local markers
    markers, many = script_markers(text, many)
    local at_most = #text
    if markers ~= "" then
      local kana, hangul, han = marker_count(markers, KANA), marker_count(markers, HANGUL),
          marker_count(markers, HAN)
      local greek, cyrillic = marker_count(markers, GREEK), marker_count(markers, CYRILLIC)
      counts.kana, counts.hangul, counts.han = counts.kana + kana, counts.hangul + hangul, counts.han + han
      counts.greek, counts.cyrillic = counts.greek + greek, counts.cyrillic + cyrillic
      at_most = at_most - 3 * (kana + hangul + han) - 2 * (greek + cyrillic)
    end
    latin_at_most[#page_texts] = at_most
    uncounted = uncounted + at_most
    seen = seen + count
  end
  function counter.answer()
    local cjk = counts.kana + counts.hangul + counts.han
    -- The Latin letters are counted page by page only while the answer may
    -- turn on them: once they outweigh the other scripts' letters as below,
    -- more of them change nothing (a text without other letters needs none),
    -- and once the CJK letters outweigh as many as the pages left may hold
    -- at most, the text is CJK whatever those hold.
    for k = 1, #page_texts do
      local latin = counts.latin
      if not (cjk > 0.1 * latin or counts.greek > latin or counts.cyrillic > latin) then break end
      if cjk > 0.1 * (latin + uncounted) then break end
      uncounted = uncounted - latin_at_most[k]
      counts.latin = latin + #gsub(page_texts[k], LATIN_AFTER_OTHERS, "%1")
    end
    -- A CJK text carries Latin words (commands, names): a tenth suffices.
    if cjk > 0.1 * counts.latin then
      if counts.kana > 0.05 * cjk then return "ja" end
      if counts.hangul > 0.05 * cjk then return "ko" end
      return "zh"
    end
    if counts.greek > counts.latin then return "el" end
    if counts.cyrillic > counts.latin then return "ru" end
    return "en"
  end
  return counter
end

-- ==== 7. Title and chapters ====
-- Short lines with no picture that read as a drawing's labels become a
-- figure of their own (mark_stray_labels). The book's title and author
-- are found (find_title). Marks are the places the table of contents
-- points to: every bookmark of the PDF (bookmark_marks), placed on its
-- line (place_marks); without bookmarks the headings (heading_marks),
-- else pages of large text or every few pages. A new chapter starts at
-- each mark of the first level.

-- Labels of a drawing that has no picture (the page gave no region for it:
-- strokes between its labels): three or more lines in a row that are short,
-- hold no word of four letters and are no code nor a list's items (a drawn
-- mark opens each, line.item_mark). They go together into one
-- labels block instead of a paragraph each. A line with CJK characters is
-- text (its words are not spelled in letters). Marks line.stray_labels with
-- the group.
local function mark_stray_labels(lines)
  local function label_like(line)
    if line.margin or line.all_mono or line.item_mark then return false end
    local text = without_glyph_markers(line.text)
    -- (The tests that most lines fail come first: a word of four letters,
    -- a CJK character; the length is counted only after them.)
    -- (An entry of an index, a short name and its page numbers after a
    -- comma, "bch, 39" or "\#, 456, 462", is text.)
    return not find(text, "%a%a%a%a")
        and not find(text, "[\227-\237][\128-\191][\128-\191]")
        and utf8_length_at_most(text, LABEL_MAX_CHARS / 2) and not starts_with_bullet(text)
        and not find(text, "\239[\164-\191][\128-\191]")
        and not find(text, "^%s*[^%d%s,][^,]*,%s+%d[%d%s,%-\226\128\147]*$")
  end
  -- Three lines in a row or more hold one whose number is a multiple of
  -- three: only those lines are asked first, and the lines around one that
  -- is label-like after it. `known` is the last line known to be no label.
  local count = #lines
  local k, known = 3, 0
  while k <= count do
    if label_like(lines[k]) then
      local first, last = k, k
      while first - 1 > known and label_like(lines[first - 1]) do first = first - 1 end
      while last < count and label_like(lines[last + 1]) do last = last + 1 end
      -- (Rows of a table whose cells are short, the table going on above
      -- or below them, are the table's, not a drawing's labels.)
      local rows = true
      for at = first, last do
        if not lines[at].table_row then rows = false end
      end
      if rows then
        rows = (lines[first - 1] and lines[first - 1].table_row)
            or (lines[last + 1] and lines[last + 1].table_row)
      end
      if last - first >= 2 and not rows then
        local group = {}
        for at = first, last do
          group[#group + 1] = lines[at]
          lines[at].stray_labels = group
        end
      end
      -- Line last + 1 is none; the next group begins after it.
      known = last + 1
      k = known + 1
      k = k + (3 - k % 3) % 3
    else
      known = k
      k = k + 3
    end
  end
end

-- The book's title and author. The title is the document information's
-- when it gives one (not empty, with a letter, not a file name as
-- "book.tex" and not a tool's placeholder as "Untitled" or "Microsoft Word
-- - notes.doc"), else the largest line of the first pages (with the line
-- under it of its size: a title set over two lines). The author is the
-- document information's when it names one so given, else the first
-- pages': a line "by NAMES" ("Written by NAMES."), a line of names among
-- the few right under the title (not ending a sentence), or the holder of
-- the copyright ("Copyright (c) 1999-2022 NAMES"); nil when none is found.
-- Names are words that open with a capital (or a letter of a script
-- without capitals; a joining "and", "&" or "von" aside) and hold no digit.
local find_title
do
  local PLACEHOLDERS = {}
  for name in string.gmatch("untitled title document unknown author owner user admin "
      .. "administrator anonymous none default noname", "%S+") do
    PLACEHOLDERS[name] = true
  end
  local function is_given_name(text)
    local t = trim(without_glyph_markers(text or ""))
    local lower = string.lower(t)
    return t ~= "" and find(t, "[%a\192-\255]") ~= nil and utf8_length_at_most(t, 200)
        and not find(t, "%.%a%w?%w?%w?$") and not find(t, "[/\\][^ ]*%.%w+")
        and not PLACEHOLDERS[lower] and not find(lower, "^microsoft %a+ %- ")
        and not find(lower, "^document%d*$") and not find(lower, "^untitled")
  end

  -- A title page drawn as a slide: its lines are the labels of the page's
  -- picture and none is the page's own. Its title is its largest line,
  -- larger than the body, with the lines set close above and under it at
  -- half its size or more ("PRACTICAL USE OF" over "SPECIAL COMMANDS");
  -- the date or the name set apart under it is none. Its text, its first
  -- line and its last; nil when page 1 is no such page.
  local function slide_title(lines)
    local best = nil
    for k = 1, #lines do
      local line = lines[k]
      if not line.label and not line.running then return nil end
      if line.label and (not best or line.font_size > lines[best].font_size) then best = k end
    end
    if not best or lines[best].font_size < SETTINGS.heading2_ratio * BODY_SIZE then return nil end
    local size = lines[best].font_size
    local function close(upper, lower)
      return upper.label and lower.label and upper.font_size >= 0.5 * size
          and lower.font_size >= 0.5 * size and lower.y >= upper.y
          and lower.y - upper.y1 <= 0.5 * size
    end
    local first, last = best, best
    while first > 1 and close(lines[first - 1], lines[first]) do first = first - 1 end
    while lines[last + 1] and close(lines[last], lines[last + 1]) do last = last + 1 end
    local parts = {}
    for k = first, last do parts[#parts + 1] = trim(without_glyph_markers(lines[k].text)) end
    local text = trim(table.concat(parts, " "))
    if not find(text, "[%a\192-\255]") or not utf8_length_at_most(text, 200) then return nil end
    return text, first, last
  end

  -- The largest line of the first pages, its page and its place there.
  local function title_line(pages, page_count)
    local slide, _, slide_last = slide_title(pages[1] or NO_ITEMS)
    if slide then return slide, 1, slide_last end
    for page = 1, min(page_count, 3) do
      local best, best_at = nil, nil
      for k, line in ipairs(pages[page] or {}) do
        -- (The text is looked at only for a line larger than the best so far,
        -- or as large and bold where the best is not: a title set at the
        -- text's own size stands out by its weight alone.)
        if not line.running and (not best or line.font_size > best.font_size
            or (line.font_size == best.font_size and line.all_bold and not best.all_bold)) then
          local text = trim(without_glyph_markers(line.text))
          local web = find(text, "://", 1, true) or find(string.lower(text), "^www%.")
              or find(text, "^%S+@%S+$")
          -- A drawn initial letter leaves the rest of its word as a line of
          -- one word beginning in lower case: no title.
          local cut = not find(text, "%s") and is_lowercase(first_code_point(text))
          if not web and not cut and utf8_length(text) >= 2 and utf8_length_at_most(line.text, 80) then
            best, best_at = line, k
          end
        end
      end
      if best and trim(without_glyph_markers(best.text)) ~= "" then
        -- (Its second line may be a label of the page's picture: a slide's
        -- title whose first line the picture left out.)
        local text, next_line = trim(without_glyph_markers(best.text)), pages[page][best_at + 1]
        if next_line and (not next_line.running or next_line.label)
            and next_line.font_size == best.font_size
            and next_line.baseline > best.baseline
            and next_line.baseline - best.baseline <= 1.6 * best.font_size then
          local rest = trim(without_glyph_markers(next_line.text))
          if rest ~= "" and utf8_length_at_most(rest, 80) then
            text, best_at = text .. " " .. rest, best_at + 1
          end
        end
        return text, page, best_at
      end
    end
    return nil
  end

  local JOINERS = {}
  for word in string.gmatch("and & und et y von van der den de da di du le la", "%S+") do
    JOINERS[word] = true
  end
  -- A capital letter of Latin, Greek or Cyrillic, or a letter of a script
  -- without capitals (Chinese, Japanese, Korean).
  local function is_capital(cp)
    return cp ~= nil and ((cp >= 0x41 and cp <= 0x5A) or (cp >= 0xC0 and cp <= 0xDE and cp ~= 0xD7)
        or (cp >= 0x391 and cp <= 0x3A9) or (cp >= 0x400 and cp <= 0x42F) or is_cjk(cp))
  end
  -- NAMES without the signs of a footnote or the full stop after them, and
  -- their number of words, when they are names; else nil.
  local function names_of(text)
    -- (The blanks and stops at the end are stepped over from the end: a
    -- pattern anchored at the end would try every start, and a contents
    -- line's leader is a long run of them.)
    local n = #text
    local b = byte(text, n)
    while b and (BLANK_BYTES[b] or b == 46 or b == 44 or b == 59) do
      n = n - 1
      b = byte(text, n)
    end
    local t = trim(gsub(sub(text, 1, n), "[%*\226\128\160\226\136\151]+$", ""))
    if t == "" or find(t, "[%d/:@()%[%]]") or not utf8_length_at_most(t, 100) then return nil end
    local words = 0
    for word in string.gmatch(t, "%S+") do
      words = words + 1
      if not JOINERS[word] and not is_capital(first_code_point(word)) then return nil end
    end
    if words > 16 then return nil end
    return t, words
  end
  -- Personal names set plainly: two to four names, each a capital and
  -- small letters (two such joined by a hyphen: "Jin-Hwan") or an initial
  -- ("A."), "and" or "&" between them, no word of an institution; or each
  -- in capitals ("NICOLA TALBOT") where no word of them is a word of the
  -- book's text (a line of the title in capitals is). A title before them
  -- ("Dr. Paula Pan", "Prof. Dr.") is no name. The names, those in capitals
  -- as names are written ("Nicola Talbot"), or nil.
  local INSTITUTION = {}
  for word in string.gmatch("university department institute college school laboratory "
      .. "society academy faculty center centre company corporation inc ltd group team "
      .. "project foundation", "%S+") do
    INSTITUTION[word] = true
  end
  local HONORIFICS = {}
  for word in string.gmatch("Dr. Prof. Mr. Mrs. Ms. Dr.-Ing. Dipl.-Ing. PD", "%S+") do
    HONORIFICS[word] = true
  end
  local function personal_names(text)
    local names, capitals, known = 0, 0, false
    local words = {}
    for word in string.gmatch(text, "%S+") do words[#words + 1] = word end
    local first = 1
    while words[first] and HONORIFICS[words[first]] do first = first + 1 end
    for k = first, #words do
      local word = words[k]
      if word ~= "and" and word ~= "&" then
        if INSTITUTION[string.lower(word)] then return nil end
        if find(word, "^%u%u+$") then
          capitals = capitals + 1
          if DOC_WORDS[word_key(word)] then known = true end
          words[k] = sub(word, 1, 1) .. string.lower(sub(word, 2))
        elseif not (find(word, "^%u%.$") or find(word, "^%u%l+$")
                    or find(word, "^%u%l+%-%u%l+$")) then
          return nil
        end
        names = names + 1
      end
    end
    if names < 2 or names > 4 or (capitals > 0 and (known or capitals < names - 1)) then
      return nil
    end
    return table.concat(words, " ", first)
  end
  local COPYRIGHT = "^[Cc]opyright%s*[^%w%s]*%s*c?%s*[%d%s,%-\226\128\147]*%d[%d%s,%-\226\128\147]*"

  -- A copyright line's holder that names nobody ("Copyright 2022 AUTHORS":
  -- the holders are listed in a file elsewhere).
  local PLACEHOLDER_HOLDERS = {authors = true, ["the authors"] = true, contributors = true,
                               ["the contributors"] = true, ["all authors"] = true}

  local function author_on_pages(pages, page_count, title, title_page, title_at)
    local holder, listed = nil, nil
    for page = 1, min(page_count, 3) do
      for k, line in ipairs(pages[page] or {}) do
        if not line.running then
          local text = trim(without_glyph_markers(line.text))
          local by = match(text, "^[Bb]y%s+(.+)$") or match(text, "^[Ww]ritten by%s+(.+)$")
          if by and names_of(by) then return (names_of(by)) end
          -- (The role after the names, "Karl Berry, editor", is no name.)
          local names, words = names_of(gsub(text, ",%s*[Ee]ditors?$", ""))
          -- (Every Chinese, Japanese or Korean word passes for a name: a
          -- line of them is a list of names only when it is short.)
          if names and words > 4 and is_cjk(first_code_point(names)) then names = nil end
          if names and not listed and words >= 2 and page == title_page and k > title_at
              and k <= title_at + 8 and text ~= title and not find(text, "[%.,]$") then
            listed = names
          end
          local rest = not holder and find(text, COPYRIGHT) and gsub(text, COPYRIGHT, "", 1)
          if rest then
            rest = gsub(gsub(rest, "^[Bb]y%s+", ""), "%.?%s*All rights reserved%.?$", "")
            holder = names_of(rest)
            if holder and PLACEHOLDER_HOLDERS[string.lower(holder)] then holder = nil end
          end
        end
      end
    end
    if listed or holder then return listed or holder end
    -- A title page drawn as a slide: its lines are the labels of the
    -- page's picture. Its author is a line of personal names among the few
    -- after its largest line (a date, an affiliation or a line of the
    -- title in capitals is none).
    local lines = pages[1] or NO_ITEMS
    local best = nil
    for k = 1, #lines do
      local line = lines[k]
      if line.label and (not best or line.font_size > lines[best].font_size) then best = k end
    end
    for k = (best or #lines) + 1, min(#lines, (best or 0) + 8) do
      local text = trim(without_glyph_markers(lines[k].text))
      local names = lines[k].label and text ~= title and personal_names(text)
      if names then return names end
    end
    return nil
  end

  find_title = function(pages, page_count, info)
    local shown, title_page, title_at = title_line(pages, page_count)
    local title = is_given_name(info.title) and trim(info.title) or shown
        or file_name_of(info.pdf_path)
    if is_given_name(info.author) and trim(info.author) ~= title then
      return title, trim(info.author)
    end
    return title, author_on_pages(pages, page_count, title, title_page, title_at)
  end
end

-- Marks are the places the table of contents points to: every bookmark, or
-- the chapter starts found without bookmarks. A mark with `chapter` set
-- begins a new chapter file.
local function bookmark_marks(ebook, page_count)
  local bookmarks = ebook:read_bookmarks() or {}
  local marks = {}
  local last_page = 1
  for i, b in ipairs(bookmarks) do
    local page = b.page
    -- An item without a usable destination stays where the one before it was.
    if not page or page < 1 or page > page_count then page = last_page end
    last_page = page
    local title = trim(b.title or "")
    if title == "" then title = "Page " .. page end
    marks[#marks + 1] = {page = page, title = title, level = b.level, chapter = b.level == 0,
                         anchor = "bm" .. i}
  end
  return marks
end

local function heading_page_marks(ebook, body, page_count)
  local min_size = floor(body.font_size * SETTINGS.heading1_ratio + 0.999)
  local pages = ebook:extract_chapters(string.format("where font_size>=%d order by page", min_size))
  local list = {}
  for page in pairs(pages or {}) do list[#list + 1] = page end
  table.sort(list)
  if #list < 2 then return nil end
  local marks = {}
  for i, page in ipairs(list) do
    marks[#marks + 1] = {page = page, level = 0, chapter = true, anchor = "ch" .. i, heading_only = true}
  end
  return marks
end

local function fixed_page_marks(page_count)
  local marks = {}
  for page = 1, page_count, SETTINGS.chapter_pages do
    local last = min(page + SETTINGS.chapter_pages - 1, page_count)
    marks[#marks + 1] = {page = page, level = 0, chapter = true, anchor = "ch" .. #marks + 1,
                         title = string.format("Pages %d-%d", page, last)}
  end
  return marks
end

-- A normalized heading without the section number it opens with ("i. ",
-- "i.#. ", "#.#.# ", "a. "), as a bookmark's title often leaves it out.
-- The texts cut so far while the marks of a page are placed (each mark's
-- title is compared with every line of the page); nil at other times.
local SECTION_FREE_FORMS = nil

local function without_section_number(text)
  local known = SECTION_FREE_FORMS
  local form = known and known[text]
  if form then return form end
  form = (gsub(text, "^[%w#]+%.[%w#%.]*%s+", "", 1))
  if known then known[text] = form end
  return form
end

-- Whether a heading (normalized `text`) shows the title `wanted`: the
-- heading holds the title (after its section number, say), the title
-- begins with the heading (the first line of a heading broken over lines)
-- or is the heading after a section number, or they differ only by a few
-- letters the PDF's text lost (the "fi" of a ligature often arrives as "f"
-- alone): the shorter one's letters come in the longer one in order, and
-- it lacks at most one in eight. A heading that only stands inside a longer
-- title ("Collaborations" in "Footnotes for authors, collaborations, ...")
-- is another heading.
local function same_title(wanted, text)
  if wanted == "" or text == "" then return false end
  if find(text, wanted, 1, true) then return true end
  if find(wanted, text, 1, true) then
    local bare = without_section_number(text)
    return sub(wanted, 1, #text) == text or sub(wanted, 1, #bare) == bare
        or without_section_number(wanted) == text
  end
  local long = gsub(wanted, "[^%w#\128-\255]", "")
  local short = gsub(text, "[^%w#\128-\255]", "")
  if #long < #short then long, short = short, long end
  if #short == 0 or #short < 0.875 * #long then return false end
  local at = 1
  for i = 1, #short do
    at = find(long, sub(short, i, i), at, true)
    if not at then return false end
    at = at + 1
  end
  return true
end

-- A heading that a bookmark points at takes the bookmark's depth (h1 for
-- the top level, as deep as h6), and so do the further lines of the same
-- heading. A line of body size whose text is exactly the bookmark's title
-- is that heading too, and so are the `count` lines that spell the title
-- together when it is given.
local function take_outline_depth(mark, lines, at, wanted, count)
  local line = lines[at]
  local level = min(mark.level + 1, 6)
  -- Two bookmarks on one heading: the shallower one tells its depth.
  if line.outline and line.level <= level then return end
  line.level, line.outline, line.mark_start = level, true, true
  if count then
    for j = at + 1, at + count - 1 do lines[j].level, lines[j].outline = level, true end
    return
  end
  for j = at + 1, #lines do
    local further = lines[j]
    if not further.running then
      if further.level == 0 or further.mark_start or further.font_size ~= line.font_size
          or not find(wanted, normalize(further.text), 1, true) then
        break
      end
      further.level, further.outline = level, true
    end
  end
end

-- How many lines from `at` on (the first normalized as `text`) spell the
-- title `wanted` (normalized) together: a heading at the body's size
-- broken over lines, whose first line only begins the title. The lines
-- follow each other in one font size outside every heading, and joined
-- they read as the title, with or without the section number the first
-- opens with. nil when they do not.
local function lines_of_title(lines, at, text, wanted)
  local first = lines[at]
  local bare = without_section_number(text)
  -- (The title goes on after the text, or after the text without its
  -- number, with a blank: the byte there is looked at first.)
  if not (byte(wanted, #bare + 1) == 32 and find(wanted, bare, 1, true) == 1)
      and not (byte(wanted, #text + 1) == 32 and find(wanted, text, 1, true) == 1) then
    return nil
  end
  for j = at + 1, min(at + 3, #lines) do
    local line = lines[j]
    if line.running or line.toc or line.level ~= 0 or line.font_size ~= first.font_size then
      return nil
    end
    text = text .. " " .. normalize(line.text)
    if text == wanted or without_section_number(text) == wanted then return j - at + 1 end
    if #without_section_number(text) >= #wanted then return nil end
  end
  return nil
end

-- The line of `lines` from `first` to `last` that shows the mark's title
-- (normalized `wanted`, and `exact` with its digits): a heading with the
-- title's numbers first ("1.3. Options" is not the "1.2. Options" before
-- it), then one whose numbers differ; a line of body size (or the few lines
-- of it that spell the title together, whose number comes second) only
-- when no heading matches (a chapter's own list of contents repeats its
-- section titles). Lines another mark took are passed over when `free`.
local function find_title_line(mark, lines, first, last, wanted, exact, free)
  -- The headings that may be the line, for the first two passes (a page
  -- has few among many lines of body text).
  local heads, count = {}, 0
  for i = first, last do
    local line = lines[i]
    if line.level > 0 and not line.running and not line.toc and not (free and line.mark_start) then
      count = count + 1
      heads[count] = i
    end
  end
  -- (A line's text is normalized only in the pass that compares it.)
  if exact and not mark.heading_only then
    for k = 1, count do
      local i = heads[k]
      if same_title(exact, normalize(lines[i].text, true)) then return i, nil end
    end
  end
  for k = 1, count do
    local i = heads[k]
    local line = lines[i]
    if (mark.heading_only and line.level == 1)
        or (wanted and same_title(wanted, normalize(line.text))) then
      return i, nil
    end
  end
  if not wanted then return nil, nil end
  -- (Every line of the page is looked at for each mark that gets here: the
  -- forms known already are taken without the calls.)
  local forms, bare_forms = NORMAL_FORMS or NO_ITEMS, SECTION_FREE_FORMS or NO_ITEMS
  for i = first, last do
    local line = lines[i]
    if line.level == 0 and not line.running and not line.toc and not (free and line.mark_start) then
      local text = forms[line.text] or normalize(line.text)
      local bare = bare_forms[text] or without_section_number(text)
      if text == wanted or bare == wanted then return i, nil end
      -- (Only a title longer than the text without its number may go on
      -- after it: most lines of body text are longer than a title.)
      if #bare < #wanted then
        local lines_count = lines_of_title(lines, i, text, wanted)
        if lines_count then return i, lines_count end
      end
    end
  end
  return nil, nil
end

-- Places each mark of a page before one of its lines: the first heading
-- after the previous mark's line whose text matches the mark's title (or,
-- for chapter starts found from headings, the first first-level heading);
-- a mark whose line the reading order put before the previous mark's (a
-- section title read ahead of its chapter's on a page of two columns) is
-- then looked for above it, among the lines no mark took: that line takes
-- the mark's depth, but the mark stays where the one before it is, as the
-- table of contents must follow the reading order. A mark not found stays
-- there too (at the top of the page for the first).
-- A line of the pieces `first` to `last` of `line` (a copy of it with
-- those pieces).
local function part_of_line(line, first, last)
  local part = {}
  for key, value in pairs(line) do part[key] = value end
  part.pieces = {}
  for k = first, last do part.pieces[#part.pieces + 1] = line.pieces[k] end
  local head, after = line.pieces[first], line.pieces[last + 1]
  part.pieces[1] = {}
  for key, value in pairs(head) do part.pieces[1][key] = value end
  part.pieces[1].gap = 0
  part.pieces[#part.pieces].text = gsub(part.pieces[#part.pieces].text, "%s+$", "")
  local texts = {}
  for _, piece in ipairs(part.pieces) do texts[#texts + 1] = piece.text end
  part.text = table.concat(texts)
  part.x = head.x
  part.x1 = after and after.x - (after.gap or 0) or line.x1
  part.font_size, part.main_size = head.size, head.size
  part.all_bold, part.all_mono = true, true
  for _, piece in ipairs(part.pieces) do
    if not piece.bold then part.all_bold = false end
    if not piece.mono then part.all_mono = false end
  end
  part.level, part.toc = 0, ends_in_leader(part.text) or nil
  return part
end

-- The title of a mark that no line shows may stand as the first or the
-- last piece of a line, far from the rest of it: a letter heading of an
-- index read on one line with an entry of the other column ("I \ifdefined
-- . . . a50"). That piece becomes a line of its own, before or after the
-- rest; the marks placed below it move down a line. The index of the
-- title's line, of the line split and the number of lines added, or nil.
local function split_off_title(marks_of_page, lines, wanted)
  -- (Every line of the page is looked at for each mark not found: the
  -- forms known already are taken without the calls, and the reach is
  -- worked out only for a line whose first or last piece is the title, or
  -- that has a piece between two others.)
  local forms = NORMAL_FORMS or NO_ITEMS
  for i, line in ipairs(lines) do
    local pieces = line.pieces
    local n = #pieces
    if not line.running and n >= 2 then
      local k = nil
      local head, tail = pieces[1].text, pieces[n].text
      local head_is_title = (forms[head] or normalize(head)) == wanted
      if head_is_title or (forms[tail] or normalize(tail)) == wanted then
        local reach = SETTINGS.column_split_gap_chars * max(line.char_width, 1)
        if head_is_title and (pieces[2].gap or 0) >= reach then
          k = 1
        elseif normalize(tail) == wanted and (pieces[n].gap or 0) >= reach then
          k = n
        end
      end
      -- Or a piece between two others, far from both: the entry of a
      -- slide's navigation bar that names the section the slide opens. It
      -- goes before the rest of the bar, which stays one line.
      -- (Its text is normalized only where both gaps are wide.)
      if not k and n >= 3 then
        local reach = SETTINGS.column_split_gap_chars * max(line.char_width, 1)
        for j = 2, n - 1 do
          if (pieces[j].gap or 0) >= reach and (pieces[j + 1].gap or 0) >= reach
              and normalize(without_trailing_blanks(pieces[j].text)) == wanted then
            local rest = part_of_line(line, 1, n)
            local before = {}
            for key, value in pairs(rest.pieces[j - 1]) do before[key] = value end
            before.text = without_trailing_blanks(before.text) .. " "
            rest.pieces[j - 1] = before
            table.remove(rest.pieces, j)
            local texts = {}
            for q, piece in ipairs(rest.pieces) do texts[q] = piece.text end
            rest.text = table.concat(texts)
            lines[i] = part_of_line(line, j, j)
            table.insert(lines, i + 1, rest)
            for _, mark in ipairs(marks_of_page) do
              if mark.line and mark.line > i then mark.line = mark.line + 1 end
            end
            return i, i, 1
          end
        end
      end
      if k then
        local title = part_of_line(line, k, k)
        local rest = k == 1 and part_of_line(line, 2, n) or part_of_line(line, 1, n - 1)
        lines[i] = k == 1 and title or rest
        table.insert(lines, i + 1, k == 1 and rest or title)
        for _, mark in ipairs(marks_of_page) do
          if mark.line and mark.line > i then mark.line = mark.line + 1 end
        end
        return k == 1 and i or i + 1, i, 1
      end
    end
  end
  return nil, nil
end

local function place_marks(marks_of_page, lines)
  NORMAL_FORMS, NORMAL_FORMS_WITH_DIGITS, SECTION_FREE_FORMS = {}, {}, {}
  local from = 1
  for k, mark in ipairs(marks_of_page) do
    local wanted = mark.title and normalize(mark.title) or nil
    local exact = mark.title and normalize(mark.title, true) or nil
    local at, count = find_title_line(mark, lines, from, #lines, wanted, exact, false)
    mark.line = at or from
    if not at and from > 1 and mark.title then
      at, count = find_title_line(mark, lines, 1, from - 1, wanted, exact, true)
    end
    if not at and wanted and not mark.heading_only then
      mark.line = nil
      local split, added
      at, split, added = split_off_title(marks_of_page, lines, wanted)
      if split and from > split then from = from + added end
      mark.line = (at and at >= from) and at or from
    end
    -- A title that the page shows only in a line repeated on the pages
    -- around it (a slide's navigation bar names the section that the
    -- slide opens, which has no title slide of its own): the heading is
    -- made of the title where the mark stands, after the mark before it.
    if not at and wanted and not mark.heading_only and #wanted >= 3 then
      for _, line in ipairs(lines) do
        if line.running and find(normalize(line.text), wanted, 1, true) then
          local heading = part_of_line(line, 1, 1)
          heading.running, heading.stray_labels, heading.margin = nil, nil, nil
          heading.pieces[1].text, heading.text = mark.title, mark.title
          local place = k > 1 and from + 1 or from
          for _, other in ipairs(marks_of_page) do
            if other.line and other.line >= place and other ~= mark then other.line = other.line + 1 end
          end
          table.insert(lines, place, heading)
          at, count, mark.line = place, 1, place
          break
        end
      end
    end
    from = mark.line
    if at and wanted and not mark.heading_only then take_outline_depth(mark, lines, at, wanted, count) end
    if at and mark.heading_only and not mark.title then
      mark.title = trim(without_glyph_markers(lines[at].text))
    end
  end
  NORMAL_FORMS, NORMAL_FORMS_WITH_DIGITS, SECTION_FREE_FORMS = nil, nil, nil
end

-- A short heading right above a larger one, with nothing between them, is
-- the label the larger one is set under ("Chapter 3", "File a", a chapter
-- number in CJK): the two are one heading, written where the larger one
-- stands (its chapter begins there, not after the label) and at its depth.
-- A label has no section number of its own ("3.2 Basics" above "3.2.1"
-- is a heading).
local LABEL_HEADING_MAX_CHARS = 16

local function join_heading_labels(lines)
  local prev = nil
  for j = 1, #lines do
    local line = lines[j]
    if not line.running then
      if prev and line.level > 0 and prev.level > 0 and not prev.outline and not prev.mark_start
          and utf8_length_at_most(prev.text, LABEL_HEADING_MAX_CHARS) and not number_depth(prev.text)
          and prev.font_size < line.font_size and line.y > prev.y1
          and line.y - prev.y1 < 3 * (line.y1 - line.y) and prev.x < line.x1 and prev.x1 > line.x then
        local pieces = {}
        for k, piece in ipairs(prev.pieces) do
          local copy = {}
          for key, value in pairs(piece) do copy[key] = value end
          if k == #prev.pieces then copy.text = gsub(copy.text, "%s*$", " ") end
          pieces[#pieces + 1] = copy
        end
        for _, piece in ipairs(line.pieces) do pieces[#pieces + 1] = piece end
        line.pieces = pieces
        line.text = trim(prev.text) .. " " .. line.text
        prev.running = true
      end
      prev = line
    end
  end
end

-- Without bookmarks the headings found make the table of contents: every
-- first-level heading begins a chapter, second-level ones are nested under
-- it. nil when fewer than two first-level headings were found.
local function heading_marks(pages, page_count)
  local marks, chapters = {}, 0
  for page = 1, page_count do
    local lines = pages[page] or {}
    for i, line in ipairs(lines) do
      local prev = lines[i - 1]
      local continues = prev and prev.level == line.level and not line.mark_start
          and line.font_size == prev.font_size and line.baseline - prev.baseline < 2 * (prev.y1 - prev.y)
      if (line.level == 1 or line.level == 2) and not line.running and not continues then
        if line.level == 1 then chapters = chapters + 1 end
        marks[#marks + 1] = {page = page, level = line.level - 1, chapter = line.level == 1,
                             anchor = "h" .. #marks + 1, line = i,
                             title = trim(without_glyph_markers(line.text)), last = i}
      elseif continues and not line.running and marks[#marks] and marks[#marks].page == page
          and marks[#marks].last == i - 1 then
        -- The further lines of a heading broken over lines belong to its title.
        local mark = marks[#marks]
        mark.title = mark.title .. " " .. trim(without_glyph_markers(line.text))
        mark.last = i
      end
    end
  end
  if chapters < 2 then return nil end
  return marks
end

-- ==== 8. Writing the book ====
-- Pass 2 writes page after page (write_page): a line goes on with the
-- open paragraph or starts a new one (continues_paragraph, append_line),
-- headings and marks open chapters, pictures stand where they stood on
-- the page. new_book_output writes the chapters as EPUB files or as
-- parts of one HTML page; at the end an EPUB gets its package files and
-- its table of contents (opf_xml, ncx_xml, nav_xhtml).

-- ---- Paragraphs: whether a line goes on with the one before ----

local function first_word(text)
  return match(text, "^%s*(%S+)") or ""
end

-- The first words of lines, by their texts: a line is asked for its first
-- word as the next line and again as the line before. Emptied after each
-- page (forget_first_words): the texts of the whole book would stay here.
local FIRST_WORDS = setmetatable({}, {__index = function(words, text)
  local word = first_word(text)
  words[text] = word
  return word
end})

local function forget_first_words()
  for text in pairs(FIRST_WORDS) do FIRST_WORDS[text] = nil end
end

-- Whether the previous line ended early: the first word of the next line
-- would have fitted after it, so the break was the end of a paragraph.
-- The average character width counts the narrow blanks too, so a word is
-- taken as a fifth wider, and one more character is left for the slack.
local function ended_short(prev, line)
  local char_width, x1 = prev.char_width, prev.x1
  local room = prev.column_right - char_width
  -- (The word's length is counted only where it tells: it is no more than
  -- its bytes, and no word fits after a line that leaves room for none.)
  if char_width >= 0 and not (x1 + 1.2 * char_width * (0 + 1) < room) then return false end
  local word = FIRST_WORDS[line.text]
  if char_width >= 0 and x1 + 1.2 * char_width * (#word + 1) < room then return true end
  -- Chinese and Japanese set no blanks between words and break a line
  -- after any character: the first "word" of such a line runs on to its
  -- first blank, but its first character alone would have fitted. Their
  -- characters are a full em wide, wider than the average of a line that
  -- mixes in Latin words; room for two of them is left only at a
  -- paragraph's end (the lines of such text end flush). (After a Latin
  -- word the break may have been the only one the line allowed.)
  if (byte(word) or 0) >= 0xE2 and (byte(prev.text, -1) or 0) >= 0x80 then
    local cp, last = first_code_point(word), last_code_point(prev.text)
    if is_cjk(cp) and not is_hangul(cp) and is_cjk(last) and not is_hangul(last) then
      return x1 + 2 * max(line.font_size, char_width) < room
    end
  end
  local width = 1.2 * char_width * (utf8_length(word) + 1)
  return x1 + width < room
end

local function starts_indented(prev, line)
  return line.x - prev.x > SETTINGS.indent_chars * line.char_width
end

-- Whether a line holds a dot leader: an entry of a contents list or of an
-- index ("\@colht . . . . . d186, d211,"), whose numbers may run on into
-- the next lines.
local function has_leader(text)
  -- Both forms hold two dots with at most a blank between them: a match
  -- starts at the first such pair at the earliest (the second form at the
  -- first pair with a blank), and the patterns are tried from there, not
  -- from every byte before it.
  local dots, spaced = find(text, "..", 1, true), find(text, ". .", 1, true)
  if not dots and not spaced then return false end
  local from = (dots and spaced) and min(dots, spaced) or dots or spaced
  return find(text, "%. ?%. ?%. ?%.", from) ~= nil
      or (spaced ~= nil and find(text, "%. %. %.? ?%a*%d", spaced) ~= nil)
end

-- Where the text of a list item or a defined term begins when `line` opens
-- one: after its bullet, or after a short term set apart by a wide gap
-- ("-E      Preprocess only"). nil when that place is not known.
-- Where the text of a list item or a labelled row stands: after a bullet,
-- after a short term and a gap, or after a bold label ("Example:",
-- "Purpose", "説明" set in bold before their text; then the second result
-- is true). Nil for a line that opens otherwise. With `label_only` a line
-- is asked only whether it opens with a bold label (nil when it does not,
-- whatever else it opens with).
local function item_text_x(line, label_only)
  local pieces = line.pieces
  local label, text = pieces[1], pieces[2]
  if label and text and label.bold and not text.bold and not line.all_bold
      and utf8_length_at_most(label.text, SETTINGS.item_term_chars) then
    return text.x, true
  end
  if label_only then return nil end
  -- The text begins at the second piece after a bullet, else at the first
  -- piece after a wide gap, when what stands before it is a short term.
  -- (What stands before a piece only grows from one piece to the next: it
  -- is measured after the first piece, then before that piece alone.)
  local count = #pieces
  if count < 2 then return nil end
  local limit = SETTINGS.item_term_chars
  if utf8_length(trim(label.text)) > limit then return nil end
  if starts_with_bullet(label.text .. " ") then return text.x end
  local wide = SETTINGS.item_gap_chars * line.char_width
  for k = 2, count do
    local piece = pieces[k]
    if piece.gap >= wide then
      if k > 2 then
        local texts = {}
        for m = 1, k - 1 do texts[m] = pieces[m].text end
        if utf8_length(trim(table.concat(texts))) > limit then return nil end
      end
      return piece.x
    end
  end
  return nil
end

-- Whether a line holds a gap as wide as a table's between two of its pieces
-- (the gap after a bullet aside): a table row, a term set far from its
-- text, or a line with text at both margins.
-- The line asked about last and its answer: a line is asked about as the
-- next line, then again as the line before.
local WIDE_GAP_ASKED = {}

local function has_wide_gap(line)
  local asked = WIDE_GAP_ASKED
  if asked.line == line then return asked.answer end
  local pieces = line.pieces
  local wide = SETTINGS.table_gap_chars * line.char_width
  local answer = false
  for k = 2, #pieces do
    if pieces[k].gap >= wide
        and not (k == 2 and starts_with_bullet(pieces[1].text .. " ")) then
      answer = true
      break
    end
  end
  asked.line, asked.answer = line, answer
  return answer
end

-- Whether the only wide gap of a line stands before the page number it ends
-- with: the last line of a contents entry set without a leader ("Using the
-- packages          11").
-- So does a quotation's last line whose source is set flush right after it
-- ("page.            [3]", "of it.            (p. 226)").
local function ends_in_page_number(line)
  local n = #line.pieces
  if n < 2 then return false end
  local last = line.pieces[n].text
  if not find(last, "^%s*[%divxlc]+%s*$") and not find(last, "^%s*%[[%w%s,%.%-]+%]%s*$")
      and not (find(last, "^%s*%([%w%s,%.%-]+%)%s*$") and find(last, "%d")) then
    return false
  end
  local wide = SETTINGS.table_gap_chars * line.char_width
  if line.pieces[n].gap < wide then return false end
  for k = 2, n - 1 do
    if line.pieces[k].gap >= wide then return false end
  end
  return true
end

-- Whether `line`, indented under `prev`, is the next line of the list item
-- or the definition that `prev` opens (a hanging indent, not a new
-- paragraph).
local function hangs_under(prev, line)
  local x = item_text_x(prev)
  local cw = line.char_width
  if x then return abs(line.x - x) <= 0.75 * cw end
  -- An entry of a list of references opens with its key in brackets
  -- ("[Coc95]", "[12]"), set in a box as wide as the widest key and
  -- hardly apart from its text: its next lines hang under that text, about
  -- as far in as the key is long.
  local key = match(prev.text, "^(%[[^%]%s]+%])%s")
  if key then
    local indent, length = line.x - prev.x, utf8_length(key)
    if indent >= (length - 1) * cw and indent <= (length + 4) * cw then return true end
  end
  if starts_with_bullet(prev.text) then
    return line.x - prev.x <= SETTINGS.bullet_hang_chars * cw
  end
  -- An item that a dash opens ("— sur l'éventuelle page … produite par la
  -- com-" over "mande"), set in from its column's edge: its next lines
  -- stand under its text, the dash's width further in. (A dash that opens
  -- a paragraph's line of dialogue, or the rest of a sentence, stands at
  -- the column's edge or opens an indented first line: the lines under it
  -- do not stand further in.)
  local indent = line.x - prev.x
  return indent > 0.5 * cw and indent <= SETTINGS.bullet_hang_chars * cw
      and prev.column_left ~= nil and prev.x - prev.column_left > 1.5 * cw
      and find(prev.text, "^%s*\226\128[\147\148]%s") ~= nil
end

-- Whether a text holds two blanks in a row that do not follow a sentence's
-- end. (Taking out a stop and the blanks after it never makes two blanks
-- meet, so a text without two in a row needs no such cut.)
local function two_blanks_after_sentences(text)
  if not find(text, "%s%s") then return false end
  return find(gsub(text, "[%.!%?:;]%s+", ""), "%s%s") ~= nil
end

-- The label an entry of a hard-broken list opens with: a number of three
-- digits or more ("444836  PPC, ..."), or a short word without sentence
-- punctuation set apart from the entry's text by a run of blanks ("n-i-bz
-- Fix ..."), where the text has no other run of blanks than after a
-- sentence's end (in justified text every gap between words may read as
-- two blanks). nil when the line opens with no such label.
local function entry_label(text)
  -- Without two blanks after it, only a number of three digits or more is
  -- a label: that is told from the first word's place, without taking the
  -- word and its blanks out of the text.
  local _, last, word_at, word_stop = find(text, "^%s*()%S+()%s?%s?")
  if not last then return nil end
  if last - word_stop < 1 then
    local _, digits_end = find(text, "^%d%d%d+", word_at)
    if digits_end == word_stop - 1 then return sub(text, word_at, digits_end) end
    return nil
  end
  local word = sub(text, word_at, word_stop - 1)
  if find(word, "^%d%d%d+$") then return word end
  -- (The rest of the line, after all the blanks, is taken only when the
  -- word may be a label.)
  if utf8_length_at_most(word, SETTINGS.item_term_chars) and not find(word, "[%.,;:!%?]$") then
    local _, blanks_end = find(text, "^%s*", last + 1)
    if not two_blanks_after_sentences(sub(text, blanks_end + 1)) then return word end
  end
  return nil
end

-- Whether a word is a section number: "3.1.", "VIII.5.", "A.2", "(b)".
local function is_section_number(word)
  local w = gsub(gsub(word, "^%(", ""), "[%.%)]$", "")
  if w == "" then return false end
  for part in string.gmatch(w .. ".", "([^%.]*)%.") do
    if not (find(part, "^%d+$") or find(part, "^[IVXLC]+$")
            or find(part, "^[ivxlc]+$") or find(part, "^%a$")) then
      return false
    end
  end
  return true
end

-- Whether `line` goes on with the paragraph that `prev` ended.
-- Whether a text ends a sentence (or a clause that may end a paragraph).
local CJK_STOPS = {[0x3002] = true, [0xFF01] = true, [0xFF1F] = true, [0x300D] = true,
                   [0x300F] = true, [0xFF0E] = true, [0xFF09] = true}

local SENTENCE_STOPS, SENTENCE_CLOSERS = byte_set(".!?:;"), byte_set("\"')]")

local function ends_sentence(text)
  -- (Read from the end by its bytes: the blanks, then closing quotes and
  -- brackets; all of them are ASCII, so a text whose last byte is ASCII
  -- and no stop ends in no stop of another script either.)
  local last = #text
  local b = byte(text, last)
  while last > 0 and BLANK_BYTES[b] do
    last = last - 1
    b = last > 0 and byte(text, last) or nil
  end
  if not b then return true end  -- nothing but blanks
  -- A stop followed by closing quotes and brackets only.
  local at, c = last, b
  while SENTENCE_CLOSERS[c] do
    at = at - 1
    c = at > 0 and byte(text, at) or nil
  end
  if c and SENTENCE_STOPS[c] then return true end
  if b < 0x80 then return false end
  local cp = last_code_point(sub(text, 1, last))
  return cp == nil or CJK_STOPS[cp] == true or cp == 0x201D or cp == 0x2019
end

-- The first code point of a text after its blanks (nil when there is none).
local function first_code_point_after_blanks(text)
  -- (It is asked mostly of texts that open with a code point of three
  -- bytes, as CJK characters are: the first three bytes tell it.)
  local b, b2, b3 = byte(text, 1, 3)
  if b and b >= 0xE0 and b < 0xF0 and b2 and b2 >= 0x80 and b2 < 0xC0
      and b3 and b3 >= 0x80 and b3 < 0xC0 then
    return ((b - 0xE0) * 64 + (b2 - 0x80)) * 64 + (b3 - 0x80)
  end
  local at = 1
  while BLANK_BYTES[b] do
    at = at + 1
    b = byte(text, at)
  end
  if b and b < 0x80 then return b end
  return first_code_point(trim(text))
end

-- Whether `line` goes on with a sentence that `prev` left open: `prev` ends
-- without sentence punctuation, `line` starts in lower case (or in CJK
-- after CJK), in the same size and style, at `prev`'s start or at its
-- column's edge. Whatever broke the two apart (a short line, the end of a
-- page or column, a header or footer left out, a picture), it is no new
-- block. Lines that open with the same word are entries of a list.
-- `prev_end` is the last byte of `prev` that is no blank and `first_byte`
-- the first byte of `line`, as the caller read them.
local function goes_on_mid_sentence(prev, line, prev_end, first_byte)
  if prev.main_size ~= line.main_size then
    -- A name set in another font a little larger than the text's (code, a
    -- package's name) raises a line's main size, not its text's: the sizes
    -- that count are those that most of each line's bytes are set in. (A
    -- line wholly in the code font has no text to size: a key's name set
    -- out beside its entry, "fichier-lexique", under the entry before.)
    if line.all_mono then return false end
    local sizes = {}
    for _, of in ipairs({prev, line}) do
      local bytes, most, size = {}, 0, nil
      for _, piece in ipairs(of.pieces) do
        local count = (bytes[piece.size] or 0) + #piece.text
        bytes[piece.size] = count
        if count > most then most, size = count, piece.size end
      end
      sizes[#sizes + 1] = size
    end
    if sizes[1] ~= sizes[2] then return false end
  end
  -- (A text whose last byte that is no blank is ASCII and neither a stop
  -- nor a closing mark ends no sentence; only others are asked about.)
  if not (prev_end and prev_end < 0x80 and not SENTENCE_STOPS[prev_end]
          and not SENTENCE_CLOSERS[prev_end])
      and ends_sentence(prev.text) then
    return false
  end
  local first = first_byte
  if not first or first >= 0x80 or BLANK_BYTES[first] then
    first = first_code_point_after_blanks(line.text)
  end
  -- (An ASCII lower-case letter is told without a call.)
  local lower = first and first >= 0x61 and first <= 0x7A or is_lowercase(first)
  if not lower then
    if not is_cjk(first) or line.cjk_opens then return false end
    -- (A text that ends in a code point of three bytes, as CJK characters
    -- are, tells it by its last three bytes, with no trimmed copy.)
    local b1, b2, b3 = byte(prev.text, -3, -1)
    local last
    if b3 and b1 >= 0xE0 and b1 < 0xF0 and b2 >= 0x80 and b2 < 0xC0 and b3 >= 0x80 and b3 < 0xC0 then
      last = ((b1 - 0xE0) * 64 + (b2 - 0x80)) * 64 + (b3 - 0x80)
    else
      last = last_code_point(trim(prev.text))
    end
    if not is_cjk(last) then return false end
  end
  local marker = FIRST_WORDS[prev.text]
  if marker == FIRST_WORDS[line.text] and not SETTINGS.running_words[marker] then
    return false
  end
  local reach = 1.5 * line.char_width
  -- (Distances within `reach` either way, by two comparisons each.)
  local from_prev, from_edge = line.x - prev.x, line.x - line.column_left
  if (from_prev <= reach and from_prev >= -reach) or (from_edge <= reach and from_edge >= -reach) then
    return true
  end
  -- Text set flush right, its lines ending together wherever they start:
  -- the next line, shorter, ends where `prev` ends.
  if from_prev > reach and not prev.all_mono and prev.page == line.page
      and line.baseline > prev.baseline
      and line.baseline - prev.baseline < 2 * (prev.y1 - prev.y)
      and abs(line.x1 - prev.x1) <= reach then
    return true
  end
  -- Text set centred (a motto, a framed example's output): the next line,
  -- no longer, stands as far in from both of `prev`'s ends. (A web
  -- address under an author's name on a title page is a line of its own.)
  if from_prev > reach and prev.page == line.page and line.baseline > prev.baseline
      and line.baseline - prev.baseline < 2 * (prev.y1 - prev.y)
      and abs((prev.x1 - line.x1) - from_prev) <= reach and not prev.all_mono
      and not find(FIRST_WORDS[line.text], "[:@]") then
    return true
  end
  -- The first line of a paragraph set in from the rest where the rest
  -- stands in from the column (a quotation's, its first line indented):
  -- a full line of text, the next one under it.
  if prev.opens_block and from_prev < 0 and from_prev >= -4 * line.char_width
      and prev.x1 >= prev.column_right - 8 * line.char_width and prev.page == line.page
      and line.baseline > prev.baseline and line.baseline - prev.baseline < 2 * (prev.y1 - prev.y)
      and not prev.all_mono and not line.all_mono then
    return true
  end
  -- A line that opens with a term in the code font (an option's name, its
  -- description beside it): the description's next line goes on where its
  -- text starts, however near the name came to it.
  if #prev.pieces >= 2 and prev.pieces[1].mono and not line.all_mono then
    for k = 2, #prev.pieces do
      local piece = prev.pieces[k]
      if not piece.mono and abs(line.x - piece.x) <= reach then return true end
    end
  end
  -- A line that opens with a name set out in the margin (a documented
  -- source's macro before its description): the next line goes on where
  -- its text starts.
  if #prev.pieces >= 2 and prev.pieces[1].x < prev.column_left - reach then
    for k = 2, #prev.pieces do
      if prev.pieces[k].x >= prev.column_left - reach then
        if abs(line.x - prev.pieces[k].x) <= reach then return true end
        break
      end
    end
  end
  -- The first line of a numbered or bulleted item, or of an entry set with
  -- a hanging indent (a list of changes, an index entry whose numbers run
  -- on): the next one hangs under it.
  local item = prev.opens_block or abs(prev.x - prev.column_left) <= reach
      or starts_with_bullet(prev.text)
      or find(marker, "^%(?%w?%d*[%.%)]$") ~= nil
  -- Under a section number (an entry of a contents list) the next line
  -- hangs under the title, as far right as the number is wide.
  local hang = 6
  if is_section_number(marker) then
    -- A letter after the number ("10. (a) A Derived Work ...") sets the
    -- text further in: the item's lines hang under the text after both.
    local both, second = match(prev.text, "^%s*(%S+%s+(%S+))")
    local width = utf8_length(marker)
    if second and (find(second, "^%(%w+%)$") or find(second, "^%w%)$")) then
      width = utf8_length(both)
    end
    item, hang = true, max(hang, width + 4)
  end
  if line.x <= prev.x then return false end
  -- An entry that opens with a bold label ("Symbol", its description after
  -- it): its next lines hang in from the label, as far as the description.
  local text_x = item_text_x(prev, true)
  if text_x and line.x <= text_x + reach then return true end
  if not item then return false end
  local indent = line.x - prev.x
  if indent <= hang * line.char_width then return true end
  -- The rest of a long line that hangs deeper than an item's text would (a
  -- verse's line too long for its measure, an index entry's cross
  -- reference), up to four ems in: no term set over its description, the
  -- line it hangs under holds a few words and is four times as wide as the
  -- indent at least.
  return prev.opens_block and indent <= 4 * line.font_size
      and prev.x1 - prev.x >= 4 * indent and find(prev.text, "%S%s+%S+%s+%S") ~= nil
      and not prev.all_mono and not prev.pieces[#prev.pieces].mono and prev.page == line.page
      and line.baseline > prev.baseline and line.baseline - prev.baseline < 2 * (prev.y1 - prev.y)
end

-- The bytes a name in the code font may break off after.
local NAME_END = {}
for b = 0, 255 do NAME_END[b] = find(string.char(b), "^[%w/_%-%.]$") ~= nil end

-- (Its callers ask only lines of level 0.)
local function continues_paragraph(prev, line, spacing)
  if prev.level ~= 0 then return false end
  -- The rest of a table cell's text that wrapped goes on with its row, and
  -- so does the part of a row split off it.
  if line.in_row or line.row_rest or line.caption_rest then return true end
  if Figures.caption_goes_on(prev, line) then return true end
  -- A numbered caption after a sentence's end opens a paragraph of its
  -- own, also where the sentence's line fills its measure or the caption
  -- opens the next page (its figure beside it, out of the text). So does
  -- one at the top of the next column or page after any line: a sentence
  -- goes on after its figure's caption there, not in it.
  if Figures.caption_label(line.text) and (ends_sentence(prev.text) or line.page ~= prev.page
                                           or line.baseline < prev.baseline) then
    return false
  end
  -- The text of a box or a shading that opens in it (an example's output)
  -- ends with it: the text under it begins anew, however the box left its
  -- sentence. (Not a line in a box that follows, a shading drawn in parts;
  -- nor the text after a box that a sentence ran into, a command shown in
  -- a shading, which the sentence may go on after.)
  if prev.frame_y1 and not line.frame_y1 and prev.page == line.page
      and line.y >= prev.frame_y1 - 2 and (prev.block_head or prev).frame_y1 == prev.frame_y1 then
    return false
  end
  -- Lines of a listing keep their own lines. (A single line in the code
  -- font may well be the end of a sentence that wrapped before a name.)
  if prev.all_mono and line.all_mono then return false end
  -- A line wholly in the code font after a sentence's end in the text's own
  -- font (a command shown after "by simply including it:"; not the dot
  -- inside a web address broken at the line end) is a listing's, even at
  -- the top of the next column or page.
  if line.all_mono and not prev.pieces[#prev.pieces].mono and ends_sentence(prev.text) then
    return false
  end
  -- (The last byte of `prev` that is no blank and the first byte of `line`
  -- are read once for the questions below that start with them; most
  -- texts end in the former.)
  local prev_end = byte(prev.text, -1)
  if BLANK_BYTES[prev_end] then prev_end = last_non_blank_byte(prev.text) end
  local first_byte = byte(line.text, 1)
  -- (A text that opens with a byte that is no blank, "-", "*" or a
  -- bullet's first opens with no bullet.)
  local bullet = (BLANK_BYTES[first_byte] or BULLET_LEADS[first_byte] or first_byte == 45
                  or first_byte == 42) and starts_with_bullet(line.text)
  if bullet or (PAGE_NUMBER_END[prev_end] and ends_in_leader(prev.text)) then
    return false
  end
  local reach = 1.5 * line.char_width
  -- A line of code set in from the text before it is displayed on its own
  -- (a command shown inside a sentence: "something like" "gdb -p pid"; not
  -- the rest of a name in the code font that the line before broke off),
  -- and the text after a displayed line of code, not indented under it
  -- (a term's description), begins anew, even where it goes on with that
  -- sentence ("where pid is ...", "or at" between two web addresses).
  -- Half a character in is enough: a listing may stand only a blank's
  -- width in ("The default definition is" over
  -- " \newcommand{\absnamepos}{center}"), while a sentence that wraps
  -- before a name goes on at its own line's start.
  if line.all_mono and not prev.all_mono then
    local tail = prev.pieces[#prev.pieces]
    local name_broken = tail.mono and NAME_END[byte(tail.text, -1)]
    if not name_broken and line.x > prev.x + 0.5 * line.char_width
        and not hangs_under(prev, line) then
      return false
    end
    -- A description set in under a name alone in the code font ends where
    -- a line in the code font stands at that name's place again: the next
    -- entry, also at the top of the next page, where no space tells it
    -- ("-fnot-exception…" ‖ "NOT ON EXCEPTION before ON EXCEPTION" ‖ page ‖
    -- "-faccept-display-extensions=support").
    local term_x = (prev.block_head or prev).term_x
    if term_x and abs(line.x - term_x) <= reach and prev.x - line.x > 4 * line.char_width then
      return false
    end
  end
  -- A command on a line of its own that went on with a sentence's text
  -- (set hardly in from the column, or in a frame: "no trimming of the
  -- top of the stock" ‖ "\setlength{\trimtop}{0pt}" ‖ "but will trim"),
  -- opening and ending in the code font: the sentence goes on after it,
  -- back at the column's edge, in lower case. (Not after a listing's line
  -- that opened a block of its own.)
  if not prev.opens_block and line.x < prev.x and prev.pieces[1].mono
      and prev.pieces[#prev.pieces].mono and not line.all_mono
      and not (prev.block_head or prev).all_mono and not SENTENCE_STOPS[prev_end]
      and abs(line.x - line.column_left) <= reach and prev.page == line.page
      and line.baseline > prev.baseline
      and line.baseline - prev.baseline < 2 * max(prev.y1 - prev.y, line.y1 - line.y)
      and is_lowercase(first_code_point(line.text)) then
    return true
  end
  if prev.all_mono and not line.all_mono and line.x <= prev.x + reach
      and (prev.opens_block or line.x < prev.x - reach) then
    return false
  end
  -- An entry with a leader begins anew after the numbers that end the one
  -- before (an entry's first line, or a line hanging under it further
  -- right); its numbers run on into lines that hang under it after a comma
  -- (so do an entry's numbers without a leader: "c221, c257", "231–232,").
  local leader = has_leader(line.text)
  if leader and find(prev.text, "%d[,.]?%s*$")
      and (line.x < prev.x - reach or has_leader(prev.text)) then
    return false
  end
  if not leader and prev_end == 44 and line.x > prev.x and prev.page == line.page
      and (has_leader(prev.text) or find(FIRST_WORDS[line.text], "^%a?%d+[%-\226\128\147]*%d*,?$")) then
    return true
  end
  -- So do they at the top of the next column or page, hanging in from
  -- its edge after a line that ended in a number and a comma.
  if not leader and prev_end == 44 and (line.page ~= prev.page or line.baseline < prev.baseline)
      and line.x - line.column_left > reach
      and find(FIRST_WORDS[line.text], "^%a?%d+[%-\226\128\147]*%d*,?$")
      and find(prev.text, "%s%a?%d+,%s*$") then
    return true
  end
  -- An entry of an index whose numbers all stand on the lines under it
  -- ("scrlayer-scrpage (package)", "headings . . . . ."), set in under it,
  -- the first opening with a number and a comma, or numbers after the rest
  -- of a leader: they go on with it.
  if prev_end and prev_end < 0x80 and not (prev_end >= 48 and prev_end <= 57) and prev_end ~= 44
      and line.x > prev.x + reach and line.x - prev.x <= 5 * line.font_size
      and prev.page == line.page and line.baseline > prev.baseline
      and line.baseline - prev.baseline < 2 * (prev.y1 - prev.y)
      and ((prev_end == 46 and has_leader(prev.text))
           or not find(prev.text, "%S%s+%S+%s+%S+%s+%S"))
      and not prev.table_row and not line.table_row
      and (find(line.text, "^[%s%.]*%a?%d+[%-\226\128\147%d]*,")
           or find(line.text, "^%s*%.[%s%.]*%d[%d%s,%-\226\128\147]*$")) then
    return true
  end
  -- (And so does the next line of its numbers, under the first.)
  if prev_end == 44 and abs(line.x - prev.x) <= reach and prev.page == line.page
      and line.baseline > prev.baseline and line.baseline - prev.baseline < 2 * (prev.y1 - prev.y)
      and find(prev.text, "^[%s%.]*%a?%d+[%-\226\128\147%d]*,")
      and find(line.text, "^%s*%a?%d[%d%s,%-\226\128\147]*$") then
    return true
  end
  -- A line with a wide gap begins a paragraph, and only the lines that hang
  -- under its text go on with it (the gaps of a leader aside: a long entry
  -- of a contents list ends with its leader in its last line).
  if has_wide_gap(prev) and not hangs_under(prev, line) then return false end
  -- A table's row or caption begins a paragraph, and the line after a row
  -- goes on with it only when it hangs under one of its cells or is the
  -- rest of a cell's text (in_row, above).
  if line.table_caption then return false end
  if line.table_row then
    -- The last line of a contents entry, its page number set far right,
    -- reads as a row of two cells: it goes on with a title that the line
    -- before left open.
    if prev.table_row or not ends_in_page_number(line) or ends_in_page_number(prev) then
      return false
    end
    return goes_on_mid_sentence(prev, line, prev_end, first_byte)
  end
  if prev.table_row and not hangs_under(prev, line) then return false end
  if has_wide_gap(line) and not leader then
    -- The last line of a contents entry set without a leader, its page
    -- number far right, goes on with a title that the line before left open.
    if ends_in_page_number(line) and not ends_in_page_number(prev) then
      return goes_on_mid_sentence(prev, line, prev_end, first_byte)
    end
    return false
  end
  -- Entries of a list that open with a label ("444836  PPC, ...", "n-i-bz
  -- Fix ..."): a line that opens with one, where the block's first line
  -- opened with one at the same place, begins the next entry, whatever the
  -- line before left open.
  local head = prev.block_head or prev
  -- (A text that opens with a byte that is neither a blank nor a digit
  -- opens with a label only where two blanks follow its first word.)
  local may_label = first_byte and (BLANK_BYTES[first_byte] or (first_byte >= 48 and first_byte <= 57)
                                    or find(line.text, "^%S+%s%s"))
  if may_label and entry_label(line.text) and entry_label(head.text)
      and abs(line.x - head.x) <= reach then
    return false
  end
  -- A row that opens with a bold label begins anew where the rows before
  -- opened with one at its place, or after lines that hang under a label
  -- (an entry's "Purpose" row and its "Description" row), whatever the row
  -- before left open.
  local _, labelled = item_text_x(line, true)
  if labelled then
    local _, head_labelled = item_text_x(head, true)
    if (head_labelled and abs(line.x - head.x) <= reach) or line.x < prev.x - reach then
      return false
    end
  end
  -- Entries of an index, each ending in its page numbers after a comma
  -- ("itemize item, 111"; an entry whose numbers run on into the next line
  -- ends in a comma). An index's entries are no sentences: one opens in
  -- lower case where the entry before it left no stop.
  -- (The numbers are those after the first comma that only numbers
  -- follow; a word stands before them, or the line before is the entry's
  -- first, its numbers run on into this one.)
  local line_end = byte(line.text, -1)
  if BLANK_BYTES[line_end] then line_end = last_non_blank_byte(line.text) end
  -- (The pages of a book's front matter are numbered in roman numerals,
  -- "signature, xxxv": numbers too, where they end the entry.)
  -- (A range's dash is a hyphen or an en dash, "237–244".)
  local at = line_end and line_end >= 48 and line_end <= 57
      and find(line.text, ",%s*%d[%d%s,%-\226\128\147]*$")
  if not at and (line_end == 105 or line_end == 118 or line_end == 120 or line_end == 108)
      and find(line.text, "[%s,][ivxl][ivxl]+$") then
    at = find(line.text, ",[%divxl%s,%-]*$")
  end
  local line_numbered = at and find(sub(line.text, 1, at), "%a") ~= nil
  at = prev_end and prev_end >= 48 and prev_end <= 57
      and find(prev.text, ",%s*%d[%d%s,%-\226\128\147]*$")
  if not at and (prev_end == 105 or prev_end == 118 or prev_end == 120 or prev_end == 108)
      and find(prev.text, "[%s,][ivxl][ivxl]+$") then
    at = find(prev.text, ",[%divxl%s,%-]*$")
  end
  local prev_numbered = at and (find(sub(prev.text, 1, at), "%a") ~= nil
                                or find(prev.text, "^%s*%d") ~= nil)
  -- So does a line of a number alone that an entry's numbers ran on into
  -- after a comma ("Arseneau, Donald, 53, 243, 247, 280, 282," ‖ "345").
  if not at and prev_end and prev_end >= 48 and prev_end <= 57 and not prev.opens_block
      and find(prev.text, "^%s*%d[%d%-\226\128\147]*%s*$")
      and find((prev.block_head or prev).text, ",%s*$") then
    prev_numbered = true
  end
  if line_numbered or (prev_numbered and prev.index_entry) then
    local hangs = line.page == prev.page and line.baseline > prev.baseline
        and line.x > prev.x + reach and line.x < prev.x1
    -- The rest of an entry too long for its line hangs under it, and its
    -- numbers end it.
    if line_numbered and not prev_numbered and prev.index_entry and hangs
        and line.x - prev.x <= 10 * line.char_width and not ended_short(prev, line) then
      return true
    end
    -- An entry begins anew after an entry, or set in under a line that
    -- ended short (the word its sub-entries hang under; a group's letter
    -- over its first entry stays with it); after an entry, so does a line
    -- that does not hang under it (an entry whose numbers are on its next
    -- line, or the word of the next sub-entries).
    if (line_numbered and (prev_numbered
                           or (line.x > prev.x + reach and ended_short(prev, line))))
        or (prev_numbered and prev.index_entry and not hangs) then
      line.index_entry = true
      return false
    end
  end
  -- A term too wide for the column its text starts at stands alone at the
  -- edge ("Parameters"), its text under it, starting right of where the
  -- term ends, in lower case ("none"): the text goes with its term. (A
  -- paragraph set in under a word alone on its line opens in capitals; a
  -- name in the code font over its description keeps a line of its own,
  -- as a listing's line.)
  if prev.opens_block and not prev.all_mono and not line.all_mono
      and line.page == prev.page and line.baseline > prev.baseline
      and line.baseline - prev.baseline <= 1.5 * max(prev.y1 - prev.y, line.y1 - line.y)
      and line.x > prev.x1 and prev.x - prev.column_left <= reach
      and is_lowercase(first_code_point(line.text))
      and not find(prev.text, "^%s*%S+%s+%S") and find(prev.text, "%a")
      and not ends_sentence(prev.text) then
    return true
  end
  -- An entry of an index or a change log ends in its page numbers: a line
  -- set back at the entry's start, or left of it, begins anew though it
  -- opens in lower case when it holds a few words (the word its sub-entries
  -- hang under, "environment"; a version over the classes it changed,
  -- "v2.8q") or is the next entry, a few words before its numbers or a
  -- reference to another ("circle, see also circle"). (The entry has a
  -- leader, or a few words and then numbers only; its last number may
  -- close a range, after the dash's last byte.)
  if prev_end and prev_end >= 48 and prev_end <= 57 and line.x <= head.x + reach
      and find(prev.text, "[,%.%s\147]%d+$") then
    local five_words = "%S%s+%S+%s+%S+%s+%S+%s+%S"
    local entry = match(line.text, "^(%D*)%d[%d%s,%-\226\128\147]*$")
      or match(line.text, "^%s*([^,]+),%s+see%s")
    if not find(line.text, "%S%s+%S+%s+%S+%s+%S") or (entry and not find(entry, five_words)) then
      local name = match(head.text, "^(%D*)%d[%d%s,%-\226\128\147]*$")
      if has_leader(head.text) or has_leader(prev.text)
          or (name and find(name, "%a") and not find(name, five_words)) then
        return false
      end
    end
  end
  -- The word of an index that its sub-entries hang under ("float styles"),
  -- alone on its line without numbers, then its first sub-entry set in
  -- under it with a leader and its numbers: the two are entries of their
  -- own. So is a first sub-entry that refers to another after a dot or a
  -- comma ("language-dependent . see language definition", "arrowhead,
  -- see vector"). (A contents entry's
  -- title that runs on into the line with its leader fills the line
  -- before: the next one's first word would not have fitted after it.
  -- Lines of Chinese or Japanese break anywhere, an entry's too, and may
  -- end short of the column's edge. An entry of a list of changes names
  -- what changed after a colon, "General: Foreground/background" over
  -- "grid . . . 10": it is no word of an index.)
  if prev_end and prev_end < 0x80 and first_byte < 0x80 and not (prev_end >= 48 and prev_end <= 57)
      and line.x > prev.x + reach and line.x - prev.x <= 6 * line.char_width
      and prev.page == line.page and line.baseline > prev.baseline
      and (leader or find(line.text, "%s%.%s+see%s") or find(line.text, "%s%.%s+siehe%s")
           or find(line.text, "^%s*[^,]+,%s+see%s"))
      and not has_leader(prev.text) and not find(prev.text, "%S%s+%S+%s+%S+%s+%S")
      and not find(prev.text, ":%s") and ended_short(prev, line) then
    return false
  end
  -- An entry that refers to another ends with the reference: a line set
  -- back left of it begins the next entry.
  if line.x < prev.x - reach and prev.page == line.page and line.baseline > prev.baseline
      and prev_end and prev_end < 0x80 and (find(prev.text, "%s%.%s+see%s")
                                            or find(prev.text, "%s%.%s+siehe%s")) then
    return false
  end
  -- So does one that refers after a comma ("Baskerville, see Baskerville"):
  -- the line under it, at its place, is the next entry when it refers too
  -- or is a few words and their numbers (a reference that fills its column
  -- may go on into a line of more words). An entry's head is a few words;
  -- a sentence's "…, see …" follows more ("… Data Format, see https://…"),
  -- or a sentence that ended before it ("… section 8. For equation
  -- references, see section 9.").
  if prev_end and prev_end < 0x80 and abs(line.x - prev.x) <= reach
      and find(prev.text, "see", 1, true) then
    local five_words = "%S%s+%S+%s+%S+%s+%S+%s+%S"
    local head = match(prev.text, "^%s*([^,]+),%s+see%s")
    if head and not find(head, five_words) and not find(prev.text, "[%.!?]%s+%u") then
      local next_head = match(line.text, "^%s*([^,]+),%s+see%s")
      if (next_head and not find(next_head, five_words))
          or (line_numbered and not find(line.text, five_words)) then
        return false
      end
    end
  end
  if goes_on_mid_sentence(prev, line, prev_end, first_byte) then return true end
  -- Back at the column's edge after the lines that hang under an entry (not
  -- after a paragraph's indented first line): the next entry begins.
  if not prev.opens_block and prev.x - prev.column_left > reach and line.x < prev.x - reach then
    return false
  end
  if ended_short(prev, line) then return false end
  local same_flow = prev.page == line.page and line.baseline > prev.baseline
      and line.x < prev.x1 and line.x1 > prev.x
  if same_flow then
    local expected = spacing * max(prev.font_size, line.font_size) / max(BODY_SIZE, 1)
    if line.baseline - prev.baseline > expected * SETTINGS.paragraph_gap_ratio then return false end
    -- (A Chinese or Japanese paragraph's first line stands in by one
    -- full-width character, less than the indent a Latin one needs.)
    local indent = line.x - prev.x
    local cjk_indent = line.cjk_opens
        or (indent >= 0.75 * line.font_size and indent <= 1.25 * line.font_size
            and not prev.all_mono and is_cjk(first_code_point(line.text)))
    return not (starts_indented(prev, line) or cjk_indent) or hangs_under(prev, line)
  end
  -- Next column or next page: the paragraph goes on unless the new line is
  -- indented from its column's left edge, further than `prev` was when that
  -- hung under a list item.
  local indent = line.x - line.column_left
  if not prev.opens_block then indent = indent - max(0, prev.x - prev.column_left) end
  return indent <= SETTINGS.indent_chars * line.char_width and not line.cjk_opens
end

-- Whether the hyphen that ends a line belongs to the word: `head` is the
-- word up to the hyphen ("non-block"), `next_word` the first word of the
-- next line. It does when the document writes the word with that hyphen
-- elsewhere, or never writes the joined form while it does write both
-- parts; else a word broken by hyphenation goes on in lower case ("docu-"
-- "ment"), or in capitals when it is set in capitals ("DIS-" "CLAIMED"),
-- and any other hyphen is the word's own ("Fc-" "ConfigParse", "UTF-" "8").
local function keeps_hyphen(head, next_word)
  local joined = word_key(head .. next_word)
  local hyphenated = word_key(head .. "-" .. next_word)
  if DOC_HYPHENATED[hyphenated] then return true end
  if DOC_WORDS[joined] then return false end
  -- (The part after the word's last hyphen, read from the end.)
  local after = match(string.reverse(head), "^[^%-]+()")
  local part = after and sub(head, #head - after + 2) or head
  if DOC_WORDS[word_key(part)] and DOC_WORDS[word_key(next_word)] then return true end
  local next_cp = first_code_point(next_word)
  return not (is_lowercase(next_cp) or (is_capitals(head) and is_capitals(next_word)))
end

-- A block takes the pieces of its lines as they are; a piece of a line
-- (it has its place on the page, `x`) is copied before the block changes
-- its text, so the line keeps its own. Sets the text of piece `at`.
local function set_piece_text(pieces, at, text)
  local piece = pieces[at]
  if piece.text == text then return end
  if piece.x then
    piece = {text = piece.text, bold = piece.bold, italic = piece.italic, mono = piece.mono,
             raised = piece.raised, note = piece.note, notes = piece.notes}
    pieces[at] = piece
  end
  piece.text = text
end

-- Appends a line's pieces to a block: a word broken by a hyphen at the line
-- end is joined again; Chinese and Japanese lines are joined without a
-- blank (Korean lines with one, as its words are parted so). Nothing set in
-- a code font is joined at a hyphen, nor an option ("--gen-" "suppressions",
-- "--" "xml=yes"): the hyphen stays and no blank follows it. A block that
-- takes a line not wholly in the code font holds text (`has_text`).
local function append_line(block, line)
  local pieces, line_pieces = block.pieces, line.pieces
  local count = #pieces
  local last = pieces[count]
  local first_text = line_pieces[1].text
  if last then
    -- (Only a tail that ends in a hyphen is searched: on a long word the
    -- search tries every start and every length.)
    -- (The last two bytes at once: one of a text of one byte. Most texts
    -- end in no blank and are their own tail.)
    local tail = last.text
    local before_last, last_byte = byte(tail, -2, -1)
    if not last_byte then last_byte, before_last = before_last, nil end
    if BLANK_BYTES[last_byte] then
      tail = without_trailing_blanks(tail)
      before_last, last_byte = byte(tail, -2, -1)
      if not last_byte then last_byte, before_last = before_last, nil end
    end
    -- The tail's last word with its hyphen, read from the end in the
    -- reversed text (a search for it from the start would try every start
    -- and every length), and the word before the hyphen.
    local run, word = nil, nil
    if last_byte == 45 then
      run = sub(tail, #tail - match(string.reverse(tail), "^%S+()") + 2)
      if #run >= 2 then word = sub(run, 1, -2) end
    end
    local text
    if before_last == 194 and last_byte == 173 then  -- soft hyphen
      text = sub(tail, 1, -3)
    elseif word and is_letter(last_code_point(word)) then
      local next_word = first_word(first_text)
      local code = last.mono or line_pieces[1].mono or sub(word, 1, 1) == "-"
      text = (code or keeps_hyphen(word, next_word)) and tail or sub(tail, 1, -2)
    elseif last_byte == 45 and find(run, "^%-+$")
        and is_letter(first_code_point(first_text)) then
      text = tail  -- an option's dashes: "--" then "xml=yes"
    elseif (last_byte and last_byte >= 0x80 and is_cjk(last_code_point(tail))
            and not is_hangul(last_code_point(tail)))
        or (byte(first_text) or 0) >= 0xE2 and is_cjk(first_code_point(first_text))
            and not is_hangul(first_code_point(first_text)) then
      -- (A CJK code point takes three bytes, the first from 0xE2 up.)
      text = tail
    else
      text = tail .. " "
    end
    set_piece_text(pieces, count, text)
  end
  for k = 1, #line_pieces do pieces[count + k] = line_pieces[k] end
  if not line.all_mono then block.has_text = true end
  block.last_line = line
end

-- ---- Markup and the chapters' files ----

local CSS = table.concat({
  "body { margin: 0 2%; line-height: 1.4; }",
  "p { margin: 0; text-indent: 1.5em; text-align: justify; }",
  "p.code { text-indent: 0; text-align: left; font-family: monospace; }",
  "p.formula { text-indent: 0; text-align: center; margin: 0.4em 0; }",
  "h1, h2, h3 { text-align: left; margin: 1em 0 0.5em 0; }",
  "div.figure { text-align: center; margin: 0.8em 0; }",
  "div.figure img { max-width: 100%; }",
  "img.glyph { height: 1em; vertical-align: baseline; }",
  "div.cover { text-align: center; }",
  "div.cover img { max-width: 100%; max-height: 100%; }",
  "aside { font-size: 0.85em; margin: 0.5em 0; }",
  "aside p { text-indent: 0; }",
  "span.tag { font-size: 0.75em; }",
  "table { border-collapse: collapse; margin: 0.5em 0; }",
  "td { padding: 0 0.8em 0 0; text-align: left; vertical-align: top; }",
}, "\n") .. "\n"

-- The books are EPUB 3 (its footnotes need it): pages are XHTML5. EPUB
-- pages link the book's style sheet; the HTML page carries its own.
local function xhtml_head(title, css_link)
  local style = css_link and "<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/>\n"
      or ("<style type=\"text/css\">\n" .. CSS .. "</style>\n")
  local language = xml_escape(g_book_language)
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
      .. "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" "
      .. "xml:lang=\"" .. language .. "\" lang=\"" .. language .. "\">\n<head>\n<meta charset=\"utf-8\"/>\n"
      .. "<title>" .. xml_escape(title) .. "</title>\n" .. style .. "</head>\n<body>\n"
end

local XHTML_TAIL = "</body>\n</html>\n"

-- Footnotes whose marks were written since the last block went out; the
-- chapter that block belongs to writes them at its end. Notes are numbered
-- through the whole book, so their ids are unique in the HTML page too.
local NOTES_WAITING, NOTE_COUNT = {}, 0

-- A raised mark: a footnote's mark links to its note and back.
local function raised_markup(piece, text)
  local note = piece.note
  local list = piece.notes
  if list then
    -- Each number of a list of marks links its own note.
    local parts, at = {}, 0
    for number in string.gmatch(text, "%d+") do
      at = at + 1
      parts[at] = list[at] and raised_markup({note = list[at]}, number) or ("<sup>" .. number .. "</sup>")
    end
    return table.concat(parts, "<sup>,</sup>")
  end
  if not note then return "<sup>" .. text .. "</sup>" end
  if not note.id then
    NOTE_COUNT = NOTE_COUNT + 1
    note.id = "fn" .. NOTE_COUNT
    NOTES_WAITING[#NOTES_WAITING + 1] = note
  end
  return "<sup><a epub:type=\"noteref\" href=\"#" .. note.id .. "\" id=\"" .. note.id .. "ref\">"
      .. trim(text) .. "</a></sup>"
end

-- A text made only of these bytes is its own markup: no mark to escape,
-- no control character, no "$" (glyph markers begin with one). The longest
-- start of a text that is is found the same way.
local MARKUP_BYTES = allowed_class("[%c&<>\"%$]")

local MARKUP_PLAIN, MARKUP_START = "^" .. MARKUP_BYTES .. "*$", "^" .. MARKUP_BYTES .. "*"

-- The texts of a block's pieces, then their markups, are gathered here
-- while its markup is made (the places past a block's count are left as
-- they are): a table made anew for each block would grow step by step.
local PIECE_PARTS = {}

local function pieces_markup(pieces, plain)
  -- The texts of all pieces are asked at once how far they are their own
  -- markup: a piece within that start needs no asking of its own. A block
  -- of such pieces without styles or anchors is its texts. (An anchor's
  -- text is empty.)
  local count = #pieces
  local markup, styled
  if count == 1 then
    local piece = pieces[1]
    markup = piece.text
    styled = piece.anchor or piece.raised or piece.bold or piece.italic or piece.tag
  else
    local texts = PIECE_PARTS
    styled = false
    for k = 1, count do
      local piece = pieces[k]
      texts[k] = piece.text
      if piece.anchor or piece.raised or piece.bold or piece.italic or piece.tag then
        styled = true
      end
    end
    -- (Two texts are joined without the call.)
    markup = count == 2 and texts[1] .. texts[2] or table.concat(texts, "", 1, count)
  end
  local _, own_to = find(markup, MARKUP_START)
  if styled or own_to < #markup then
    local parts, n = PIECE_PARTS, 0
    local wrapped = false
    local stop = 0  -- the bytes of the texts up to the end of the piece
    for k = 1, count do
      local piece = pieces[k]
      local text = piece.text
      stop = stop + #text
      if piece.anchor then
        n = n + 1
        parts[n] = "<span id=\"" .. piece.anchor .. "\"></span>"
      elseif text ~= "" then
        if stop > own_to and not find(text, MARKUP_PLAIN) then
          text = glyph_markers_to_images(xml_escape(text))
        end
        if piece.raised then
          -- The blank after a mark stays outside its link.
          local blank = BLANK_BYTES[byte(text, -1)] and " " or ""
          text = raised_markup(piece, text) .. blank
        end
        if piece.tag and not plain then
          text = "<span class=\"tag\">" .. trim(text) .. "</span> "
        end
        if piece.bold and not plain then text, wrapped = "<b>" .. text .. "</b>", true end
        if piece.italic and not plain then
          -- The slant's correction after an italic word reads as a blank
          -- before the comma, stop or bracket that follows it upright
          -- ("entry level ,"): no language sets one there. (A leader's
          -- dots after an entry keep theirs.)
          local after = pieces[k + 1]
          if BLANK_BYTES[byte(text, -1)] and after and not after.italic
              and find(after.text, "^[,%.%)]%f[%s%z]") and not find(after.text, "^%.%s*%.") then
            text = without_trailing_blanks(text)
          end
          text, wrapped = "<i>" .. text .. "</i>", true
        end
        n = n + 1
        parts[n] = text
      end
    end
    markup = table.concat(parts, "", 1, n)
    -- Neighbouring pieces of the same style need no closing and reopening.
    if wrapped then
      if find(markup, "</b><b>", 1, true) then markup = gsub(markup, "</b><b>", "") end
      if find(markup, "</i><i>", 1, true) then markup = gsub(markup, "</i><i>", "") end
    end
  end
  -- (Most markups neither start nor end with a blank.)
  if BLANK_BYTES[byte(markup, 1)] or BLANK_BYTES[byte(markup, -1)] then return trim(markup) end
  return markup
end

-- A footnote as the reader's footnote: its text without the marker it
-- opens with, after a link back to its mark.
local function note_markup(note)
  local block = {level = 0, pieces = {}}
  for _, line in ipairs(note.lines) do append_line(block, line) end
  local first = block.pieces[1]
  if trim(first.text) == note.marker then
    table.remove(block.pieces, 1)
  else
    local at = find(first.text, note.marker, 1, true)
    set_piece_text(block.pieces, 1, (gsub(sub(first.text, at + #note.marker), "^%s+", "")))
  end
  return "<aside epub:type=\"footnote\" id=\"" .. note.id .. "\"><p><a href=\"#" .. note.id
      .. "ref\">" .. xml_escape(note.marker) .. "</a> " .. pieces_markup(block.pieces)
      .. "</p></aside>\n"
end

-- A listing's line keeps its indentation and the runs of blanks inside it
-- as no-break spaces, which a reader neither folds nor breaks at.
local NO_BREAK_SPACE = "\194\160"

-- A run of blanks and what it is written as, made the first time a run of
-- its length is met.
local NO_BREAK_RUNS = setmetatable({}, {__index = function(runs, run)
  local markup = " " .. string.rep(NO_BREAK_SPACE, #run - 1)
  runs[run] = markup
  return markup
end})

local function code_markup(block)
  local markup = pieces_markup(block.pieces)
  if find(markup, "  ", 1, true) then markup = gsub(markup, "  +", NO_BREAK_RUNS) end
  local indent = block.code_indent or 0
  if indent == 0 then return markup end
  return string.rep(NO_BREAK_SPACE, indent) .. markup
end

local function block_markup(block)
  if block.level > 0 then
    -- The heading's own size says it is a heading; bold adds nothing.
    local tag = "h" .. block.level
    return "<" .. tag .. ">" .. pieces_markup(block.pieces, true) .. "</" .. tag .. ">\n"
  end
  if block.display then
    return "<p class=\"formula\">" .. pieces_markup(block.pieces) .. "</p>\n"
  end
  -- Only a listing's own lines are code: a sentence that ends with a name
  -- in the code font stays text.
  if block.last_line and not block.has_text then
    return "<p class=\"code\">" .. code_markup(block) .. "</p>\n"
  end
  return "<p>" .. pieces_markup(block.pieces) .. "</p>\n"
end

-- A table whose columns line up (Figures.table_of_rows) as the reader's
-- table: a cell's lines are joined as a paragraph's are; `anchors` go
-- into its first cell. A row whose cell is empty still has it.
function Figures.table_markup(rows, columns, anchors)
  local out = {"<table>\n"}
  for r, row in ipairs(rows) do
    out[#out + 1] = "<tr>"
    for c = 1, columns do
      local block = {level = 0, pieces = {}}
      if r == 1 and c == 1 then
        for k, anchor in ipairs(anchors) do block.pieces[k] = {anchor = anchor, text = ""} end
      end
      for _, parts in ipairs(row[c] or NO_ITEMS) do
        for k = 1, #parts - 1 do
          if not parts[k].touches then parts[k].text = parts[k].text .. " " end
        end
        append_line(block, {pieces = parts})
      end
      out[#out + 1] = "<td>" .. (block.pieces[1] and pieces_markup(block.pieces) or "") .. "</td>"
    end
    out[#out + 1] = "</tr>\n"
  end
  out[#out + 1] = "</table>\n"
  return table.concat(out)
end

local function new_book_output(ebook, kind, title)
  local out = {kind = kind, title = title, chapters = {}, current = nil}

  -- A chapter's blocks are handed to the book some at a time, in one text
  -- (each hand-over is a call into the writer), and all before anything
  -- else is written. (One table gathers them all: the places past the
  -- count are left as they are.)
  local blocks_waiting, waiting_count = {}, 0
  local function hand_over()
    if waiting_count == 0 then return end
    ebook:output_text(table.concat(blocks_waiting, "", 1, waiting_count))
    waiting_count = 0
  end

  function out:begin_chapter(title_text)
    hand_over()
    self.current = {number = #self.chapters + 1, title = title_text or self.title, blocks = 0,
                    notes = {}}
    local chapter = self.current
    chapter.file = string.format("chapter_%03d.xhtml", chapter.number)
    self.chapters[#self.chapters + 1] = chapter
    if self.kind == "epub" then
      ebook:new_file(EPUB_TEXT_DIR .. chapter.file, xhtml_head(chapter.title, true))
    else
      ebook:output_text(string.format("<div class=\"chapter\" id=\"chapter_%03d\">\n", chapter.number))
    end
  end

  function out:end_chapter()
    local chapter = self.current
    if not chapter then return end
    hand_over()
    -- An XHTML body must hold at least one block.
    if chapter.blocks == 0 then ebook:output_text("<div></div>\n") end
    for _, note in ipairs(chapter.notes) do ebook:output_text(note_markup(note)) end
    -- (Written: the notes, with their lines, go.)
    chapter.notes = nil
    if self.kind == "epub" then
      ebook:output_text(XHTML_TAIL)
    else
      ebook:output_text("</div>\n")
    end
    self.current = nil
  end

  function out:write(markup, title_hint)
    local current = self.current
    if not current then
      self:begin_chapter(title_hint)
      current = self.current
    end
    current.blocks = current.blocks + 1
    waiting_count = waiting_count + 1
    blocks_waiting[waiting_count] = markup
    if waiting_count == 64 then hand_over() end
    if #NOTES_WAITING > 0 then
      for _, note in ipairs(NOTES_WAITING) do table.insert(self.current.notes, note) end
      NOTES_WAITING = {}
    end
  end

  -- Where a mark's anchor lies, as the table of contents links to it.
  function out:link(anchor)
    local chapter = self.current
    if self.kind == "epub" then
      return (chapter and chapter.file or "chapter_001.xhtml") .. "#" .. anchor
    end
    return "#" .. anchor
  end

  return out
end

-- ---- Pages ----

-- Anchors of marks whose line did not come before their chapter (or the
-- book) ended are written there, in the file the table of contents names.
local function write_waiting_anchors(state)
  if #state.anchors == 0 then return end
  local parts = {}
  for _, anchor in ipairs(state.anchors) do parts[#parts + 1] = "<div id=\"" .. anchor .. "\"></div>" end
  state.out:write(table.concat(parts) .. "\n")
  state.anchors = {}
end

-- Writes the lines and images of one page, carrying the open paragraph
-- over from the page before. `state` keeps what runs across pages.
local function write_page(state, page, lines, images)
  local out = state.out

  -- A figure cut out of its page is one picture; one that could not be
  -- shows the pictures of its parts, its labels under them.
  local function emit_image(image)
    local shown = {}
    for _, part in ipairs(image.rendered and {image} or image.parts or {image}) do
      state.used_images[part.filename] = true
      shown[#shown + 1] = "<img src=\"images/" .. xml_escape(part.filename) .. "\" alt=\"Figure\"/>"
    end
    local labels = ""
    if image.labels then
      labels = "<div class=\"labels\">" .. pieces_markup(image.labels) .. "</div>"
    end
    for _, piece in ipairs(image.note_marks or NO_ITEMS) do
      shown[#shown + 1] = raised_markup(piece, piece.text)
    end
    out:write("<div class=\"figure\">" .. table.concat(shown) .. labels .. "</div>\n")
  end

  -- The table whose first row is list[k], with the lines right after it
  -- that are its rows or wrap its cells: the index of its last line and
  -- its markup, `anchors` in its first cell; nil when its columns do not
  -- line up.
  local function table_group(list, k)
    local first, last = list[k], k
    local group = {first}
    -- (Rows that a figure took, or that are a drawing's labels, are
    -- written with it, not here again. The tags in the margin beside a
    -- table of names go into its rows.)
    local at = k + 1
    while list[at] do
      local line = list[at]
      if (line.margin or line.row_tag) and first.term_row and not line.running then
        at = at + 1
      elseif (line.table_row or line.in_row) and line.page == first.page and not line.running
          and not line.stray_labels then
        last, at = at, at + 1
        group[#group + 1] = line
      else
        break
      end
    end
    return last, group
  end
  local function table_at(list, k, anchors)
    local last, group = table_group(list, k)
    local rows, columns = Figures.table_of_rows(group)
    if not rows then return nil end
    return last, Figures.table_markup(rows, columns, anchors)
  end

  -- Pictures met inside a paragraph that goes on past them follow it.
  local function flush()
    if state.block then
      out:write(block_markup(state.block))
      state.block = nil
      state.prev = nil
    end
    -- (Most blocks leave neither.)
    if #state.pending_images > 0 then
      for _, image in ipairs(state.pending_images) do emit_image(image) end
      state.pending_images = {}
    end
    if #state.pending_notes > 0 then
      for _, note in ipairs(state.pending_notes) do
        local block = {level = 0, pieces = {}}
        for _, line in ipairs(note) do append_line(block, line) end
        out:write(block_markup(block))
      end
      state.pending_notes = {}
    end
    -- The lines of a table that stood inside the paragraph: a table whose
    -- columns line up, else each row a paragraph of its own; a caption's
    -- lines together.
    local rows = state.pending_rows
    if rows and #rows > 0 then
      state.pending_rows = {}
      local block, prev, upto = nil, nil, 0
      for k, line in ipairs(rows) do
        local last, markup = nil, nil
        if k > upto and line.table_row then last, markup = table_at(rows, k, NO_ITEMS) end
        if last then
          if block then out:write(block_markup(block)) end
          block, upto = nil, last
          out:write(markup)
        elseif k <= upto then
          -- (A line of the table written.)
        elseif block and continues_paragraph(prev, line, state.spacing) then
          append_line(block, line)
        else
          if block then out:write(block_markup(block)) end
          block = {level = 0, pieces = {}}
          append_line(block, line)
        end
        prev = line
      end
      if block then out:write(block_markup(block)) end
    end
  end

  -- A table set between the two halves of a paragraph (a float put where
  -- it fell, at the top of the next column or page) follows the paragraph:
  -- when the open paragraph has not ended its sentence and the first line
  -- after the table goes on with it, the table's lines from `i` on wait for
  -- its end. The lines of a table met elsewhere are written in their place.
  local function defer_table(i)
    local prev = state.prev
    -- (The open paragraph may be the table's own caption: the table follows
    -- it where it stands.)
    if not (state.block and prev and prev.level == 0) or prev.table_caption
        or ends_sentence(prev.text) then
      return false
    end
    local last = i
    while lines[last + 1] and (lines[last + 1].table_row or lines[last + 1].table_caption
                               or lines[last + 1].in_row or lines[last + 1].running
                               or lines[last + 1].margin) do
      last = last + 1
    end
    local after = lines[last + 1]
    if not (after and after.level == 0 and continues_paragraph(prev, after, state.spacing)) then
      return false
    end
    state.pending_rows = state.pending_rows or {}
    for k = i, last do
      local line = lines[k]
      if not line.running and not line.margin then
        line.deferred = true
        table.insert(state.pending_rows, line)
      end
    end
    return true
  end

  local function take_anchors(block)
    if #state.anchors == 0 then return end
    -- In the order of the marks: the table of contents lists them so.
    for k, anchor in ipairs(state.anchors) do
      table.insert(block.pieces, k, {anchor = anchor, text = ""})
    end
    state.anchors = {}
  end

  -- An image goes before the first line below its top that shares its
  -- horizontal extent (after the paragraph when that line goes on with
  -- one); what is left goes at the end of the page.
  local placed = {}
  local function images_above(line)
    local due = NO_ITEMS
    for i = 1, #images do
      local image = images[i]
      if not placed[i] and line.y >= image.y and line.x < image.x1 and line.x1 > image.x then
        placed[i] = true
        if due == NO_ITEMS then due = {} end
        due[#due + 1] = image
      end
    end
    return due
  end

  -- Marks before a line; `line` is nil for the marks left at the page end.
  local function apply_marks(list, line)
    for _, mark in ipairs(list) do
      if mark.chapter then
        flush()
        if out.current and out.current.blocks > 0 then
          write_waiting_anchors(state)
          out:end_chapter()
        end
        if not out.current then out:begin_chapter(mark.title) end
      end
      mark.href = out:link(mark.anchor)
      if line and state.block and not mark.chapter and not line.running and line.level == 0
          and continues_paragraph(state.prev, line, state.spacing) then
        -- The mark falls inside a paragraph that goes on: an inline anchor.
        state.block.pieces[#state.block.pieces + 1] = {anchor = mark.anchor, text = ""}
      else
        state.anchors[#state.anchors + 1] = mark.anchor
      end
    end
  end

  local marks_at, left_over = {}, {}
  for _, mark in ipairs(state.marks_by_page[page] or {}) do
    if mark.line <= #lines then
      marks_at[mark.line] = marks_at[mark.line] or {}
      table.insert(marks_at[mark.line], mark)
    else
      left_over[#left_over + 1] = mark
    end
  end

  -- A note in the margin waits for the end of the paragraph beside it: the
  -- line of the main text at its height nearest to it (the column beside it
  -- on a page of two; else the last line above it) hands it over. The lines
  -- of one note, one under the other less than a line's height apart and
  -- read one after the other, stay together, top to bottom; so do a word
  -- broken at the end of one line and a list of names ("scrbook," over
  -- "scrreprt"), whatever order the page was read in. (Names stacked
  -- beside the lines of a list, each read after its line, are notes each.)
  local notes_at = {}
  local in_margin = nil
  for i = 1, #lines do
    local line = lines[i]
    if line.margin and not line.running and not line.row_tag then
      local at, above, nearest = nil, i, math.huge
      for k = 1, #lines do
        local other = lines[k]
        if not other.margin and not other.running then
          if other.y <= line.y1 and other.y1 >= line.y then
            local apart = max(other.x - line.x1, line.x - other.x1, 0)
            if apart < nearest then at, nearest = k, apart end
          elseif not at and other.y1 < line.y then
            above = k
          end
        end
      end
      in_margin = in_margin or {}
      in_margin[#in_margin + 1] = {line = line, at = at or above, i = i}
    end
  end
  if in_margin then
    table.sort(in_margin, function(a, b)
      if a.line.y ~= b.line.y then return a.line.y < b.line.y end
      return a.i < b.i
    end)
    local groups = {}
    for _, entry in ipairs(in_margin) do
      local line, into = entry.line, nil
      for g = #groups, 1, -1 do
        local group = groups[g]
        local last = group[#group]
        if line.y > last.y and line.y - last.y1 < line.y1 - line.y
            and line.x < last.x1 and line.x1 > last.x
            and (abs(entry.i - group.last_i) == 1 or find(last.text, "%a[%-,]%s*$")) then
          into = group
          break
        end
      end
      if into then
        into[#into + 1] = line
        into.last_i = entry.i
      else
        groups[#groups + 1] = {line, at = entry.at, i = entry.i, last_i = entry.i}
      end
    end
    -- (The notes beside one line come in the order the page was read in.)
    table.sort(groups, function(a, b) return a.i < b.i end)
    for _, group in ipairs(groups) do
      notes_at[group.at] = notes_at[group.at] or {}
      table.insert(notes_at[group.at], group)
    end
  end

  -- (The paragraph's block and its last line are read once a line: only
  -- flush and a new block change them.)
  local spacing, any_images = state.spacing, #images > 0

  -- A table whose first row is lines[i] is written in its place when its
  -- columns line up and no mark falls on a line after its first: the lines
  -- up to `table_end` are written with it.
  local table_end = 0
  local function write_table(i)
    local last, markup = table_at(lines, i, state.anchors)
    if not last then return false end
    for k = i + 1, last do
      if marks_at[k] then return false end
    end
    flush()
    local due = any_images and images_above(lines[i]) or NO_ITEMS
    for k = 1, #due do emit_image(due[k]) end
    out:write(markup)
    state.anchors, table_end = {}, last
    return true
  end
  for i = 1, #lines do
    local line = lines[i]
    local marks = marks_at[i]
    if marks then apply_marks(marks, line) end
    local running, stray_labels = line.running, line.stray_labels
    if stray_labels and not running then
      -- The first line of a group writes the whole group.
      if stray_labels[1] == line then
        flush()
        local block = {level = 0, pieces = {}}
        for _, label in ipairs(stray_labels) do append_line(block, label) end
        if stray_labels.text then
          out:write("<p>" .. pieces_markup(block.pieces) .. "</p>\n")
        else
          out:write("<div class=\"labels\">" .. pieces_markup(block.pieces) .. "</div>\n")
        end
      end
    elseif i <= table_end or running or line.margin or line.deferred
        or ((line.table_row or line.table_caption) and not line.caption_rest
            and defer_table(i)) then
      -- (Written with its table, waiting for the end of a paragraph, or
      -- no text of the page's own.)
    elseif not (line.table_row and write_table(i)) then
      local due = any_images and images_above(line) or NO_ITEMS
      local block, prev, level = state.block, state.prev, line.level
      local joins = block and (
          (level > 0 and block.level == level and not line.mark_start
           and line.baseline - prev.baseline < 1.6 * (prev.y1 - prev.y)
           and line.page == prev.page)
          or (level == 0 and continues_paragraph(prev, line, spacing)))
      -- A displayed formula stands where it is set, between the part of
      -- the sentence before it and the part after it: it is no picture
      -- met inside a paragraph that follows the paragraph, and one that
      -- reads as text is a block of its own.
      if joins and (line.display or prev.display) then joins = false end
      if joins then
        for k = 1, #due do
          if due[k].display then
            joins = false
            break
          end
        end
      end
      if joins then
        if due ~= NO_ITEMS then
          local pending = state.pending_images
          for k = 1, #due do pending[#pending + 1] = due[k] end
        end
        append_line(block, line)
        line.opens_block = false
        line.block_head = prev.block_head or line
      else
        flush()
        for k = 1, #due do emit_image(due[k]) end
        -- (A block's pieces start with room for four, which most blocks
        -- fill: a table grown a piece at a time is made anew at each size.)
        block = {level = level, pieces = {nil, nil, nil, nil}, code_indent = line.code_indent,
                 display = line.display}
        state.block = block
        if #state.anchors > 0 then take_anchors(block) end
        append_line(block, line)
        line.opens_block = true
        line.block_head = line
        -- (A block set in under a name alone in the code font keeps where
        -- the name stands: the next entry's name stands there too.)
        if prev and prev.all_mono and prev.opens_block and not line.all_mono
            and line.page == prev.page and line.baseline > prev.baseline
            and line.x > prev.x + 4 * line.char_width then
          line.term_x = prev.x
        end
      end
      state.prev = line
    end
    local notes = notes_at[i]
    if notes then
      for _, note in ipairs(notes) do
        local block = state.block
        -- A word of the margin broken over two lines is one tag, whole
        -- again, and so are names listed over them ("scrbook, scrreprt");
        -- tags stacked one over the other ("v3.00" over "v3.12") are tags
        -- each. A note of several lines, one of several words, follows the
        -- paragraph. (A note of one line is a tag whole: a name and its
        -- kind, "itemize (env.)".)
        local tags = nil
        local head = trim(note[1].text)
        if note[1].tag and (#note == 1 or not find(head, "%s")) then tags = {head} end
        for k = 2, #note do
          local more = trim(note[k].text)
          if not tags or not note[k].tag or find(more, "%s") then
            tags = nil
            break
          end
          local last = tags[#tags]
          if find(last, "%a%-$") and find(more, "^%l") then
            tags[#tags] = sub(last, 1, -2) .. more
          elseif find(last, "%a,$") then
            tags[#tags] = last .. " " .. more
          else
            tags[#tags + 1] = more
          end
        end
        if block and tags then
          -- A tag opens the paragraph beside it, once (after the anchors
          -- and the tags before it).
          block.tags = block.tags or {}
          for _, text in ipairs(tags) do
            if not block.tags[text] then
              block.tags[text] = true
              local pieces, at = block.pieces, 1
              while pieces[at] and (pieces[at].anchor or pieces[at].tag) do at = at + 1 end
              table.insert(pieces, at, {text = text .. " ", tag = true})
            end
          end
        else
          state.pending_notes[#state.pending_notes + 1] = note
          if not block then flush() end
        end
      end
    end
  end
  for i, image in ipairs(images) do
    if not placed[i] then
      if state.block then
        state.pending_images[#state.pending_images + 1] = image
      else
        emit_image(image)
      end
    end
  end
  apply_marks(left_over, nil)
  state.flush = flush
end

-- ---- The EPUB's package files and table of contents ----

-- 32 hexadecimal digits from a text: four running hashes with different
-- seeds. Kept below 2^32 at every step, so Lua's doubles stay exact.
local function hash_hex(text)
  local parts = {}
  for seed = 1, 4 do
    local h = seed * 2654435
    for i = 1, #text do
      h = (h * 31 + byte(text, i) + seed) % 4294967296
    end
    parts[seed] = string.format("%08x", h)
  end
  return table.concat(parts)
end

local function book_identifier(info, page_count)
  local hex = hash_hex((info and info.pdf_path or "") .. "|" .. tostring(page_count))
  -- Shaped as a version-4 UUID so that readers that check the form accept it.
  return string.format("urn:uuid:%s-%s-4%s-a%s-%s", sub(hex, 1, 8), sub(hex, 9, 12),
                       sub(hex, 14, 16), sub(hex, 18, 20), sub(hex, 21, 32))
end

local function media_type(name)
  local ext = string.lower(match(name, "%.(%w+)$") or "")
  if ext == "png" then return "image/png" end
  if ext == "gif" then return "image/gif" end
  return "image/jpeg"
end

local function manifest_id(prefix, name)
  return prefix .. gsub(name, "[^%w]", "_")
end

local function container_xml()
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      .. "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
      .. "<rootfiles>\n<rootfile full-path=\"OEBPS/content.opf\" "
      .. "media-type=\"application/oebps-package+xml\"/>\n</rootfiles>\n</container>\n"
end

local function opf_xml(book)
  local lines = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
    "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"BookId\">",
    "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">",
    "<dc:title>" .. xml_escape(book.title) .. "</dc:title>",
    "<dc:language>" .. xml_escape(g_book_language) .. "</dc:language>",
    "<dc:identifier id=\"BookId\">" .. book.identifier .. "</dc:identifier>",
    "<meta property=\"dcterms:modified\">" .. os.date("!%Y-%m-%dT%H:%M:%SZ") .. "</meta>",
  }
  if book.author then lines[#lines + 1] = "<dc:creator>" .. xml_escape(book.author) .. "</dc:creator>" end
  if book.front_cover then lines[#lines + 1] = "<meta name=\"cover\" content=\"cover-image\"/>" end
  lines[#lines + 1] = "</metadata>"
  lines[#lines + 1] = "<manifest>"
  lines[#lines + 1] = "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
  lines[#lines + 1] = "<item id=\"css\" href=\"style.css\" media-type=\"text/css\"/>"
  lines[#lines + 1] = "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
      .. "properties=\"nav\"/>"
  local spine = {}
  local function add_page(id, href)
    lines[#lines + 1] = "<item id=\"" .. id .. "\" href=\"" .. href
        .. "\" media-type=\"application/xhtml+xml\"/>"
    spine[#spine + 1] = "<itemref idref=\"" .. id .. "\"/>"
  end
  if book.front_cover then add_page("cover", "cover.xhtml") end
  for _, chapter in ipairs(book.chapters) do add_page(manifest_id("c", chapter.file), chapter.file) end
  if book.back_cover then add_page("backcover", "backcover.xhtml") end
  for _, name in ipairs(book.images) do
    local id, properties = manifest_id("img_", name), ""
    if name == "cover.jpg" and book.front_cover then
      id, properties = "cover-image", " properties=\"cover-image\""
    end
    lines[#lines + 1] = "<item id=\"" .. id .. "\" href=\"images/" .. xml_escape(name)
        .. "\" media-type=\"" .. media_type(name) .. "\"" .. properties .. "/>"
  end
  lines[#lines + 1] = "</manifest>"
  lines[#lines + 1] = "<spine toc=\"ncx\">"
  for _, s in ipairs(spine) do lines[#lines + 1] = s end
  lines[#lines + 1] = "</spine>"
  if book.front_cover then
    lines[#lines + 1] = "<guide><reference type=\"cover\" title=\"Cover\" href=\"cover.xhtml\"/></guide>"
  end
  lines[#lines + 1] = "</package>"
  return table.concat(lines, "\n") .. "\n"
end

-- The table of contents: the marks nested by level (a level that jumps by
-- more than one is taken as one step deeper).
local function toc_tree(marks)
  local root = {children = {}, level = -1}
  local stack = {root}
  for _, mark in ipairs(marks) do
    if mark.href then
      while #stack > 1 and stack[#stack].level >= mark.level do stack[#stack] = nil end
      local node = {mark = mark, children = {}, level = mark.level}
      local parent = stack[#stack]
      parent.children[#parent.children + 1] = node
      stack[#stack + 1] = node
    end
  end
  return root
end

local function ncx_xml(book, tree)
  local out = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
    "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">",
    "<head>",
    "<meta name=\"dtb:uid\" content=\"" .. book.identifier .. "\"/>",
    "<meta name=\"dtb:depth\" content=\"DEPTH\"/>",
    "<meta name=\"dtb:totalPageCount\" content=\"0\"/>",
    "<meta name=\"dtb:maxPageNumber\" content=\"0\"/>",
    "</head>",
    "<docTitle><text>" .. xml_escape(book.title) .. "</text></docTitle>",
    "<navMap>",
  }
  local order, depth = 0, 1
  local function emit(node, level)
    if level > depth then depth = level end
    order = order + 1
    out[#out + 1] = string.format("<navPoint id=\"nav%d\" playOrder=\"%d\">", order, order)
    out[#out + 1] = "<navLabel><text>" .. xml_escape(node.mark.title) .. "</text></navLabel>"
    out[#out + 1] = "<content src=\"" .. node.mark.href .. "\"/>"
    for _, child in ipairs(node.children) do emit(child, level + 1) end
    out[#out + 1] = "</navPoint>"
  end
  for _, node in ipairs(tree.children) do emit(node, 1) end
  out[#out + 1] = "</navMap>"
  out[#out + 1] = "</ncx>"
  local text = table.concat(out, "\n") .. "\n"
  return (gsub(text, "DEPTH", tostring(depth), 1))
end

-- The navigation document: the same table of contents as nested lists.
local function nav_xhtml(book, tree)
  local out = {xhtml_head(book.title, true), "<nav epub:type=\"toc\" id=\"toc\">",
               "<h1>" .. xml_escape(book.title) .. "</h1>"}
  local function emit(children)
    out[#out + 1] = "<ol>"
    for _, node in ipairs(children) do
      out[#out + 1] = "<li><a href=\"" .. node.mark.href .. "\">" .. xml_escape(node.mark.title) .. "</a>"
      if #node.children > 0 then emit(node.children) end
      out[#out + 1] = "</li>"
    end
    out[#out + 1] = "</ol>"
  end
  emit(tree.children)
  out[#out + 1] = "</nav>"
  return table.concat(out, "\n") .. "\n" .. XHTML_TAIL
end

local function cover_page(title, image)
  return xhtml_head(title, true) .. "<div class=\"cover\"><img src=\"images/" .. image
      .. "\" alt=\"" .. xml_escape(title) .. "\"/></div>\n" .. XHTML_TAIL
end

-- Every image the book holds: each region picture a page shows, each glyph
-- image and the covers. The writer copies the whole work images folder into
-- the book, so each of them must be declared (and the others removed).
local function list_images(ebook, covers, used, figure_files)
  local names, seen = {}, {}
  local function add(name)
    if name and not seen[name] then
      seen[name] = true
      names[#names + 1] = name
    end
  end
  for _, image in ipairs(ebook:read_images("order by page, y") or {}) do
    if used[image.filename] then add(image.filename) end
  end
  for _, name in ipairs(figure_files) do
    if used[name] then add(name) end
  end
  for _, name in ipairs(ebook:read_symbols() or {}) do add(name) end
  if covers.front then add("cover.jpg") end
  if covers.back then add("backcover.jpg") end
  return names
end

-- The folder of the job (where "data.sqlite" and "images" lie): the folder
-- of the outermost script file, which is the job's copy of its rule script
-- (this file, or a script that loaded it). nil when it cannot be told.
local function job_folder()
  local folder = nil
  for level = 1, 50 do
    local info = debug.getinfo(level, "S")
    if not info then break end
    if info.what == "main" and sub(info.source, 1, 1) == "@" then
      folder = match(sub(info.source, 2), "^(.*[/\\])") or folder
    end
  end
  if not folder then return nil end
  local probe = io.open(folder .. "data.sqlite", "rb")
  if not probe then return nil end
  probe:close()
  return folder
end

local JOB_FOLDER = job_folder()

-- The writer copies the job's whole images folder into the book: region
-- pictures the text does not show (rules, shading, frames) are removed from
-- it first, so that the book carries no file that no page uses.
local function remove_unused_pictures(ebook, used, figure_files)
  if not JOB_FOLDER then return end
  for _, image in ipairs(ebook:read_images("") or {}) do
    if not used[image.filename] then os.remove(JOB_FOLDER .. "images/" .. image.filename) end
  end
  for _, name in ipairs(figure_files) do
    if not used[name] then os.remove(JOB_FOLDER .. "images/" .. name) end
  end
end

-- ==== main ====
-- Runs the stages in the order above: pass 1 (stages 1 to 7) reads every
-- page and marks its lines, pass 2 (stage 8) writes the book.

function main(ebook)
  -- The job starts the collector's next cycle as soon as the last one ends,
  -- for a script that holds what it read of every page. This one keeps each
  -- page outside its heap between the stages (ebook:keep_page), so what it
  -- holds at once is small: a cycle once the heap has grown by half of what
  -- the last one left costs a tenth of main's work less, and the job's peak
  -- memory a few per cent more on a long manual.
  collectgarbage("setpause", 150)
  local kind = ebook:type()
  if kind ~= "epub" and kind ~= "html" then
    ebook:log("unknown output type")
    return 1
  end
  local page_count = ebook:page_count()
  local info = ebook:read_general_information() or {}
  local page_width = info.page_width or 0
  local page_height = info.page_height or 0
  local fonts = read_font_table(ebook)
  local body = fonts.body
  local char_width = (body.space and body.space > 0) and body.space or body.font_size * 0.5
  -- (A body that sets fewer characters than a table's font is spaced as
  -- its own lines are, not as the table's rows.)
  local spacing = ebook:read_popular_margin(
      "where margin>0" .. (fonts.prose_body and string.format(
          " and id in (select id from t_processed_strings where font_num=%d and font_size=%d)",
          body.font_num, body.font_size) or "") ..
      " group by margin order by count(*) desc, margin") or 0
  if spacing <= 0 then spacing = body.font_size * 1.2 end

  local unit = max(1, floor(char_width * SETTINGS.column_unit_chars + 0.5))
  local layout = {
    unit = unit,
    body_size = body.font_size,
    fonts = fonts,
    min_area = floor(unit * page_height * SETTINGS.column_min_area_share),
    max_gaps = SETTINGS.column_max_gaps,
    -- (read_page_phrases's columns.)
    phrases = {str = {}, x = {}, y = {}, h = {}, x1 = {}, y1 = {}, baseline = {}, font_num = {},
               font_size = {}},
  }

  -- Pass 1: read every page. Each stage below works on the pages one after
  -- the other, and a page's lines wait between the stages outside the
  -- script's memory (ebook:keep_page, as a record {lines, gaps, pictures}),
  -- so that the memory the book takes does not grow with its pages. What
  -- the stages that look at the whole book need of the pages is taken while
  -- a page is at hand (its running-line candidates, the figures to cut), or
  -- read through kept_pages (read only: what it gives is a copy).
  BODY_SIZE = body.font_size
  local candidates_of = {}
  -- The first pages stay in the script's memory between the stages, as
  -- the tables they are, instead of being packed and unpacked at each one
  -- (ebook:keep_page and kept_page took a fifth of main's work). A page is
  -- held when read if the lines and pieces held so far with its own stay
  -- within HELD_ITEMS (a page of a long manual holds about 150, and takes
  -- about 130 KiB so); the later ones wait outside as before. So what is
  -- held is as much on a long book as on one of a hundred pages: the
  -- memory still does not grow with the page count. (With twice as many,
  -- the peak of a 400-page manual rose by 8 MiB and that of its first 100
  -- pages by 6: the long book's grew the more; with 4,096, about thirty
  -- pages, the 400-page peak was still 1.08 to 1.10 times the 100-page one,
  -- against 1.077 with 2,048, which costs 2 % more of main's work.) A page
  -- held is given back itself, not a copy.
  local HELD_ITEMS = 2048
  local held_pages, held_items = {}, 0
  local function keep_page(page, record)
    if held_pages[page] then
      held_pages[page] = record or false
    else
      ebook:keep_page(page, record)
    end
  end
  local function kept_page(page)
    return held_pages[page] or ebook:kept_page(page)
  end
  Figures.page_area = page_width * page_height
  if Figures.page_area <= 0 then Figures.page_area = nil end
  Figures.page_width = page_width > 0 and page_width or nil
  local render_drawings = Figures.renderer_of_drawings(ebook, spacing)
  -- (The size headings are measured against, as heading_level takes it.)
  local text_size = max(fonts.text.font_size, 1)
  -- A line's first heading level, from its size (also again once a tab at
  -- the page's side has left it, set_running_lines).
  local function level_of(line)
    -- (A line smaller than any heading, most lines, is told without the
    -- call.)
    line.level = line.font_size / text_size < LEAST_HEADING_RATIO and 0
        or heading_level(line, fonts.text)
    -- A printed contents line is a list entry, whatever its size. (A
    -- line whose last byte is neither a blank nor one a page number ends
    -- in is none: most lines are told so without the call.)
    local text = line.text
    local last = byte(text, -1)
    if (PAGE_NUMBER_END[last] or BLANK_BYTES[last]) and ends_in_leader(text) then
      line.level, line.toc = 0, true
    end
    -- Code set smaller beside larger text is an example and its output
    -- ("\Large larger font"), not a heading.
    if line.level > 0 and shows_code_beside_output(line) then line.level = 0 end
  end
  for page = 1, page_count do
    if ebook:need_shutdown() then
      ebook:log("conversion cancelled")
      return 1
    end
    local count, gaps = read_page_phrases(ebook, page, layout)
    local turned = nil
    count, turned = Figures.split_sideways(ebook, fonts, layout.phrases, count, page)
    local lines = split_margin_tags(phrases_to_lines(ebook, fonts, layout.phrases, count, gaps, page),
                                    char_width)
    local items = #lines
    for k = 1, #lines do
      local line = lines[k]
      level_of(line)
      if not line.char_width then line.char_width = char_width end
      -- A piece's height and baseline serve only the building of its line
      -- (which pieces share it, which are raised, which are tags in the
      -- margin): the page is kept without them, a sixth less to pack and
      -- unpack each time it waits between the stages.
      -- (A first or last piece off its line's baseline keeps its own: a
      -- tab at the side of the page may share the line, running_candidates.)
      local pieces = line.pieces
      local n = #pieces
      for q = 1, n do
        local piece = pieces[q]
        piece.h = nil
        if (q > 1 and q < n) or abs(piece.baseline - line.baseline) < 1 then piece.baseline = nil end
      end
      items = items + #pieces
    end
    render_drawings(page, lines)
    candidates_of[page] = running_candidates(lines, page_height, spacing, page_width)
    -- (The lines of text set sideways wait with the page's lines for its
    -- figures to be made.)
    for _, line in ipairs(turned or NO_ITEMS) do
      line.char_width = char_width
      line.pieces[1].h, line.pieces[1].baseline = nil, nil
      lines[#lines + 1] = line
      items = items + 2
    end
    local record = {lines = lines, gaps = gaps, sideways = turned and true or nil}
    if held_items + items <= HELD_ITEMS then
      held_items = held_items + items
      held_pages[page] = record
    else
      ebook:keep_page(page, record)
    end
    ebook:notify_main_app(page)
  end
  render_drawings = nil
  -- The kept pages' lines by page, for one stage that reads the whole book.
  -- (The last page read is read again without a copy: a stage asks for a
  -- page's lines more than once while it is on that page. So nothing may
  -- change them, and a stage after a page was kept again asks anew.)
  local function kept_pages()
    local last_page, last_lines = nil, nil
    return setmetatable({}, {__index = function(_, page)
      if page ~= last_page then
        local record = kept_page(page)
        last_page, last_lines = page, record and record.lines
      end
      return last_lines
    end})
  end
  mark_running_lines(candidates_of, page_count, fonts.text.font_size, spacing)
  -- The drawn regions of every page, read at once (one query, not one a
  -- page). read_images leaves out the page, so the query carries it after
  -- the file name. Only pictures go into the book: regions too small to be
  -- one, and shading or frames behind text, stay out; a drawing takes its
  -- labels out of the text flow.
  -- (Without an outline, the numbered lines in capitals are the sections;
  -- an outline names them itself.)
  local caps_sections = select(2, ebook:read_bookmarks()) == -1
  local images_of = Figures.regions_by_page(ebook,
      "where 0 union all select filename||'|'||page,x,y,w,h,page,type from t_images " ..
      "order by 6, 3, 2",
      function(filename)
        local name, page = match(filename, "^(.*)|(%d+)$")
        page = tonumber(page)
        if name and page >= 1 and page <= page_count then return name, page end
      end)
  -- Then, page by page: the pictures and their labels, the lines that stay
  -- in the text and their columns, margin notes, headings, code and table
  -- rows, the labels with no picture, and the figures to cut.
  local cuts = Figures.new_cuts()
  -- What the words and the language are learnt from is taken from each page
  -- as it is done here (Words, language_of_text).
  local language = g_book_language == DEFAULT_LANGUAGE and language_of_text() or nil
  Words.book = ebook
  -- The pages that hold a line of a heading's level once settled: only
  -- these are read again where the headings are looked for without
  -- bookmarks (placing a page's marks makes no heading of another line).
  local headed = {}
  local function settle_page(page, record)
    local lines = record.lines
    local pictures, small_regions, shadings = nil, nil, nil
    local images = images_of(page)
    Figures.split_at_frames(lines, images)
    Figures.split_at_rules(lines, images)
    Figures.split_caption_beside(lines)
    for _, image in ipairs(images or NO_ITEMS) do
      local picture_size = image.w >= SETTINGS.min_image_size
          and image.h >= SETTINGS.min_image_size
      if Figures.is_item_mark(image, lines, images) then
        -- (A list's mark: its item is text, the mark no picture.)
      elseif Figures.is_shading_behind_text(image, lines, spacing, images) then
        shadings = shadings or {}
        table.insert(shadings, image)
        -- The lines a box or shading holds keep where it ends: the text
        -- under it is no part of theirs.
        for _, line in ipairs(lines) do
          if line.y >= image.y - 2 and line.y1 <= image.y1 + 2 and line.x >= image.x - 2
              and line.x1 <= image.x1 + 2 then
            line.frame_y1 = image.y1
          end
        end
      else
        if picture_size then
          pictures = pictures or {}
          table.insert(pictures, image)
          Figures.take_labels(image, lines, SETTINGS.label_reach_ratio * spacing)
        elseif image.type == 1 then
          small_regions = small_regions or {}
          table.insert(small_regions, image)
        end
      end
    end
    if pictures then
      pictures = Figures.join(pictures, small_regions, SETTINGS.figure_slack_ratio * spacing)
      for _, figure in ipairs(pictures) do
        Figures.take_label_rows(figure, lines, spacing)
        Figures.take_touching_labels(figure, lines, images)
      end
      Figures.split_slide_pairs(shadings, pictures, lines, spacing)
    end
    local framed = Figures.framed_miniatures(lines, images, pictures, spacing)
    for _, figure in ipairs(framed or NO_ITEMS) do
      pictures = pictures or {}
      table.insert(pictures, figure)
      ebook:render_pages({page})
    end
    if record.sideways then
      local turned, grown = Figures.sideways(lines, pictures, images, spacing)
      for _, figure in ipairs(turned or NO_ITEMS) do
        pictures = pictures or {}
        table.insert(pictures, figure)
      end
      if turned or grown then ebook:render_pages({page}) end
    end
    in_gap_column_order(lines, record.gaps, pictures)
    local kept, count = {}, 0
    for k = 1, #lines do
      local line = lines[k]
      if not line.running then
        count = count + 1
        kept[count] = line
      end
    end
    local counted = mark_margin_notes(kept)
    mark_bold_headings(kept, body, caps_sections)
    assign_column_edges(kept, counted)
    -- A paragraph of Chinese or Japanese text opens with its first line set
    -- in by a full-width character from the line under it, the first
    -- filling the column's measure, the next going on in the same script
    -- or filling it too with no code (not a listing's numbered line): no
    -- case tells where such a paragraph begins (`cjk_opens`).
    for k = 1, #kept - 1 do
      local line, below = kept[k], kept[k + 1]
      if below.margin then below = kept[k + 2] end
      local lead = byte(line.text, 1)
      if lead and lead >= 0xE2 and lead <= 0xEF and below and below.page == line.page
          and line.level == 0 and below.level == 0 and below.baseline > line.baseline
          and below.baseline - line.baseline < 1.6 * (line.y1 - line.y)
          and abs(line.x - below.x - line.font_size) <= 0.25 * line.font_size
          and line.x1 >= line.column_right - 0.5 * line.font_size
          and is_cjk(first_code_point(line.text)) then
        local text = is_cjk(first_code_point(below.text))
        if not text and below.x1 >= below.column_right - 0.5 * line.font_size then
          text = true
          for _, piece in ipairs(below.pieces) do
            if piece.mono then text = false break end
          end
        end
        line.cjk_opens = text or nil
      end
    end
    mark_code_indents(kept)
    Figures.mark_table_rows(kept)
    mark_stray_labels(kept)
    Figures.mark_displays(kept)
    -- Labels with no picture are a figure of their own; a group that is no
    -- figure (the column of a table, a formula set beside its text) is one
    -- paragraph of text (group.text), once every group was looked at (a
    -- group's lines do not decide whether the group beside it is a table).
    local seen, text_again = {}, {}
    for k = 1, #kept do
      local labels = kept[k].stray_labels
      if labels and not seen[labels] then
        seen[labels] = true
        for _, part in ipairs(Figures.split_labels(labels, kept)) do
          seen[part] = true
          local figure = Figures.of_labels(part, kept, small_regions, 0.5 * spacing, shadings)
          if figure then
            pictures = pictures or {}
            table.insert(pictures, figure)
            -- Its page is cut once every page is settled: rendered from now
            -- on in the background, the cut need not wait for it.
            ebook:render_pages({page})
          else
            text_again[#text_again + 1] = part
          end
        end
      end
    end
    for _, labels in ipairs(text_again) do labels.text = true end
    Figures.crop_wanted(cuts, page, pictures, page_width, page_height)
    record.gaps, record.pictures = nil, pictures
    Words.add_page(page, lines)
    if language then language.add_page(lines) end
    for k = 1, #lines do
      if lines[k].level > 0 then
        headed[page] = true
        break
      end
    end
    keep_page(page, record)
  end
  -- A note whose mark is on the page before changes that page too: a page
  -- is settled (its pictures, columns and the rest, settle_page) and kept
  -- once the next one's notes are found.
  local marks_left, held, held_page = {}, nil, nil
  for page = 1, page_count do
    local record = kept_page(page)
    local lines = record.lines
    set_running_lines(lines, candidates_of[page], level_of)
    candidates_of[page] = nil
    find_footnotes(lines, body.font_size, {}, marks_left)
    -- A footnote's lines leave the flow as running lines do.
    for k = 1, #lines do
      local line = lines[k]
      if line.in_note then line.running = true end
    end
    if held then settle_page(held_page, held) end
    held, held_page = record, page
  end
  if held then settle_page(held_page, held) end
  marks_left, held, candidates_of, images_of = nil, nil, nil, nil
  Words.learn()
  if language then g_book_language, language = language.answer(), nil end
  local figure_files = Figures.crop_regions(ebook, cuts)
  -- The title is looked for on the first pages with their figures cut.
  for page = 1, min(page_count, 3) do
    local record = kept_page(page)
    Figures.crop_taken(cuts, page, record.pictures)
    keep_page(page, record)
  end
  local title, author = find_title(kept_pages(), page_count, info)
  local marks = bookmark_marks(ebook, page_count)
  local from_bookmarks = #marks > 0
  local marks_by_page = {}
  for _, mark in ipairs(marks) do
    marks_by_page[mark.page] = marks_by_page[mark.page] or {}
    table.insert(marks_by_page[mark.page], mark)
  end
  -- A page's figures cut (the first pages' are already) and its bookmarks
  -- (`marks`, nil without them) placed. Each page is so as it is written;
  -- without bookmarks, also as the headings are looked for (the same page
  -- then again, not kept: it is made so once more as it is written).
  local function place_page_marks(page, record, marks)
    local lines = record.lines
    if page > 3 then Figures.crop_taken(cuts, page, record.pictures) end
    if marks then place_marks(marks, lines) end
    -- Headings no bookmark names take the depth of their number.
    -- (A label joins a heading below it: a page of one heading or none has
    -- nothing to join.)
    local headings = 0
    for k = 1, #lines do
      local line = lines[k]
      local level = line.level
      if level > 0 then
        headings = headings + 1
        if not line.outline then line.level = number_depth(line.text) or level end
      end
    end
    if headings >= 2 then join_heading_labels(lines) end
  end
  -- (The pages held that are so already: placed_pages.)
  local placed = {}
  if not from_bookmarks then
    -- The headings are looked for on the pages as they will be written,
    -- each page with a heading read once and let go (what they find names
    -- its line by place); a page without one is not read.
    -- A page held is made so here once and for all, and is not made so
    -- again as it is written.
    local placed_pages = setmetatable({}, {__index = function(_, page)
      local record = headed[page] and kept_page(page)
      if not record then return nil end
      place_page_marks(page, record, nil)
      if held_pages[page] then placed[page] = true end
      return record.lines
    end})
    marks = heading_marks(placed_pages, page_count)
        or heading_page_marks(ebook, fonts.text, page_count) or fixed_page_marks(page_count)
    for _, mark in ipairs(marks) do
      marks_by_page[mark.page] = marks_by_page[mark.page] or {}
      table.insert(marks_by_page[mark.page], mark)
    end
  end

  -- Pass 2: write the book.
  ebook:create_new_ebook()
  local covers = {}
  if kind == "epub" then
    local cover_info = ebook:read_cover_info() or {}
    covers.front = (cover_info.front_cover or 0) ~= 0
    covers.back = (cover_info.back_cover or 0) ~= 0
    ebook:new_file("META-INF/container.xml", container_xml())
    ebook:new_file(EPUB_TEXT_DIR .. "style.css", CSS)
    if covers.front then ebook:new_file(EPUB_TEXT_DIR .. "cover.xhtml", cover_page(title, "cover.jpg")) end
  else
    ebook:output_text(xhtml_head(title, false))
  end

  local out = new_book_output(ebook, kind, title)
  local state = {out = out, anchors = {}, spacing = spacing, marks_by_page = marks_by_page,
                 used_images = {}, pending_images = {}, pending_notes = {}}
  for page = 1, page_count do
    if ebook:need_shutdown() then
      ebook:log("conversion cancelled")
      return 1
    end
    local record = kept_page(page)
    if from_bookmarks then
      place_page_marks(page, record, marks_by_page[page])
    else
      if not placed[page] then place_page_marks(page, record, nil) end
      -- Marks found otherwise than on the headings' lines go in now.
      local list = marks_by_page[page]
      if list and not list[1].line then place_marks(list, record.lines) end
    end
    local lines = {}
    for k = 1, #record.lines do
      local line = record.lines[k]
      lines[#lines + 1] = line
    end
    write_page(state, page, lines, record.pictures or {})
    forget_first_words()
    -- A page written is read no more: its place goes (its lines stay where
    -- a paragraph or a mark still holds them).
    keep_page(page, nil)
    ebook:notify_main_app(page_count + page)
  end
  if state.flush then state.flush() end
  write_waiting_anchors(state)
  if not out.current then out:begin_chapter(title) end
  out:end_chapter()

  if not from_bookmarks then
    for i, mark in ipairs(marks) do
      mark.title = mark.title or ("Chapter " .. i)
    end
  end

  remove_unused_pictures(ebook, state.used_images, figure_files)

  local book = {title = title, author = author, identifier = book_identifier(info, page_count), chapters = out.chapters,
                front_cover = covers.front, back_cover = covers.back}
  if kind == "epub" then
    if covers.back then
      ebook:new_file(EPUB_TEXT_DIR .. "backcover.xhtml", cover_page(title, "backcover.jpg"))
    end
    local tree = toc_tree(marks)
    if #tree.children == 0 then
      -- A table of contents needs one entry at least: the first chapter.
      tree.children[1] = {mark = {title = title, href = out.chapters[1].file}, children = {}}
    end
    book.images = list_images(ebook, covers, state.used_images, figure_files)
    ebook:new_file(EPUB_TEXT_DIR .. "toc.ncx", ncx_xml(book, tree))
    ebook:new_file(EPUB_TEXT_DIR .. "nav.xhtml", nav_xhtml(book, tree))
    ebook:new_file(EPUB_TEXT_DIR .. "content.opf", opf_xml(book))
  else
    ebook:output_text(XHTML_TAIL)
  end
  return 0
end
