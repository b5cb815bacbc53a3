// SPDX-License-Identifier: MIT
#include "termios_dcb.h"

#include <iterator>

namespace {

// Translates line settings both ways between a termios and a Win32 block, working on the
// structures in memory alone: reading them from the device and setting them there is left to the
// callers. Both directions use the same two tables, so a rate or character size that can be read
// can also be set. SetCommState starts from the terminal's current settings, has the block laid
// over them, sets the result, reads it back and compares the two.
struct Rate {
    DWORD bitsPerSecond;
    speed_t code;
};

constexpr Rate kRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000},
};

// The order matters: index plus 5 is the number of data bits, in both directions.
constexpr tcflag_t kCharacterSizes[] = {CS5, CS6, CS7, CS8};

// The control flags a block defines.
constexpr tcflag_t kBlockControlFlags = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
// The input flags a block defines.
constexpr tcflag_t kBlockInputFlags = INPCK | IXON | IXOFF;

// A code without a row, such as B0, gives 0, a rate that RateCode refuses if the block is applied
// again.
DWORD BitsPerSecond(speed_t code)
{
    for (const Rate& rate : kRates)
        if (rate.code == code)
            return rate.bitsPerSecond;
    return 0;
}

bool RateCode(DWORD bitsPerSecond, speed_t& code)
{
    for (const Rate& rate : kRates)
        if (rate.bitsPerSecond == bitsPerSecond) {
            code = rate.code;
            return true;
        }
    return false;
}

BYTE ParityOf(tcflag_t control)
{
    if (!(control & PARENB))
        return NOPARITY;
    // With CMSPAR the parity bit is constant, and PARODD chooses its value: set for mark, clear
    // for space.
    if (control & CMSPAR)
        return (control & PARODD) ? MARKPARITY : SPACEPARITY;
    return (control & PARODD) ? ODDPARITY : EVENPARITY;
}

tcflag_t ParityFlags(BYTE parity)
{
    switch (parity) {
    case ODDPARITY: return PARENB | PARODD;
    case EVENPARITY: return PARENB;
    case MARKPARITY: return PARENB | CMSPAR | PARODD;
    case SPACEPARITY: return PARENB | CMSPAR;
    default: return 0;
    }
}

}  // namespace

void MakeRaw(termios& settings)
{
    settings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC |
                          IXON | IXOFF | IXANY | IMAXBEL);
    settings.c_oflag &= ~OPOST;
    settings.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag |= CLOCAL | CREAD;
    // On a non-blocking descriptor an empty queue then gives EAGAIN, not 0, so ReadFile can take 0
    // for a hang-up.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
}

DCB DcbOfTermios(const termios& settings)
{
    DCB block{};
    block.DCBlength = sizeof block;
    block.BaudRate = BitsPerSecond(cfgetospeed(&settings));
    block.fBinary = 1;
    block.fParity = (settings.c_iflag & INPCK) ? 1 : 0;
    const bool rtsCts = settings.c_cflag & CRTSCTS;
    block.fOutxCtsFlow = rtsCts ? 1 : 0;
    block.fRtsControl = rtsCts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    block.fDtrControl = DTR_CONTROL_ENABLE;
    block.fOutX = (settings.c_iflag & IXON) ? 1 : 0;
    block.fInX = (settings.c_iflag & IXOFF) ? 1 : 0;
    // CS7 is at index 2, so it gives 5 + 2 = 7.
    for (std::size_t i = 0; i < std::size(kCharacterSizes); ++i)
        if ((settings.c_cflag & CSIZE) == kCharacterSizes[i])
            block.ByteSize = static_cast<BYTE>(5 + i);
    block.Parity = ParityOf(settings.c_cflag);
    block.StopBits = (settings.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    block.XonChar = static_cast<char>(settings.c_cc[VSTART]);
    block.XoffChar = static_cast<char>(settings.c_cc[VSTOP]);
    return block;
}

bool ApplyDcb(const DCB& block, termios& settings)
{
    speed_t rate;
    // ByteSize must be checked before it serves as an index below: 5 to 8 become 0 to 3.
    if (!RateCode(block.BaudRate, rate) || block.ByteSize < 5 || block.ByteSize > 8 ||
        block.Parity > SPACEPARITY || (block.StopBits != ONESTOPBIT && block.StopBits != TWOSTOPBITS))
        return false;
    if (cfsetispeed(&settings, rate) != 0 || cfsetospeed(&settings, rate) != 0)
        return false;

    // Only the block's own flags are cleared, so CLOCAL and CREAD from MakeRaw stay set.
    tcflag_t control = settings.c_cflag & ~kBlockControlFlags;
    control |= kCharacterSizes[block.ByteSize - 5] | ParityFlags(block.Parity);
    if (block.StopBits == TWOSTOPBITS)
        control |= CSTOPB;
    // CRTSCTS covers both directions, so either request turns on both, and DcbOfTermios then
    // reports both.
    if (block.fOutxCtsFlow || block.fRtsControl == RTS_CONTROL_HANDSHAKE)
        control |= CRTSCTS;
    settings.c_cflag = control;

    tcflag_t input = settings.c_iflag & ~kBlockInputFlags;
    if (block.fParity)
        input |= INPCK;
    if (block.fOutX)
        input |= IXON;
    if (block.fInX)
        input |= IXOFF;
    settings.c_iflag = input;

    settings.c_cc[VSTART] = static_cast<cc_t>(block.XonChar);
    settings.c_cc[VSTOP] = static_cast<cc_t>(block.XoffChar);
    return true;
}

// Flags outside the block's masks and the XON/XOFF characters are not compared. An input rate of
// B0 passes because in termios it means the same rate as output.
bool HoldsDcb(const termios& actual, const termios& wanted)
{
    return cfgetospeed(&actual) == cfgetospeed(&wanted) &&
           (cfgetispeed(&actual) == cfgetispeed(&wanted) || cfgetispeed(&actual) == B0) &&
           (actual.c_cflag & kBlockControlFlags) == (wanted.c_cflag & kBlockControlFlags) &&
           (actual.c_iflag & kBlockInputFlags) == (wanted.c_iflag & kBlockInputFlags);
}
