// SPDX-License-Identifier: MIT
// The main window: the conversation log, the entry field with its Send button, and the
// connection box, wired to the chat's actions.
#pragma once

#include "chat/conversation.h"
#include "platform/vcl/TButton.h"
#include "platform/vcl/TCheckBox.h"
#include "platform/vcl/TEdit.h"
#include "platform/vcl/TForm.h"
#include "platform/vcl/TGroupBox.h"
#include "platform/vcl/TListBox.h"
#include "platform/vcl/TTimer.h"

class TForm1 : public TForm {
public:
    TEdit* Edit1 = nullptr;
    TButton* Button2 = nullptr;
    TTimer* Timer1 = nullptr;
    TCheckBox* CheckBox1 = nullptr;
    TGroupBox* GroupBox1 = nullptr;
    TListBox* ListBox1 = nullptr;

    void Button2Click(TObject* Sender);
    void Timer1Timer(TObject* Sender);
    void CheckBox1Click(TObject* Sender);
    void Edit1KeyUp(TObject* Sender, WORD& Key, TShiftState Shift);
    void FormClose(TObject* Sender);

    // Builds the window from its stored layout; throws LayoutError when that is wrong.
    explicit TForm1(const QString& layout = ":/ui/Unit1.dfm");

private:
    // The controls the chat's actions work with.
    chat::ChatWindow Window();
};

extern TForm1* Form1;
