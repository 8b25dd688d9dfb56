/*
 * Declares the look-and-feel that draws the panel's knobs and switches, and the editor that owns
 * both channel strips, their parameter attachments, and the link and size state. The attachments
 * are declared after the controls they drive, so they are destroyed before those controls. The
 * look-and-feel is declared before every control, so it outlives them.
 */
#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

//==============================================================================
class TavikLookAndFeel  : public juce::LookAndFeel_V4
{
public:
    TavikLookAndFeel();
    ~TavikLookAndFeel() override;

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;

    // Where a knob sits in its slider's area: the disc leaves 6 px on each side, 18 px above
    // and 34 px below for the scale, whichever limit is tighter.
    struct KnobGeometry
    {
        // size is the disc diameter and radius half of it, in pixels. The centre includes the x
        // and y offsets, so it is in the slider's own coordinates.
        float size, radius, centreX, centreY;
    };

    // The geometry is static and depends only on the area given, so it can be computed without a
    // look-and-feel instance.
    static KnobGeometry getKnobGeometry (int x, int y, int width, int height) noexcept;

    // Decoded in the constructor from embedded data; if decoding fails, the image is invalid and a
    // drawn body is used instead.
    juce::Image knobImage;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavikLookAndFeel)
};

//==============================================================================
class PellmarAudioProcessorEditor  : public juce::AudioProcessorEditor,
                                     private juce::Timer
{
public:
    explicit PellmarAudioProcessorEditor (PellmarAudioProcessor&);
    ~PellmarAudioProcessorEditor() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;

    void updateLinkedControls();
    void copyLeftParametersToRight();
    void sizeButtonClicked();
    void linkButtonClicked();
    void showLinkParameter (float value);
    void showOwnChannel2Settings();
    void applySizeRule();

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    PellmarAudioProcessor& audioProcessor;
    // Fixed at construction from the input channel count; it chooses the layout, the design size
    // and whether channel 2 is bound.
    const bool isStereo;

    TavikLookAndFeel lookAndFeel;

    // Index 0 is channel 1 (or mono) and index 1 is channel 2.
    std::array<juce::Slider, 2> inputSliders, outputSliders;
    std::array<juce::ToggleButton, 2> polarityButtons, micModeButtons;
    std::array<juce::Label, 2> channelLabels;
    // These initial texts decide each button's drawing style.
    juce::ToggleButton linkButton { "LINK" }, analogButton { "ANALOG" }, sizeButton { "SIZE 75%" };

    std::array<std::unique_ptr<SliderAttachment>, 2> inputAttachments, outputAttachments;
    std::array<std::unique_ptr<ButtonAttachment>, 2> polarityAttachments, micModeAttachments;
    std::unique_ptr<ButtonAttachment> noiseAttachment;
    // Null in mono, or when there is no "stereoLink" parameter.
    std::unique_ptr<juce::ParameterAttachment> linkAttachment;

    // The link state last seen by the timer or a click; an on-to-off change triggers the copy from
    // channel 1.
    bool lastLinkState = false;
    bool compactMode = false;

    // True while the link button follows a change of "stereoLink" made elsewhere (a loaded
    // state): only the user's own clicks copy channel 1 over.
    bool linkFollowsParameter = false;

    friend struct EditorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PellmarAudioProcessorEditor)
};
