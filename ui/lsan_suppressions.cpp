// Leak-check suppressions for builds with AddressSanitizer, linked into
// folivane and the GUI tests. The toolkit's libraries below wxWidgets
// (fontconfig's caches, GTK's and GLib's type and style registries, the X
// connection's buffers) keep memory until the process ends by design; the
// leak checker would report them on every run and hide real leaks of ours.
// The sanitizer runtime calls this function; without the sanitizer it is
// never used.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libcairo.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libgdk_pixbuf-2.0.so\n"
         "leak:libatk-1.0.so\n"
         "leak:libatk-bridge-2.0.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libX11.so\n";
}
