/*
 * Holds the wizard's decisions as free functions on strings and numbers, with no window involved.
 * BookTypeName is the common base for paths: both path functions take their extension from it, and
 * ParseBookType reads the same table backwards. ParseImportProgress turns a line of text into two
 * checked numbers through LeadingNumber. The two step functions map a step number, counted from 1,
 * to its help text and help page.
 */
#include "wizard_rules.h"

#include <wx/filename.h>
#include <wx/intl.h>

#include "job.h"

namespace {

// ORDER OUTPUT TYPES: indexed by OUTPUT_EPUB, OUTPUT_HTML, OUTPUT_TAVR.
const char* const kBookTypeNames[] = {"epub", "html", "tavr"};

// The whole number at the start of `text` (after blanks); false without one.
bool LeadingNumber(const wxString& text, long* value) {
  // Collects an optional sign and the digits after it, then stops at the first other character, so
  // "12/340" gives 12. With no digits, or a number too large for long, ToLong fails and so does
  // the function.
  wxString digits;
  const wxString rest = text.Strip(wxString::leading);
  size_t i = 0;
  if (i < rest.size() && (rest[i] == '-' || rest[i] == '+')) digits += rest[i++];
  while (i < rest.size() && wxIsdigit(rest[i])) digits += rest[i++];
  return digits.ToLong(value);
}

}  // namespace

// The type is used as an index, so the range is checked first; an unknown type gives an empty
// name, which the path functions would set as an empty extension.
wxString BookTypeName(int type) {
  if (type < 0 || type >= static_cast<int>(std::size(kBookTypeNames))) return wxString();
  return kBookTypeNames[type];
}

// `type` is written only on a match, so a caller's default survives an unknown name.
bool ParseBookType(const wxString& name, int* type) {
  for (int i = 0; i < static_cast<int>(std::size(kBookTypeNames)); ++i) {
    if (name == kBookTypeNames[i]) {
      *type = i;
      return true;
    }
  }
  return false;
}

// With an empty output path, "/in/novel.pdf" and the type named "epub" give "/in/novel.epub". Once
// an output path exists the PDF path is ignored: "/out/tale.epub" with the type named "html"
// becomes "/out/tale.html", keeping the user's folder and name.
wxString OutputPathForType(const wxString& outputPath, const wxString& pdfPath, int type) {
  wxFileName name(outputPath.empty() ? pdfPath : outputPath);
  name.SetExt(BookTypeName(type));
  return name.GetFullPath();
}

// Only the folder of `shown` survives. For "/out/tale.epub" and the type named "epub", typing
// "novel" gives "/out/novel.epub", while "novel.txt" keeps its own extension and gives
// "/out/novel.txt".
wxString RenamedOutputPath(const wxString& shown, const wxString& typed, int type) {
  if (typed.empty()) return wxString();
  wxFileName name(shown);
  name.SetFullName(typed);
  if (!name.HasExt()) name.SetExt(BookTypeName(type));
  return name.GetFullPath();
}

// For "PN:12/340" the number after the colon is 12 and the one after the slash is 340. The outputs
// are written only after every check has passed, so a rejected line leaves the caller's values as
// they were.
bool ParseImportProgress(const wxString& line, int* done, int* total) {
  const int colon = line.Find(':');
  const int slash = line.Find('/');
  if (colon == wxNOT_FOUND || slash == wxNOT_FOUND) return false;
  // Read as long and narrowed at the end: the checks cap the total at INT_MAX and the pages at the
  // total, so both casts keep their value.
  long pages = 0, count = 0;
  if (!LeadingNumber(line.Mid(colon + 1), &pages) || !LeadingNumber(line.Mid(slash + 1), &count)) {
    return false;
  }
  // The gauge takes neither an empty range nor a value outside it.
  if (count <= 0 || count > INT_MAX || pages < 0 || pages > count) return false;
  *done = static_cast<int>(pages);
  *total = static_cast<int>(count);
  return true;
}

// The table is filled during the first call, whatever step is asked for, so the locale must be set
// up before then; a later change of language does not reach these texts.
wxString StepHelpText(int step) {
  // Translated once, on the first use.
  static const wxString texts[] = {
      _("Click Browse and select the PDF file to be converted.\n\nThen select the type of file "
        "that you want to create, EPUB or HTML."),
      _("This step selects the area in the PDF where text is to be captured.\n\nThis step is "
        "required if your original source PDF contains complex layout, e.g. use this feature to "
        "exclude any text in headers and footers and page numbers from being captured.\n\nUsing "
        "the red ruler as a guide, type in the co-ordinates of the left, right, top and bottom "
        "borders of the text capture box.\n\nNote: This text capture box is applied to all "
        "pages during the conversion process.\nClick the >> and << buttons to preview your PDF "
        "pages."),
      _("This is an optional step which checks and matches the glyph font characters used in "
        "the PDF to the automatically extracted font characters that will appear in the final "
        "converted file.\n\nWe recommend that you look through the list and replace any "
        "character that was extracted incorrectly. For each character choose one of three "
        "actions:\n\n* Use extracted character: keeps the character as it was extracted. This "
        "is the recommended option.\n* Overwrite with custom character: uses the character you "
        "type into the Extracted character box instead. Unicode mappings such as U+002F are "
        "accepted too.\n* Use glyph in PDF: uses the character's image from the PDF in place "
        "of the character."),
      _("Select a conversion rule set to use for this PDF if required. We recommend that you "
        "use the default ruleset for most documents.\n\nChanging the rule set customises the "
        "whole conversion, for example for text in several columns or for unusual layouts. "
        "Rules are written in the scripting language Lua.\n\nTo use a pre-defined custom rule "
        "set, tick Use custom rules set, then click Browse and select it.\n\nTo start a new "
        "rule set, tick Edit rule after clicking 'Next' button: the selected rule set is "
        "copied and opened for editing in the next step.\n\nEditing rule sets is recommended "
        "for advanced users only."),
      _("This step gives you the option of editing the custom rules that will be used during "
        "the conversion process. The rules set is copied into a temporary work location before "
        "it is used.\n\nClick on Edit to begin editing the custom rules set.\n\nNote: The "
        "default edit location is located in a temporary work folder so if you wish to keep "
        "this rule set for future use, save it different location before exiting this "
        "program.\n\nClick Convert to start the conversion process."),
      _("Select location to save the converted file.\n\nClick Browse to point to the file "
        "directly.\n\nTick Open converted files folder to view the files folder when "
        "finished.\n\nTick Open converted file to view the converted file when finished.\n\nIf "
        "you wish to rename your ePub automatically after conversion, tick the Rename your file "
        "box and then enter the new file name.\n\nClick on Convert to begin the conversion "
        "process."),
  };
  // Steps count from 1 and the table from 0, so step 1 reads texts[0] and step 6 texts[5]. The
  // order of the entries is therefore the order of the steps.
  if (step < 1 || step > static_cast<int>(std::size(texts))) return wxString();
  return texts[step - 1];
}

wxString StepHelpPage(int step) {
  // This limit is a literal of its own, while StepHelpText takes its limit from the table's size;
  // a new step has to be added in both places.
  if (step < 1 || step > 6) return "index.html";
  // The number is padded to two digits, so step 3 gives "ch03.html".
  return wxString::Format("ch%02d.html", step);
}
