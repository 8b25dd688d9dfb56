#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

//==============================================================================
class PellmarAudioProcessor  : public juce::AudioProcessor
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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PellmarAudioProcessor)
};
