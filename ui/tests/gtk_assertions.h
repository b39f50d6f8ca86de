// Counts GTK's own assertions (GLib criticals and warnings, "Gtk-CRITICAL
// **: ... assertion failed") while it lives, so that a test can require that
// a page raised none. GTK reports them through GLib's structured log; the
// functions are found in the running process, as the tests are not built
// against GLib's headers. GLib takes one log writer per process: the first
// counter installs one that goes on writing every message as before.
#pragma once

#include <dlfcn.h>
#include <sys/types.h>
#include <wx/string.h>

#include <cstring>
#include <vector>

class GtkAssertions {
 public:
  GtkAssertions() {
    Active() = this;
    static const bool installed = Install();
    m_watching = installed;
  }
  ~GtkAssertions() { Active() = nullptr; }
  GtkAssertions(const GtkAssertions&) = delete;
  GtkAssertions& operator=(const GtkAssertions&) = delete;

  // False when GLib's log could not be watched (the count then says nothing).
  bool Watching() const { return m_watching; }
  // The criticals and warnings so far, "domain: message".
  const std::vector<wxString>& Messages() const { return m_messages; }

 private:
  // GLib's GLogField, GLogWriterFunc and the two functions used.
  struct Field {
    const char* key;
    const void* value;
    ssize_t length;
  };
  using Writer = int (*)(int level, const Field* fields, size_t count, void* data);
  using SetWriter = void (*)(Writer writer, void* data, void (*destroy)(void*));
  static constexpr int kCritical = 1 << 3;
  static constexpr int kWarning = 1 << 4;

  static GtkAssertions*& Active() {
    static GtkAssertions* active = nullptr;
    return active;
  }
  static Writer& DefaultWriter() {
    static Writer writer = nullptr;
    return writer;
  }

  static bool Install() {
    auto set = reinterpret_cast<SetWriter>(dlsym(RTLD_DEFAULT, "g_log_set_writer_func"));
    DefaultWriter() = reinterpret_cast<Writer>(dlsym(RTLD_DEFAULT, "g_log_writer_default"));
    if (!set || !DefaultWriter()) return false;
    set(&GtkAssertions::Write, nullptr, nullptr);
    return true;
  }

  static wxString FieldText(const Field* fields, size_t count, const char* key) {
    for (size_t i = 0; i < count; ++i) {
      if (std::strcmp(fields[i].key, key) != 0 || !fields[i].value) continue;
      const char* text = static_cast<const char*>(fields[i].value);
      return fields[i].length < 0 ? wxString::FromUTF8(text)
                                  : wxString::FromUTF8(text, fields[i].length);
    }
    return wxString();
  }

  static int Write(int level, const Field* fields, size_t count, void* data) {
    if ((level & (kCritical | kWarning)) && Active()) {
      Active()->m_messages.push_back(FieldText(fields, count, "GLIB_DOMAIN") + ": " +
                                     FieldText(fields, count, "MESSAGE"));
    }
    return DefaultWriter()(level, fields, count, data);
  }

  bool m_watching = false;
  std::vector<wxString> m_messages;
};
