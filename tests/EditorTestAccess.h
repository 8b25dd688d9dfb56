/*
 * Gives the tests references to the editor's private controls, a mono or stereo processor fixture
 * that opens and closes one editor at a time, and a helper that clicks a button with a synthetic
 * mouse event. `ProcessorWithEditor` owns both the processor and its editor. It always tells the
 * processor that an editor is going before destroying it, including in its destructor.
 */
#pragma once

#include "PluginEditor.h"

#include <memory>

// The editor's private members, reached for the tests (the editor declares this struct a friend).
struct EditorTestAccess
{
    using Editor = PellmarAudioProcessorEditor;

    static TavikLookAndFeel& lookAndFeel (Editor& e)                   { return e.lookAndFeel; }
    static std::array<juce::Slider, 2>& inputSliders (Editor& e)       { return e.inputSliders; }
    static std::array<juce::Slider, 2>& outputSliders (Editor& e)      { return e.outputSliders; }
    static std::array<juce::ToggleButton, 2>& polarityButtons (Editor& e) { return e.polarityButtons; }
    static std::array<juce::ToggleButton, 2>& micModeButtons (Editor& e)  { return e.micModeButtons; }
    static std::array<juce::Label, 2>& channelLabels (Editor& e)       { return e.channelLabels; }
    static juce::ToggleButton& linkButton (Editor& e)                  { return e.linkButton; }
    static juce::ToggleButton& analogButton (Editor& e)                { return e.analogButton; }
    static juce::ToggleButton& sizeButton (Editor& e)                  { return e.sizeButton; }
    static bool lastLinkState (const Editor& e)                        { return e.lastLinkState; }
    static bool compactMode (const Editor& e)                          { return e.compactMode; }

    // Each non-null attachment counts as one. That is two shared attachments plus up to four per
    // channel, a maximum of 10; the stereo test expects 10 and the mono test expects 5.
    static int numAttachments (const Editor& e)
    {
        auto count = (int) (e.linkAttachment != nullptr) + (int) (e.noiseAttachment != nullptr);

        for (size_t c = 0; c < 2; ++c)
            count += (int) (e.inputAttachments[c] != nullptr) + (int) (e.outputAttachments[c] != nullptr)
                   + (int) (e.polarityAttachments[c] != nullptr) + (int) (e.micModeAttachments[c] != nullptr);

        return count;
    }

    // Runs one tick of the editor's 66 ms timer without waiting for it.
    static void tick (Editor& e)                                       { e.timerCallback(); }
};

//==============================================================================
// A processor, mono or stereo, whose editor can be opened and closed.
struct ProcessorWithEditor
{
    // Any count other than 1 keeps the processor's default layout.
    explicit ProcessorWithEditor (int numChannels = 2)
    {
        if (numChannels == 1)
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            processor.setBusesLayout (mono);
        }
    }

    ~ProcessorWithEditor()    { closeEditor(); }

    // Any previous editor is closed first, so the fixture holds at most one editor at a time.
    PellmarAudioProcessorEditor& openEditor()
    {
        closeEditor();
        editor.reset (dynamic_cast<PellmarAudioProcessorEditor*> (processor.createEditor()));
        return *editor;
    }

    // The processor is told the editor is going before the `unique_ptr` destroys it. Calling this
    // with no editor open does nothing but reset the empty pointer.
    void closeEditor()
    {
        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());

        editor.reset();
    }

    // `realValue` is in the parameter's own units and is converted to 0..1. Going through
    // `setValueNotifyingHost` lets listeners, such as the editor's attachments, hear of the
    // change.
    void set (const juce::String& parameterID, float realValue)
    {
        auto* parameter = processor.parameters.getParameter (parameterID);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
    }

    // Returns the value in real units, read from the parameter's atomic.
    float get (const juce::String& parameterID) const
    {
        return processor.parameters.getRawParameterValue (parameterID)->load();
    }

    juce::MemoryBlock saveState()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    void loadState (const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    PellmarAudioProcessor processor;
    std::unique_ptr<PellmarAudioProcessorEditor> editor;
};

// Presses and releases the mouse over a button, as a user's click does.
inline void clickWithMouse (juce::Button& button)
{
    // The event lies at the button's centre in its own coordinates. The same event serves for both
    // press and release, so the pointer is still over the button when it is released.
    const auto centre = button.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), centre, {},
                                  juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &button, &button, now, centre, now, 1, false);

    juce::Component& component = button;
    // Calling through `Component&` still reaches the button's own overrides, because the calls are
    // virtual.
    component.mouseDown (event);
    component.mouseUp (event);
}
