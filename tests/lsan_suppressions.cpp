// Linked into the sanitizer build only (make test SANITIZE=1). The program
// never closes its window, so the GL driver's own allocations live until the
// process ends; Debian 13's Mesa then holds them where LeakSanitizer no longer
// sees a pointer. They are the driver's, not the program's, and are passed
// over without a word, so that standard error stays the program's.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libGLX_mesa.so\n"
           "leak:libgallium\n";
}

extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
