// SPDX-License-Identifier: MIT
// The other station at the far end of a pseudo-terminal, for tests that change the line
// under the program: it writes when told, and reads on a thread of its own as a peer
// does, all of it at once, in slow steps as a bridge reads, or not at all.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <termios.h>
#include <thread>

class LinePeer {
public:
    enum class Reading { All, SlowSteps, Stopped };

    // A new pseudo-terminal. An unready one keeps its slave side locked: the node is
    // there, but every open of it fails until MakeReady.
    explicit LinePeer(bool ready = true);
    ~LinePeer();
    LinePeer(const LinePeer&) = delete;
    LinePeer& operator=(const LinePeer&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    bool Ready() const { return observer_ >= 0; }
    bool HungUp() const { return master_ < 0; }
    void MakeReady();

    void SetReading(Reading reading);
    Reading CurrentReading() const;
    // How a bridge reads: this many bytes, then a pause.
    void SetSlowSteps(std::size_t bytes, std::chrono::milliseconds pause);

    // Writes what the driver takes now, without waiting; gives what it took. Returns once
    // those bytes wait in the slave side's input queue (or after a bound).
    std::size_t Write(const std::string& bytes);

    // Everything it has read so far.
    std::string Read() const;
    // Reads all there is to read now, whatever its way of reading, until nothing came for
    // `quiet`; gives everything it has read.
    std::string ReadEverything(std::chrono::milliseconds quiet = std::chrono::milliseconds(150));

    // Reads everything there is, then closes its end: the program's side sees a hang-up.
    void HangUp();

    // The slave side as a second opener sees it; only while ready and not hung up.
    termios SlaveSettings() const;
    bool SlaveIsExclusive() const;
    const termios& SettingsAtStart() const { return startSettings_; }

private:
    void ReadLoop();
    std::size_t ReadAvailable(std::size_t most);
    std::size_t Queued() const;

    int master_ = -1;
    int observer_ = -1;  // the slave side, held open once ready, to look at its state
    std::string slavePath_;
    termios startSettings_{};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Reading reading_ = Reading::All;
    std::size_t stepBytes_ = 4096;
    std::chrono::milliseconds stepPause_{4000};
    bool stopping_ = false;
    bool polling_ = false;  // the reading thread waits in poll() on the master side
    std::string read_;
    std::thread reader_;
};
