#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cmath>

//==============================================================================
class PellmarAudioProcessor  : public juce::AudioProcessor,
                               private juce::AudioProcessorValueTreeState::Listener
{
public:
    //==============================================================================
    PellmarAudioProcessor();
    ~PellmarAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    // The preamp's transfer curves, all functions of the input knob (0..60).
    static float inputKnobToGainDb (float knob) noexcept;
    static float clipHeadroom (float knob) noexcept;
    static float clipBias (float knob) noexcept;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    juce::AudioProcessorValueTreeState parameters;

private:
    //==============================================================================
    // What one block plays, as read from the parameters, with the link already applied: while
    // linked, channel 2's input, output and voicing are channel 1's.
    struct BlockSettings
    {
        std::array<float, 2> input, output;
        std::array<bool, 2> polarity, micMode;
        bool noise;
    };

    // A switch parameter counts as on strictly above half way; NaN counts as off.
    static bool isOn (float value) noexcept    { return value > 0.5f; }

    template <typename ReadParameter, typename ReadLinkChanges>
    static BlockSettings readBlockSettings (ReadParameter&& readParameter, ReadLinkChanges&& readLinkChanges, bool stereo);

    void processBlockWith (juce::AudioBuffer<float>&, const BlockSettings&);

    // processBlock with its reads passed in, so that a test can act between any two of them;
    // returns what the block played.
    template <typename ReadParameter, typename ReadLinkChanges>
    BlockSettings processBlockReading (juce::AudioBuffer<float>& buffer, ReadParameter&& readParameter,
                                       ReadLinkChanges&& readLinkChanges)
    {
        const auto settings = readBlockSettings (readParameter, readLinkChanges, buffer.getNumChannels() >= 2);
        processBlockWith (buffer, settings);
        return settings;
    }

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // Counts the changes of "stereoLink", each right after the parameter tree has stored it.
    std::atomic<juce::uint32> linkChanges { 0 };

    //==============================================================================
    struct ChannelState
    {
        float dcPrevIn = 0.0f;
        float dcPrevOut = 0.0f;
        juce::uint32 noiseState = 0x01234567;
    };

    using GainSmoother  = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative>;
    using BlendSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    using Filter        = juce::dsp::IIR::Filter<float>;

    std::array<ChannelState, 2> channelState;
    std::array<GainSmoother, 2> inputGain { GainSmoother (1.0f), GainSmoother (1.0f) };
    std::array<GainSmoother, 2> outputGain { GainSmoother (1.0f), GainSmoother (1.0f) };
    std::array<BlendSmoother, 2> micBlend { BlendSmoother (0.0f), BlendSmoother (0.0f) };
    std::array<Filter, 2> lowShelf, lowMidPeak, highMidPeak, highShelf;

    friend struct ProcessorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PellmarAudioProcessor)
};

//==============================================================================
// The message thread can run whole actions between any two of these reads, and its two link
// actions write in opposite orders: a click copies channel 1 into channel 2 before unlinking, a
// linked state links before its own channel 2 applies. So the link is read before and after
// channel 2's settings, with the count of its changes around both reads: channel 2 plays its own
// settings only when the link was off and unchanged all along, which puts those reads after any
// unlink's copy and before any linked load's values.
template <typename ReadParameter, typename ReadLinkChanges>
PellmarAudioProcessor::BlockSettings PellmarAudioProcessor::readBlockSettings (ReadParameter&& readParameter,
                                                                                ReadLinkChanges&& readLinkChanges,
                                                                                bool stereo)
{
    // A value that is not a finite number (a damaged state, a host sending NaN) reads as 0,
    // so it can never reach the gains or the clipper.
    auto read = [&readParameter] (const char* id)
    {
        const float value = readParameter (id);
        return std::isfinite (value) ? value : 0.0f;
    };

    auto readSwitch = [&read] (const char* id)    { return isOn (read (id)); };

    // A mono block never reads the link, but still sets channel 2's targets from its own.
    const juce::uint32 changesBefore = stereo ? readLinkChanges() : 0;
    const auto linkedBefore = stereo && readSwitch ("stereoLink");
    const auto ownInput     = read ("inputR");
    const auto ownOutput    = read ("outputR");
    const auto ownMicMode   = readSwitch ("micModeR");
    const auto linkedAfter  = stereo && readSwitch ("stereoLink");
    const juce::uint32 changesAfter = stereo ? readLinkChanges() : 0;
    const auto linked = linkedBefore || linkedAfter || changesBefore != changesAfter;

    BlockSettings settings {};
    settings.input[0]    = read ("input");
    settings.output[0]   = read ("output");
    settings.micMode[0]  = readSwitch ("micMode");
    settings.polarity[0] = readSwitch ("polarity");
    settings.polarity[1] = readSwitch ("polarityR");
    settings.noise       = readSwitch ("noise");

    settings.input[1]   = linked ? settings.input[0]   : ownInput;
    settings.output[1]  = linked ? settings.output[0]  : ownOutput;
    settings.micMode[1] = linked ? settings.micMode[0] : ownMicMode;
    return settings;
}
