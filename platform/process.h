// Processes: starting programs (detached services, waited-for helpers), telling whether a
// process still lives, and re-executing the running program in place. Only this file and the
// other platform/ files include the OS headers.
#pragma once

#include <string>
#include <vector>

namespace proc {

// Full path of the running executable (/proc/self/exe); empty when it cannot be read.
std::string SelfExe();

// True when the process runs with root rights (effective uid 0).
bool IsRoot();

// Full path of a program found in $PATH (or the name itself when it holds a '/' and is
// executable); false when there is none.
bool FindInPath(const std::string& name, std::string* full);

// Starts argv[0] (a full path) as a detached background process: new session, standard
// streams on /dev/null, no file descriptors of ours, the given environment ("NAME=value"
// texts) as its whole environment. The caller never waits for it (it is re-parented).
// Returns its pid, or -1 with *err set to the errno of the failure (fork, or exec of a
// missing or non-executable file).
int SpawnDetached(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  int* err);

// Starts argv[0] as a child that the caller waits for with WaitChild, keeping standard streams
// and the current environment. Returns the pid or -1 with *err set.
int SpawnChild(const std::vector<std::string>& argv, int* err);

// Starts argv[0] as a child with the current environment plus setEnv ("NAME=value" entries
// added or replacing), standard input and output kept, and its standard error passed on to
// ours as it comes and kept in *errText. Waits up to timeoutMs. True when it ended (its exit
// code in *code, 128+signal when killed); false when it could not be started (*code -1, *err
// set) or still runs at the deadline (it is left running: an elevated child is not ours to
// end).
bool RunPassingStderr(const std::vector<std::string>& argv, const std::vector<std::string>& setEnv,
                      int timeoutMs, std::string* errText, int* code, int* err);

// Runs argv[0] to its end (at most timeoutMs; killed after that), its standard output in *out.
// Returns its exit code, or -1 when it could not be started or was killed.
int RunCapture(const std::vector<std::string>& argv, std::string* out, int timeoutMs);

// Waits up to timeoutMs for a child started by SpawnChild. True when it ended (its exit code
// in *code, 128+signal when killed); false when it is still running at the deadline.
bool WaitChild(int pid, int timeoutMs, int* code);

// True while a process with that pid exists (also when it belongs to another user).
bool IsAlive(int pid);

// The start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat), 0
// when there is none. With the pid it names one process even when pids are reused.
unsigned long long StartTime(int pid);

// Sends SIGTERM; false when the process is gone or not ours to signal.
bool Terminate(int pid);

// The current environment as "NAME=value" texts, for another program: without the console's
// sign-in secrets (VELMSMS_CONSOLE_TOKEN, _SESSION, _REDIRECT), which only ReexecSelf passes on.
std::vector<std::string> CurrentEnvironment();

// Replaces the running program with a fresh copy of exe (no arguments besides its name),
// after closing every file descriptor above 2 so that listening sockets are free for the new
// copy. setEnv entries ("NAME=value") are added to or replace the environment. Returns only
// on failure.
void ReexecSelf(const std::string& exe, const std::vector<std::string>& setEnv);

// Run-time libraries (dlopen with every symbol bound at load, so that a library whose own
// needs are not met counts as absent). Null when it cannot be loaded.
void* LoadLibrary(const std::string& path);
void* FindSymbol(void* lib, const char* name);
void FreeLibrary(void* lib);

}  // namespace proc
