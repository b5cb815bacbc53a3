// SPDX-License-Identifier: MIT
// The ports this process holds, so that its end releases them however it comes.
//
// The kernel drops a descriptor and its flock when a process ends, but not three things a
// port's open took: the UUCP lock file, the TIOCEXCL flag on a pseudo-terminal (it
// belongs to the terminal, which outlives the descriptor while its other side is open),
// and the line settings, which stay as the program set them. A normal exit and every
// signal whose default action ends the process (SIGTERM, SIGINT, SIGQUIT, a crash's
// SIGSEGV, ...) undo all three. There the text going out ends with the process: what the
// driver holds of it is discarded where it holds nothing else (a driver that counts its
// queue), and what it holds of earlier texts, logged as sent, goes out first while the
// line takes it (at most line_pace::kClosingStall without progress). Standard error then
// says what the end left, in the words closing uses (end_words.h). A process killed
// outright (SIGKILL) leaves its lock file; the next open finds its process gone and takes
// it over.
//
// The signal handlers run on whichever thread the signal lands on, at any moment of an
// open or a close. So they read only a static table of slots, each holding by value what
// its port must undo, and each thing is noted in the slot before it is taken. One end
// releases the ports: a second signal, on any thread, waits until it has, and the process
// then ends by its signal.
#pragma once

#include <string>
#include <termios.h>

// For a program with an event loop: the ordinary end signals (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT) end it as it ends on its own, through its loop, so that going offline lets the
// drivers send what they hold apart from the window. The first such signal writes its
// number to the descriptor returned, which the loop watches, and the process's exit then
// ends it by that signal once the ports are given back. A loop that has not ended 2 s after
// it was told no longer holds the end up: the ports are given back as for a crash's signal,
// and the process ends by the signal. A second one, one after LoopEnded, or one the
// program had set a handler for or ignored, is handled as before: released in the handler,
// or left to the program. -1 when no pipe could be made.
int EndSignalsToLoop();
void LoopEnded();
// Ends the process by the signal the loop took, once the ports are given back, without the
// rest of an exit (the toolkit's teardown may wait on its display for ever). The caller
// has let the ports it closed apart be given back first.
[[noreturn]] void EndByTheLoopsSignal();

struct OpenPort {
    std::string portName;  // COM1
    std::string device;    // the device it leads to
    int fd = -1;
};

// Adds a port whose descriptor was just opened, before it takes anything that outlives
// its close; false when the table is full.
bool RegisterOpenPort(const OpenPort* port);

// Whether a handle is a port this process holds open.
bool IsOpenPort(const void* handle);

// Notes the UUCP lock file the port is about to take (false when its path is too long to
// note: then it must not take it), and forgets it again when it was not taken. A lock
// file is only ever removed when it names this process.
bool NoteLockFile(const OpenPort* port, const std::string& path);
void ForgetLockFile(const OpenPort* port);

// Notes whether the port's descriptor has, or is about to have, the TIOCEXCL flag.
void NoteExclusive(const OpenPort* port, bool exclusive);

// Notes the text going out, for the process's end to say what it left: the bytes of it
// the driver has taken, whether the driver counts what it holds, and whether what it holds
// is this text's bytes alone, which the end may then discard (earlier texts' bytes are let
// go out). NoteWriteEnded forgets it.
void NoteWriteGoing(const OpenPort* port, unsigned long handed, bool counts, bool discardable);
void NoteWriteEnded(const OpenPort* port);

// Notes the bytes handed to the driver since it last counted nothing: what the process's
// end says it held is never more (cdc_acm counts whole write buffers).
void NoteUnproven(const OpenPort* port, unsigned long bytes);

// Notes the line settings the port had before the open, to be put back when it goes.
void NoteOriginalSettings(const OpenPort* port, const termios& settings);

// Undoes what the descriptor's own close would not (the settings, once the hardware has
// sent what left the driver, the flag and the lock file) and removes the port from the
// table, before its descriptor is closed. False when it is not a port this process holds.
// Never waits for the line: the settings go back at once.
bool ReleaseOpenPort(const OpenPort* port);
