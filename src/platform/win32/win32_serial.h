// SPDX-License-Identifier: MIT
// The Win32 serial calls the link is written against, provided on POSIX termios.
//
// Only what the link uses is here, with the Win32 names and signatures, so the link's
// code reads (and would build) as it does against kernel32. A port is opened by its
// Windows name; see port_names.h for how "COMn" finds its device.
#pragma once

#include "platform/win_types.h"

#include <cstdint>
#include <string>

using HANDLE = void*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPDWORD = DWORD*;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

// No handle, as Win32 has it: the pointer with every bit set, made from an integer, and
// itself the constant.
// NOLINTNEXTLINE(misc-misplaced-const,performance-no-int-to-ptr)
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

constexpr DWORD GENERIC_ALL = 0x10000000;
constexpr DWORD OPEN_EXISTING = 3;

// Parity and StopBits values of a DCB.
constexpr BYTE NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2, MARKPARITY = 3, SPACEPARITY = 4;
constexpr BYTE ONESTOPBIT = 0, TWOSTOPBITS = 2;
// fDtrControl and fRtsControl values.
constexpr DWORD DTR_CONTROL_ENABLE = 1;
constexpr DWORD RTS_CONTROL_ENABLE = 1, RTS_CONTROL_HANDSHAKE = 2;

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// What the last call that failed on this thread says went wrong (GetLastError).
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_GEN_FAILURE = 31;          // the device failed in another way
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_BUSY = 170;                // a write is already going on
constexpr DWORD ERROR_OPERATION_ABORTED = 995;   // the write was cancelled
constexpr DWORD ERROR_IO_INCOMPLETE = 996;       // the write is still going on
constexpr DWORD ERROR_IO_PENDING = 997;          // the write goes on after the call
constexpr DWORD ERROR_NOT_FOUND = 1168;          // no write going on to cancel
constexpr DWORD ERROR_TIMEOUT = 1460;            // the line showed no progress for its stall time
constexpr DWORD ERROR_DEVICE_REMOVED = 1617;     // hung up, unplugged, or gone

// A write that goes on while the caller does other things. Zeroed by the caller before
// the write; the layer keeps in it how the write stands.
struct OVERLAPPED {
    DWORD Internal;      // ERROR_IO_PENDING while the write goes on, then its outcome
    DWORD InternalHigh;  // the bytes handed to the driver so far
};
using LPOVERLAPPED = OVERLAPPED*;

// The device control block: the line settings of a port.
struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
using LPDCB = DCB*;

// The state of a port's queues.
struct COMSTAT {
    DWORD fCtsHold : 1;
    DWORD fDsrHold : 1;
    DWORD fRlsdHold : 1;
    DWORD fXoffHold : 1;
    DWORD fXoffSent : 1;
    DWORD fEof : 1;
    DWORD fTxim : 1;
    DWORD fReserved : 25;
    DWORD cbInQue;   // received bytes waiting to be read
    DWORD cbOutQue;  // bytes written but not yet sent, as the driver counts them (0 where
                     // it counts nothing: a pseudo-terminal)
};
using LPCOMSTAT = COMSTAT*;

// Opens a serial port by its Windows name ("COM1") for exclusive use, with empty input
// queue. Any access and share mode give exclusive read and write access; only
// OPEN_EXISTING is accepted.
// Gives INVALID_HANDLE_VALUE when the port is missing, held, or cannot be opened, and
// then writes one line to standard error with the device path and the reason.
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

// Fills the block with the port's current line settings.
BOOL GetCommState(HANDLE hFile, LPDCB lpDCB);

// Applies the block's line settings; FALSE when the driver refused them or they did
// not all take.
BOOL SetCommState(HANDLE hFile, LPDCB lpDCB);

// Gives the number of waiting input bytes, and of output bytes the driver still holds. No
// line error is latched on this platform, so the error word is always 0. FALSE when the port cannot be queried, with
// ERROR_DEVICE_REMOVED when its line is gone (a hang-up, an unplugged adapter).
BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat);

