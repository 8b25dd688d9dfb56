#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <cmath>

namespace
{
    // A switch parameter counts as on strictly above half way; NaN counts as off.
    bool isOn (float value) noexcept    { return value > 0.5f; }

    float clampKnob (float knob) noexcept
    {
        return knob < 0.0f ? 0.0f : (knob > 60.0f ? 60.0f : knob);
    }

    // One straight segment, evaluated in the same order of operations everywhere.
    float segment (float knob, float lo, float span, float width, float start) noexcept
    {
        return ((knob - lo) * span) / width + start;
    }
}

//==============================================================================
PellmarAudioProcessor::PellmarAudioProcessor()
    : AudioProcessor (BusesProperties().withInput  ("Input",  juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier ("PARAMETERS"), createParameterLayout())
{
}

PellmarAudioProcessor::~PellmarAudioProcessor() = default;

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout PellmarAudioProcessor::createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;

    auto addKnob = [&params] (const char* id, const char* name, float start, float end, float defaultValue)
    {
        params.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 },
                                                                       name,
                                                                       juce::NormalisableRange<float> (start, end, 0.1f, 1.0f),
                                                                       defaultValue,
                                                                       "dB"));
    };

    auto addSwitch = [&params] (const char* id, const juce::String& name, bool defaultValue)
    {
        params.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue));
    };

    // The phase names end in U+00D8, so they are built from UTF-8, not from a plain literal.
    addKnob   ("input",      "Input L / Mono",   0.0f, 60.0f, 30.0f);
    addKnob   ("output",     "Output L / Mono", -60.0f, 20.0f, 0.0f);
    addSwitch ("polarity",   juce::String::fromUTF8 ("Phase L / Mono \xc3\x98"), false);
    addKnob   ("inputR",     "Input R",          0.0f, 60.0f, 30.0f);
    addKnob   ("outputR",    "Output R",        -60.0f, 20.0f, 0.0f);
    addSwitch ("polarityR",  juce::String::fromUTF8 ("Phase R \xc3\x98"), false);
    addSwitch ("stereoLink", "Link L to R",          true);
    addSwitch ("noise",      "Analog",               false);
    addSwitch ("micMode",    "Mic / Boost L / Mono", false);
    addSwitch ("micModeR",   "Mic / Boost R",        false);

    return { params.begin(), params.end() };
}

//==============================================================================
const juce::String PellmarAudioProcessor::getName() const    { return "TAVIK 60"; }

double PellmarAudioProcessor::getTailLengthSeconds() const   { return 0.0; }
bool PellmarAudioProcessor::acceptsMidi() const              { return false; }
bool PellmarAudioProcessor::producesMidi() const             { return false; }
bool PellmarAudioProcessor::isMidiEffect() const             { return false; }

int PellmarAudioProcessor::getNumPrograms()                  { return 1; }
int PellmarAudioProcessor::getCurrentProgram()               { return 0; }
void PellmarAudioProcessor::setCurrentProgram (int)          {}
const juce::String PellmarAudioProcessor::getProgramName (int)   { return {}; }
void PellmarAudioProcessor::changeProgramName (int, const juce::String&) {}

bool PellmarAudioProcessor::hasEditor() const                { return true; }

juce::AudioProcessorEditor* PellmarAudioProcessor::createEditor()
{
    return new PellmarAudioProcessorEditor (*this);
}

bool PellmarAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in  = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (in != out)
        return false;

    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

//==============================================================================
float PellmarAudioProcessor::inputKnobToGainDb (float knob) noexcept
{
    if (knob <= 10.0f)  return segment (knob,  0.0f,  7.0f, 10.0f, -18.0f);
    if (knob <= 20.0f)  return segment (knob, 10.0f,  8.0f, 10.0f, -11.0f);
    if (knob <= 30.0f)  return segment (knob, 20.0f,  3.0f, 10.0f,  -3.0f);
    if (knob <= 40.0f)  return segment (knob, 30.0f,  8.0f, 10.0f,   0.0f);
    if (knob <= 55.0f)  return segment (knob, 40.0f, 10.0f, 15.0f,   8.0f);
    return segment (knob, 55.0f, 3.0f, 5.0f, 18.0f);
}

float PellmarAudioProcessor::clipHeadroom (float knob) noexcept
{
    if (knob <= 30.0f)  return 4.0f;
    if (knob <= 40.0f)  return segment (knob, 30.0f, -3.16f, 10.0f, 4.0f);
    if (knob <= 55.0f)  return segment (knob, 40.0f, -0.682f, 15.0f, 0.84f);
    return segment (knob, 55.0f, 0.12f - 0.158f, 5.0f, 0.158f);
}

float PellmarAudioProcessor::clipBias (float knob) noexcept
{
    const auto t = (knob - 25.0f) / 30.0f;

    if (t < 0.0f)  return 0.0f;
    if (t > 1.0f)  return 0.01f;
    return t * 0.01f;
}

