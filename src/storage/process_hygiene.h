#pragma once
// Keeps the secrets a process holds out of core files and away from other processes of the same
// user: once called, the process is not dumpable (no core file, no ptrace attach by the user, its
// /proc entries owned by root) and its core file size is 0, hard limit included.
namespace kelvane {

// Call first thing in main() of every program that holds vault secrets. Throws Exception naming
// the system call that failed.
void ProtectProcessMemory();

// Whether ProtectProcessMemory makes the process undumpable. Not in AddressSanitizer builds:
// their leak check at exit attaches to the process's threads with ptrace, which an undumpable
// process refuses, so every sanitized run would end in a LeakSanitizer failure. Those are test
// builds; their core limit is still 0.
inline constexpr bool kProtectionMakesUndumpable =
#if defined(__SANITIZE_ADDRESS__)
    false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    false;
#else
    true;
#endif
#else
    true;
#endif

}  // namespace kelvane
