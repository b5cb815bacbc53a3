// SPDX-License-Identifier: MIT
// A serial tool built on Qt's QSerialPort, as many are: QSerialPort guards a port it opens
// with a lock file in /var/lock (QLockFile) and the kernel's exclusive flag.
//   qt_serial_tool DEVICE [SECONDS]
// Opens the device at 19200 bit/s and says "opened", holds it for SECONDS (0 unless told)
// and says "closed"; or says "not opened: <the error QSerialPort gives>".

#include <QCoreApplication>
#include <QSerialPort>
#include <QThread>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: qt_serial_tool DEVICE [SECONDS]\n");
        return 2;
    }
    QSerialPort port(QString::fromLocal8Bit(argv[1]));
    port.setBaudRate(19200);
    if (!port.open(QIODevice::ReadWrite)) {
        std::printf("not opened: %s\n", qPrintable(port.errorString()));
        return 1;
    }
    std::printf("opened\n");
    std::fflush(stdout);
    QThread::sleep(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0);
    port.close();
    std::printf("closed\n");
    return 0;
}
