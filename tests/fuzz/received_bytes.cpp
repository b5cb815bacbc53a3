// SPDX-License-Identifier: MIT
// Received bytes, any of them in any split into writes, through the link's drain into the
// log and what an assistive tool reads of it. The other station is a real pseudo-terminal,
// the log a real list on Qt's offscreen platform. Each write is polled once it waits in
// the port's queue, as a tick finds it: its bytes make one "On: " entry (or several, when
// a drain reached its time bound), exactly as they came, in order.

#include "chat/conversation.h"
#include "lock_directory.h"
#include "pty_pair.h"
#include "serial/serial_link.h"

#include <QAccessible>
#include <QApplication>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <thread>
#include <vector>

// Lock files go to a directory of this process's own, never the machine's: made before any
// thread starts.
[[maybe_unused]] const std::string& lockDirectory = PrivateLockDirectory();

namespace {

// What a pseudo-terminal's queue counts at most: a write of more would never be all there.
constexpr std::size_t kMaxWrite = 4095;
constexpr int kMaxWrites = 4;

PtyPair* line = nullptr;
// The rest of what the receive poll is given of the window; the log is new for each input.
TEdit* entry = nullptr;
TButton* sendButton = nullptr;
TCheckBox* connectionBox = nullptr;

[[noreturn]] void Fail(const std::string& why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    std::abort();
}

DWORD Waiting()
{
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(PortHandle, &errors, &status) ? status.cbInQue : 0;
}

void WaitUntilWaiting(std::size_t count)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (Waiting() < count) {
        if (std::chrono::steady_clock::now() > end)
            Fail("the bytes sent never arrived");
        std::this_thread::yield();
    }
}

// The received text of a log entry, or a failure when it is none.
std::string ReceivedIn(const std::string& entry)
{
    if (entry.rfind("On: ", 0) != 0 || entry.size() == 4)
        Fail("not a received entry: " + entry);
    return entry.substr(4);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication application(*argc, *argv);  // ends with the process
    line = new PtyPair;
    entry = new TEdit;
    sendButton = new TButton;
    connectionBox = new TCheckBox;
    ::setenv("FIWO_COM1", line->SlavePath().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Online at the first input, not at the start: libFuzzer sets its signal handlers (its
    // time-out's SIGALRM among them) after LLVMFuzzerInitialize and leaves alone a signal
    // that has a handler already, and the first open of a port gives every signal that
    // would end the process a handler that gives the port back.
    static const bool online = serial::GoOnline();
    if (!online)
        Fail("cannot go online on " + line->SlavePath());
    FuzzedDataProvider input(data, size);
    std::vector<std::string> writes(static_cast<std::size_t>(input.ConsumeIntegralInRange(1, kMaxWrites)));
    for (std::size_t i = 0; i + 1 < writes.size(); ++i)
        writes[i] = input.ConsumeRandomLengthString(kMaxWrite);
    writes.back() = input.ConsumeRemainingBytesAsString().substr(0, kMaxWrite);

    TListBox log;
    const chat::ChatWindow window{*entry, *sendButton, *connectionBox, log};
    std::vector<std::string> logged;  // each entry's bytes
    for (const std::string& bytes : writes) {
        const int before = log.Count();
        if (!bytes.empty()) {
            line->Send(bytes);
            WaitUntilWaiting(bytes.size());
        }
        do
            chat::ReceivePoll(window);
        while (Waiting() > 0);
        std::string received;
        for (int i = before; i < log.Count(); ++i) {
            received += ReceivedIn(log.Line(i));
            logged.push_back(log.Line(i));
        }
        if (received != bytes)
            Fail("the log has other bytes than were sent");
    }

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&log);
    if (!list || list->childCount() != static_cast<int>(logged.size()))
        Fail("an assistive tool sees another number of entries");
    for (int i = 0; i < list->childCount(); ++i) {
        const std::string& bytes = logged[static_cast<std::size_t>(i)];
        // Every byte as its character, but a NUL as its symbol: assistive tools are handed
        // texts that end at a NUL.
        const QString spoken = FromAnsi(bytes).replace(QChar(u'\0'), QChar(u'\u2400'));
        QAccessibleInterface* item = list->child(i);
        QAccessibleTextInterface* text = item->textInterface();
        if (item->text(QAccessible::Name) != spoken || !text ||
            text->characterCount() != static_cast<int>(bytes.size()) || text->text(0, text->characterCount()) != spoken)
            Fail("an assistive tool reads another text of entry " + std::to_string(i));
    }
    return 0;
}
