// SPDX-License-Identifier: MIT
// The application object: starts the platform, creates the forms, runs the message loop.
// Its two calls of exit are the program's only ones, on the window's thread: glibc's exit
// is unsafe only beside another exit.
#pragma once

#include "Display.h"
#include "FormText.h"
#include "TForm.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

class TApplication {
public:
    TApplication(int& argc, char** argv) : argc_(argc), argv_(argv) {}

    // Starts the platform's side of the program. Its title, the caption of message boxes,
    // is the program's file name, its icon the one the program carries as its resource
    // :/program/icon.png, if any. Where Qt would find no display to show the window on, it
    // says why and what to do, and ends the program, where Qt would abort.
    void Initialize()
    {
        const char* name = argc_ > 0 ? std::strrchr(argv_[0], '/') : nullptr;
        name = name ? name + 1 : (argc_ > 0 ? argv_[0] : "fiwo");
        if (const std::string reason = NoDisplayReason(name); !reason.empty()) {
            std::fprintf(stderr, "%s: %s\n", name, reason.c_str());
            std::exit(1);  // NOLINT(concurrency-mt-unsafe)
        }
        platform_ = std::make_unique<QApplication>(argc_, argv_);
        // Named as a PNG, so that Qt does not load every image plugin to find out.
        QApplication::setWindowIcon(QIcon(QPixmap(":/program/icon.png", "PNG")));
    }

    // Creates a form and stores it in `reference`; the first form created is the main
    // window. A bad stored layout ends the program here, saying where it is wrong.
    template <typename Form>
    void CreateForm(Form*& reference)
    {
        try {
            reference = new Form();
        } catch (const LayoutError& error) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(QApplication::applicationName()), error.what());
            std::exit(1);  // NOLINT(concurrency-mt-unsafe)
        }
        if (!mainForm_)
            mainForm_.reset(reference);
    }

    // Shows the main window and delivers events until it is closed.
    int Run()
    {
        if (!mainForm_)
            return 0;
        mainForm_->show();
        return QApplication::exec();
    }

private:
    int& argc_;
    char** argv_;
    std::unique_ptr<QApplication> platform_;
    std::unique_ptr<TForm> mainForm_;  // destroyed before the platform
};
