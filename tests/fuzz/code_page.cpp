// SPDX-License-Identifier: MIT
// The code page both ways, on any input: every byte is one character and comes back as
// the same byte, also with the accents of its letter as characters apart; every character
// of the code page goes out as its byte (accents typed apart composed with their letters
// first), any other as '?' (a pair of surrogates being one character).

#include "platform/vcl/AnsiText.h"

#include <cstdint>
#include <cstdlib>
#include <map>

namespace {

// Each byte's character, and back; checked once to be one-to-one.
struct CodePage {
    std::map<char16_t, char> byteOf;
    CodePage()
    {
        for (int byte = 0; byte < 256; ++byte) {
            const QString character = FromAnsi(AnsiString(1, static_cast<char>(byte)));
            if (character.size() != 1 || !byteOf.emplace(character[0].unicode(), static_cast<char>(byte)).second)
                std::abort();  // not one character a byte, or two bytes with one character
        }
    }
};

const CodePage& Page()
{
    static const CodePage page;
    return page;
}

void BytesComeBack(const AnsiString& bytes)
{
    const QString text = FromAnsi(bytes);
    if (text.size() != static_cast<qsizetype>(bytes.size()) || ToAnsi(text) != bytes ||
        ToAnsi(text.normalized(QString::NormalizationForm_D)) != bytes)
        std::abort();
}

void CharactersGoOutAsTheirBytes(const QString& typed)
{
    const QString text = typed.normalized(QString::NormalizationForm_C);
    AnsiString expected;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            expected += '?';
            ++i;
            continue;
        }
        const auto byte = Page().byteOf.find(unit);
        expected += byte != Page().byteOf.end() ? byte->second : '?';
    }
    if (ToAnsi(typed) != expected)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BytesComeBack(AnsiString(reinterpret_cast<const char*>(data), size));
    // The same input as UTF-16 code units, lone surrogates and all.
    QString text(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    for (size_t i = 0; i + 1 < size; i += 2)
        text[static_cast<qsizetype>(i / 2)] = QChar(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    CharactersGoOutAsTheirBytes(text);
    return 0;
}
