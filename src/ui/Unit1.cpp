// SPDX-License-Identifier: MIT
#include "ui/Unit1.h"

#include "chat/conversation.h"

// Ties the window's stored layout to the chat's actions. The constructor hands the loader the
// control fields and handlers by name; afterwards the send, tick and toggle handlers pass the
// controls on to chat functions and keep no state themselves.
TForm1* Form1 = nullptr;

TForm1::TForm1(const QString& layout)
{
    PublishedNames published;
    published.className = "TForm1";
    published.fields = {
        {"Edit1", Field(Edit1)},         {"Button2", Field(Button2)},     {"Timer1", Field(Timer1)},
        {"CheckBox1", Field(CheckBox1)}, {"GroupBox1", Field(GroupBox1)}, {"ListBox1", Field(ListBox1)},
    };
    // These keys are plain strings the compiler cannot check, so renaming a handler in the layout
    // means changing its key here too.
    published.notifyHandlers = {
        {"Button2Click", [this](TObject* sender) { Button2Click(sender); }},
        {"Timer1Timer", [this](TObject* sender) { Timer1Timer(sender); }},
        {"CheckBox1Click", [this](TObject* sender) { CheckBox1Click(sender); }},
        {"FormClose", [this](TObject* sender) { FormClose(sender); }},
    };
    published.keyHandlers = {
        {"Edit1KeyUp", [this](TObject* sender, WORD& key, TShiftState shift) { Edit1KeyUp(sender, key, shift); }},
    };
    LoadLayout(layout, published);
}

chat::ChatWindow TForm1::Window()
{
    // Dereferences pointers that start out null, so it must not run before the constructor has
    // loaded the layout.
    return {*Edit1, *Button2, *CheckBox1, *ListBox1};
}

void TForm1::Button2Click(TObject*)
{
    chat::Send(Window());
}

void TForm1::Timer1Timer(TObject*)
{
    chat::ReceivePoll(Window());
}

void TForm1::CheckBox1Click(TObject*)
{
    chat::ConnectionToggle(Window());
}

void TForm1::Edit1KeyUp(TObject*, WORD& Key, TShiftState)
{
    chat::SendOnEnter(Key, Window());
}

// Closing the window goes offline first, as unchecking the box does: the port's driver is
// not left holding output that its close would wait for.
void TForm1::FormClose(TObject*)
{
    // Makes no link call itself: going offline follows from the box's change.
    CheckBox1->SetChecked(false);
}
