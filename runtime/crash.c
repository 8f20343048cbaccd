// Built into the edit loop's program only (make run, make watch). A crash,
// abort() or an exception nothing caught ends the program with a report of
// the signal and the stack, which make watch turns into the file, line and
// function (watch/crash.sh). An index out of an array's bounds is stopped by
// the bounds check the build compiles in (-fsanitize=bounds), as a trap with
// no runtime library: that library cost each save's link a twentieth of a
// second, and AddressSanitizer cost each start a tenth.
// The report goes to the file VANTOREL_CRASH_LOG.PID when that is set (make
// watch sets it), and to stderr when not.
#define _GNU_SOURCE
#include <execinfo.h>
#include <link.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ucontext.h>
#include <fcntl.h>
#include <unistd.h>

static char reportPath[4096];
static uintptr_t programBase, programStart, programEnd;
static char alternateStack[1 << 16];  // a stack overflow is reported on this one
static const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};

// Everything in the handler writes with write(2) alone: the program's own
// state, malloc's among it, may be what broke.
static void put(int fd, const char* text) { (void)!write(fd, text, strlen(text)); }
static void putHex(int fd, uintptr_t value)
{
    char digits[2 + 2 * sizeof value + 1];
    char* p = digits + sizeof digits;
    *--p = '\0';
    do {
        *--p = "0123456789abcdef"[value & 15];
        value >>= 4;
    } while (value != 0);
    *--p = 'x';
    *--p = '0';
    put(fd, p);
}
static void putDecimal(int fd, long value)
{
    char digits[24];
    char* p = digits + sizeof digits;
    *--p = '\0';
    const int negative = value < 0;
    unsigned long magnitude = negative ? 0UL - (unsigned long)value : (unsigned long)value;
    do {
        *--p = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) *--p = '-';
    put(fd, p);
}

// A frame in the program's own file is written as its offset there, which
// addr2line reads; a frame in a shared library, as its address alone.
static void putFrame(int fd, uintptr_t address, int exact)
{
    if (address >= programStart && address < programEnd) {
        put(fd, "frame ");
        putHex(fd, address - programBase - (exact ? 0 : 1));  // a return address is just past its call
    } else {
        put(fd, "frame elsewhere ");
        putHex(fd, address);
    }
    put(fd, "\n");
}

static uintptr_t faultingPc(const ucontext_t* context)
{
#if defined(__x86_64__)
    return (uintptr_t)context->uc_mcontext.gregs[REG_RIP];
#elif defined(__aarch64__)
    return (uintptr_t)context->uc_mcontext.pc;
#else
    (void)context;
    return 0;
#endif
}
static uintptr_t stackPointer(const ucontext_t* context)
{
#if defined(__x86_64__)
    return (uintptr_t)context->uc_mcontext.gregs[REG_RSP];
#elif defined(__aarch64__)
    return (uintptr_t)context->uc_mcontext.sp;
#else
    (void)context;
    return 0;
#endif
}

// Whether the program stopped on a trap the compiler put in (a failed bounds
// check): ud2 on x86-64, brk #1000 on arm64.
static int atTrap(uintptr_t pc)
{
#if defined(__x86_64__)
    return pc != 0 && ((const unsigned char*)pc)[0] == 0x0f && ((const unsigned char*)pc)[1] == 0x0b;
#elif defined(__aarch64__)
    return pc != 0 && *(const unsigned int*)pc == 0xd4207d00u;
#else
    (void)pc;
    return 0;
#endif
}

static const char* accessKind(int signal, const ucontext_t* context)
{
#if defined(__x86_64__)
    // The page fault's error code: bit 1 is set for a write.
    if (signal == SIGSEGV || signal == SIGBUS) return (context->uc_mcontext.gregs[REG_ERR] & 2) ? "write" : "read";
#else
    (void)signal;
    (void)context;
#endif
    return "unknown";
}

// The session's frame and time (runtime/session.c), where the build records one.
extern volatile long vantorel_session_frame __attribute__((weak));
extern volatile long vantorel_session_ms __attribute__((weak));
extern void vantorel_session_crashed(void) __attribute__((weak));

static void report(int signal, siginfo_t* info, void* context)
{
    // The session as far as the crash, for make replay.
    if (vantorel_session_crashed) vantorel_session_crashed();
    int fd = reportPath[0] ? open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    if (fd < 0) fd = STDERR_FILENO;
    const uintptr_t pc = faultingPc(context);
    put(fd, "vantorel crash report\nsignal ");
    put(fd, sigabbrev_np(signal) ? sigabbrev_np(signal) : "?");
    put(fd, "\ntrap ");
    put(fd, signal != SIGSEGV && signal != SIGBUS && atTrap(pc) ? "yes" : "no");
    put(fd, "\ncode ");
    putDecimal(fd, info->si_code);
    put(fd, "\naccess ");
    put(fd, accessKind(signal, context));
    put(fd, "\naddress ");
    putHex(fd, (uintptr_t)info->si_addr);
    put(fd, "\nstack ");  // a fault just below it is a stack overflow
    putHex(fd, stackPointer(context));
    put(fd, "\n");
    if (&vantorel_session_frame && &vantorel_session_ms) {
        put(fd, "session-frame ");
        putDecimal(fd, vantorel_session_frame);
        put(fd, "\nsession-ms ");
        putDecimal(fd, vantorel_session_ms);
        put(fd, "\n");
    }

    // The stack from the faulting instruction out; the frames above it are
    // this handler's and the kernel's signal return.
    void* frames[128];
    const int count = backtrace(frames, 128);
    int first = 0;
    while (first < count && (uintptr_t)frames[first] != pc && (uintptr_t)frames[first] != pc + 1) first++;
    if (first == count) first = count > 2 ? 2 : count;  // no pc known: skip the handler and the return
    if (pc != 0) putFrame(fd, pc, 1);
    for (int i = first + 1; i < count; i++) putFrame(fd, (uintptr_t)frames[i], 0);
    if (fd != STDERR_FILENO) close(fd);
    // Then the signal's own end, with its status: SA_RESETHAND has put the
    // default action back, and it is delivered as this handler returns.
    raise(signal);
}

static int findProgram(struct dl_phdr_info* object, size_t size, void* data)
{
    (void)size;
    (void)data;
    programBase = object->dlpi_addr;  // the first object is the program itself
    for (int i = 0; i < object->dlpi_phnum; i++) {
        const ElfW(Phdr)* segment = &object->dlpi_phdr[i];
        if (segment->p_type != PT_LOAD) continue;
        const uintptr_t start = programBase + segment->p_vaddr, end = start + segment->p_memsz;
        if (programStart == 0 || start < programStart) programStart = start;
        if (end > programEnd) programEnd = end;
    }
    return 1;
}

__attribute__((constructor)) static void installCrashReport(void)
{
    // The program's own printf lines reach make watch's terminal as each is
    // written, not when a pipe's buffer fills.
    setvbuf(stdout, NULL, _IOLBF, 0);

    const char* path = getenv("VANTOREL_CRASH_LOG");
    if (path && *path) snprintf(reportPath, sizeof reportPath, "%s.%ld", path, (long)getpid());
    dl_iterate_phdr(findProgram, NULL);
    void* warm[1];
    backtrace(warm, 1);  // loads the unwinder now, not in the handler

    const stack_t stack = {.ss_sp = alternateStack, .ss_size = sizeof alternateStack};
    sigaltstack(&stack, NULL);
    struct sigaction action = {.sa_sigaction = report, .sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND};
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; i++) sigaction(kSignals[i], &action, NULL);
}
