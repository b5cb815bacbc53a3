// SPDX-License-Identifier: MIT
// Texts cross between the program's bytes and the widgets' Unicode without loss.

#include "platform/vcl/AnsiText.h"

#include <gtest/gtest.h>

// Checks the conversion between AnsiString bytes and QString in both directions. Bytes go through
// FromAnsi and back through ToAnsi unchanged, and the table of pairs must hold each way. The later
// tests run ToAnsi alone, because a question mark or a composed accent cannot be turned back into
// the text it came from.
TEST(AnsiText, EveryByteRoundTripsAsOneCharacter)
{
    AnsiString all;
    // The counter is an int because a char cannot hold 256, so the loop would never end.
    for (int value = 0; value < 256; ++value)
        all += static_cast<char>(value);
    const QString text = FromAnsi(all);
    EXPECT_EQ(text.size(), 256);
    EXPECT_EQ(ToAnsi(text), all);
}

TEST(AnsiText, MapsTheWindows1250CodePage)
{
    struct Case {
        const char* name;
        QString text;
        AnsiString bytes;
    };
    // The last row gives its length, 5, since a bare literal would stop at the NUL and leave only
    // "a".
    const Case cases[] = {
        {"ASCII", "Ahoj!", "Ahoj!"},
        {"Czech letters", QString::fromUtf8("Příliš žluťoučký kůň"),
         "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2"},
        {"euro sign", QString::fromUtf8("€"), "\x80"},
        {"a byte the code page leaves undefined", QString(QChar(0x81)), "\x81"},
        {"NUL and line ends", QString::fromLatin1("a\0\r\nb", 5), AnsiString("a\0\r\nb", 5)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToAnsi(c.text), c.bytes) << c.name;
        EXPECT_EQ(FromAnsi(c.bytes), c.text) << c.name;
    }
}

TEST(AnsiText, ACharacterOutsideTheCodePageGoesOutAsOneQuestionMark)
{
    EXPECT_EQ(ToAnsi(QString::fromUtf8("a中b")), "a?b");
    EXPECT_EQ(ToAnsi(QString::fromUtf8("a😀b")), "a?b") << "one character in two UTF-16 units";
    EXPECT_EQ(ToAnsi(QString::fromUtf8("ä")), "\xE4") << "in the code page";
    EXPECT_EQ(ToAnsi(QString::fromUtf8("å")), "?") << "Latin-1 but not in the code page";
}

TEST(AnsiText, ALetterWithItsAccentAsTwoCharactersIsTheLettersOneByte)
{
    const QString czech = QString::fromUtf8("áčďéěíňóřšťúůýž" "ÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ");
    for (QChar letter : czech) {
        const QString decomposed = QString(letter).normalized(QString::NormalizationForm_D);
        // A letter that did not decompose would make the last check compare it with itself.
        ASSERT_EQ(decomposed.size(), 2) << "a base letter and its accent";
        const AnsiString byte = ToAnsi(QString(letter));
        ASSERT_EQ(byte.size(), 1u);
        EXPECT_NE(byte, "?") << QString(letter).toStdString();
        EXPECT_EQ(ToAnsi(decomposed), byte) << QString(letter).toStdString();
    }
    const QString sentence = QString::fromUtf8("Příliš žluťoučký kůň");
    EXPECT_EQ(ToAnsi(sentence.normalized(QString::NormalizationForm_D)), ToAnsi(sentence));
    // The q keeps its byte and only the accent becomes a question mark.
    EXPECT_EQ(ToAnsi(QString::fromUtf8("q\u030C")), "q?") << "an accent the code page has no letter for";
}
