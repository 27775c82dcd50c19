#pragma once
// Keeps the secrets a process holds out of core files and away from other processes of the same
// user: once called, the process is not dumpable (no core file, no ptrace attach by the user, its
// /proc entries owned by root) and its core file size is 0, hard limit included.
namespace kelvane {

// Call first thing in main() of every program that holds vault secrets. Throws Exception naming
// the system call that failed.
void ProtectProcessMemory();

}  // namespace kelvane
