// SPDX-License-Identifier: MIT
// The FIWO window online, as a process of its own for the benchmarks that compare it with
// other programs: the real form, its connection box checked, its own 500 ms timer polling
// the line. Each entry it logs as received goes to standard output as its bytes, as a
// terminal program writes what it receives to its terminal. It runs until it is ended,
// and ends at once with status 1 when it cannot go online.
//
//     fiwo_station                  (the device is FIWO_COM1's)
//     fiwo_station --send COUNT     puts COUNT bytes of the benchmark's stream in the entry
//                                   field, sends them with the Send button once a line
//                                   comes on standard input, and says "sent" on standard
//                                   output once the log has them
//     fiwo_station --read-only      its entry field read-only, as while a text goes out

#include "serial/serial_link.h"
#include "stream.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QSocketNotifier>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void Say(const std::string& text)
{
    (void)::write(STDOUT_FILENO, text.data(), text.size());
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    TForm1 form;
    TListBox* log = form.ListBox1;
    QObject::connect(log, &TListBox::Appended, log, [log](int row) {
        const std::string line = log->Line(row);
        for (const std::string prefix : {"On: ", "My: "})
            if (line.rfind(prefix, 0) == 0)
                Say(prefix == "My: " ? "sent\n" : line.substr(prefix.size()));
    });
    form.show();
    form.CheckBox1->setChecked(true);
    if (!serial::IsOnline())
        return 1;

    QSocketNotifier go(STDIN_FILENO, QSocketNotifier::Read);
    go.setEnabled(false);
    if (argc == 2 && std::strcmp(argv[1], "--read-only") == 0)
        form.Edit1->SetReadOnly(true);
    if (argc == 3 && std::strcmp(argv[1], "--send") == 0) {
        form.Edit1->SetText(StreamBytes(0, std::strtoul(argv[2], nullptr, 10)));
        go.setEnabled(true);
        QObject::connect(&go, &QSocketNotifier::activated, &form, [&] {
            go.setEnabled(false);
            form.Button2->click();
        });
    }
    return application.exec();
}
