// The FIWO window online, as a process of its own for the benchmarks that compare it with
// other programs: the real form, its connection box checked, its own 500 ms timer polling
// the line. Each entry it logs as received goes to standard output as its bytes, as a
// terminal program writes what it receives to its terminal. It runs until it is ended,
// and ends at once with status 1 when it cannot go online.
//
//     fiwo_station          (the device is FIWO_COM1's)

#include "serial/serial_link.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <string>
#include <unistd.h>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    TForm1 form;
    TListBox* log = form.ListBox1;
    QObject::connect(log, &TListBox::Appended, log, [log](int row) {
        const std::string line = log->Line(row);
        const std::string prefix = "On: ";
        if (line.rfind(prefix, 0) == 0)
            (void)::write(STDOUT_FILENO, line.data() + prefix.size(), line.size() - prefix.size());
    });
    form.show();
    form.CheckBox1->setChecked(true);
    if (!serial::IsOnline())
        return 1;
    return application.exec();
}
