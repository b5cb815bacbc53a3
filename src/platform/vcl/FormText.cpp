// SPDX-License-Identifier: MIT
#include "FormText.h"

#include <cctype>
#include <sstream>

namespace {

// Turns layout text into a tree of FormObject in one forward pass. Parser splits the text into
// lines and walks them with next_, which its nested Object calls share; LineReader then moves its
// own cursor along a single line. So no token spans two lines, and a failure at either level is
// thrown as LayoutError with a line number. Names are checked for their shape alone, not for
// whether such a class or property exists.
bool IsNameStart(char c)
{
    // The cast matters: isalpha is undefined for a negative value, which a byte above 127 is where
    // char is signed.
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

// Digits count only after the first character: Edit1 is a name, 1Edit is not.
bool IsNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Reads one line's worth of tokens with a cursor.
class LineReader {
public:
    LineReader(const std::string& text, int line) : text_(text), line_(line) {}

    void SkipSpace()
    {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
    }
    bool AtEnd()
    {
        SkipSpace();
        return pos_ >= text_.size();
    }
    // Blanks are skipped even when the answer is false; the character itself is consumed only on a
    // match.
    bool Take(char c)
    {
        SkipSpace();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    void Expect(char c)
    {
        if (!Take(c))
            Fail(std::string("'") + c + "' expected");
    }
    // With `dotted`, Font.Height is one name; without it, reading stops at the dot, which the
    // caller then meets as unexpected text.
    std::string Name(bool dotted = false)
    {
        SkipSpace();
        if (pos_ >= text_.size() || !IsNameStart(text_[pos_]))
            Fail("a name expected");
        const std::size_t start = pos_;
        while (pos_ < text_.size() && (IsNameChar(text_[pos_]) || (dotted && text_[pos_] == '.')))
            ++pos_;
        return text_.substr(start, pos_ - start);
    }
    FormValue Value()
    {
        SkipSpace();
        if (pos_ >= text_.size())
            Fail("a value expected");
        // The first character alone decides the kind of value, so there is no going back to try
        // another.
        const char c = text_[pos_];
        if (c == '[')
            return Set();
        if (c == '\'' || c == '#')
            return String();
        if (c == '-' || std::isdigit(static_cast<unsigned char>(c)))
            return Integer();
        return Identifier{Name()};
    }
    [[noreturn]] void Fail(const std::string& what) const { throw LayoutError(line_, what); }

private:
    IdentifierSet Set()
    {
        Expect('[');
        IdentifierSet names;
        // Looked for before the loop, because Name would fail on the bracket of an empty set.
        // After a comma a name must follow.
        if (Take(']'))
            return names;
        do
            names.push_back(Name());
        while (Take(','));
        Expect(']');
        return names;
    }
    // A string is quoted parts ('it''s') and character numbers (#13), side by side.
    std::string String()
    {
        std::string value;
        for (;;) {
            // Peek does not skip blanks, so parts must touch: 'a'#13'b' is three characters, while
            // 'a' 'b' ends after the first part and the caller rejects the rest.
            if (Peek('\''))
                value += QuotedPart();
            else if (Peek('#'))
                value += NumberedCharacter();
            else
                return value;
        }
    }
    // 'text', where two quotes stand for one.
    std::string QuotedPart()
    {
        std::string part;
        ++pos_;  // the opening quote
        for (;;) {
            const std::size_t quote = text_.find('\'', pos_);
            if (quote == std::string::npos)
                Fail("unterminated string");
            part.append(text_, pos_, quote - pos_);
            pos_ = quote + 1;
            // For 'it''s' the first part ends after "it"; the quote right behind it adds one quote
            // and the loop goes on with "s". For '' nothing follows, and the part is empty.
            if (!Peek('\''))
                return part;
            part += '\'';
            ++pos_;
        }
    }
    // #nnn: the character of that number.
    char NumberedCharacter()
    {
        ++pos_;  // the '#'
        const std::string digits = Digits();
        // The length is tested before stoi, which so cannot overflow. The digits are taken
        // greedily: #1234 fails, it is not #123 and a 4.
        if (digits.empty() || digits.size() > 3 || std::stoi(digits) > 255)
            Fail("a character number from 0 to 255 expected after '#'");
        return static_cast<char>(std::stoi(digits));
    }
    // At most nine characters, the sign included.
    long Integer()
    {
        const bool negative = Peek('-');
        if (negative)
            ++pos_;
        const std::string digits = Digits();
        // Nine characters reach 999999999 at most, which fits even a 32-bit long, so stol cannot
        // throw. A lone '-' has no digits and fails here.
        if (digits.empty() || digits.size() + (negative ? 1 : 0) > 9)
            Fail("an integer expected");
        return negative ? -std::stol(digits) : std::stol(digits);
    }
    std::string Digits()
    {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
        return text_.substr(start, pos_ - start);
    }
    bool Peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

    // A reference, so the line must outlive the reader; Parser's lines_ does not change once it is
    // built.
    const std::string& text_;
    int line_;
    std::size_t pos_ = 0;
};

// How deep objects may nest: far more than a form needs (its components hold none), and
// few enough that reading them cannot run out of stack, whatever the text.
constexpr int kMaxNesting = 32;

class Parser {
public:
    explicit Parser(const std::string& text)
    {
        std::istringstream stream(text);
        // getline drops the newline but keeps a '\r', which the readers skip as a blank. Empty
        // lines are kept too, so an index plus one is the line's number.
        for (std::string line; std::getline(stream, line);)
            lines_.push_back(line);
    }

    FormObject Whole()
    {
        SkipBlank();
        if (next_ >= lines_.size())
            throw LayoutError(1, "no object in the layout");
        FormObject form = Object(1);
        SkipBlank();
        if (next_ < lines_.size())
            throw LayoutError(LineNumber(), "text after the form's 'end'");
        return form;
    }

private:
    // object Name: TClass ... end, at the given depth (the form's own is 1)
    FormObject Object(int depth)
    {
        FormObject object;
        object.line = LineNumber();
        // Tested before the header is read and before going deeper: the 33rd level throws.
        if (depth > kMaxNesting)
            throw LayoutError(object.line, "objects nested more than " + std::to_string(kMaxNesting) + " deep");
        // Both callers have made sure that next_ is on a line.
        LineReader header(lines_[next_++], object.line);
        if (header.Name() != "object")
            header.Fail("'object' expected");
        object.name = header.Name();
        header.Expect(':');
        object.className = header.Name();
        if (!header.AtEnd())
            header.Fail("text after the class name");

        for (;;) {
            SkipBlank();
            // Reported at the object's first line, as the text has run out and no later line is at
            // fault.
            if (next_ >= lines_.size())
                throw LayoutError(object.line, "object " + object.name + " has no 'end'");
            const int number = LineNumber();
            // next_ stays on this line until its kind is known, because a nested object has to
            // read it again as its header.
            LineReader line(lines_[next_], number);
            const std::string first = line.Name(true);
            if (first == "end") {
                if (!line.AtEnd())
                    line.Fail("text after 'end'");
                ++next_;
                return object;
            }
            if (first == "object") {
                // The call returns with next_ past the child's own 'end', so it is not advanced
                // here.
                object.children.push_back(Object(depth + 1));
                continue;
            }
            line.Expect('=');
            FormValue value = line.Value();
            if (!line.AtEnd())
                line.Fail("text after the value of " + first);
            // Properties keep the order of the text, and a repeated name is kept twice.
            object.properties.push_back({first, std::move(value), number});
            ++next_;
        }
    }

    void SkipBlank()
    {
        while (next_ < lines_.size() && lines_[next_].find_first_not_of(" \t\r") == std::string::npos)
            ++next_;
    }
    int LineNumber() const { return static_cast<int>(next_) + 1; }

    std::vector<std::string> lines_;
    std::size_t next_ = 0;
};

}  // namespace

FormObject ParseFormText(const std::string& text)
{
    return Parser(text).Whole();
}
