// SPDX-License-Identifier: MIT
#include "ShowMessage.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>

namespace {

class CentredMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    // The box knows its size only once it is laid out for showing.
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        if (const QScreen* screen = this->screen()) {
            QRect outer = frameGeometry();
            outer.moveCenter(screen->availableGeometry().center());
            move(outer.topLeft());
        }
    }
};

}  // namespace

void ShowMessage(const AnsiString& text)
{
    // Owned by the active window, so the focus goes back there when the box closes.
    CentredMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), FromAnsi(text), QMessageBox::Ok,
                          QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
