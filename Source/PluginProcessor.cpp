#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <cmath>
#include <limits>
#include <string_view>

namespace
{
    float clampKnob (float knob) noexcept
    {
        return knob < 0.0f ? 0.0f : (knob > 60.0f ? 60.0f : knob);
    }

    // One straight segment, evaluated in the same order of operations everywhere.
    float segment (float knob, float lo, float span, float width, float start) noexcept
    {
        return ((knob - lo) * span) / width + start;
    }

    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    // JUCE's designs only hold below half the sample rate; at 8 kHz and less the 4 kHz shelf
    // would sit on Nyquist with a pole on the unit circle. A band up there cannot be heard
    // anyway, so it passes the signal unchanged.
    Coefficients::Ptr makeBand (Coefficients::Ptr (*design) (double, float, float, float),
                                double sampleRate, float frequency, float q, float gainDb)
    {
        if (! (frequency < sampleRate * 0.5))
            return new Coefficients (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);

        return design (sampleRate, frequency, q, juce::Decibels::decibelsToGain (gainDb));
    }
}

//==============================================================================
PellmarAudioProcessor::PellmarAudioProcessor()
    : AudioProcessor (BusesProperties().withInput  ("Input",  juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier ("PARAMETERS"), createParameterLayout())
{
    parameters.addParameterListener ("stereoLink", this);
}

PellmarAudioProcessor::~PellmarAudioProcessor()
{
    parameters.removeParameterListener ("stereoLink", this);
}

void PellmarAudioProcessor::parameterChanged (const juce::String&, float)
{
    ++linkChanges;
}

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
    // The last span is the float difference of its ends, which lands exactly on 0.12 at 60.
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

    // The shelves' Q is the decimal 0.7071 on purpose, not 1 / sqrt (2).
    const auto lowShelfCoefficients    = makeBand (Coefficients::makeLowShelf,   sampleRate,   90.0f, 0.7071f,  1.0f);
    const auto lowMidPeakCoefficients  = makeBand (Coefficients::makePeakFilter, sampleRate,  450.0f, 1.0f,    -1.5f);
    const auto highMidPeakCoefficients = makeBand (Coefficients::makePeakFilter, sampleRate, 1700.0f, 0.8f,     0.45f);
    const auto highShelfCoefficients   = makeBand (Coefficients::makeHighShelf,  sampleRate, 4000.0f, 0.7071f,  1.4f);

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
    auto readParameter = [this] (const char* id)    { return parameters.getRawParameterValue (id)->load(); };
    auto readLinkChanges = [this]                   { return linkChanges.load(); };
    processBlockReading (buffer, readParameter, readLinkChanges);
}

void PellmarAudioProcessor::processBlockWith (juce::AudioBuffer<float>& buffer, const BlockSettings& settings)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples  = buffer.getNumSamples();

    // The knob is not smoothed, so the clipper's shape is constant over the block: computing it
    // here gives the same bits as per sample.
    struct BlockConstants
    {
        float headroom, bias, t0, oneMinusT0Squared;
    };

    std::array<BlockConstants, 2> block {};

    for (size_t c = 0; c < 2; ++c)
    {
        const auto knob = clampKnob (settings.input[c]);

        inputGain[c].setTargetValue (juce::Decibels::decibelsToGain (inputKnobToGainDb (knob)));
        outputGain[c].setTargetValue (juce::Decibels::decibelsToGain (settings.output[c]));
        micBlend[c].setTargetValue (settings.micMode[c] ? 1.0f : 0.0f);

        const auto h  = clipHeadroom (knob);
        const auto b  = clipBias (knob);
        const auto t0 = std::tanh (b / h);
        block[c] = { h, b, t0, 1.0f - t0 * t0 };
    }

    // Only two channels have state of their own; any further channel passes through untouched.
    const auto channelsToProcess = juce::jmin (numChannels, 2);
    std::array<float*, 2> channelData {};

    for (int c = 0; c < channelsToProcess; ++c)
    {
        auto* samples = buffer.getWritePointer (c);
        channelData[(size_t) c] = samples;

        // A NaN sample from upstream would stay in the DC blocker and the filters for good, so
        // it is played as silence instead; infinities need nothing, the clipper bounds them.
        // A separate pass, written as a select, so that it vectorises.
        for (int i = 0; i < numSamples; ++i)
            samples[i] = std::isnan (samples[i]) ? 0.0f : samples[i];
    }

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

            // A faint floor from a 32-bit xorshift, about -107 dBFS at its peak.
            if (settings.noise)
            {
                auto s = state.noiseState;
                s ^= s << 13;
                s ^= s >> 17;
                s ^= s << 5;
                state.noiseState = s;
                v += (float) (juce::int32) s * (1.0f / 2147483648.0f) * 4.5e-6f;
            }

            if (settings.polarity[c])
                v = -v;

            channelData[c][i] = v * outputGain[c].getNextValue();
        }
    }
}

