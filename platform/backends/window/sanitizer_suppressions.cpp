// In the sanitizer build only: the system libraries SDL starts while it
// looks for a display (D-Bus among them) keep memory until the process
// ends, which is none of the program's doing. The program's own leaks are
// still reported.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
