// SPDX-License-Identifier: MIT
// The FIWO window written the plain way, for a measure of what start-up and memory a Qt
// window of these six controls costs at least: the same controls, captions and places
// (where FIWO's layout puts them in its 277 x 304 window at 230, 140), a running 500 ms
// timer, the focus in the entry field, and nothing behind them.

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);

    QWidget window;
    window.setWindowTitle("FIWO bare");
    window.setGeometry(230, 140, 277, 304);

    QGroupBox status("Status", &window);
    status.setGeometry(0, 0, 273, 41);
    QCheckBox online("Offline", &window);
    online.setGeometry(80, 16, 105, 17);
    QListWidget log(&window);
    log.setGeometry(0, 48, 273, 217);
    QLineEdit entry(&window);
    entry.setGeometry(0, 272, 193, 20);
    QPushButton send("Poslat", &window);
    send.setGeometry(200, 272, 75, 20);

    QTimer poll;
    poll.start(500);

    // FIWO starts with the keyboard focus in its entry field, its caret blinking.
    entry.setFocus();

    window.show();
    return application.exec();
}
