// SPDX-License-Identifier: MIT
#include "online_form.h"

#include "serial/serial_link.h"

#include <cstdlib>
#include <stdexcept>

// Points FIWO_COM1 at the slave end of its own pseudo-terminal, checks the form's box to go
// online, and hands each "On: " entry to the callback without its prefix.
OnlineForm::OnlineForm(Received received)
{
    ::setenv("FIWO_COM1", line_.SlavePath().c_str(), 1);
    form_ = std::make_unique<TForm1>();
    TListBox* log = form_->ListBox1;
    // Connected before the box is checked, so no received entry can be logged unheard.
    QObject::connect(log, &TListBox::Appended, log, [log, received](int row) {
        const Clock::time_point when = Clock::now();  // before anything else costs time
        const std::string prefix = "On: ";
        const std::string line = log->Line(row);
        if (line.rfind(prefix, 0) == 0)
            received(line.substr(prefix.size()), when);
    });
    form_->show();
    form_->CheckBox1->setChecked(true);
    if (!serial::IsOnline())
        throw std::runtime_error("cannot go online on " + line_.SlavePath());
}

OnlineForm::~OnlineForm()
{
    form_->CheckBox1->setChecked(false);
}
