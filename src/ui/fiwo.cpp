// SPDX-License-Identifier: MIT
// FIWO: a text chat over the serial line on COM1.

#include "platform/vcl/TApplication.h"
#include "ui/Unit1.h"
#include "ui/end_signals.h"

int main(int argc, char* argv[])
{
    TApplication application(argc, argv);
    application.Initialize();
    application.CreateForm(Form1);
    CloseOnEndSignals(*Form1);
    return application.Run();
}
