// The texts of the compiler's messages, in code order. Each text is quoted
// exactly as it is printed; the numbers are part of the console interface.
// "not reported" marks a code that nothing raises; its text is kept all the
// same so that the numbering stays complete.
// ORDER MESSAGES: layouts and filters in reporter_format.cpp,
// console_reporter.cpp and reporter.cpp are keyed by these codes.
#include "message_catalogue.h"

#include <cstdint>

#include "reporter.h"

namespace {

// One row of a message table. A code counts only within its own table, so the same number can
// stand in several: code 3 is a failed memory allocation among the errors, an inexact conversion
// among the warnings and the parsing of files among the information texts. The base that Store
// adds is what keeps the three apart in the shared catalogue.
struct CatalogueText {
  // Decides the slot by itself; the row's position does not matter. A gap in the numbering needs
  // no placeholder row, and moving a row changes nothing. Renumbering a row, by contrast, moves
  // its text to another slot, and whoever asks for the old code no longer finds it there. If two
  // rows of one table had the same code, the later one would replace the earlier.
  int16_t code;
  // Points at a string literal, which lives as long as the program. The catalogue receives this
  // pointer and no copy of the characters, so nothing is allocated for it and nobody may free it
  // or write through it.
  const char16_t* text;
};

// clang-format off
const CatalogueText kErrorTexts[] = {
    {1, u"Error(core): User canceled action."},
    {3, u"Error(core): Failed memory allocation in class String."},
    {4, u"Error(core): Failed self_check in class String."},
    {5, u"Error(core): Unknown error in class String."},
    {6, u"Error(core): Text encoding not supported."},
    {7, u"Error(core): Could not access file."},
    {8, u"Error(core): Trying to access characters out of a string."},
    {9, u"Error(core): The text encoding is not set, but the operation needs it (MBCS string)."},  // not reported
    {10, u"Error(core): Failed conversion to unicode. The resulting string may contain wrong characters."},
    {11, u"Error(core): Cannot concatenate strings. Incoherent encodings."},
    {14, u"Error(core): Failed memory allocation in class Storage."},
    {15, u"Error(core): Failed self_check in class Storage."},  // not reported
    {16, u"Error(core): Unknown error in class Storage."},  // not reported
    {19, u"Error(parsing): Requested XML node does not exist in memory."},
    {20, u"Error(parsing): Invalid or missing XML tag name."},
    {21, u"Error(parsing): Invalid attribute name."},  // not reported
    {22, u"Error(parsing): Failed self_check in class XmlParser."},  // not reported
    {23, u"Error(parsing): Could not access file."},
    {24, u"Error(parsing): Unknown error in class XmlParser."},
    {25, u"Error(parsing): Closing an unknown node."},
    {26, u"Error(parsing): End of HTML-style comment not found."},
    {27, u"Error(parsing): End of <![CDATA[ tag not found."},
    {28, u"Error(parsing): The string to parse has errors. Parsing aborted."},
    {29, u"Error(parsing): Could no load template file for parsing."},
    {30, u"Error(parsing): Error when creating a new XML node, attribute, text or comment or when filling an attribute value."},
    {33, u"Error(DTD): Closing an unmatched tag which is not end tag optional in the DTD."},  // not reported
    {34, u"Error(DTD): Opening an element not defined in the DTD."},  // not reported
    {35, u"Error(DTD): Opening an element on an invalid parent."},  // not reported
    {36, u"Error(DTD): Closing node that was not opened."},  // not reported
    {37, u"Error(DTD): Closing of a node is out of order."},  // not reported
    {40, u"Error(rendering): Syntax error in XSL request."},
    {41, u"Error(rendering): Parenthesis or brackets error while parsing XSL request."},
    {42, u"Error(rendering): Expected an identifier after # sign in XSL request sbscript."},
    {43, u"Error(rendering): Unexpected end of string while parsing XSL request."},
    {44, u"Error(rendering): Using undefined loop index an XSL request subscript."},
    {45, u"Error(rendering): Failed self_check in class XslParser because of faulty XSL request nodes."},  // not reported
    {48, u"Error(rendering): Index attribute has no parent node."},  // not reported
    {51, u"Error(rendering): Using an XSL request feature that is not implemented in the current version."},  // not reported
    {52, u"Error(rendering): Unknown error while executing an XSL request."},
    {55, u"Error(rendering): Could not load XSL rendering template file."},  // not reported
    {56, u"Error(rendering): Cannot execute node because it does not exist or is not executable."},  // not reported
    {57, u"Error(rendering): Unknown error while executing XSL rendering template."},  // not reported
    {58, u"Error(rendering): Absolute url composition error."},  // not reported
    {61, u"Error(core): Unknown error in class ThreadManager."},  // not reported
    {62, u"Error(core): The thread manager has been passed a NULL task pointer."},  // not reported
    {63, u"Error(core): Wait for synchronisation objects failed."},  // not reported
    {66, u"Error(extraction): Failed memory allocation in class ExtractionEngine."},  // not reported
    {67, u"Error(extraction): Could not load XML extraction template file."},  // not reported
    {68, u"Error(extraction): Unknown error in class ExtractionEngine."},  // not reported
    {69, u"Error(extraction): Wrong selector in current HTML page."},  // not reported
    {71, u"Error(extraction): URL parameter not found (and needed)"},  // not reported
    {72, u"Error(extraction): Missing mandatory <BEGIN> argument."},  // not reported
    {73, u"Error(extraction): Missing mandatory <END> argument."},  // not reported
    {74, u"Error(extraction): This action cannot be executed before an HTML page has been loaded with a \"follow\" action."},  // not reported
    {75, u"Error(extraction): Iteration set not found."},  // not reported
    {76, u"Error(extraction): Missing mandatory <BLOCKS> argument."},  // not reported
    {77, u"Error(extraction): wrong \"from\" parameter for an iteration."},  // not reported
    {78, u"Error(extraction): wrong \"max\" parameter for an iteration."},  // not reported
    {79, u"Error(extraction): Absolute url composition error."},  // not reported
    {80, u"Error(extraction): Nodes owning an action=\"section\" cannot be nested."},  // not reported
    {81, u"Error(extraction): Failed writing data to output XML file."},  // not reported
    {84, u"Error(extraction): Failed writing data to output XML file."},  // not reported
    {85, u"Error(extraction): Failed writing data dowloaded by an action=\"get\"."},  // not reported
    {86, u"Error(extraction): Waiting for a threaded task failed."},  // not reported
    {87, u"Error(extraction): Error while rescheduling threaded tasks."},  // not reported
    {88, u"Error(extraction): No active internet connection."},  // not reported
    {89, u"Error(extraction): Failed memory allocation in class Extractor."},  // not reported
    {90, u"Error(extraction): Could not load XML extraction template file because of errors. Execution aborted."},  // not reported
    {91, u"Error(extraction): Errors occured while executing XML extraction template."},  // not reported
    {92, u"Error(extraction): Fatal errors occured while executing XML extraction template. Execution aborted."},  // not reported
    {93, u"Error(extraction): Current HTML page has errors."},  // not reported
    {94, u"Error(extraction): No filename specified for picture downloaded with action=\"get\"."},  // not reported
    {95, u"Error(extraction): Error(s) occured while parsing external XML included with action=\"include\"."},  // not reported
    {96, u"Error(extraction): Unknown error in class Extractor"},  // not reported
    {100, u"Error(rendering): Filename radix not specified when adding a datasource to the XSL rendering engine."},  // not reported
    {101, u"Error(rendering): No XML data to render in the XSL rendering engine."},  // not reported
    {102, u"Error(rendering): Could not load any XML data files."},  // not reported
    {103, u"Error(rendering): Errors while loading XSL rendering template file."},  // not reported
    {104, u"Error(rendering): Could not load XSL rendering template file because of errors. Execution aborted."},  // not reported
    {105, u"Error(rendering): Errors occured while executing XSL rendering template."},  // not reported
    {106, u"Error(rendering): A fatal error occured while executing XSL rendering template."},  // not reported
    {107, u"Error(rendering): Could not write output HTML file."},  // not reported
    {110, u"Error(numbered block parser): unmatched '{', end of string reached before '{' was closed."},  // not reported
    {111, u"Error(numbered block parser): unmatched '{', while skipping path."},  // not reported
    {112, u"Error(numbered block parser): unmatched '(', end of string reached before '(' was closed."},  // not reported
    {113, u"Error(numbered block parser): '(' expected."},  // not reported
    {114, u"Error(numbered block parser): identifier expected."},  // not reported
    {115, u"Error(numbered block parser): inclusion specifier expected."},  // not reported
    {118, u"Invalid URL syntax."},  // not reported
    {119, u"URL syntax is valid but there is some other problem."},  // not reported
    {120, u"Proxy asking for username/password."},  // not reported
    {121, u"Insufficient disk space for storing temporary files."},  // not reported
    {122, u"Invalid HTTP header."},  // not reported
    {123, u"Unknown error in class WebConnector."},  // not reported
    {124, u"File not found on server."},  // not reported
    {125, u"Server needs username/password."},  // not reported
    {126, u"Server not found."},  // not reported
    {127, u"HTTP requests are disabled."},  // not reported
    {128, u"Timeout."},  // not reported
    {129, u"Server not available (425)."},  // not reported
    {130, u"File not downloaded because it was not modified."},  // not reported
    {133, u"Error(configuration): No active internet connection."},  // not reported
    {134, u"Error(configuration): Invalid configuration file."},  // not reported
    {135, u"Error(configuration): Could not find configuration file."},  // not reported
    {141, u"Error(communication): Directional pipe lost connection."},  // not reported
    {142, u"Error(communication): Each end of the pipe wants to send or receive."},  // not reported
    {145, u"Error(Rez compiler): memory allocation failed."},  // not reported
    {147, u"Error(Rez parser): resource pictures or binaries can be 65635 bytes max."},  // not reported
    {148, u"Error(Rez parser): resource picture format not supported."},  // not reported
    {149, u"Error(Rez parser): could not load file."},  // not reported
    {150, u"Error(Rez compiler): could not create file."},  // not reported
    {151, u"Error(Rez compiler): could not write to file."},  // not reported
    {152, u"Error(Rez compiler): could not access output database."},  // not reported
    {155, u"Error(Rez parser): expected an equal sign in a resource id declaration."},  // not reported
    {156, u"Error(Rez parser): \"big\" or \"little\" keyword expected here."},  // not reported
    {157, u"Error(Rez parser): number expected here."},  // not reported
    {158, u"Error(Rez parser): resource identifier expected here."},  // not reported
    {159, u"Error(Rez parser): missing \"end of resource\" marker."},  // not reported
    {160, u"Error(Rez parser): expected filename in double quotes."},  // not reported
    {161, u"Error(Rez parser): text encoding conversion failed. The requested codepage is probably not installed on your system."},  // not reported
    {162, u"Error(Rez parser): generated header is not coherent with reference header."},  // not reported
    {166, u"Error(htmlparser): No BODY tag found in content file."},
    {169, u"Error(opfparser): No MANIFEST tag found in opf file"},
    {170, u"Error(opfparser): No SPINE tag found in opf file"},
    {171, u"Error(opfparser): No DC-METADATA tag found in opf file"},
    {172, u"Error(opfparser): the id in the spine does not match any item in the manifest: "},
    {175, u"Error(quirebuild): content file not found"},
    {176, u"Error(quirebuild): tag <BODY> not found in the content file"},  // not reported
    {177, u"Error(quirebuild): CSS file not found"},  // not reported
    {178, u"Error(quirebuild): audio file not found"},  // not reported
    {179, u"Error(quirebuild): the maximum number of unique images has been reached"},
    {181, u"Error(quirebuild): image file is corrupted"},  // not reported
    {182, u"Error(quirebuild): can not write to output file. Check it is not already opened in the Tavrel Reader Emulator."},
    {183, u"Error(quirebuild): could not open file:"},
    {184, u"Error(quirebuild): cannot create the temp file. Please check there is enough disk space."},
    {185, u"Error(quirebuild): The book title was not set. Please call the set_book_title() function."},
    {186, u"Error(quirebuild): unknown error while building index."},
    {187, u"Error(quirebuild): Two <idx:entry> tags cannot have the same id."},
    {188, u"Error(quirebuild): Failed merging child document:"},  // not reported
    {189, u"Error(quirebuild): Text encoding conversion failed."},
    {190, u"Error(quirebuild): Source file is not valid UTF8."},
    {191, u"Error(quirebuild): Could not unpack ePub file"},
    {194, u"Error(quirebuild): nested entries (<idx:entry> in <idx:entry>) and short entries (<idx:short>) are incompatible."},
    {195, u"Error(quirebuild): Unnamed subentry: <idx:subentry> taggs must have a \"name\" attribute."},
    {196, u"Error(quirebuild): Mandatory \"extends\" attribute missing. External subentries must be linked to an entry."},
    {197, u"Error(quirebuild): The <idx:string> tag must have both \"name\" and \"value\" attributes."},
    {198, u"Error(quirebuild): Property name error: the name is already used (by idx:key, idx:subentry or idx:string) or is a reserved word (recordset property)."},
    {199, u"Error(quirebuild): property type mismatch. This property was previously defined in this table with another type."},
    {200, u"Error(quirebuild): Two <idx:ext-subentry> tags with the same name cannot reference the same entry."},  // not reported
    {201, u"Error(quirebuild): \"spell\" or \"wild\" attributes are not consistent with the first entry of this table."},
    {202, u"Error(quirebuild): DTD imposes that tag is non empty."},
    {203, u"Error(aspparser): ASP ending tag '%>' is missing, opened at"},
    {204, u"Error(aspparser): ASP first line should be like <%@ Language=JavaScript Codepage=charset %>"},
    {205, u"Error(quirebuild): A syntax error has been found in the format label"},
    {206, u"Error(quirebuild): Inconsistent exact=\"yes\" usage on <idx:key>. Keys of the same name must all have the same \"exact\" setting."},
    {208, u"Error(quirebuild): key limit reached: a foreign key may be used in at most 16 different indexes."},
    {209, u"Error(quirebuild): property limit reached: an index entry can contain at most 32 named properties (<idx:subentry> or <idx:string>)."},
    {210, u"Error(quirebuild): external subentry limit reached: an index entry can be referenced by at most 8 different external subentries <idx:ext-subentry>."},
    {211, u"Error(quirebuild/medic_interact): Failed to build the medical interactions database. Aborting."},
    {212, u"Error(quirebuild): Language not specified in metadata. The dc:Language field is mandatory. Aborting."},
    {213, u"Error(quirebuild): Language not recognized in metadata. The dc:Language field is mandatory. Aborting."},
    {214, u"Error(quirebuild): Could not create the child document directory."},  // not reported
    {215, u"Error(quirebuild): Could not open child file (has it been built?)."},  // not reported
    {216, u"Error(quirebuild): A child document wth the same ID already encountered previously."},  // not reported
    {217, u"Error(quirebuild): Could not copy child document to the child document directory."},  // not reported
    {218, u"Error(quirebuild): Could not open copied child file for writing."},  // not reported
    {219, u"Error(quirebuild): Child document version must be at least FFV_4."},  // not reported
    {220, u"Error(quirebuild): Error(s) occured while writing the indexes of a child document."},  // not reported
    {221, u"Error(quirebuild): Error(s) occured while merging the indexes of child document."},  // not reported
    {222, u"Error(quirebuild): Not enough memory."},
    {223, u"Error(quirebuild): Frameset/frame tag forbidden in sub-frames, headers/footers."},
    {224, u"Error(quirebuild): Too much text in book (limited to 3 993 600 000 uncompressed bytes)."},
    {225, u"Error(quirebuild): global script functions names must be unique among whole publication. Following function name was already used: "},
    {226, u"Error(quirebuild): <script> tag cannot be used in slave-frames."},  // not reported
    {227, u"Error(quirebuild): internal error: could not write trailing bytes."},
    {228, u"Error(quirebuild): index with no name is not the default lookup index. Name all your indexes and use <DefaultLookupIndex> in the .OPF"},
    {229, u"Error(quirebuild): key with no name is not the default lookup key. Name all your keys and use <DefaultLookupKey> in the .OPF"},  // not reported
    {230, u"Error(quirebuild): Fatal indexing errors: aborting."},
    {231, u"Error(quirebuild): Not enough contiguous memory."},
    {232, u"Error(quirebuild): Too much metadata. Metadata information (excluding cover) is limited to 30KB per book."},
    {233, u"Error(quirebuild): The table of content could not be built."},
    {234, u"Error(quirebuild): Hyperlink not resolved in toc:"},
    {235, u"Error(quirebuild): TOC section scope is not included in the parent chapter:"},
    {237, u"Error(index build): master record overflow (max=64k): aborting index build."},
    {238, u"Error(index build): single entry exceeds record size (max=64k): aborting index build."},
    {239, u"Error(index build): data value too large (max is 30 bits)."},
    {240, u"Error(index build): could not create new record: aborting index build."},
    {241, u"Error(index build): internal error: wrong link in index: cannot resolve it."},
    {242, u"Error(index build): overflowing character table in UNICODE: in indexes, you can use a total of 256 different characters from the following unicode ranges: U+0000-U+02FF(latin), U+3000-U+30FF(kana), U+FF00-U+FF9F(alt. width latin+kana)."},
    {243, u"Error(index build): internal error during index build."},
    {246, u"Error(quirebuild/compress): Huffman code exceeds 32 bits: advanced compression impossible."},
    {247, u"Error(quirebuild/compress): Dictionary with too many recursions (input too redundant with \"ab...yz\" patterns with sliding cut probably)."},
    {248, u"Error(quirebuild/compress): Advanced compression failed consistency test: please report to support@folivane.org"},
    {249, u"Error(quirebuild/compress): Access to temporary file of computed Huffman codes failed: aborting"},
    {252, u"Error(xmlmake): Failed memory allocation"},
    {253, u"Internal Error(xmlmake): bad text request returns several text nodes."},
    {254, u"Error(xmlmake): could not build item "},
    {255, u"Error(xmlmake): could not find dependencies for item "},
    {256, u"Error(xmlmake): Dependencies found but no product for item "},
    {257, u"Error(xmlmake): Product(=output) has no file associated for "},
    {258, u"Error(xmlmake): Dependency should have one exactly of file or id for "},
    {259, u"Error(xmlmake): Same product(=output) for several items, file is "},
    {260, u"Error(xmlmake): Bad dependency on "},
    {261, u"Error(xmlmake): Could not find build order, following product may cycle: "},
    {262, u"Error(xmlmake): Could not load plugin "},
    {263, u"Error(xmlmake): Item or process id already used: "},
    {265, u"Error(xmlmake): Bad process id (not a process or not a valid id): "},
    {266, u"Error(xmlmake): Patterns use must contain at most one star: "},
    {267, u"Error(xmlmake): Pattern definition must contain one star: "},
    {268, u"Error(xmlmake): Pattern definition does not match attribute value: "},
    {269, u"Error(xmlmake plugin): "},
    {270, u"Error(xmlmake): plugin id is missing (or bad process) for item "},  // not reported
    {273, u"Error(xmlguigen): failed to load data"},  // not reported
    {274, u"Error(xmlguigen): could not create MSXML document"},  // not reported
    {275, u"Error(xmlguigen): HTML resource was not found"},  // not reported
    {278, u"Error(javascript): string was not closed correctly (before end of line)"},
    {279, u"Error(javascript): closing curly brace missing"},
    {280, u"Error(javascript): function prefix 'f_' is missing function may collide with Tavrel DOM"},
    {281, u"Error(javascript): a javascript comment opened with /* was not closed"},
    {282, u"Error(javascript): function argument list is not closed"},
};

// Warnings count from their own start, independent of the errors above. The tails of the texts
// differ and belong to the output: some end in a colon, some in a colon and a blank, and some,
// such as 84 and 108, in a line feed. Making them uniform would change what is printed. Several
// texts quote a limit as fixed words, such as 255 in 113 and 114 or 65280 bytes in 108; nothing
// computes these, so a changed limit needs its text changed by hand.
const CatalogueText kWarningTexts[] = {
    {2, u"Warning(core): Cannot read past end of string (or before empty string)."},  // not reported
    {3, u"Warning(core): String conversion was inexact."},
    {5, u"Warning(core): Popping empty stack: default object returned."},  // not reported
    {6, u"Warning(Storage): Storage trying to allocate "},  // not reported
    {8, u"Warning(parsing): Attribute has no value."},
    {9, u"Warning(parsing): Unclosed XML node(s) above."},
    {10, u"Warning(parsing): Closing an unknown node."},
    {11, u"Warning(parsing): No text encoding found."},
    {12, u"Warning(parsing): Found an unsupported text encoding."},
    {13, u"Warning(parsing): Panic while parsing a single HTML node."},
    {14, u"Warning(parsing): Expected > after </name but did not get it."},
    {15, u"Warning(parsing): Invalid attribute name."},
    {18, u"Warning(DTD): Opening implicit parent."},  // not reported
    {19, u"Warning(DTD): Closing an unmatched tag which is end tag optional in the DTD."},  // not reported
    {22, u"Warning(rendering): XSL instruction has no select attribute (and needs one)."},  // not reported
    {23, u"Warning(rendering): An XSL request returned a collection of nodes when just one was needed."},  // not reported
    {24, u"Warning(rendering): Unknown XSL instruction (ignored)."},  // not reported
    {27, u"Warning(core): The thread manager has been asked to wait for some threads but there was nothing to wait for."},  // not reported
    {30, u"Warning(extraction): action=\"iterate\" did not iterate because there was nothing to iterate on."},  // not reported
    {31, u"Warning(extraction): action=\"follow\" downloaded a page that was not used."},  // not reported
    {34, u"Warning(extraction): Ignored action. See action pairing rules."},  // not reported
    {35, u"Warning(extraction): Ignored action. Previous action aborted the whole set."},  // not reported
    {36, u"Warning(extraction): Unknown action (ignored)."},  // not reported
    {37, u"Warning(extraction): Unable to find anchor in HTML page. Resetting to top of page."},  // not reported
    {40, u"Warning(extraction): Failed HTTP request."},  // not reported
    {41, u"Warning(extraction): The text encoding found does not match the encoding of the template file. Some characters may be lost."},  // not reported
    {42, u"Warning(extraction): Unknown text encoding. Using encoding of template file."},  // not reported
    {45, u"Warning(rendering): Could not load part of XML data."},  // not reported
    {48, u"Warning(web): Too many redirections."},  // not reported
    {51, u"Warning(communication): Lost connection to device."},  // not reported
    {52, u"Warning(communication): Canceled."},  // not reported
    {55, u"Warning(communication): Could not create file for database loaded from device."},  // not reported
    {58, u"Warning(cssparser): invalid character found when parsing a declaration part of the CSS"},  // not reported
    {59, u"Warning(cssparser): the at rules (starting with @) are ignored"},  // not reported
    {62, u"Warning(opfparser): the source media type is unknown, defaulting to text/x-oeb1-document"},
    {65, u"Warning(quirebuild): Hyperlink not resolved:"},
    {66, u"Warning(quirebuild): Some hyperlinks could not be resolved."},
    {67, u"Warning(quirebuild): The start reading location could not be resolved."},
    {68, u"Warning(quirebuild): encountered an empty \"idx:key\" tag."},
    {69, u"Warning(quirebuild): Missing value attribute on <idx:iform> tag."},
    {70, u"Warning(quirebuild): No inflections found in inflections group tag <idx:infl>."},
    {71, u"Warning(quirebuild): encountered an \"idx:entry\" definition without an \"idx:orth\" parameter."},
    {72, u"Warning(quirebuild): Image has been resized:"},  // not reported
    {73, u"Warning(quirebuild): image file not found"},
    {74, u"Warning(quirebuild): media file not found"},
    {75, u"Warning(quirebuild): image file format not supported"},
    {76, u"Warning(quirebuild): Image invalid and was not built with the book : "},
    {77, u"Warning(quirebuild): Cover not specified"},
    {78, u"Warning(quirebuild): Cover file not found : "},
    {79, u"Warning(quirebuild): Cover invalid and was not built with the book : "},
    {80, u"Warning(quirebuild): Cover is too small : "},
    {81, u"Warning(quirebuild): Metadata name is empty. Item is ignored"},  // not reported
    {82, u"Warning(quirebuild): Guide title is empty. Item is ignored"},
    {83, u"Warning(quirebuild): Unrecognized language code in dc:Language metadata field."},
    {84, u"Warning(quirebuild): A space has been found between an identifier and the separator character\n"},
    {85, u"Warning(quirebuild): Metadata Review or Description truncated. Metadata information (excluding cover) is limited to 30KB per book."},
    {87, u"Warning(quirebuild): breadh attribute not specified in <txv:slave-frame>"},
    {88, u"Warning(quirebuild): display attribute not specified in <txv:slave-frame>"},
    {89, u"Warning(quirebuild): bad scrolling attribute, valid values are: auto,no,yes,(empty); defaults to: no; in <txv:slave-frame>"},
    {90, u"Warning(quirebuild): bad user-selection attribute, valid values are: yes,no,(empty); defaults to: no; in <txv:slave-frame>\n"},
    {91, u"Warning(quirebuild): only scripts with <script type=\"text/javascript\"> are supported\n"},
    {92, u"Warning(aspparser): ASP first line should contain 'Codepage=charset'"},
    {93, u"Warning(quirebuild): could not exactly decode HTML text to native encoding (only Western supported)\n"},
    {94, u"Warning(quirebuild): multiple selection in <SELECT> is not yet supported\n"},
    {95, u"Warning(quirebuild): bad deviceprofile attribute, valid values are: all, pc, pda; defaults to: pc; in <txv:slave-frame>"},
    {96, u"Warning(quirebuild): Some syntax error happened in a script (script will not execute)."},
    {97, u"Warning(quirebuild): Cannot register name in embedding table (file outside of embedding path, ie., OPF directory)"},
    {98, u"Warning(quirebuild): Cannot register name in embedding table, name already exists"},
    {100, u"Warning(quirebuild): The database name (document identifier) should contain latin alphanumeric characters only, no spaces and be at most 27 characters long. Altered to:"},
    {101, u"Warning(quirebuild): nested <FORM> tags are not supported"},
    {102, u"Warning(quirebuild): <FORM> tag does not have a name attribute : tag will be ignored\n"},
    {103, u"Warning(quirebuild): <INPUT>, <SELECT> or <TEXTAREA> tag does not have a name attribute : tag will be ignored\n"},
    {104, u"Warning(quirebuild): <INPUT> or <SELECT> tag does not have any <FORM> parent tag : tag will be ignored\n"},
    {105, u"Warning(quirebuild): </FORM> found without any previously opened <FORM> tag\n"},
    {106, u"Warning(quirebuild): External anchor redefinition. The second external anchor will be ignored. External anchor names must be unique across the OPF publication. Name of the anchor: "},
    {107, u"Warning(quirebuild): forms names must be unique among whole publication. Generating random name, scripts using old name will probably not work as expected. Following form name was already used: "},
    {108, u"Warning(quirebuild): record larger than 65280 bytes, will probably not load on PalmOS devices\n"},
    {109, u"Warning(quirebuild): The default lookup index you specified was not found:"},
    {110, u"Warning(quirebuild): The default lookup key you specified was not found:"},
    {111, u"Warning(quirebuild): The table of content is nested deeper than 1000 levels and was cut there, or not built : "},
    {113, u"Warning(index build): inflection rule or rule group too long (max=255). Discarded."},
    {114, u"Warning(index build): string too long (max=255). Truncated."},
    {115, u"Warning(index build): unicode string too long (max=127). Truncated."},
    {116, u"Warning(index build): string too long (max=64k)."},
    {117, u"Warning(index build): unsupported HTML entity or impossible to map the entity to the current encoding."},
    {118, u"Warning(index build): character encoding not supported, only characters lower than 127 will be handled."},
    {119, u"Warning(index build): language not supported. Using default collating order: english."},  // not reported
    {120, u"Warning(index build): language not supported. Using default phonetics for spellchecker: english."},
    {121, u"Warning(index build): The entry referenced in the \"extends\" attribute does not exist:"},
    {122, u"Warning(index build): This index is empty and has been skipped."},
    {123, u"Warning(index build): Skipping spell checker info for this entry because it could not be phonetized:"},
    {124, u"Warning(quirebuild): The book's code page lacks characters of this text, which became \"?\" (-unicode keeps them):"},
    {126, u"Warning(quirebuild/medic_interact): Added a drug definition that did not exist previously (this should not happen)."},
    {127, u"Warning(quirebuild/medic_interact): Added a class definition that did not exist previously (this should not happen)."},
    {130, u"Warning(xmlmake plugin): "},
};

// Runs of blanks in these texts line up columns and must survive editing. In 43 to 49 the part
// after "Final stats - " is padded to nine characters, the width of "PICTURES:", so "TEXT:"
// carries four blanks and "TOTAL:" three. In 52 to 55 the part after the prefix is padded to 42
// characters, the width of the longest label, the one in 52. A new label in either group needs the
// same width, or the whole group has to be padded again.
const CatalogueText kInfoTexts[] = {
    {3, u"Info(quirebuild): Parsing files"},
    {4, u"Info(quirebuild): Parsing file"},
    {5, u"Info(quirebuild): Introduced some entities to avoid character loss"},
    {6, u"Info(quirebuild): Merging file"},
    {7, u"Info(quirebuild): Resolving hyperlinks"},
    {8, u"Info(quirebuild): Resolving start reading location"},
    {9, u"Info(quirebuild): Writing hyperlinks"},
    {10, u"Info(quirebuild/inflections): Compiling inflections"},
    {11, u"Info(quirebuild): Converting and merging image file"},
    {12, u"Info(quirebuild): Converting and merging media file"},
    {13, u"Info(quirebuild): Building TAVR file, record count: "},
    {14, u"Info(quirebuild): Building TAVR file record"},
    {15, u"Info(quirebuild): Building index into record"},
    {16, u"Info(quirebuild): Building inflexions into record"},
    {17, u"Info(quirebuild): Building naming index into record"},
    {18, u"Info(quirebuild): Building foreign key index into record"},
    {19, u"Info(quirebuild/medic_interact): Building medical interactions database part into record"},
    {20, u"Info(quirebuild): Unicode index using double-byte utf-16 encoding"},
    {21, u"Info(quirebuild): Unicode index using optimized single-byte utf-16 encoding"},
    {22, u"Info(quirebuild): Unicode index using utf-8 encoding"},
    {23, u"Info(quirebuild): Index uses western (windows-1252) encoding"},  // not reported
    {24, u"Info(quirebuild): The default lookup index is:"},
    {25, u"Info(quirebuild): The default lookup key is:"},
    {26, u"Info(quirebuild): Saving TAVR file"},
    {27, u"Info(quirebuild): TAVR File successfully generated!"},
    {28, u"Info(quirebuild): TAVR File generated with WARNINGS!"},
    {29, u"Info(quirebuild): TAVR File could not be generated because of errors!"},
    {30, u"Info(quirebuild): Final stats - text compressed to (in % of original size):"},
    {31, u"Info(quirebuild): The document identifier is:"},
    {32, u"Info(quirebuild): The file format version is V"},
    {33, u"Info(quirebuild): Parsing child file for merging"},  // not reported
    {34, u"Info(quirebuild): Building independent child file"},  // not reported
    {35, u"Info(quirebuild): Uncompressed record size: "},
    {36, u"Info(quirebuild): Computing UNICODE ranges used in the book"},
    {37, u"Info(quirebuild): Found UNICODE range: "},
    {38, u"Info(quirebuild): Added metadata "},
    {39, u"Info(quirebuild): Unpacking ePub file"},
    {40, u"Info(quirebuild): Building table of content"},
    {43, u"Info(quirebuild): Final stats - TEXT:    "},
    {44, u"Info(quirebuild): Final stats - PICTURES:"},
    {45, u"Info(quirebuild): Final stats - INDEXES: "},
    {46, u"Info(quirebuild): Final stats - TRAILING:"},
    {47, u"Info(quirebuild): Final stats - FRAMES:  "},
    {48, u"Info(quirebuild): Final stats - OTHER:   "},
    {49, u"Info(quirebuild): Final stats - TOTAL:   "},
    {52, u"Info(quirebuild/inflections): Number of new <idx:infl> inflection rules:"},
    {53, u"Info(quirebuild/inflections): Of which rules used only once or twice:   "},
    {54, u"Info(quirebuild/inflections): Number of inflection rule groups:         "},
    {55, u"Info(quirebuild/inflections): Number of old (infl=) inflection rules:   "},
    {58, u"Info(quirebuild/compress): Compiling source text for compression (4096 passes max). Pass"},
    {59, u"Info(quirebuild/compress): Compression pass"},
    {61, u"Info(quirebuild/compress): Advanced compression impossible because file is too small. Performing DOC compression instead."},
    {62, u"Info(quirebuild/compress): Advanced compression successful (decoded and verified)."},
    {63, u"Info(quirebuild/compress): Text compressed to (in % of original size):"},
    {64, u"Info(quirebuild/compress): Compression dictionary statistics:"},
    {67, u"Info(quirebuild/medic_interact): Drug definitions database will be built into a separate table."},
    {68, u"Info(quirebuild/medic_interact): Drug definitions database will be merged into an existing table."},
    {69, u"Info(quirebuild/medic_interact): Drug interactions database will be built into a separate table."},
    {70, u"Info(quirebuild/medic_interact): Drug interactions database will be merged into an existing table."},
    {71, u"Info(quirebuild/medic_interact): Medical interactions database built successfully."},
    {79, u"Info(xmlmake): Built item "},
    {80, u"Info(xmlmake plugin): "},
};

// Entries 505-537, in order.
const char16_t* const kFragments[] = {
    u"\r\n",
    u"line: ",
    u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9",
    u"       ",  // seven spaces
    u"     ",    // five
    u"  ",       // two
    u" ",        // one
    u" in file: ",
    u" Index name: ",
    u" Key type: ",
    u"URL: ",
    u"Error(internet): ",
    u"%",
    u".",
    u" bytes ",
    u" entries ",
    u" records ",
    u"\"",
    u"KB",
    u"MB",
    u" in pattern: ",
    u" plugin: ",
    u"<",
    u">",
};
// clang-format on

static_assert(sizeof(kFragments) / sizeof(kFragments[0]) ==
                  Reporter::kCatalogueEntries - Reporter::kFirstFragment + 1,
              "one fragment per entry 505-537");

// Copies the text pointers of one table into its part of the catalogue. N is deduced from the
// table, so a table can grow without a count to maintain, and the reference to an array of exactly
// 537 pointers makes the compiler refuse an array of another size. There is no check of the index
// against that size: base and max_code have to be chosen so that base + max_code is at most 537
// and the part does not run into the next one.
template <std::size_t N>
void Store(const char16_t* (&catalogue)[537], const CatalogueText (&texts)[N], int base,
           int32_t max_code) {
  // Visits the rows and not the codes, so a slot whose code has no row is not written. Error 2,
  // warning 4 and info 41 are such gaps: their slots keep whatever the caller's array held before.
  // An array that is to show gaps as null must therefore be cleared before it is filled.
  for (const CatalogueText& t : texts) {
    // Catalogue entries are numbered from 1 and the array from 0, hence the - 1: with a base B,
    // code 7 is entry B + 7 and lands at index B + 6. A row outside 0 to max_code is skipped
    // without any message, so a new text with a code above the limit compiles but does not appear
    // until the limit in Reporter is raised as well. The test also keeps a row from spilling into
    // the slots of the following group.
    if (t.code >= 0 && t.code <= max_code) catalogue[t.code + base - 1] = t.text;
  }
}

}  // namespace

