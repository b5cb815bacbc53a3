// SPDX-License-Identifier: MIT
// The stored layout of a form, in the classic form-text shape:
//
//   object Form1: TForm1
//     Caption = 'FIWO'
//     Anchors = [akLeft, akTop]
//     object Edit1: TEdit
//       Left = 0
//       OnKeyUp = Edit1KeyUp
//     end
//   end
//
// Values are integers, quoted strings ('it''s', with #nnn for a character by number),
// identifiers (True, clBtnFace, Button2Click) and sets ([akLeft, akRight]).
#pragma once

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

// A fault in a stored layout, with the line it is on.
class LayoutError : public std::runtime_error {
public:
    LayoutError(int line, const std::string& what)
        : std::runtime_error("layout line " + std::to_string(line) + ": " + what), line_(line)
    {
    }
    int Line() const { return line_; }

private:
    int line_;
};

struct Identifier {
    std::string name;
    bool operator==(const Identifier&) const = default;
};
using IdentifierSet = std::vector<std::string>;
using FormValue = std::variant<long, std::string, Identifier, IdentifierSet>;

struct FormProperty {
    std::string name;  // may be dotted: Font.Height
    FormValue value;
    int line;
};

struct FormObject {
    std::string name;
    std::string className;
    int line = 0;
    std::vector<FormProperty> properties;
    std::vector<FormObject> children;
};

// Reads a whole layout: exactly one object, with its children. Throws LayoutError.
FormObject ParseFormText(const std::string& text);