//==============================================================================
namespace
{
    constexpr juce::uint32 stateMagic = 0x21324356;   // "VC2!" read as a little-endian number
    constexpr int stateHeaderSize = 8;

    // The parser steps past the end of its text when a hexadecimal character reference runs
    // into that end.
    bool hasCutOffHexReference (std::string_view text)
    {
        for (auto pos = text.find ("&#"); pos != std::string_view::npos; pos = text.find ("&#", pos + 1))
        {
            const auto marker = text.substr (pos + 2, 1);

            if ((marker == "x" || marker == "X")
                 && text.find_first_not_of ("0123456789abcdefABCDEF", pos + 3) == std::string_view::npos)
                return true;
        }

        return false;
    }

    // Well-formed UTF-8 only: JUCE's decoder steps over a lead byte's continuation bytes without
    // looking at them, JUCE 7's own check lets overlong forms and surrogates through, and its
    // text functions then count and copy such characters inconsistently.
    bool isWellFormedUtf8 (std::string_view text)
    {
        for (size_t i = 0; i < text.size();)
        {
            const auto lead = (juce::uint8) text[i];

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            const auto length = lead < 0xc2 ? 0 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : lead < 0xf5 ? 4 : 0;

            if (length == 0 || length > (int) (text.size() - i))
                return false;

            auto codePoint = (juce::uint32) (lead & (0xff >> (length + 1)));

            for (int k = 1; k < length; ++k)
            {
                const auto next = (juce::uint8) text[i + (size_t) k];

                if ((next & 0xc0) != 0x80)
                    return false;

                codePoint = (codePoint << 6) | (next & 0x3f);
            }

            if ((length == 3 && (codePoint < 0x800 || (codePoint >= 0xd800 && codePoint < 0xe000)))
                 || (length == 4 && (codePoint < 0x10000 || codePoint > 0x10ffff)))
                return false;

            i += (size_t) length;
        }

        return true;
    }

    // The parser, the tree and the writer each recurse once per level of nesting, so a deep
    // enough file runs them out of stack. A state has a dozen elements; this bounds the depth.
    bool hasTooManyElements (std::string_view text)
    {
        constexpr int maxElements = 1024;
        int elements = 0;

        for (auto pos = text.find ('<'); pos != std::string_view::npos && pos + 1 < text.size(); pos = text.find ('<', pos + 1))
            if (text[pos + 1] != '/' && text[pos + 1] != '!' && text[pos + 1] != '?' && ++elements > maxElements)
                return true;

        return false;
    }

    // JUCE's XmlDocument, 7 and 8 alike, reads past the end of its text on invalid UTF-8, on a
    // cut-off hexadecimal character reference and on markup inside an unknown entity ("&<",
    // which it parses again on its own), loops forever on a processing instruction followed by
    // text inside an element, and recurses without bound through entities defined in a DTD and
    // through deeply nested elements. A saved state holds none of these (its declaration is
    // its only processing instruction), so such text is refused before it reaches the parser.
    bool isSafeToParse (std::string_view text)
    {
        return isWellFormedUtf8 (text)
            && text.find ("<?", 1) == std::string_view::npos
            && text.find ("&<") == std::string_view::npos
            && text.find ("<!DOCTYPE") == std::string_view::npos
            && ! hasCutOffHexReference (text)
            && ! hasTooManyElements (text);
    }