// Gives what is waiting, up to the count asked for. When nothing waits it waits up to
// 2 ms for a first byte and gives what came (the way a Win32 port reads with its read
// interval and total multiplier time-outs at MAXDWORD and a total constant of 2 ms):
// TRUE with 0 bytes read when nothing came. FALSE when the port cannot be read, with
// ERROR_DEVICE_REMOVED when its line is gone (a hang-up, an unplugged adapter).
// Overlapped input is not supported.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);

// Hands the text's bytes to the driver.
//
// A write waits for the line to have taken what earlier writes left in the driver (on a
// driver that counts it), so that a write that fails never takes an earlier one's bytes
// with it. It fails when an error stops it or the line shows no progress for its stall time
// (line_pace.h: from 2 s to 30 s, by the line's own pace), the way a Win32 port writes with
// write time-outs, and writes one line to standard error with the port, the device and the
// reason. What the driver still holds of this text is then discarded where it holds
// nothing else; a driver that counts nothing keeps it (its flush would take earlier texts'
// bytes too), and the line says how many bytes of the text were handed over and may still
// arrive; one that counts but cannot discard (cdc_acm of Linux 6.1) keeps it too, and the line says so.
//
// Without an OVERLAPPED the call returns once the driver has taken every byte (TRUE) or
// the write failed (FALSE), with the count taken so far.
//
// With one, it hands over what the driver takes at once and returns: TRUE when that was
// every byte, FALSE with GetLastError() ERROR_IO_PENDING when the rest goes on. Where
// the platform's kernel would go on alone, here the rest is handed over each time
// GetOverlappedResult is asked; the bytes must stay in place until the write has ended.
// One write at a time goes on on a port.
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);

// Goes on with a write that returned ERROR_IO_PENDING, and gives the bytes the driver has
// taken so far. TRUE once it has taken them all. FALSE while it goes on
// (ERROR_IO_INCOMPLETE) or when it failed or was cancelled (its error). With bWait the
// call returns only once the write has ended.
BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred, BOOL bWait);

// Ends the write going on on the port, its result ERROR_OPERATION_ABORTED: what the driver
// still holds of it is discarded as when it fails, and where that cannot be, standard
// error says how many of its bytes may still arrive. TRUE when there was one; FALSE with
// ERROR_NOT_FOUND when none goes on.
BOOL CancelIo(HANDLE hFile);

// Why the last call that failed on this thread failed: one of the ERROR_ values above.
DWORD GetLastError();

// The system's words for it ("Input/output error"); this layer's own, in place of the
// platform's message table.
const std::string& LastErrorText();

constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x40;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// Whether a port's device is there, without opening it: FILE_ATTRIBUTE_DEVICE, or
// INVALID_FILE_ATTRIBUTES when its path leads nowhere.
DWORD GetFileAttributesA(LPCSTR lpFileName);

// Releases the port and everything its open took, and gives the port back with the
// settings it had before the open, at once: never a change that waits for the line. A
// write going on is cancelled. What the driver still holds for the line goes out first
// while the line takes it; once it has shown no progress for its stall time (line_pace.h),
// the rest is discarded and
// standard error says how much (a driver that counts nothing keeps it for the other side
// to read). A driver that can neither send nor discard it (cdc_acm of Linux 6.1, a board
// that stopped reading) keeps it, standard error says how much, and the descriptor's
// close, which waits for it up to the driver's closing wait, goes on apart: meanwhile
// CreateFileA refuses the device. FALSE for a handle that is not open.
BOOL CloseHandle(HANDLE hObject);

// The first step of CloseHandle, for a caller that lets the rest go on apart: cancels the
// write going on, and says whether the close will wait for the line (its driver holds bytes
// of texts handed over whole, or its transmitter has bytes still to send). This layer's
// own; CloseHandle must follow, on any thread, with the port used for nothing else
// meanwhile.
bool StartClosing(HANDLE hObject);

// Keeps the lock file of a port held as other programs must find it: its time fresh, and
// back in place when another program removed it, which standard error then says (see
// KeepUucpLock). This layer's own, for the caller that polls a port it holds.
void KeepLockFile(HANDLE hFile);

// What a line found gone may not have delivered of the texts written before: words for
// standard error, empty or starting with "; " (see line_pace::LostOutputWords). This
// layer's own, for the caller that gives the port up because its line is lost.
std::string LostOutputText(HANDLE hFile);
