// SPDX-License-Identifier: MIT
// Runs GoogleTest cases inside a QApplication, on Qt's offscreen platform unless the
// environment names another.

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
