// SPDX-License-Identifier: MIT
// A pseudo-terminal pair as the other station: the test speaks on the master side, the
// program opens the slave side by its path. Made, it gives the test process a lock
// directory of its own, if nothing did before (lock_directory.h).
#pragma once

#include <chrono>
#include <string>
#include <termios.h>

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    // The other station's end, for a reader of its own.
    int MasterFd() const { return master_; }

    // What the other station sends. Blocks while the line's queue is full.
    void Send(const std::string& bytes);
    // What the other station has received within the time, once `count` bytes came or the
    // time ran out; never more than `count`.
    std::string Receive(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(2));
    // Everything that arrives within the time.
    std::string ReceiveFor(std::chrono::milliseconds time);

    // Sends, and waits until the bytes wait in the slave side's input queue (where the
    // program's next drain finds them). False when they did not arrive.
    bool SendAndWait(const std::string& bytes);

    // Waits until at least `count` bytes wait in the slave side's input queue.
    bool WaitUntilQueued(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(2));

    // The slave side's settings and exclusive flag, as a second opener sees them.
    termios SlaveSettings() const;
    void SetSlaveSettings(const termios& settings);
    bool SlaveIsExclusive() const;

    // The other station hangs up: the master side closes.
    void HangUp();

private:
    std::size_t Queued() const;

    int master_ = -1;
    int observer_ = -1;  // the slave side, held open from the start to look at its state
    std::string slavePath_;
};
