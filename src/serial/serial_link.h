// SPDX-License-Identifier: MIT
// The link to the other station on COM1: plain bytes at 19200 bit/s, no framing.
//
// Two process-wide values, PortHandle and PortOnline, and the operations on them: going
// online and offline, a lost line and its coming back, a text written while the window goes
// on (or at once, for a program without a loop), and draining what came in. All run on
// the window's thread. Received bytes wait in the driver's queue until a drain; the link
// keeps no copy. A text going out is kept until its write ends.
#pragma once

#include "platform/win32/win32_serial.h"

#include <chrono>
#include <string>

// The open port's handle; used for input and output only while PortOnline is nonzero.
extern HANDLE PortHandle;
// Nonzero while the link is usable.
extern BOOL PortOnline;

namespace serial {

// The most one drain takes, in bytes and in time; the rest stays queued for the next one.
// A drain reads what waits in bulk, a query and a read for up to 4 KB (a terminal's
// queue), so its cost is mostly copying: 128 KiB take 1.5 to 4 ms. Under a flood a tick
// then takes 128 KiB (about 250,000 bytes a second, 130 times the line's rate) and holds
// the window's thread about 10 ms with the entry logged; 256 KiB held it up to 19 ms,
// too near the 20 ms a tick may take (bench_drain_cost and bench_flood).
inline constexpr std::size_t kMaxDrainBytes = std::size_t{128} * 1024;
inline constexpr std::chrono::milliseconds kMaxDrainTime{8};

// Opens COM1 and sets it to 19200 bit/s. False, with the port released, when it could not
// be opened or would not take the rate. Only called while offline. False too while the
// port last held is still being given back (see GoOffline): then OpensOnceClosed is true
// until GoOnline is called again or the link goes offline.
bool GoOnline();

// Releases the port, if one is open, and leaves the link offline at once; a text going
// out is cancelled, and stays Failed however the line comes back. What the driver still
// holds of texts sent goes out apart from the caller's thread, the port held until then
// (see port_closer.h).
void GoOffline();

// Whether going online waits for the port's last close to end: the caller then calls
// GoOnline again once StillClosing() is false.
bool OpensOnceClosed();

bool IsOnline();

// Whether the line that was online went away (the other end hung up, an adapter was
// unplugged, its device is gone): a drain found it so, gave the port back at once, said
// so on standard error and left the link offline, waiting for the device to come back.
// A pseudo-terminal named by its own path (/dev/pts/N) is not waited for: the next one
// made takes its number, and would be another program's line. Going offline ends the
// waiting.
bool IsLost();

// While lost and waiting: goes online again, exactly as going online does, once the
// device is back.
// Cheap while its path leads nowhere (nothing is opened). A device that is there but
// refuses (its permissions not set yet, held by another program) is waited for; why is
// said once, not at every try. True once it is online again.
bool ComeBack();

// The last failure the link met, as it was said on standard error: why it could not go
// online, why a write failed, or that the line was lost.
std::string LastFailure();

// How a text on its way to the line stands.
enum class WriteState {
    Done,    // the driver has taken every byte
    Going,   // the rest goes out with ContinueWrite as the line takes it
    Failed,  // the line failed or was lost, the link went offline, or the line took no
             // byte for its stall time (see WriteFile); then nothing more of the text goes
             // out, and what the driver holds of it is discarded where that takes nothing
             // of earlier texts (standard error says how many bytes may still arrive where not)
};

// Starts putting the text's bytes on the line; an empty text writes nothing. The driver
// takes what it can at once, which for an ordinary chat line is all of it (Done). The
// link keeps the text until the write ends; one text goes out at a time, after what the
// driver still holds of earlier ones. Only called while online and not writing: while a
// text goes out, it fails and leaves that text as it is.
WriteState StartWrite(const std::string& text);

// Hands the driver what it takes now of the text going out and judges the line's
// progress; called from the window's loop while the write is Going.
WriteState ContinueWrite();

// Ends the text going out, as a failure would (see Failed).
void CancelWrite();

// How far the text going out is: bytes the driver has taken, of how many.
std::size_t BytesWritten();
std::size_t BytesToWrite();

// Puts the text's bytes on the line and returns once the driver has taken them all
// (true), or the write failed: for a program with no loop of its own to go on from.
bool Write(const std::string& text);

// Takes the bytes waiting in the driver's queue, in the order they came, within the
// bounds above. Once it found bytes it goes on while more keep coming, waiting at most
// 2 ms for a next one. Ends early when the port cannot be queried or a read gives no
// byte; when the line is gone, the link is lost (see IsLost) and what came before is
// still given. Each drain also keeps the port's lock file as other programs must find it
// (KeepLockFile). Only called while online.
std::string Drain();

}  // namespace serial
