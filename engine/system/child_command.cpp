/*
 * Builds the argument lists and display texts of child programs and converts arguments and
 * environment to the null-terminated arrays exec takes. The Make functions start from a program
 * and chain Add, which extends text and arguments together. The page-image commands are derived
 * from a finished import command: they reuse its program and its PDF, and MakePageImageCommand can
 * also take over its "-d" option and environment, so they depend on the argument order that
 * MakeImportCommand produces.
 */
#include "child_command.h"

#include <climits>

#include "job_dir.h"

extern char** environ;

CChildCommand::CChildCommand(const wxString& program) : m_text(program), m_args{program} {}

CChildCommand::CChildCommand(const wxString& program, const wxString& text)
    : m_text(text), m_args{program} {}

CChildCommand& CChildCommand::Add(const wxString& text, const wxString& arg) {
  m_text += text;
  m_args.push_back(arg);
  return *this;
}

CChildCommand& CChildCommand::SetEnv(const wxString& name, const wxString& value) {
  // Setting a name again replaces its value in place, so m_env holds each name once and CExecEnv
  // writes no duplicate for it.
  for (auto& var : m_env) {
    if (var.first == name) {
      var.second = value;
      return *this;
    }
  }
  m_env.emplace_back(name, value);
  return *this;
}

bool CChildCommand::HandsOverJobDir() const {
  for (const auto& var : m_env) {
    if (var.first == kJobDirVariable) return true;
  }
  return false;
}

CExecEnv::CExecEnv(const CChildCommand& command) {
  std::vector<std::string> names;
  for (const auto& var : command.GetEnv()) {
    // The "=" makes the prefix test below match whole names: "PATH=" overrides "PATH=/bin" but
    // leaves "PATHEXT=x" alone.
    names.push_back(std::string(var.first.utf8_str()) + "=");
    m_vars.push_back(names.back() + std::string(var.second.utf8_str()));
  }
  for (char** e = environ; e && *e; ++e) {
    const std::string var = *e;
    bool overridden = false;
    for (const std::string& name : names) overridden = overridden || var.rfind(name, 0) == 0;
    if (!overridden) m_vars.push_back(var);
  }
  // Pointers are taken only once m_vars is complete. A later push_back could move the strings, and
  // with them the characters of short ones, leaving earlier pointers dangling.
  for (std::string& var : m_vars) m_pointers.push_back(var.data());
  m_pointers.push_back(nullptr);
}

CExecArgv::CExecArgv(const CChildCommand& command) {
  for (const wxString& arg : command.GetArgs()) m_args.emplace_back(arg.utf8_str().data());
  // A separate loop for the same reason as in CExecEnv: m_args must have stopped growing before
  // its addresses are stored.
  for (std::string& arg : m_args) m_pointers.push_back(arg.data());
  m_pointers.push_back(nullptr);
}

CChildCommand MakeImportCommand(const wxString& extractor, int dpi, const wxString& encodingDir,
                                const wxString& databaseDir, const wxString& pdfPath) {
  const wxString dpiText = wxString::Format("%d", dpi);
  CChildCommand command(extractor);
  // "-r" is followed by its value as a separate argument, which ImportDpi relies on. "-e=" and
  // "-d=" carry their values in the same argument, and MakePageImageCommand finds the tail by the
  // "-d" prefix. The PDF must stay last, since the page-image commands take the last argument as
  // the PDF.
  command.Add(" -v", "-v")
      .Add(" -r", "-r")
      .Add(" " + dpiText, dpiText)
      .Add(" -e=\"" + encodingDir + "\"", "-e=" + encodingDir)
      .Add(" -d=\"" + databaseDir + "\"", "-d=" + databaseDir)
      .Add(" \"" + pdfPath + "\"", pdfPath);
  command.SetEnv(kJobDirVariable, databaseDir);
  return command;
}

