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
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
};

}  // namespace

void ShowMessage(const AnsiString& text)
{
    CentredMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), FromAnsi(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
