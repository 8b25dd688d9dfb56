#include "PluginEditor.h"

#include "BinaryData.h"

namespace
{
    // Panel palette, shared by the editor and its look-and-feel.
    const juce::Colour black         { 0xFF05090C };
    const juce::Colour dark          { 0xFF10191E };
    const juce::Colour brass         { 0xFFC79A57 };
    const juce::Colour ivory         { 0xFFF0EDE3 };
    const juce::Colour rust          { 0xFF9D6847 };
    const juce::Colour duvividYellow { 0xFFFFCF18 };

    // JUCE 7 has no FontOptions: this is the one place that builds a font from a height
    // and a style in the default typeface.
    juce::Font makeFont (float height, int styleFlags)
    {
        return juce::Font (height, styleFlags);
    }

    constexpr int stereoDesignWidth = 1100, stereoDesignHeight = 600;
    constexpr int monoDesignWidth = 620, monoDesignHeight = 540;
}

//==============================================================================
TavikLookAndFeel::TavikLookAndFeel()
    : knobImage (juce::ImageFileFormat::loadFrom (BinaryData::tavikpre_bakelite_knob_v1_png,
                                                  (size_t) BinaryData::tavikpre_bakelite_knob_v1_pngSize))
{
}

TavikLookAndFeel::~TavikLookAndFeel() = default;

void TavikLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    juce::LookAndFeel_V4::drawToggleButton (g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
}

void TavikLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                                         juce::Slider& slider)
{
    juce::LookAndFeel_V4::drawRotarySlider (g, x, y, width, height, sliderPos, rotaryStartAngle, rotaryEndAngle, slider);
}

//==============================================================================
PellmarAudioProcessorEditor::PellmarAudioProcessorEditor (PellmarAudioProcessor& p)
    : AudioProcessorEditor (&p),
      audioProcessor (p),
      isStereo (p.getTotalNumInputChannels() > 1)
{
    setOpaque (true);
    setLookAndFeel (&lookAndFeel);

    for (size_t c = 0; c < 2; ++c)
    {
        for (auto* knob : { &inputSliders[c], &outputSliders[c] })
        {
            knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 82, 24);
            knob->setTextValueSuffix (" dB");
            knob->setColour (juce::Slider::textBoxTextColourId, ivory);
            knob->setColour (juce::Slider::textBoxBackgroundColourId, black.withAlpha ((juce::uint8) 0xD1));
            knob->setColour (juce::Slider::textBoxOutlineColourId, brass.withAlpha ((juce::uint8) 0x52));
        }

        polarityButtons[c].setButtonText ("PHASE");
        micModeButtons[c].setButtonText ("BOOST / MIC");

        auto& label = channelLabels[c];
        label.setText (c == 0 ? (isStereo ? "CHANNEL 1" : "") : "CHANNEL 2", juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        label.setColour (juce::Label::textColourId, ivory);
        label.setFont (makeFont (19.0f, juce::Font::bold));

        addAndMakeVisible (inputSliders[c]);
        addAndMakeVisible (outputSliders[c]);
        addAndMakeVisible (polarityButtons[c]);
        addAndMakeVisible (micModeButtons[c]);
        addAndMakeVisible (label);
    }

    auto& state = audioProcessor.parameters;
    const auto channelsToBind = isStereo ? 2 : 1;

    for (size_t c = 0; c < (size_t) channelsToBind; ++c)
    {
        const juce::String suffix (c == 0 ? "" : "R");
        inputAttachments[c]    = std::make_unique<SliderAttachment> (state, "input" + suffix, inputSliders[c]);
        outputAttachments[c]   = std::make_unique<SliderAttachment> (state, "output" + suffix, outputSliders[c]);
        polarityAttachments[c] = std::make_unique<ButtonAttachment> (state, "polarity" + suffix, polarityButtons[c]);
        micModeAttachments[c]  = std::make_unique<ButtonAttachment> (state, "micMode" + suffix, micModeButtons[c]);
    }

    noiseAttachment = std::make_unique<ButtonAttachment> (state, "noise", analogButton);
    addAndMakeVisible (analogButton);

    compactMode = (bool) state.state.getProperty ("uiCompact", false);
    sizeButton.setToggleState (compactMode, juce::dontSendNotification);
    sizeButton.setButtonText (compactMode ? "SIZE 100%" : "SIZE 75%");
    sizeButton.onClick = [this] { sizeButtonClicked(); };
    addAndMakeVisible (sizeButton);

    if (isStereo)
    {
        linkAttachment = std::make_unique<ButtonAttachment> (state, "stereoLink", linkButton);
        linkButton.onClick = [this] { linkButtonClicked(); };
        addAndMakeVisible (linkButton);
    }
    else
    {
        for (juce::Component* unused : { static_cast<juce::Component*> (&inputSliders[1]),
                                         static_cast<juce::Component*> (&outputSliders[1]),
                                         static_cast<juce::Component*> (&polarityButtons[1]),
                                         static_cast<juce::Component*> (&micModeButtons[1]),
                                         static_cast<juce::Component*> (&channelLabels[1]) })
            unused->setVisible (false);
    }

    lastLinkState = isStereo && linkButton.getToggleState();
    updateLinkedControls();

    applySizeRule();
    startTimer (66);
}

