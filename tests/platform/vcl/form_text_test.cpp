// SPDX-License-Identifier: MIT
#include "platform/vcl/FormText.h"

#include <gtest/gtest.h>

namespace {

// The value of the one property of a one-line object.
FormValue ValueOf(const std::string& value)
{
    const FormObject object = ParseFormText("object Form1: TForm1\n  Caption = " + value + "\nend\n");
    return object.properties.at(0).value;
}

}  // namespace

TEST(FormText, ReadsEachKindOfValue)
{
    struct Case {
        const char* text;
        FormValue value;
    };
    // A doubled quote inside a string stands for one quote, so '''' is a single quote character.
    // The #0 case gives its length of 2 because a std::string built from the bare literal would
    // stop at the zero byte and come out empty.
    const Case cases[] = {
        {"'FIWO'", std::string("FIWO")},
        {"''", std::string()},
        {"'it''s'", std::string("it's")},
        {"''''", std::string("'")},
        {"'a'#13#10'b'", std::string("a\r\nb")},
        {"#0'x'", std::string("\0x", 2)},
        {"#255", std::string("\xff")},
        {"'  spaces kept  '", std::string("  spaces kept  ")},
        {"-11", -11L},
        {"500", 500L},
        {"clBtnFace", Identifier{"clBtnFace"}},
        {"[]", IdentifierSet{}},
        {"[akLeft, akRight]", IdentifierSet{"akLeft", "akRight"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValueOf(c.text), c.value) << c.text;
}

TEST(FormText, AFaultyValueFailsOnItsLine)
{
    // #256 is one past the highest code accepted above, #255. 1234567890 would fit in a signed
    // 32-bit integer and is still refused, so the limit on numbers is tighter than that.
    const char* const faulty[] = {
        "'unterminated",
        "'it''s",
        "#256",
        "#",
        "#1234",
        "'a' #13",  // the parts of a string stand side by side
        "1234567890",
        "-",
        "[akLeft,]",
        "'a' 'b'",
    };
    for (const char* value : faulty) {
        try {
            ValueOf(value);
            ADD_FAILURE() << value << ": taken";
        } catch (const LayoutError& error) {
            EXPECT_EQ(error.Line(), 2) << value << ": " << error.what();
        }
    }
}

TEST(FormText, ReadsNestedObjectsWithTheirLines)
{
    const FormObject form = ParseFormText(
        "object Form1: TForm1\n"
        "  Font.Height = -11\n"
        "\n"
        "  object Edit1: TEdit\n"
        "    OnKeyUp = Edit1KeyUp\n"
        "  end\n"
        "end\n");
    EXPECT_EQ(form.name, "Form1");
    EXPECT_EQ(form.className, "TForm1");
    // ASSERT rather than EXPECT, since the indexing below must not run on an empty vector.
    ASSERT_EQ(form.properties.size(), 1u);
    EXPECT_EQ(form.properties[0].name, "Font.Height");
    ASSERT_EQ(form.children.size(), 1u);
    EXPECT_EQ(form.children[0].name, "Edit1");
    EXPECT_EQ(form.children[0].line, 4);
    EXPECT_EQ(form.children[0].properties.at(0).line, 5);
    EXPECT_EQ(form.children[0].properties.at(0).value, FormValue(Identifier{"Edit1KeyUp"}));
}

TEST(FormText, ObjectsNestedTooDeepFailOnTheLineOfTheFirstTooDeep)
{
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "object A" + std::to_string(i) + ": TForm1\n";
        for (int i = 0; i < depth; ++i)
            text += "end\n";
        return text;
    };
    EXPECT_NO_THROW(ParseFormText(nested(32)));
    // However deep, a clear error: not a reader that runs out of stack.
    for (int depth : {33, 100'000}) {
        try {
            ParseFormText(nested(depth));
            ADD_FAILURE() << depth << " deep: taken";
        } catch (const LayoutError& error) {
            EXPECT_EQ(error.Line(), 33) << depth << " deep: " << error.what();
        }
    }
}
