/*
 * Checks the editor's layout, size switching, child wiring and look-and-feel against fixed
 * expected values. The layout test is table-driven: each `LayoutCase` gives a channel count and
 * size choice, the expected editor size and caption height, and one `Placement` per control. Each
 * `Placement` pairs a name with a function that picks the component out of an editor. Every test
 * builds its own `ProcessorWithEditor`. The size choice is stored as the `uiCompact` property of
 * the parameter state tree: setting it before `openEditor` decides the size the editor is built
 * at.
 */
#include <gtest/gtest.h>

#include "EditorTestAccess.h"

#include <tuple>
#include <vector>

namespace
{
    using Access = EditorTestAccess;
    using Editor = PellmarAudioProcessorEditor;

    // `name` labels a failed expectation. An empty `bounds` means the component must never be
    // placed.
    struct Placement
    {
        const char* name;
        juce::Component& (*component) (Editor&);
        juce::Rectangle<int> bounds;
    };

    // Capture-free functions, so each one converts to the function pointer that
    // `Placement::component` holds.
    juce::Component& link (Editor& e)        { return Access::linkButton (e); }
    juce::Component& label0 (Editor& e)      { return Access::channelLabels (e)[0]; }
    juce::Component& label1 (Editor& e)      { return Access::channelLabels (e)[1]; }
    juce::Component& input0 (Editor& e)      { return Access::inputSliders (e)[0]; }
    juce::Component& input1 (Editor& e)      { return Access::inputSliders (e)[1]; }
    juce::Component& output0 (Editor& e)     { return Access::outputSliders (e)[0]; }
    juce::Component& output1 (Editor& e)     { return Access::outputSliders (e)[1]; }
    juce::Component& polarity0 (Editor& e)   { return Access::polarityButtons (e)[0]; }
    juce::Component& polarity1 (Editor& e)   { return Access::polarityButtons (e)[1]; }
    juce::Component& micMode0 (Editor& e)    { return Access::micModeButtons (e)[0]; }
    juce::Component& micMode1 (Editor& e)    { return Access::micModeButtons (e)[1]; }
    juce::Component& analog (Editor& e)      { return Access::analogButton (e); }
    juce::Component& size (Editor& e)        { return Access::sizeButton (e); }

    struct LayoutCase
    {
        int numChannels;
        bool compact;
        int width, height;
        float captionHeight;
        std::vector<Placement> placements;
    };

    // Channel 2's controls and the link button of the mono panel are never placed.
    const std::vector<Placement> monoUnplaced { { "linkButton", link, {} },
                                                { "inputSliders[1]", input1, {} },
                                                { "outputSliders[1]", output1, {} },
                                                { "polarityButtons[1]", polarity1, {} },
                                                { "micModeButtons[1]", micMode1, {} },
                                                { "channelLabels[1]", label1, {} } };

    // Takes `placements` by value and appends the six unplaced entries, so each mono case also
    // checks that they stay at empty bounds.
    std::vector<Placement> withMonoUnplaced (std::vector<Placement> placements)
    {
        placements.insert (placements.end(), monoUnplaced.begin(), monoUnplaced.end());
        return placements;
    }

