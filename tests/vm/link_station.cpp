// SPDX-License-Identifier: MIT
// The station under test inside the virtual machine: the program's serial link, driven
// by one command a line on standard input and answering one line each on standard output.
//
// The port is COM1, found through FIWO_COM1 as in the program. Bytes travel as hex so
// that every byte value crosses the guest's console intact; a long text is named as
// "pattern:SIZE:STEP" instead (the bytes (i * STEP + i / 251) % 256 for i below SIZE,
// whose parts do not repeat each other), since a console line of many KB may lose
// characters on the way in. Commands and answers:
//   online         -> "online", "not online", or "waits for the close" while the port
//                     let go is still being given back
//   offline        -> "offline" once the port is given back, as after the window's close
//   let go         -> as unchecking the box: "offline in <ms> ms", the time going offline
//                     held the caller; the port is given back apart meanwhile
//   closed         -> "closed" once the port let go is given back
//   write <hex>    -> "written" or "not written"
//   send <hex>     -> as the window starts a text: "sent" when the driver took it at once,
//                     "sending" while the rest goes out with "finish", "not sent"
//   finish         -> hands over the rest as the window's loop does, every 250 ms, until
//                     the text ends: "sent" or "not sent"
//   cancel         -> ends the text going out, as unchecking the box does: "cancelled"
//   queued         -> "<n> queued": what the driver says it still holds for the line
//   drain          -> "drained <hex>" (nothing after the space when nothing waited)
//   poll           -> as the window's receive poll: "drained <hex>" while online, "lost"
//                     when the line went away in it, then "waiting" until the device is
//                     back and the link online again: "back"; "offline" otherwise
//   wait <count>   -> "<n> waiting": waits up to 5 s until the driver's input queue
//                     holds <count> bytes, so that a drain after it finds them
//   use <device>   -> "using <device>": COM1 leads there from the next open on
// The link's own reports go to standard error, which the guest collects apart.

#include "platform/win32/deadline.h"
#include "serial/port_closer.h"
#include "serial/serial_link.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

std::string HexOf(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0f];
    }
    return hex;
}

std::string BytesOf(const std::string& hex)
{
    std::size_t size = 0, step = 0;
    if (std::sscanf(hex.c_str(), "pattern:%zu:%zu", &size, &step) == 2) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>((i * step + i / 251) % 256);
        return bytes;
    }
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// The bytes in the driver's input queue, once it holds the count or after 5 s.
DWORD WaitUntilQueued(DWORD count)
{
    const Deadline end(std::chrono::seconds(5));
    COMSTAT status{};
    DWORD errors = 0;
    while (ClearCommError(PortHandle, &errors, &status) && status.cbInQue < count &&
           !end.Passed())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return status.cbInQue;
}

// What the driver holds for the line (TIOCOUTQ), asked through a second descriptor of the
// port: the station runs as root, whom the port's exclusive flag lets in.
std::string Queued()
{
    const std::string device = std::getenv("FIWO_COM1");
    const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int queued = -1;
    if (fd >= 0) {
        ::ioctl(fd, TIOCOUTQ, &queued);
        ::close(fd);
    }
    return std::to_string(queued) + " queued";
}

std::string Ended(serial::WriteState state)
{
    return state == serial::WriteState::Done ? "sent" : state == serial::WriteState::Going ? "sending" : "not sent";
}

// Hands over the rest of the text going out, as the window's hand-over timer does.
std::string Finish()
{
    serial::WriteState state = serial::WriteState::Going;
    while (state == serial::WriteState::Going) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        state = serial::ContinueWrite();
    }
    return Ended(state);
}

// What the window's receive poll does with the link: drains it while online, and looks
// whether a lost line is back while it is lost.
std::string Poll()
{
    if (serial::IsLost())
        return serial::ComeBack() ? "back" : "waiting";
    if (!serial::IsOnline())
        return "offline";
    const std::string received = serial::Drain();
    return serial::IsLost() ? "lost" : "drained " + HexOf(received);
}

std::string Answer(const std::string& command, const std::string& argument)
{
    if (command == "online") {
        if (serial::GoOnline())
            return "online";
        return serial::OpensOnceClosed() ? "waits for the close" : "not online";
    }
    if (command == "offline") {
        serial::GoOffline();
        serial::WaitUntilClosed();
        return "offline";
    }
    if (command == "let") {
        const auto started = std::chrono::steady_clock::now();
        serial::GoOffline();
        const auto held = std::chrono::steady_clock::now() - started;
        return "offline in " +
               std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(held).count()) + " ms";
    }
    if (command == "closed") {
        serial::WaitUntilClosed();
        return "closed";
    }
    if (command == "write")
        return serial::Write(BytesOf(argument)) ? "written" : "not written";
    if (command == "send")
        return Ended(serial::StartWrite(BytesOf(argument)));
    if (command == "finish")
        return Finish();
    if (command == "cancel") {
        serial::CancelWrite();
        return "cancelled";
    }
    if (command == "queued")
        return Queued();
    if (command == "drain")
        return "drained " + HexOf(serial::Drain());
    if (command == "poll")
        return Poll();
    if (command == "wait")
        return std::to_string(WaitUntilQueued(std::stoul(argument))) + " waiting";
    if (command == "use") {
        ::setenv("FIWO_COM1", argument.c_str(), 1);
        return "using " + argument;
    }
    return "unknown command " + command;
}

}  // namespace

int main()
{
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto space = line.find(' ');
        const std::string command = line.substr(0, space);
        const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
        const std::string answer = Answer(command, argument);
        std::cout << answer << std::endl;
    }
    return 0;
}