CChildCommand MakePageImageCommand(const CChildCommand& import, int page, int dpi, bool withTail) {
  if (import.IsEmpty()) return CChildCommand();
  const auto& args = import.GetArgs();
  const wxString pageText = wxString::Format("%d", page);
  const wxString dpiText = wxString::Format("%d", dpi);
  CChildCommand command(args[0]);
  command.Add(" -p", "-p")
      .Add(" " + pageText, pageText)
      .Add(" -r", "-r")
      .Add(" " + dpiText, dpiText)
      .Add(" -o", "-o")
      .Add(" image ", "image");
  if (!withTail) return command;
  // The tail is the "-d" option and everything after it (the PDF). Its text
  // keeps its leading blank, so two blanks stand before "-d".
  const wxString& text = import.GetText();
  // With an import text ending in -e="/enc" -d="/work" "/a.pdf", the tail text is -d="/work"
  // "/a.pdf" with its leading blank, and the tail arguments are -d=/work and /a.pdf.
  const int tailText = text.Find(" -d");
  size_t tailArg = 1;
  while (tailArg < args.size() && !args[tailArg].StartsWith("-d")) ++tailArg;
  if (tailText == wxNOT_FOUND || tailArg == args.size()) return command;
  // Text and arguments stay in step: the first tail argument carries the
  // whole tail text, the rest add nothing to it.
  command.Add(text.Mid(tailText), args[tailArg]);
  for (size_t i = tailArg + 1; i < args.size(); ++i) command.Add(wxString(), args[i]);
  // The environment goes along only with the tail, so a command without the "-d" folder is not
  // handed the job folder either.
  for (const auto& var : import.GetEnv()) command.SetEnv(var.first, var.second);
  return command;
}

namespace {

// The resolution, image mode, `dir` and the import's PDF after `command`.
CChildCommand& AddPageImagesTail(CChildCommand& command, const CChildCommand& import, int dpi,
                                 const wxString& dir) {
  const wxString dpiText = wxString::Format("%d", dpi);
  // Both callers return early on an empty import, so back() has an element to refer to.
  const wxString& pdf = import.GetArgs().back();
  command.Add(" -r", "-r").Add(" " + dpiText, dpiText).Add(" -o", "-o").Add(" image", "image");
  return command.Add(" -d=\"" + dir + "\"", "-d=" + dir).Add(" \"" + pdf + "\"", pdf);
}

}  // namespace

CChildCommand MakePageImagesCommand(const CChildCommand& import, const std::vector<int>& pages,
                                    int dpi, const wxString& dir) {
  if (import.IsEmpty()) return CChildCommand();
  CChildCommand command(import.GetArgs()[0]);
  for (int page : pages) {
    const wxString pageText = wxString::Format("%d", page);
    // Each page gets its own option: pages 3 and 7 give -p 3 -p 7, in the order of the vector.
    command.Add(" -p", "-p").Add(" " + pageText, pageText);
  }
  // The helper returns a reference to the local command; returning by value copies it before the
  // local is destroyed.
  return AddPageImagesTail(command, import, dpi, dir);
}

CChildCommand MakePageFeedCommand(const CChildCommand& import, int dpi, const wxString& dir) {
  if (import.IsEmpty()) return CChildCommand();
  CChildCommand command(import.GetArgs()[0]);
  command.Add(" -v", "-v").Add(" -i", "-i");
  return AddPageImagesTail(command, import, dpi, dir);
}

int ImportDpi(const CChildCommand& import) {
  const auto& args = import.GetArgs();
  // Starts after the program and stops one short of the end, so args[i + 1] exists. For -v -r 300,
  // i = 2 matches and 300 is returned. An "-r" whose value is not a number from 1 to INT_MAX is
  // passed over and the search goes on.
  for (size_t i = 1; i + 1 < args.size(); ++i) {
    long dpi = 0;
    if (args[i] == "-r" && args[i + 1].ToLong(&dpi) && dpi > 0 && dpi <= INT_MAX) {
      return static_cast<int>(dpi);
    }
  }
  return 0;
}

CChildCommand MakeEpubcheckCommand(const wxString& jarPath, const wxString& epubPath) {
  CChildCommand command("java");
  command.Add(" -jar", "-jar")
      .Add(" \"" + jarPath + "\"", jarPath)
      .Add(" \"" + epubPath + "\"", epubPath);
  return command;
}

CChildCommand MakeCompilerCommand(const wxString& compilerPath, const wxString& epubPath) {
  // The quotes belong to the display text only; the first argument stays the bare path, since no
  // shell would strip them.
  CChildCommand command(compilerPath, "\"" + compilerPath + "\"");
  command.Add(" \"" + epubPath + "\"", epubPath).Add(" -unicode", "-unicode");
  return command;
}

CChildCommand MakeEditorCommand(const wxString& editor, const wxString& file) {
  CChildCommand command(editor, "\"" + editor + "\"");
  command.Add(" \"" + file + "\"", file);
  return command;
}

CChildCommand MakeJavaProbeCommand(const wxString& java) {
  CChildCommand command(java);
  command.Add(" -version", "-version");
  return command;
}