    // The compact cases are the full ones scaled by 0.75, with halves rounded to the even
    // neighbour. For example, 1100 × 600 becomes 825 × 450, the caption goes from 19 to 14.25, the
    // slider y goes from 130 to 97.5 and then 98, and the slider width goes from 150 to 112.5 and
    // then 112.
    const std::vector<LayoutCase> layoutCases
    {
        { 2, false, 1100, 600, 19.0f,
          { { "linkButton", link, { 494, 25, 112, 32 } },
            { "channelLabels[0]", label0, { 128, 62, 200, 30 } },
            { "inputSliders[0]", input0, { 70, 130, 150, 176 } },
            { "outputSliders[0]", output0, { 250, 130, 150, 176 } },
            { "polarityButtons[0]", polarity0, { 97, 326, 96, 84 } },
            { "micModeButtons[0]", micMode0, { 277, 326, 96, 84 } },
            { "channelLabels[1]", label1, { 772, 62, 200, 30 } },
            { "inputSliders[1]", input1, { 706, 130, 150, 176 } },
            { "outputSliders[1]", output1, { 886, 130, 150, 176 } },
            { "polarityButtons[1]", polarity1, { 733, 326, 96, 84 } },
            { "micModeButtons[1]", micMode1, { 913, 326, 96, 84 } },
            { "analogButton", analog, { 523, 410, 54, 54 } },
            { "sizeButton", size, { 802, 532, 108, 28 } } } },

        // Halves go to the even neighbour: 494 x 0.75 = 370.5 gives 370, 886 x 0.75 = 664.5 gives 664.
        { 2, true, 825, 450, 14.25f,
          { { "linkButton", link, { 370, 19, 84, 24 } },
            { "channelLabels[0]", label0, { 96, 46, 150, 22 } },
            { "inputSliders[0]", input0, { 52, 98, 112, 132 } },
            { "outputSliders[0]", output0, { 188, 98, 112, 132 } },
            { "polarityButtons[0]", polarity0, { 73, 244, 72, 63 } },
            { "micModeButtons[0]", micMode0, { 208, 244, 72, 63 } },
            { "channelLabels[1]", label1, { 579, 46, 150, 22 } },
            { "inputSliders[1]", input1, { 530, 98, 112, 132 } },
            { "outputSliders[1]", output1, { 664, 98, 112, 132 } },
            { "polarityButtons[1]", polarity1, { 550, 244, 72, 63 } },
            { "micModeButtons[1]", micMode1, { 685, 244, 72, 63 } },
            { "analogButton", analog, { 392, 308, 40, 40 } },
            { "sizeButton", size, { 602, 399, 81, 21 } } } },

        { 1, false, 620, 540, 19.0f,
          withMonoUnplaced ({ { "channelLabels[0]", label0, { 210, 39, 200, 30 } },
                              { "inputSliders[0]", input0, { 111, 113, 160, 182 } },
                              { "outputSliders[0]", output0, { 341, 113, 160, 182 } },
                              { "polarityButtons[0]", polarity0, { 143, 310, 96, 84 } },
                              { "micModeButtons[0]", micMode0, { 373, 310, 96, 84 } },
                              { "analogButton", analog, { 283, 325, 54, 54 } },
                              { "sizeButton", size, { 310, 477, 104, 28 } } }) },

        { 1, true, 465, 405, 14.25f,
          withMonoUnplaced ({ { "channelLabels[0]", label0, { 158, 29, 150, 22 } },
                              { "inputSliders[0]", input0, { 83, 85, 120, 136 } },
                              { "outputSliders[0]", output0, { 256, 85, 120, 136 } },
                              { "polarityButtons[0]", polarity0, { 107, 232, 72, 63 } },
                              { "micModeButtons[0]", micMode0, { 280, 232, 72, 63 } },
                              { "analogButton", analog, { 212, 244, 40, 40 } },
                              { "sizeButton", size, { 232, 358, 78, 21 } } }) },
    };

    // Checks both labels, including channel 2's label in mono, which is hidden but still sized.
    void expectCaptionFont (Editor& editor, float height)
    {
        for (auto& label : Access::channelLabels (editor))
        {
            EXPECT_FLOAT_EQ (label.getFont().getHeight(), height);
            EXPECT_TRUE (label.getFont().isBold());
        }
    }

    // The button's text names the size a click would switch to, so the compact editor shows "SIZE
    // 100%".
    void expectSizeChoice (Editor& editor, bool compact)
    {
        EXPECT_EQ (Access::compactMode (editor), compact);
        EXPECT_EQ (Access::sizeButton (editor).getToggleState(), compact);
        EXPECT_EQ (Access::sizeButton (editor).getButtonText(), juce::String (compact ? "SIZE 100%" : "SIZE 75%"));
    }

    // Presence of the property, not its value, separates a state where no size was ever chosen
    // from one where full size was chosen.
    bool hasUiCompact (const PellmarAudioProcessor& processor)
    {
        return processor.parameters.state.hasProperty ("uiCompact");
    }
}

//==============================================================================
TEST (EditorLayout, EveryBoundAndTheCaptionFontAtAllFourSizes)
{
    // The property must be set before `openEditor`, because the editor reads it when it is built.
    for (const auto& layout : layoutCases)
    {
        SCOPED_TRACE (juce::String (layout.numChannels) + " channel(s), compact " + juce::String ((int) layout.compact));

        ProcessorWithEditor fixture (layout.numChannels);

        if (layout.compact)
            fixture.processor.parameters.state.setProperty ("uiCompact", true, nullptr);

        auto& editor = fixture.openEditor();

        EXPECT_EQ (editor.getWidth(), layout.width);
        EXPECT_EQ (editor.getHeight(), layout.height);
        expectSizeChoice (editor, layout.compact);
        expectCaptionFont (editor, layout.captionHeight);

        for (const auto& placement : layout.placements)
            EXPECT_EQ (placement.component (editor).getBounds(), placement.bounds) << placement.name;

        // The knobs' text boxes keep their size at 75 % too.
        for (auto* knob : { &Access::inputSliders (editor)[0], &Access::outputSliders (editor)[0] })
        {
            // The slider's text box is its first child. It stays 82 × 24 at both sizes, matching
            // the width and height checked in `StereoPanelWiring`.
            auto* textBox = dynamic_cast<juce::Label*> (knob->getChildComponent (0));
            ASSERT_NE (textBox, nullptr);
            EXPECT_EQ (textBox->getBounds().withPosition (0, 0), juce::Rectangle<int> (82, 24));
        }
    }
}

