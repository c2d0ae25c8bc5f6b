/* Control API of the simulated SYMAPI library.
 *
 * Exported from libsymapi64.so / libsymapi.so next to the Sym* names, for
 * tests and the symsim tool: link the library or bind these names with
 * dlsym. A test that dlopens the same library file as the plug-in shares
 * its mapping and so its sessions.
 *
 * State lives in a directory (see symsim_set_dir). Every function returns 0
 * on success and -1 on failure; symsim_last_error() then explains it.
 * Texts returned as char* are allocated and released with symsim_free().
 */
#ifndef SYMSIM_CONTROL_H
#define SYMSIM_CONTROL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Uses `dir` as the state directory of this process from now on. NULL goes
 *  back to the default: SYMSIM_DIR when set, otherwise <home>/symsim where
 *  the library file lies in <home>/shlib/. */
int symsim_set_dir(const char* dir);
/** Copies the state directory in use into buf (at most len-1 characters). */
int symsim_get_dir(char* buf, size_t len);

/** Drops every array, the host, faults and the journal. */
int symsim_reset(void);
/** Seeds from a scenario JSON text:
 *  {"mode":"replace"|"merge","arrays":[...],"host":{...},"faults":[...],
 *   "dbLockHeldAttempts":N}. Nothing changes when it is refused. */
int symsim_seed(const char* scenario_json);
/** Seeds from a scenario file. */
int symsim_seed_file(const char* path);

/** JSON text of the state: no array (NULL or ""): a summary; an array: its
 *  document; an array and an item: that device, group or view. NULL on error. */
char* symsim_show(const char* symid, const char* item);

/** "Return code `code` on calls of `function`": the first `skip` matching
 *  calls pass, the next `count` return the code. `device` (may be NULL)
 *  limits the fault to calls that name that device. */
int symsim_fault(const char* function, int code, int skip, int count, const char* device);
/** Removes every fault and the held-lock count. */
int symsim_clear_faults(void);

/** The next `attempts` SymInitV calls (any mode but WRITE_WAIT) answer 38 as
 *  if another user held the database lock; a WRITE_WAIT call waits that out. */
int symsim_hold_db_lock(int attempts);
/** Really takes the database lock from this process as another user would
 *  (shared when `exclusive` is 0). Returns a token > 0, or -1. */
int symsim_lock_db(int exclusive);
/** Releases a lock taken with symsim_lock_db. */
int symsim_unlock_db(int token);

/** The journal as a JSON array text, oldest call first. NULL on error. */
char* symsim_journal(void);
/** Empties the journal. */
int symsim_journal_clear(void);

/** Number of SYMAPI sessions this process holds open. */
int symsim_open_sessions(void);

/** CPU time (nanoseconds) the threads of this process have spent inside the
 *  library's SYMAPI calls since it was loaded: the simulator's share of a
 *  caller's thread CPU time. A call made inside another on the same thread
 *  counts once; the control API itself is not counted. */
int symsim_own_cpu_ns(unsigned long long* ns);

/* ---- Presentation ------------------------------------------------------- */

/** JSON text of the paths on which initiators see devices:
 *  {"initiators": [...], "rows": [{"symmId", "device", "director", "port",
 *  "lun", "via": "masking"|"open port"|"view", "initiators": [...]}...]}.
 *  `wwns` lists WWNs separated by blanks or commas; NULL or "" takes the
 *  local host's initiators. NULL on error. */
char* symsim_visible(const char* wwns);
/** JSON text of an array's device locks: [{"device", "lockId"}...]. NULL on error. */
char* symsim_locks(const char* symid);
/** Drops the lock of one device of an array, whatever its lock id. */
int symsim_unlock(const char* symid, const char* device);

/* Copy sessions behind the plug-in's back (see sim/README.md). Device
 * names are those of the array `symid`. */
/** Ends the session of any kind (mirror, clone, snap, VP snap) between the two. */
int symsim_terminate_pair(const char* symid, const char* source, const char* target);
/** Puts the pair between the two in `state` (any 32-bit value), creating it
 *  when needed. `flags` >= 0 replaces its state flags (-1 keeps them); `kind`
 *  is "mirror", "clone", "snap" or "vpsnap" (NULL or "": the existing pair's). */
int symsim_set_pair_state(const char* symid, const char* source, const char* target,
                          long long state, long long flags, const char* kind);
/** Sets a knob of an array: copyPolls, restorePolls, bgSplitPolls, rdfaR1Step,
 *  rdfaR2Step (0 or more) or rdfaR2Stuck (0 or 1). */
int symsim_set_knob(const char* symid, const char* name, long long value);
/** JSON array of the sessions of an array (of one device when `device` is
 *  not NULL or ""): kind, source, target, state, flags, percent, pollsLeft. */
char* symsim_pairs(const char* symid, const char* device);

/** Text of the last failure of a control call on this thread ("" when none). */
const char* symsim_last_error(void);
/** Releases a text returned by this API. */
void symsim_free(char* text);

#ifdef __cplusplus
}
#endif

#endif /* SYMSIM_CONTROL_H */