PellmarAudioProcessorEditor::~PellmarAudioProcessorEditor()
{
    setLookAndFeel (nullptr);
}

//==============================================================================
void PellmarAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (black);
}

void PellmarAudioProcessorEditor::resized()
{
    const auto s = (float) getWidth() / (float) (isStereo ? stereoDesignWidth : monoDesignWidth);

    auto place = [s] (juce::Component& component, int x, int y, int w, int h)
    {
        component.setBounds (juce::roundToInt (s * (float) x), juce::roundToInt (s * (float) y),
                             juce::roundToInt (s * (float) w), juce::roundToInt (s * (float) h));
    };

    if (isStereo)
    {
        place (linkButton,         494,  25, 112,  32);
        place (channelLabels[0],   128,  62, 200,  30);
        place (inputSliders[0],     70, 130, 150, 176);
        place (outputSliders[0],   250, 130, 150, 176);
        place (polarityButtons[0],  97, 326,  96,  84);
        place (micModeButtons[0],  277, 326,  96,  84);
        place (channelLabels[1],   772,  62, 200,  30);
        place (inputSliders[1],    706, 130, 150, 176);
        place (outputSliders[1],   886, 130, 150, 176);
        place (polarityButtons[1], 733, 326,  96,  84);
        place (micModeButtons[1],  913, 326,  96,  84);
        place (analogButton,       523, 410,  54,  54);
        place (sizeButton,         802, 532, 108,  28);
    }
    else
    {
        place (channelLabels[0],   210,  39, 200,  30);
        place (inputSliders[0],    111, 113, 160, 182);
        place (outputSliders[0],   341, 113, 160, 182);
        place (polarityButtons[0], 143, 310,  96,  84);
        place (micModeButtons[0],  373, 310,  96,  84);
        place (analogButton,       283, 325,  54,  54);
        place (sizeButton,         310, 477, 104,  28);
    }

    for (auto& label : channelLabels)
        label.setFont (makeFont (19.0f * s, juce::Font::bold));
}

void PellmarAudioProcessorEditor::applySizeRule()
{
    const auto k = compactMode ? 0.75f : 1.0f;
    setSize (juce::roundToInt (k * (float) (isStereo ? stereoDesignWidth : monoDesignWidth)),
             juce::roundToInt (k * (float) (isStereo ? stereoDesignHeight : monoDesignHeight)));
}

void PellmarAudioProcessorEditor::sizeButtonClicked()
{
    compactMode = sizeButton.getToggleState();
    sizeButton.setButtonText (compactMode ? "SIZE 100%" : "SIZE 75%");
    audioProcessor.parameters.state.setProperty ("uiCompact", compactMode, nullptr);
    applySizeRule();
}

//==============================================================================
void PellmarAudioProcessorEditor::timerCallback()
{
}

void PellmarAudioProcessorEditor::updateLinkedControls()
{
}

void PellmarAudioProcessorEditor::copyLeftParametersToRight()
{
}

void PellmarAudioProcessorEditor::linkButtonClicked()
{
}