//==============================================================================
void PellmarAudioProcessor::prepareToPlay (double sampleRate, int)
{
    for (auto* smoothers : { &inputGain, &outputGain })
    {
        for (auto& gain : *smoothers)
        {
            gain.reset (sampleRate, 0.02);
            gain.setCurrentAndTargetValue (1.0f);
        }
    }

    const std::array<const char*, 2> micModeIds { "micMode", "micModeR" };

    for (size_t c = 0; c < 2; ++c)
    {
        micBlend[c].reset (sampleRate, 0.025);
        micBlend[c].setCurrentAndTargetValue (isOn (parameters.getRawParameterValue (micModeIds[c])->load()) ? 1.0f : 0.0f);
        channelState[c] = ChannelState {};
    }

    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const auto lowShelfCoefficients    = Coefficients::makeLowShelf    (sampleRate,   90.0f, 0.7071f, juce::Decibels::decibelsToGain (1.0f));
    const auto lowMidPeakCoefficients  = Coefficients::makePeakFilter  (sampleRate,  450.0f, 1.0f,    juce::Decibels::decibelsToGain (-1.5f));
    const auto highMidPeakCoefficients = Coefficients::makePeakFilter  (sampleRate, 1700.0f, 0.8f,    juce::Decibels::decibelsToGain (0.45f));
    const auto highShelfCoefficients   = Coefficients::makeHighShelf   (sampleRate, 4000.0f, 0.7071f, juce::Decibels::decibelsToGain (1.4f));

    for (size_t c = 0; c < 2; ++c)
    {
        lowShelf[c].coefficients    = lowShelfCoefficients;
        lowMidPeak[c].coefficients  = lowMidPeakCoefficients;
        highMidPeak[c].coefficients = highMidPeakCoefficients;
        highShelf[c].coefficients   = highShelfCoefficients;

        lowShelf[c].reset();
        lowMidPeak[c].reset();
        highMidPeak[c].reset();
        highShelf[c].reset();
    }
}

void PellmarAudioProcessor::releaseResources()
{
}

void PellmarAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples  = buffer.getNumSamples();

    auto read = [this] (const char* id) { return parameters.getRawParameterValue (id)->load(); };

    const std::array<float, 2> inputValue  { read ("input"),  read ("inputR") };
    const std::array<float, 2> outputValue { read ("output"), read ("outputR") };
    const std::array<bool, 2> polarityOn   { isOn (read ("polarity")), isOn (read ("polarityR")) };
    const auto linked  = numChannels >= 2 && isOn (read ("stereoLink"));
    const auto noiseOn = isOn (read ("noise"));
    const std::array<bool, 2> micModeOn    { isOn (read ("micMode")), isOn (read ("micModeR")) };

    // Per-channel constants of this block; the link only changes which values channel 2 reads.
    struct BlockConstants
    {
        float headroom, bias, t0, oneMinusT0Squared;
    };

    std::array<BlockConstants, 2> block {};

    for (size_t c = 0; c < 2; ++c)
    {
        const auto s = (c == 1 && linked) ? 0 : c;
        const auto knob = clampKnob (inputValue[s]);

        inputGain[c].setTargetValue (juce::Decibels::decibelsToGain (inputKnobToGainDb (knob)));
        outputGain[c].setTargetValue (juce::Decibels::decibelsToGain (outputValue[s]));
        micBlend[c].setTargetValue (micModeOn[s] ? 1.0f : 0.0f);

        const auto h  = clipHeadroom (knob);
        const auto b  = clipBias (knob);
        const auto t0 = std::tanh (b / h);
        block[c] = { h, b, t0, 1.0f - t0 * t0 };
    }

    const auto channelsToProcess = juce::jmin (numChannels, 2);
    std::array<float*, 2> channelData {};

    for (int c = 0; c < channelsToProcess; ++c)
        channelData[(size_t) c] = buffer.getWritePointer (c);

    for (int i = 0; i < numSamples; ++i)
    {
        for (size_t c = 0; c < (size_t) channelsToProcess; ++c)
        {
            auto& state = channelState[c];
            const auto& k = block[c];
            const auto x = channelData[c][i];

            const auto g = inputGain[c].getNextValue();
            const auto y = (k.headroom * (std::tanh ((x * g + k.bias) / k.headroom) - k.t0)) / k.oneMinusT0Squared;

            const auto d = (y - state.dcPrevIn) + 0.995f * state.dcPrevOut;
            state.dcPrevIn = y;
            state.dcPrevOut = d;

            auto e = lowShelf[c].processSample (d);
            e = lowMidPeak[c].processSample (e);
            e = highMidPeak[c].processSample (e);
            e = highShelf[c].processSample (e);

            const auto m = micBlend[c].getNextValue();
            auto v = d + m * (e - d);

            if (noiseOn)
            {
                auto s = state.noiseState;
                s ^= s << 13;
                s ^= s >> 17;
                s ^= s << 5;
                state.noiseState = s;
                v += (float) (juce::int32) s * (1.0f / 2147483648.0f) * 4.5e-6f;
            }

            if (polarityOn[c])
                v = -v;

            channelData[c][i] = v * outputGain[c].getNextValue();
        }
    }
}

//==============================================================================
void PellmarAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void PellmarAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = getXmlFromBinary (data, sizeInBytes))
        if (xml->hasTagName (parameters.state.getType()))
            parameters.replaceState (juce::ValueTree::fromXml (*xml));
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PellmarAudioProcessor();
}
