// SPDX-License-Identifier: MIT
// The window as the chat tests meet it: the texts it says, and what a user does to it.
#pragma once

#include "ui/Unit1.h"

#include <QTest>

namespace window_user {

inline constexpr const char* kOnline = "Online";
inline constexpr const char* kOffline = "Offline";
inline constexpr const char* kOfflineMessage = "Sorry, ale ses offline!";
inline constexpr const char* kNotOpenedMessage = "Neotevreno...";
inline constexpr const char* kNotSentMessage = "Neodeslano...";

inline void ClickConnectionBox(TForm1& form)
{
    QTest::mouseClick(form.CheckBox1, Qt::LeftButton);
}

inline void ClickSend(TForm1& form)
{
    QTest::mouseClick(form.Button2, Qt::LeftButton);
}

inline void PressEnter(TForm1& form)
{
    QTest::keyClick(form.Edit1, Qt::Key_Return);
}

}  // namespace window_user