// The scale is taken from the width alone: 550 / 1100 = 0.5, and the height of 999 is ignored.
TEST (EditorLayout, FollowsTheWidthAloneWhenGivenAnotherSize)
{
    ProcessorWithEditor fixture;
    auto& editor = fixture.openEditor();

    editor.setSize (550, 999);

    // s = 0.5: 25 x 0.5 = 12.5 goes to the even 12.
    EXPECT_EQ (Access::linkButton (editor).getBounds(), juce::Rectangle<int> (247, 12, 56, 16));
    // 802, 532, 108 and 28 halve to 401, 266, 54 and 14. The caption height 19 halves to 9.5.
    EXPECT_EQ (Access::sizeButton (editor).getBounds(), juce::Rectangle<int> (401, 266, 54, 14));
    expectCaptionFont (editor, 9.5f);
}

// The clicks take the editor from full to compact, back to full, then compact again. After the
// second click `uiCompact` holds false rather than being removed. The last click leaves it true,
// and that value is what the saved state carries.
TEST (EditorSize, ButtonClicksSwitchSizeTextAndSavedChoice)
{
    for (const auto& [numChannels, fullSize, compactSize] : { std::tuple { 2, juce::Point<int> (1100, 600), juce::Point<int> (825, 450) },
                                                              std::tuple { 1, juce::Point<int> (620, 540), juce::Point<int> (465, 405) } })
    {
        SCOPED_TRACE (numChannels);

        ProcessorWithEditor fixture (numChannels);
        auto& editor = fixture.openEditor();
        auto& state = fixture.processor.parameters.state;

        EXPECT_FALSE (hasUiCompact (fixture.processor));
        expectSizeChoice (editor, false);

        clickWithMouse (Access::sizeButton (editor));
        expectSizeChoice (editor, true);
        EXPECT_EQ (state.getProperty ("uiCompact"), juce::var (true));
        EXPECT_EQ (editor.getBounds().getBottomRight(), compactSize);
        expectCaptionFont (editor, 14.25f);

        clickWithMouse (Access::sizeButton (editor));
        expectSizeChoice (editor, false);
        EXPECT_EQ (state.getProperty ("uiCompact"), juce::var (false));
        EXPECT_EQ (editor.getBounds().getBottomRight(), fullSize);
        expectCaptionFont (editor, 19.0f);

        // The choice travels with the saved state into the next editor.
        clickWithMouse (Access::sizeButton (editor));
        const auto saved = fixture.saveState();

        ProcessorWithEditor other (numChannels);
        other.loadState (saved);
        EXPECT_EQ (other.openEditor().getBounds().getBottomRight(), compactSize);
    }
}

// Loading a state that lacks `uiCompact` removes the property from the tree. The open editor keeps
// its 825 width and compact toggle; only the next `openEditor` reads the absence as full size,
// 1100.
TEST (EditorSize, LoadingAStateLeavesTheOpenEditorAlone)
{
    ProcessorWithEditor defaults;
    const auto withoutChoice = defaults.saveState();

    ProcessorWithEditor fixture;
    fixture.processor.parameters.state.setProperty ("uiCompact", true, nullptr);
    auto& editor = fixture.openEditor();

    fixture.loadState (withoutChoice);

    ASSERT_FALSE (hasUiCompact (fixture.processor));
    EXPECT_EQ (editor.getWidth(), 825);
    expectSizeChoice (editor, true);

    EXPECT_EQ (fixture.openEditor().getWidth(), 1100);
}

