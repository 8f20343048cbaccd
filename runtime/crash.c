// Built into the edit loop's program only (make run, make watch), whose own
// code AddressSanitizer watches: a crash, a write out of an array's bounds,
// abort() or an exception nothing caught ends the program with a report that
// names the file, line and function, which make watch reads and says.
#include <stdio.h>

// Leaks go unreported: at exit the drivers' own allocations would be
// named, not the program's. abort() is reported with its stack, as a crash
// is. No stack is kept for each allocation: the drivers make many at the
// start, and keeping them took a tenth of a second of each save; a fault's
// report still has the stack where it happened.
const char* __asan_default_options(void);
const char* __asan_default_options(void) { return "detect_leaks=0:handle_abort=1:malloc_context_size=0"; }

// The program's own printf lines reach make watch's terminal as each is
// written, not when a pipe's buffer fills.
__attribute__((constructor)) static void lineBuffered(void) { setvbuf(stdout, NULL, _IOLBF, 0); }