// Builds the whole catalogue from four sources: the three coded tables, each placed by its base,
// and then the fragments, placed by position. The caller owns the array; this function writes only
// pointers to constant text, so calling it again gives the same result. Slots without a text are
// left as they were. Anything that looks up a message has to use the same bases from Reporter,
// since the catalogue itself does not record where a group begins.
void FillMessageCatalogue(const char16_t* (&catalogue)[537]) {
  // Ties the literal 537 in the signatures to the constant in Reporter. The loop at the end runs
  // up to that constant, so a larger value there without a larger array would write past the end;
  // this stops the build instead.
  static_assert(Reporter::kCatalogueEntries == 537, "catalogue size");
  // The error table runs up to code 282, so the limit passed here must be at least that for its
  // last rows to arrive. The order of the three calls matters only if their ranges overlapped, in
  // which case the later call would win.
  Store(catalogue, kErrorTexts, Reporter::kErrorBase, Reporter::kMaxErrorCode);
  // The highest warning code is 130. The base must lie far enough beyond the errors that the
  // lowest warning, code 2, falls behind the last error slot; otherwise it would replace an error
  // text.
  Store(catalogue, kWarningTexts, Reporter::kWarningBase, Reporter::kMaxWarningCode);
  // The highest information code is 80. Fragments begin at entry 505, so the information base plus
  // its highest code has to stay at 504 or below; beyond that the loop that follows would
  // overwrite the last texts.
  Store(catalogue, kInfoTexts, Reporter::kInfoBase, Reporter::kMaxInfoCode);
  // Runs over entry numbers, both ends included. With 33 fragments the static_assert after the
  // fragment table fixes the first entry at 505, so the loop covers 505 to 537. Unlike the coded
  // tables, fragments carry no number of their own and leave no gaps: each slot in this range is
  // written.
  for (int i = Reporter::kFirstFragment; i <= Reporter::kCatalogueEntries; ++i) {
    // Entry 505 goes to index 504 and takes fragment 0, the line end; entry 537 goes to index 536
    // and takes fragment 32, ">". Position is the only link between a fragment and its entry, so
    // inserting one in the middle shifts all that follow. The digits depend on this too: "0" is
    // entry 507 and "9" is entry 516, so a digit d is found at entry 507 + d. Swapping two
    // fragments keeps the count right, and the static_assert would not notice it.
    catalogue[i - 1] = kFragments[i - Reporter::kFirstFragment];
  }
}
