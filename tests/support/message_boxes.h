// SPDX-License-Identifier: MIT
// Answers the program's message boxes as a user would, and remembers what they said.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <vector>

class MessageBoxes {
public:
    struct Shown {
        QString title;
        QString text;
        bool centred;
        bool plain;  // no icon, one OK button
    };

    // Each box that opens is closed by pressing Enter on it. The box closes on the press;
    // where the release goes is the test's to say.
    MessageBoxes();

    const std::vector<Shown>& Seen() const { return seen_; }
    QStringList Texts() const;

private:
    void Look();

    QTimer poll_;
    std::vector<Shown> seen_;
};
