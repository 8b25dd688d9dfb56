/*
 * Checks that typing into each of the four channel knobs' text boxes sets only that knob's
 * parameter, clamped to the knob's range, and that NaN entries leave the knob where it was. Each
 * entry gets a fresh, unlinked fixture. For each knob, all four knobs are reset to distinct start
 * values and the text is typed through the slider's own label. The test then checks the parameter,
 * the slider value, the box text, and that the other three knobs kept their start values.
 */
#include <gtest/gtest.h>

#include "EditorTestAccess.h"

#include <cmath>
#include <optional>

namespace
{
    using Access = EditorTestAccess;

    // The label a slider shows its value in and takes typing through.
    juce::Label* findTextBox (juce::Slider& knob)
    {
        // The first Label child found is taken as the text box.
        for (auto* child : knob.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;

        return nullptr;
    }

    // Types into a knob's text box as a user does: open the box, replace its text, commit it.
    void typeIntoTextBox (juce::Slider& knob, const juce::String& text)
    {
        auto* box = findTextBox (knob);
        ASSERT_NE (box, nullptr);
        // The label only has a text editor while it is in editing mode, so it must be opened
        // before the editor is fetched.
        box->showEditor();

        auto* editor = box->getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        editor->selectAll();
        editor->insertTextAtCaret (text);
        // Passing false keeps the typed contents, so the text is committed to the label and parsed
        // by the slider.
        box->hideEditor (false);
    }

    struct Knob
    {
        const char* parameterID;
        // Picks the knob's slider from a given editor, so the table can be built before any editor
        // exists.
        juce::Slider& (*slider) (PellmarAudioProcessorEditor&);
        float startValue;
        bool isInput;   // 0 to 60; otherwise an output knob, -60 to 20
    };

    juce::Slider& input1 (PellmarAudioProcessorEditor& e)    { return Access::inputSliders (e)[0]; }
    juce::Slider& output1 (PellmarAudioProcessorEditor& e)   { return Access::outputSliders (e)[0]; }
    juce::Slider& input2 (PellmarAudioProcessorEditor& e)    { return Access::inputSliders (e)[1]; }
    juce::Slider& output2 (PellmarAudioProcessorEditor& e)   { return Access::outputSliders (e)[1]; }

    // What a typed text sets the input and the output knob to; nothing means the knob stays.
    struct Entry
    {
        const char* text;
        std::optional<float> input, output;
    };

    // Out-of-range numbers clamp to the knob's range: "45" gives 45 on an input knob but 20 on an
    // output knob. "12.34" lands on 12.3 for both kinds.
    const Entry entries[]
    {
        { "nan",      {},     {} },
        { "-nan",     {},     {} },
        { "NaN dB",   {},     {} },
        { "inf",      60.0f,  20.0f },
        { "-inf",     0.0f,   -60.0f },
        { "1e999",    60.0f,  20.0f },
        { "abc",      0.0f,   0.0f },
        { "200",      60.0f,  20.0f },
        { "-200",     0.0f,   -60.0f },
        { "45",       45.0f,  20.0f },
        { "45 dB",    45.0f,  20.0f },
        { "-12.5",    0.0f,   -12.5f },
        { "12.34",    12.3f,  12.3f },
    };
}

TEST (KnobTextEntry, OnlyFiniteNumbersReachTheParameterAndTheBoxShowsItsValue)
{
    const Knob knobs[] { { "input", input1, 37.3f, true }, { "output", output1, -7.2f, false },
                         { "inputR", input2, 12.4f, true }, { "outputR", output2, 5.6f, false } };

    for (const auto& entry : entries)
    {
        ProcessorWithEditor fixture;
        fixture.set ("stereoLink", 0.0f);   // channel 2's knobs take typing only while unlinked
        auto& editor = fixture.openEditor();

        for (const auto& knob : knobs)
        {
            SCOPED_TRACE (juce::String (knob.parameterID) + " <- \"" + entry.text + "\"");

            // Resetting every knob each pass undoes the previous knob's typing, which the
            // untouched check below relies on.
            for (const auto& k : knobs)
                fixture.set (k.parameterID, k.startValue);

            auto& slider = knob.slider (editor);
            ASSERT_TRUE (slider.isEnabled());

            typeIntoTextBox (slider, entry.text);

            // For "-12.5" on an input knob, expected is 0. For "nan" on the output knob, the empty
            // optional falls back to -7.2.
            const auto expected = (knob.isInput ? entry.input : entry.output).value_or (knob.startValue);
            const auto value = fixture.get (knob.parameterID);

            ASSERT_TRUE (std::isfinite (value));
            EXPECT_NEAR (value, expected, 1.0e-4f);
            EXPECT_NEAR (slider.getValue(), expected, 1.0e-4);
            ASSERT_NE (findTextBox (slider), nullptr);
            // One decimal and a " dB" suffix, so -7.2 is expected to show as "-7.2 dB".
            EXPECT_EQ (findTextBox (slider)->getText(), juce::String (expected, 1) + " dB");

            // The other knobs are untouched.
            for (const auto& other : knobs)
            {
                if (&other != &knob)
                {
                    EXPECT_NEAR (fixture.get (other.parameterID), other.startValue, 1.0e-4f) << other.parameterID;
                }
            }
        }
    }
}