    // The document element of a state block, or null for anything that is not one.
    std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, int sizeInBytes)
    {
        if (sizeInBytes <= stateHeaderSize)
            return {};

        const auto* bytes = static_cast<const char*> (data);

        if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
            return {};

        const auto textLength = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 4));

        if (textLength < 1)
            return {};

        // A length beyond the bytes present is not an error; the parser stops at the first zero byte.
        std::string_view text (bytes + stateHeaderSize, (size_t) juce::jmin (sizeInBytes - stateHeaderSize, textLength));
        text = text.substr (0, text.find ('\0'));

        if (! isSafeToParse (text))
            return {};

        return juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    }

    // JUCE's number reader, 7 and 8 alike, overflows an int on an exponent of ten or more
    // significant digits.
    bool hasOverlongExponent (std::string_view text)
    {
        for (auto pos = text.find_first_of ("eE"); pos != std::string_view::npos; pos = text.find_first_of ("eE", pos + 1))
        {
            auto exponent = text.substr (pos + 1);

            if (! exponent.empty() && (exponent.front() == '+' || exponent.front() == '-'))
                exponent.remove_prefix (1);

            exponent.remove_prefix (std::min (exponent.find_first_not_of ('0'), exponent.size()));

            if (std::min (exponent.find_first_not_of ("0123456789"), exponent.size()) > 9)
                return true;
        }

        return false;
    }

    // The number a loaded text stands for: NaN where JUCE cannot read one, 0 for a missing value.
    double readNumber (const juce::var& value)
    {
        if (value.isString() && hasOverlongExponent (value.toString().toRawUTF8()))
            return std::numeric_limits<double>::quiet_NaN();

        return static_cast<double> (value);
    }

    // Older states have one voicing switch, "micMode", and no "micModeR".
    struct LegacyMicMode
    {
        bool hasMicMode = false, hasMicModeR = false;
        float value = 0.0f;

        bool needsMigration() const noexcept    { return hasMicMode && ! hasMicModeR; }
        bool isOn() const noexcept              { return value >= 0.5f; }   // NaN counts as off
    };

    LegacyMicMode scanLegacyMicMode (const juce::ValueTree& tree)
    {
        LegacyMicMode scan;
        scan.hasMicMode  = tree.hasProperty ("micMode");
        scan.hasMicModeR = tree.hasProperty ("micModeR");

        if (scan.hasMicMode)
            scan.value = (float) readNumber (tree["micMode"]);

        // No early exit: the last "micMode" child wins, and any child wins over the root property.
        for (const auto& child : tree)
        {
            const auto id = child["id"].toString();

            if (id == "micMode")
            {
                scan.value = (float) readNumber (child["value"]);
                scan.hasMicMode = true;
            }
            else if (id == "micModeR")
            {
                scan.hasMicModeR = true;
            }
        }

        return scan;
    }

    // Gives each parameter child whose value isUnusable accepts its parameter's default.
    template <typename Predicate>
    void resetUnusableValues (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters,
                              Predicate isUnusable)
    {
        for (auto child : tree)
            if (auto* parameter = parameters.getParameter (child["id"].toString()))
                if (child.hasProperty ("value") && isUnusable (child["value"]))
                    child.setProperty ("value", parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
    }

    // Prepares a loaded tree before it replaces the current one. A value that is not a number
    // loads as its parameter's default instead of reaching the audio as NaN. A parameter without
    // a child keeps its current value in a new child at the end (JUCE 7 and 8 would reset it to
    // its default); the new children follow in the order in which JUCE appends its own. An older
    // state's missing "micModeR" child takes channel 1's voicing instead.
    void completeLoadedState (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters,
                              const LegacyMicMode& legacyMicMode)
    {
        resetUnusableValues (tree, parameters, [] (const juce::var& value) { return std::isnan (readNumber (value)); });

        juce::StringArray missingIds;

        for (auto* parameter : parameters.processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
                if (! tree.getChildWithProperty ("id", withId->paramID).isValid())
                    missingIds.add (withId->paramID);

        missingIds.sort (false);

        for (const auto& id : missingIds)
        {
            const auto value = (id == "micModeR" && legacyMicMode.needsMigration()) ? (legacyMicMode.isOn() ? 1.0f : 0.0f)
                                                                                     : parameters.getRawParameterValue (id)->load();
            tree.appendChild ({ "PARAM", { { "id", id }, { "value", value } } }, nullptr);
        }
    }

    // JUCE applies a loaded tree child by child, and the audio thread can run a block between
    // any two. Channel 2's settings in a linked state are not meant to be heard, so such a state
    // links the channels before any of its values applies. The last "stereoLink" child is the
    // one that stays.
    void linkFirstIfLoadingLinked (const juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters)
    {
        auto* link = parameters.getParameter ("stereoLink");

        if (link == nullptr || link->getValue() >= 0.5f)
            return;

        for (auto i = tree.getNumChildren(); --i >= 0;)
        {
            const auto child = tree.getChild (i);

            if (child["id"].toString() == "stereoLink")
            {
                const auto loaded = (float) child.getProperty ("value", link->convertFrom0to1 (link->getDefaultValue()));

                if (link->convertTo0to1 (loaded) >= 0.5f)
                    link->setValueNotifyingHost (1.0f);

                return;
            }
        }
    }
}

void PellmarAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();

    // A parameter set to NaN from outside would be written as "nan" (JUCE's number writer is
    // undefined there) and lost on the next load; its default is written instead.
    resetUnusableValues (state, parameters, [] (const juce::var& value)
    {
        return value.isDouble() && ! std::isfinite ((double) value);
    });

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void PellmarAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = parseStateBlock (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    auto newState = juce::ValueTree::fromXml (*xml);
    completeLoadedState (newState, parameters, scanLegacyMicMode (newState));
    linkFirstIfLoadingLinked (newState, parameters);
    parameters.replaceState (newState);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PellmarAudioProcessor();
}