//==============================================================================
TEST (EditorFrame, StereoPanelWiring)
{
    // Ten attachments: two shared ones plus four for each of the two channels.
    ProcessorWithEditor fixture;
    auto& editor = fixture.openEditor();

    EXPECT_TRUE (editor.isOpaque());
    EXPECT_EQ (&editor.getLookAndFeel(), &Access::lookAndFeel (editor));
    EXPECT_EQ (Access::numAttachments (editor), 10);
    EXPECT_EQ (Access::channelLabels (editor)[0].getText(), juce::String ("CHANNEL 1"));
    EXPECT_EQ (Access::channelLabels (editor)[1].getText(), juce::String ("CHANNEL 2"));

    // Children back to front, as the panel stacks them.
    std::vector<juce::Component*> expectedOrder;

    // The expected order is channel 1's five controls, then channel 2's, then analog, size and
    // link last.
    for (size_t c = 0; c < 2; ++c)
        expectedOrder.insert (expectedOrder.end(), { &Access::inputSliders (editor)[c], &Access::outputSliders (editor)[c],
                                                     &Access::polarityButtons (editor)[c], &Access::micModeButtons (editor)[c],
                                                     &Access::channelLabels (editor)[c] });

    expectedOrder.insert (expectedOrder.end(), { &Access::analogButton (editor), &Access::sizeButton (editor), &Access::linkButton (editor) });

    const auto& children = editor.getChildren();
    EXPECT_EQ (std::vector<juce::Component*> (children.begin(), children.end()), expectedOrder);

    for (auto* child : children)
        EXPECT_TRUE (child->isVisible());

    EXPECT_EQ (Access::linkButton (editor).getButtonText(), juce::String ("LINK"));
    EXPECT_EQ (Access::analogButton (editor).getButtonText(), juce::String ("ANALOG"));

    for (size_t c = 0; c < 2; ++c)
    {
        EXPECT_EQ (Access::polarityButtons (editor)[c].getButtonText(), juce::String ("PHASE"));
        EXPECT_EQ (Access::micModeButtons (editor)[c].getButtonText(), juce::String ("BOOST / MIC"));

        auto& label = Access::channelLabels (editor)[c];
        EXPECT_EQ (label.getJustificationType(), juce::Justification (juce::Justification::centred));
        EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (0xFFF0EDE3));

        for (auto* knob : { &Access::inputSliders (editor)[c], &Access::outputSliders (editor)[c] })
        {
            EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
            EXPECT_EQ (knob->getTextBoxPosition(), juce::Slider::TextBoxBelow);
            EXPECT_TRUE (knob->isTextBoxEditable());
            EXPECT_EQ (knob->getTextBoxWidth(), 82);
            EXPECT_EQ (knob->getTextBoxHeight(), 24);
            EXPECT_EQ (knob->getTextValueSuffix(), juce::String (" dB"));
            EXPECT_EQ (knob->findColour (juce::Slider::textBoxTextColourId), juce::Colour (0xFFF0EDE3));
            EXPECT_EQ (knob->findColour (juce::Slider::textBoxBackgroundColourId), juce::Colour (0xD105090C));
            EXPECT_EQ (knob->findColour (juce::Slider::textBoxOutlineColourId), juce::Colour (0x52C79A57));
        }
    }

    // The knobs take their range from the parameters through the attachments.
    EXPECT_EQ (Access::inputSliders (editor)[1].getRange(), juce::Range<double> (0.0, 60.0));
    EXPECT_EQ (Access::outputSliders (editor)[1].getRange(), juce::Range<double> (-60.0, 20.0));
}

// `inputR` is set before the editor opens. Channel 1's label has no text, while channel 2's label
// keeps "CHANNEL 2" even though it is hidden.
TEST (EditorFrame, MonoPanelHidesChannelTwoAndHasNoLink)
{
    ProcessorWithEditor fixture (1);
    fixture.set ("inputR", 12.5f);
    auto& editor = fixture.openEditor();

    EXPECT_EQ (Access::numAttachments (editor), 5);
    EXPECT_FALSE (Access::lastLinkState (editor));
    EXPECT_EQ (Access::linkButton (editor).getParentComponent(), nullptr);
    EXPECT_TRUE (Access::channelLabels (editor)[0].getText().isEmpty());
    EXPECT_EQ (Access::channelLabels (editor)[1].getText(), juce::String ("CHANNEL 2"));

    for (auto* hidden : std::initializer_list<juce::Component*> { &Access::inputSliders (editor)[1], &Access::outputSliders (editor)[1],
                                                                &Access::polarityButtons (editor)[1], &Access::micModeButtons (editor)[1],
                                                                &Access::channelLabels (editor)[1] })
    {
        EXPECT_EQ (hidden->getParentComponent(), &editor);
        EXPECT_FALSE (hidden->isVisible());
    }

    // Unbound: channel 2's knob does not follow "inputR".
    fixture.set ("inputR", 40.0f);
    EXPECT_NE (Access::inputSliders (editor)[1].getValue(), 40.0);
    // Thirteen controls in total (five per channel plus analog, size and link), less the link
    // button that mono never adds, gives 12.
    EXPECT_EQ (editor.getNumChildComponents(), 12);
}

