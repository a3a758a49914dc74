/* Loaded into 32-bit Wine when it runs under qemu-i386, to make up for two things the emulator lacks. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <ucontext.h>
#include <unistd.h>

enum { TRAP_UNSET = -1, TRAP_PROTECTION = 13, TRAP_PAGE_FAULT = 14 };

static void (*wine_fault_handler)(int, siginfo_t *, void *);

/* The 64-bit programs that Wine starts, its server among them, must not inherit this library. */
__attribute__((constructor)) static void keep_private(void) { unsetenv("LD_PRELOAD"); }

/* QEMU leaves the trap number unset, and Wine would take every access violation for a bad opcode. */
static void supply_trap_number(int number, siginfo_t *info, void *context) {
    greg_t *trap = &((ucontext_t *)context)->uc_mcontext.gregs[REG_TRAPNO];
    if (*trap == TRAP_UNSET) *trap = info->si_code == SI_KERNEL ? TRAP_PROTECTION : TRAP_PAGE_FAULT;
    wine_fault_handler(number, info, context);
}

int sigaction(int number, const struct sigaction *action, struct sigaction *old) {
    __typeof__(sigaction) *next = dlsym(RTLD_NEXT, "sigaction");
    if (number != SIGSEGV || !action || !(action->sa_flags & SA_SIGINFO)) return next(number, action, old);
    struct sigaction wrapped = *action;
    wine_fault_handler = action->sa_sigaction;
    wrapped.sa_sigaction = supply_trap_number;
    return next(number, &wrapped, old);
}

/* Wine starts each Windows process by running its own loader, which needs the emulator as well. */
int execv(const char *path, char *const argv[]) {
    __typeof__(execv) *next = dlsym(RTLD_NEXT, "execv");
    return next(strcmp(path, "/usr/lib/wine/wine") == 0 ? getenv("WINE_LAUNCHER") : path, argv);
}
