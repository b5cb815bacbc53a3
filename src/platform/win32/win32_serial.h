// The Win32 serial calls the link is written against, provided on POSIX termios.
//
// Only what the link uses is here, with the Win32 names and signatures, so the link's
// code reads (and would build) as it does against kernel32. A port is opened by its
// Windows name; see port_names.h for how "COMn" finds its device.
#pragma once

#include "platform/win_types.h"

#include <cstdint>

using HANDLE = void*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPDWORD = DWORD*;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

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
struct OVERLAPPED;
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
    DWORD cbOutQue;  // bytes written but not yet sent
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

// Gives the number of waiting input and output bytes. No line error is latched on this
// platform, so the error word is always 0. FALSE when the port cannot be queried (after
// a hang-up, or when the adapter was unplugged).
BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat);

// Gives what is waiting, up to the count asked for. When nothing waits it waits up to
// 2 ms for a first byte and gives what came (the way a Win32 port reads with its read
// interval and total multiplier time-outs at MAXDWORD and a total constant of 2 ms):
// TRUE with 0 bytes read when nothing came. FALSE when the port cannot be read (after a
// hang-up, or when the adapter was unplugged). Overlapped input is not supported.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);

// Synchronous write: returns once the driver has taken every byte (TRUE), or when an
// error stopped it or the line took no byte for 2 s (3 s on a pseudo-terminal, whose
// progress shows only in 4 KB steps), the way a Win32 port writes with write time-outs. Then it gives FALSE with the count taken so far, discards what the
// driver still holds of the text, and writes one line to standard error with the port,
// the device and the reason. Overlapped output is not supported.
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);

// Releases the port and everything its open took. What the driver still holds for the
// line goes out first while the line takes it; once it has taken no byte for 2 s, the
// rest is discarded. FALSE for a handle that is not open.
BOOL CloseHandle(HANDLE hObject);
