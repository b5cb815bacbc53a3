// SPDX-License-Identifier: MIT
// The main window built from any stored layout: it is a window with every control bound,
// or a LayoutError that names a line of the text; never a crash, another exception or a
// hang.

#include "ui/Unit1.h"

#include <QApplication>
#include <QTemporaryFile>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void Fail(const std::string& why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    std::abort();
}

int LinesIn(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + (text.empty() || text.back() == '\n' ? 0 : 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication application(*argc, *argv);  // ends with the process
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    QTemporaryFile file;
    if (!file.open() || file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.flush())
        Fail("cannot write the layout to a file");
    try {
        TForm1 form(file.fileName());
        if (!form.Edit1 || !form.Button2 || !form.Timer1 || !form.CheckBox1 || !form.GroupBox1 || !form.ListBox1)
            Fail("a window with a control missing");
    } catch (const LayoutError& error) {
        const std::string what = error.what();
        if (error.Line() < 1 || error.Line() > std::max(1, LinesIn(text)) ||
            what.rfind("layout line " + std::to_string(error.Line()) + ": ", 0) != 0)
            Fail("an error that names no line of the text: " + what);
    }
    return 0;
}
