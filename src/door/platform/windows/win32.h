// What the Windows side shares between its files: handles carried in the door's int-sized
// descriptor slots, and the event that wakes every wait when the door is told to end.
#ifndef TANDRELLE_DOOR_PLATFORM_WIN32_H
#define TANDRELLE_DOOR_PLATFORM_WIN32_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// Winsock before windows.h, as Winsock asks.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <cstdint>

namespace door::win32 {

// Kernel handles have 32 significant bits on 64-bit Windows too, so an int carries one; -1
// (INVALID_HANDLE_VALUE's value) stands for none.
inline HANDLE to_handle(int slot) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(slot)); }
inline int to_slot(HANDLE h) { return static_cast<int>(reinterpret_cast<intptr_t>(h)); }

// A manual-reset event set when a console control event asks the door to end; created on
// first use and never closed.
HANDLE end_event();

// Winsock started once for the process.
bool start_winsock();

}  // namespace door::win32

#endif
