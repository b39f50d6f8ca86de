// Command lines of the child programs (extractor, validator, compiler, Java).
//
// A child is always started from an argument vector, never through a shell,
// so blanks and quotes in paths need no escaping. Each command also keeps the
// one-line text form the user sees in logs and messages, with paths quoted as
// a shell would need them (the extractor path is deliberately left unquoted:
// it is the configured `pdfeng` value as typed).
#pragma once

#include <wx/string.h>

#include <string>
#include <utility>
#include <vector>

class CChildCommand {
 public:
  CChildCommand() = default;
  // A command that runs `program` with no arguments; its text is the program.
  explicit CChildCommand(const wxString& program);
  // The same, shown as `text` in the text form.
  CChildCommand(const wxString& program, const wxString& text);

  // Appends one argument `arg`, shown as `text` in the text form (appended
  // verbatim, so `text` carries its own leading blank).
  CChildCommand& Add(const wxString& text, const wxString& arg);

  // Sets the environment variable `name` to `value` for the child, on top of
  // this process's environment. Not part of the text form.
  CChildCommand& SetEnv(const wxString& name, const wxString& value);

  const std::vector<wxString>& GetArgs() const { return m_args; }
  const std::vector<std::pair<wxString, wxString>>& GetEnv() const { return m_env; }
  // Whether the child is handed a job folder to clean up (kJobDirVariable):
  // it is then started with SIGTERM held (child_death.h).
  bool HandsOverJobDir() const;
  const wxString& GetText() const { return m_text; }
  bool IsEmpty() const { return m_args.empty(); }

 private:
  wxString m_text;
  std::vector<wxString> m_args;  // m_args[0] is the program
  std::vector<std::pair<wxString, wxString>> m_env;
};

// A command's arguments as exec wants them: UTF-8, ending with a null
// pointer. Valid while this object lives.
class CExecArgv {
 public:
  explicit CExecArgv(const CChildCommand& command);
  CExecArgv(const CExecArgv&) = delete;
  CExecArgv& operator=(const CExecArgv&) = delete;

  char* const* Get() const { return m_pointers.data(); }

 private:
  std::vector<std::string> m_args;
  std::vector<char*> m_pointers;  // into m_args, then nullptr
};

// This process's environment with a command's variables set, as exec wants
// it: "NAME=value" texts, ending with a null pointer. Valid while this
// object lives.
class CExecEnv {
 public:
  explicit CExecEnv(const CChildCommand& command);
  CExecEnv(const CExecEnv&) = delete;
  CExecEnv& operator=(const CExecEnv&) = delete;

  char* const* Get() const { return m_pointers.data(); }

 private:
  std::vector<std::string> m_vars;
  std::vector<char*> m_pointers;  // into m_vars, then nullptr
};

// Import: extractor + " -v -r %d -e=\"%s\" -d=\"%s\" \"%s\"" with the
// resolution, the encoding-data folder, the database folder (no trailing
// '/') and the PDF. The database folder, the job's work folder, is also
// handed over in the environment (kJobDirVariable): the extractor removes it
// should folivane die during the import.
CChildCommand MakeImportCommand(const wxString& extractor, int dpi, const wxString& encodingDir,
                                const wxString& databaseDir, const wxString& pdfPath);

// Page image: the import command's program, " -p %d -r %d -o image ", and
// with `withTail` the import command's "-d" option and PDF (the -e option is
// dropped) and its environment. An import command without "-d" gives no
// tail.
CChildCommand MakePageImageCommand(const CChildCommand& import, int page, int dpi, bool withTail);

// Page images of several pages in one run: the import command's program,
// " -p %d" for each page, " -r %d -o image", then "-d=\"%s\"" with `dir` and
// the import's PDF (its last argument), without the import's environment (the
// run owns no job folder). Empty when the import command is empty.
CChildCommand MakePageImagesCommand(const CChildCommand& import, const std::vector<int>& pages,
                                    int dpi, const wxString& dir);

// Page images of the pages a caller names on the run's standard input, one
// number a line, each answered with its progress line "PN:%d/%d": the import
// command's program, " -v -i", then as MakePageImagesCommand after its pages.
// Empty when the import command is empty.
CChildCommand MakePageFeedCommand(const CChildCommand& import, int dpi, const wxString& dir);

// The resolution an import command asks for (the value after its "-r"); 0
// when it names none.
int ImportDpi(const CChildCommand& import);

// Validator: "java -jar \"%s\" \"%s\"" with the jar and the EPUB.
CChildCommand MakeEpubcheckCommand(const wxString& jarPath, const wxString& epubPath);

// Compiler: "\"%s\" \"%s\" -unicode" with the compiler and the EPUB.
CChildCommand MakeCompilerCommand(const wxString& compilerPath, const wxString& epubPath);

// Editor: "\"%s\" \"%s\"" with the editor and the file to show.
CChildCommand MakeEditorCommand(const wxString& editor, const wxString& file);

// Java probe: "java -version" (`java` names the program).
CChildCommand MakeJavaProbeCommand(const wxString& java = "java");
