// The tree targets draw text: the system font library (fontconfig) keeps what
// it allocates for the life of the process, and LeakSanitizer would report
// that at the end of every run as a fault of the input. Its leaks alone are
// left out, for these programs only.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