// State is compared as raw bytes. Opening or closing the editor must not write any parameter or
// add `uiCompact`, in mono or in stereo.
TEST (EditorFrame, BuildingAndClosingChangesNoParameterAndNoSizeChoice)
{
    for (const auto numChannels : { 1, 2 })
    {
        ProcessorWithEditor fixture (numChannels);
        fixture.set ("input", 12.5f);
        fixture.set ("outputR", -7.5f);
        fixture.set ("micMode", 1.0f);
        const auto before = fixture.saveState();

        fixture.openEditor();
        EXPECT_EQ (fixture.saveState(), before);
        EXPECT_FALSE (hasUiCompact (fixture.processor));

        fixture.closeEditor();
        EXPECT_EQ (fixture.saveState(), before);
    }
}

//==============================================================================
TEST (TavikLookAndFeel, DecodesTheKnobImageAndKeepsTheDefaultColours)
{
    // A plain `LookAndFeel_V4` serves as the baseline. Each listed colour ID must match its
    // default there.
    TavikLookAndFeel lookAndFeel;
    juce::LookAndFeel_V4 plain;

    ASSERT_TRUE (lookAndFeel.knobImage.isValid());
    EXPECT_EQ (lookAndFeel.knobImage.getWidth(), lookAndFeel.knobImage.getHeight());
    EXPECT_TRUE (lookAndFeel.knobImage.hasAlphaChannel());

    const std::initializer_list<int> colourIDs { juce::Slider::textBoxTextColourId, juce::Slider::rotarySliderFillColourId,
                                                 juce::ToggleButton::textColourId, juce::ToggleButton::tickColourId,
                                                 juce::Label::textColourId, juce::ResizableWindow::backgroundColourId,
                                                 juce::TextEditor::backgroundColourId };

    for (const auto colourID : colourIDs)
        EXPECT_EQ (lookAndFeel.findColour (colourID), plain.findColour (colourID)) << colourID;
}

// `firstImage` is a reference to the editor's own member, so it adds no reference count, and the
// count of 1 is the editor's alone. `secondImage` is a copy, giving 2 while the second editor is
// open and 1 after it closes.
TEST (TavikLookAndFeel, TwoEditorsEachKeepTheirOwnKnobImage)
{
    ProcessorWithEditor first, second;
    auto& firstImage = Access::lookAndFeel (first.openEditor()).knobImage;
    const auto secondImage = Access::lookAndFeel (second.openEditor()).knobImage;

    ASSERT_TRUE (firstImage.isValid());
    ASSERT_TRUE (secondImage.isValid());
    EXPECT_NE (firstImage.getPixelData(), secondImage.getPixelData());
    EXPECT_EQ (firstImage.getReferenceCount(), 1);

    second.closeEditor();

    // Only the test's handle is left of the second editor's image; the first is untouched.
    EXPECT_EQ (secondImage.getReferenceCount(), 1);
    EXPECT_TRUE (firstImage.isValid());
    EXPECT_EQ (firstImage.getReferenceCount(), 1);
}

// Loading bytes that are not an image gives a null `Image`. The snapshot shows that painting a
// full 1100 × 600 frame still completes with no knob artwork.
TEST (TavikLookAndFeel, UndecodableImageLeavesAUsableLookAndFeel)
{
    const char notAnImage[] = "certainly not a PNG";

    ProcessorWithEditor fixture;
    auto& editor = fixture.openEditor();
    auto& lookAndFeel = Access::lookAndFeel (editor);

    lookAndFeel.knobImage = juce::ImageFileFormat::loadFrom (notAnImage, sizeof (notAnImage));
    ASSERT_TRUE (lookAndFeel.knobImage.isNull());

    // The knobs still draw (without the artwork), along with everything else.
    const auto snapshot = editor.createComponentSnapshot (editor.getLocalBounds());
    EXPECT_EQ (snapshot.getWidth(), 1100);
    EXPECT_EQ (snapshot.getHeight(), 600);
}
