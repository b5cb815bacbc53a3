// SPDX-License-Identifier: MIT
#include "message_boxes.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

// A 5 ms timer looks for an active modal message box, records its title, text, place and buttons
// in seen_, then presses Enter on it. The timer also fires in the event loop a modal box runs, so
// a box opened with exec() is answered while its caller is still blocked.
MessageBoxes::MessageBoxes()
{
    poll_.setInterval(5);
    QObject::connect(&poll_, &QTimer::timeout, [this] { Look(); });
    poll_.start();
}

void MessageBoxes::Look()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // A box is answered once; the next may well be made at the same address.
    if (!box || !box->isVisible() || box->property("answered").toBool())
        return;
    box->setProperty("answered", true);
    const QRect screen = box->screen()->availableGeometry();
    const QPoint offset = box->frameGeometry().center() - screen.center();
    const bool plain = box->icon() == QMessageBox::NoIcon && box->buttons().size() == 1 &&
                       box->standardButtons() == QMessageBox::Ok;
    // Centred allows 2 pixels of offset, across and down added together: (1, 1) passes, (2, 1)
    // does not.
    seen_.push_back({box->windowTitle(), box->text(), offset.manhattanLength() <= 2, plain});
    QTest::keyPress(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
}

QStringList MessageBoxes::Texts() const
{
    QStringList texts;
    for (const Shown& shown : seen_)
        texts << shown.text;
    return texts;
}
