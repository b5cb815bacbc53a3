// SPDX-License-Identifier: MIT
#pragma once

#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

// Watches the window thread's loop from a thread of its own: a loop held past the bound
// is a hang, said with what the test was doing, and the process ends. Also keeps the
// longest the loop was held.
class WindowWatchdog {
public:
    explicit WindowWatchdog(std::chrono::seconds hang) : hang_(hang)
    {
        beat_.setInterval(20);
        QObject::connect(&beat_, &QTimer::timeout, [this] { Beat(); });
        beat_.start();
        lastBeat_ = Now();
        thread_ = std::thread([this] { Watch(); });
    }
    ~WindowWatchdog()
    {
        stop_ = true;
        thread_.join();
    }
    void Doing(const std::string& what)
    {
        std::lock_guard lock(mutex_);
        doing_ = what;
    }
    qint64 LongestHoldMs() const { return longest_; }

private:
    static qint64 Now() { return std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch()).count(); }
    void Beat()
    {
        const qint64 now = Now();
        longest_ = std::max<qint64>(longest_, now - lastBeat_ - beat_.interval());
        lastBeat_ = now;
    }
    void Watch()
    {
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (Now() - lastBeat_ > std::chrono::milliseconds(hang_).count()) {
                std::lock_guard lock(mutex_);
                std::fprintf(stderr, "HANG: the window's thread was held for more than %lld s\n%s\n",
                             static_cast<long long>(hang_.count()), doing_.c_str());
                std::fflush(stderr);
                std::_Exit(3);
            }
        }
    }

    std::chrono::seconds hang_;
    QTimer beat_;
    std::atomic<qint64> lastBeat_{0};
    std::atomic<qint64> longest_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string doing_;
    std::thread thread_;
};
