#include "serial/serial_link.h"

HANDLE PortHandle = nullptr;
BOOL PortOnline = FALSE;

namespace serial {

namespace {
constexpr DWORD kBitRate = 19200;
}

bool GoOnline()
{
    PortHandle = CreateFileA("COM1", GENERIC_ALL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (PortHandle == INVALID_HANDLE_VALUE)
        return false;

    DCB settings{};
    if (GetCommState(PortHandle, &settings)) {
        settings.BaudRate = kBitRate;
        PortOnline = SetCommState(PortHandle, &settings);
    }
    if (!PortOnline) {
        // A port that is not at the line's rate, or not a serial port at all, is no link:
        // give it back rather than hold it offline.
        CloseHandle(PortHandle);
        PortHandle = INVALID_HANDLE_VALUE;
        return false;
    }
    return true;
}

void GoOffline()
{
    CloseHandle(PortHandle);
    PortHandle = INVALID_HANDLE_VALUE;  // never left pointing at a port that is gone
    PortOnline = FALSE;
}

bool IsOnline()
{
    return PortOnline != FALSE;
}

bool Write(const std::string& text)
{
    DWORD written = 0;
    const BOOL ok = WriteFile(PortHandle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return ok && written == text.size();
}

std::string Drain()
{
    const auto deadline = std::chrono::steady_clock::now() + kMaxDrainTime;
    std::string received;
    COMSTAT status{};
    DWORD errors = 0;
    while (received.size() < kMaxDrainBytes && std::chrono::steady_clock::now() < deadline &&
           ClearCommError(PortHandle, &errors, &status) && status.cbInQue > 0) {
        char byte = 0;
        DWORD read = 0;
        if (!ReadFile(PortHandle, &byte, 1, &read, nullptr) || read != 1)
            break;
        received += byte;
    }
    return received;
}

}  // namespace serial
